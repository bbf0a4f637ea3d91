#include "tests/tmux_pane.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace testing_support {

namespace {

constexpr std::chrono::seconds kTmuxTimeout(20);

int nextPane = 0;

}  // namespace

std::string TmuxPath() {
  const char* path = std::getenv("PATH");
  std::stringstream directories(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string directory; std::getline(directories, directory, ':');) {
    const std::string candidate = (directory.empty() ? "." : directory) + "/tmux";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

TmuxPane::TmuxPane(std::string tmux)
    : tmux_(std::move(tmux)),
      socket_("vsterm-" + std::to_string(getpid()) + "-" + std::to_string(++nextPane)) {}

TmuxPane::~TmuxPane() {
  if (started_) Tmux({"kill-server"});
}

bool TmuxPane::Run(const std::string& dir, const std::string& command, int columns, int rows) {
  const std::string doneFile = dir + "/ran";
  started_ = true;
  const ProcessResult started = Tmux({"-f", "/dev/null", "new-session", "-d", "-x",
                                      std::to_string(columns), "-y", std::to_string(rows), "-c",
                                      dir, command + "; touch '" + doneFile + "'; exec sleep 120"});
  if (started.timedOut || started.exitCode != 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + kTmuxTimeout;
  while (!PathExists(doneFile)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The pane may still be taking in the program's last bytes: wait until it stops changing.
  std::string previous = Capture({"-e"});
  for (int attempt = 0; attempt < 40; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string current = Capture({"-e"});
    if (current == previous) return true;
    previous = std::move(current);
  }
  return false;
}

std::string TmuxPane::Capture(const std::vector<std::string>& flags) {
  std::vector<std::string> arguments = {"capture-pane", "-p"};
  arguments.insert(arguments.end(), flags.begin(), flags.end());
  return Tmux(arguments).out;
}

std::pair<int, int> TmuxPane::Cursor() {
  std::istringstream text(Tmux({"display-message", "-p", "#{cursor_y} #{cursor_x}"}).out);
  int row = -1;
  int column = -1;
  text >> row >> column;
  return {row + 1, column + 1};
}

ProcessResult TmuxPane::Tmux(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {tmux_, "-L", socket_});
  ProcessOptions options;
  options.timeout = kTmuxTimeout;
  return RunProcess(arguments, options);
}

}  // namespace testing_support
