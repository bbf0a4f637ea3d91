#pragma once
// The run sequence: start-up, the command line, and one of the four modes.

// Runs the program to its end; the process ends with return code 0 in every mode.
[[noreturn]] void runProgram();
