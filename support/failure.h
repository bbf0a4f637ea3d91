#pragma once
// A stage's failure, handed up to the run sequence, which reports it and ends the run.

#include <cstdint>
#include <optional>
#include <string>

struct Failure {
  std::string message;  // the stage's own message, e.g. "Error opening [" + name + "]"
  std::int16_t code;    // the file layer's error code, or -1 for the message alone
};

// Empty when the step succeeded.
using StageResult = std::optional<Failure>;
