#pragma once
// A stage's failure, handed up to the run sequence, which reports it and ends the run.

#include <cstdint>
#include <optional>
#include <string>

#include "support/file.h"

struct Failure {
  std::string message;  // the stage's own message, e.g. "Error opening [" + name + "]"
  std::int16_t code;    // the file layer's error code, or -1 for the message alone
};

// Empty when the step succeeded.
using StageResult = std::optional<Failure>;

// Closes a stage's file on the way out of a failed step. The failure must be taken before:
// the close clears the file layer's error state.
inline Failure CloseAfterFailure(FileHandle handle, Failure failure) {
  FileClose(handle);
  return failure;
}
