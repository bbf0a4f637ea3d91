#pragma once
// A private tmux server with one pane, standing in for a sysop's terminal: a program runs in
// it, and what the pane shows is captured as text, with or without its colour sequences.

#include <string>
#include <utility>
#include <vector>

#include "tests/test_support.h"

namespace testing_support {

// tmux from the PATH, or empty when it is not installed.
std::string TmuxPath();

class TmuxPane {
 public:
  explicit TmuxPane(std::string tmux);
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // Runs the shell command in dir in a pane of the given size and waits (bounded) until it
  // has ended and the pane has stopped changing; the pane stays as the command left it.
  bool Run(const std::string& dir, const std::string& command, int columns, int rows);
  // What capture-pane prints with these flags after "-p" (e.g. "-e" for colours).
  std::string Capture(const std::vector<std::string>& flags = {});
  // The cursor as 1-based row and column of the visible pane.
  std::pair<int, int> Cursor();

 private:
  ProcessResult Tmux(std::vector<std::string> arguments);

  std::string tmux_;
  std::string socket_;
  bool started_ = false;
};

}  // namespace testing_support
