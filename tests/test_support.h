#pragma once
// Helpers for tests: scoped temporary directories, whole-file reads and writes, and running the
// real executables as separate processes.

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "support/platform.h"

namespace testing_support {

// A fresh directory under /tmp (short paths: the program's names are limited to 64 bytes),
// removed with everything in it at the end of the scope.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

// Fixes the clock that the program's code reads for the scope.
class ScopedFixedClock {
 public:
  explicit ScopedFixedClock(ClockReading reading) : reading_(reading) {
    PlatformFixClock(&reading_);
  }
  ~ScopedFixedClock() { PlatformFixClock(nullptr); }
  // Moves the fixed clock to another reading.
  void set(ClockReading reading) {
    reading_ = reading;
    PlatformFixClock(&reading_);
  }
  ScopedFixedClock(const ScopedFixedClock&) = delete;
  ScopedFixedClock& operator=(const ScopedFixedClock&) = delete;

 private:
  ClockReading reading_;
};

// Makes the current directory dir for the scope.
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::string& dir);
  ~ScopedCurrentDir();
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

 private:
  std::string previous_;
};

// A full disk for the scope, on any file system: files of this process cannot grow past
// limit bytes (RLIMIT_FSIZE), and a write beyond it fails (EFBIG) instead of ending the
// process (SIGXFSZ ignored). Both are restored afterwards.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(std::int64_t limit);
  ~ScopedFileSizeLimit();
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  std::int64_t previousSoft_ = 0, previousHard_ = 0;
  void (*previousHandler_)(int) = nullptr;
};

void WriteFile(const std::string& path, const std::string& bytes);
void AppendFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);  // empty when missing
bool PathExists(const std::string& path);
void MakeDir(const std::string& path);
void MakeReadOnly(const std::string& path);

// Lines joined with CR LF after each.
std::string CrLf(const std::vector<std::string>& lines);

// The built executables (VS88, VS286, VS386) and the source tree. The Windows programs' file
// names end in .EXE, and they run through Wine: ProgramCommand is the command line that runs
// the program file at path, and ProgramsUseDrives says the programs take Windows paths
// (Z:\tmp\... for /tmp/...) rather than host paths.
std::string ExecutableName(const std::string& name);
std::vector<std::string> ProgramCommand(const std::string& path);
bool ProgramsUseDrives();
std::string BuiltExecutable(const std::string& name);
std::string SourceFile(const std::string& relative);
// Copies the three executables into dir, which becomes their program directory.
void InstallProgram(const std::string& dir);
// Whether this processor can run the executable (VS386 needs x86-64-v3).
bool CanRun(const std::string& name);

struct ProcessResult {
  int exitCode = -1;  // -1 when it did not exit normally (signal, timeout)
  bool timedOut = false;
  std::string out;  // standard output
  std::string err;  // standard error
  std::chrono::milliseconds elapsed{0};
};

struct ProcessOptions {
  std::string currentDir;                  // empty: this process's
  std::map<std::string, std::string> env;  // added to (or replacing in) the environment
  std::chrono::milliseconds timeout{120000};
  std::int64_t fileSizeLimit = 0;  // above 0: a full disk past that size (see ScopedFileSizeLimit)
};

// execve that tries again while the file is busy: a thread that copies an executable while
// another forks lends the copy's open descriptor to the child for a moment, and an exec of the
// copy meanwhile fails with ETXTBSY. Returns only when the exec failed for good.
void ExecRetryingWhileBusy(const char* path, char* const* argv, char* const* envp);

// Runs argv[0] (a path) with the arguments, standard input from /dev/null, and waits for it.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// A DOOR.SYS of 34 CR LF lines with the given port line (line 1), node (line 4), caller
// (line 10) and log directory (line 34); the other lines are filler.
std::string DoorSysText(const std::string& port, const std::string& node, const std::string& caller,
                        const std::string& logDir);

// The libfaketime library to preload (with FAKETIME set), or empty when it is not installed or
// cannot run these executables (those built with AddressSanitizer).
std::string FaketimeLibrary();

// True when the executables are built with AddressSanitizer: each run then takes several times
// as long, which the longest tests allow for by doing less.
bool SanitizedBuild();

}  // namespace testing_support
