#pragma once
// Which display formats the rotation shows: without /F a normal run takes the format after the
// last one used when its file exists, else 001. So the rotation runs 001, 002, ... up to the
// first missing number and starts again; a format past that gap, and 000, are shown only by
// /F (or once, when the last format used was the one before it). Only looks for files.

#include <cstdint>
#include <string_view>
#include <vector>

#include "support/failure.h"

struct FormatRotation {
  std::vector<std::int16_t> present;     // the numbers of VSFORMAT.000 to .999 that exist
  std::int16_t firstMissing = 1;         // the first number from 001 up without a file
  std::vector<std::int16_t> pastTheGap;  // present numbers above firstMissing
  bool hasZero = false;                  // VSFORMAT.000 exists (rotation starts at 001)
  std::int16_t next = 1;                 // what the next normal run without /F takes
  bool nextExists = false;
  StageResult searchFailure;  // a search that failed (a name too long...): the lists stop there
};

// lastUsed is the history's formatNumber.
FormatRotation checkFormatRotation(std::string_view programDir, std::int16_t lastUsed);
