#pragma once
// The run sequence: start-up, the command line, and one of the four modes.

#include <string>

// The running program's directory with its final separator ("\\" or "/"), where its own files
// live; empty when the system cannot tell the program's path.
std::string programDirectory();

// Runs the program to its end; the process ends with return code 0 in every mode.
[[noreturn]] void runProgram();
