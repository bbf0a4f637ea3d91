#include "tests/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/posix/system_calls.h"

extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;

ScopedTempDir::ScopedTempDir() {
  char pattern[] = "/tmp/vst.XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ignored;
  // Read-only files and directories left by a test must not stop the clean-up.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

std::string ScopedTempDir::file(const std::string& name) const { return path_ + "/" + name; }

// The platform keeps what it found of directories for one run, in which the current
// directory stays: a change of it starts another.
ScopedCurrentDir::ScopedCurrentDir(const std::string& dir) : previous_(fs::current_path()) {
  fs::current_path(dir);
  PosixForgetDirectories();
}

ScopedCurrentDir::~ScopedCurrentDir() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
  PosixForgetDirectories();
}

namespace {

void LimitFileSize(std::int64_t limit) {
  signal(SIGXFSZ, SIG_IGN);
  const rlimit bound{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
  setrlimit(RLIMIT_FSIZE, &bound);
}

}  // namespace

ScopedFileSizeLimit::ScopedFileSizeLimit(std::int64_t limit) {
  rlimit previous{};
  getrlimit(RLIMIT_FSIZE, &previous);
  previousSoft_ = static_cast<std::int64_t>(previous.rlim_cur);
  previousHard_ = static_cast<std::int64_t>(previous.rlim_max);
  previousHandler_ = signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit: as root or not, it can be raised again to the hard one.
  const rlimit bound{static_cast<rlim_t>(limit), previous.rlim_max};
  setrlimit(RLIMIT_FSIZE, &bound);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
  const rlimit previous{static_cast<rlim_t>(previousSoft_), static_cast<rlim_t>(previousHard_)};
  setrlimit(RLIMIT_FSIZE, &previous);
  signal(SIGXFSZ, previousHandler_);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void AppendFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot append to " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool PathExists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

void MakeDir(const std::string& path) { fs::create_directories(path); }

void MakeReadOnly(const std::string& path) {
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The Windows build's tests run the .EXE programs through Wine (VS_RUNNER); the POSIX build's
// run the executables themselves.
#ifndef VS_EXE_SUFFIX
#define VS_EXE_SUFFIX ""
#endif
#ifndef VS_RUNNER
#define VS_RUNNER ""
#endif

std::string ExecutableName(const std::string& name) { return name + VS_EXE_SUFFIX; }

std::vector<std::string> ProgramCommand(const std::string& path) {
  if (std::string(VS_RUNNER).empty()) return {path};
  return {VS_RUNNER, path};
}

bool ProgramsUseDrives() { return !std::string(VS_RUNNER).empty(); }

std::string BuiltExecutable(const std::string& name) {
  return std::string(VS_BIN_DIR) + "/" + ExecutableName(name);
}

std::string SourceFile(const std::string& relative) {
  return std::string(VS_SOURCE_DIR) + "/" + relative;
}

void InstallProgram(const std::string& dir) {
  for (const char* name : {"VS88", "VS286", "VS386"}) {
    fs::copy_file(BuiltExecutable(name), dir + "/" + ExecutableName(name),
                  fs::copy_options::overwrite_existing);
  }
}

bool CanRun(const std::string& name) {
  if (name != "VS386") return true;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("fma");
#else
  return true;
#endif
}

namespace {

// How often, and how long for each, a child is given to reach its exec.
constexpr int kForkAttempts = 3;
constexpr int kExecWaitMilliseconds = 20000;

void drain(int fd, std::string& into) {
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) {
      into.append(chunk, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return;
  }
}

}  // namespace

void ExecRetryingWhileBusy(const char* path, char* const* argv, char* const* envp) {
  // About two seconds in all; only async-signal-safe calls, as after a fork.
  for (int attempt = 0; attempt < 200; ++attempt) {
    execve(path, argv, envp);
    if (errno != ETXTBSY) return;
    const timespec pause{0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  const auto started = std::chrono::steady_clock::now();

  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('='));
    if (options.env.count(key) == 0) envStrings.push_back(entry);
  }
  for (const auto& [key, value] : options.env) envStrings.push_back(key + "=" + value);
  std::vector<char*> envp, args;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argCopy = argv;
  for (std::string& a : argCopy) args.push_back(a.data());
  args.push_back(nullptr);

  // One fork at a time, and a child that never reaches its exec is forked again: under
  // qemu-user (the ARM64 build's tests) a child forked while other threads run is now and then
  // left stuck inside the emulator before its exec. Nothing of the program has run then, so
  // starting it again loses nothing. The exec closes the child's end of a close-on-exec pipe,
  // which is how the parent sees that it got there.
  static std::mutex forking;
  std::unique_lock<std::mutex> oneAtATime(forking);
  pid_t pid = -1;
  for (int attempt = 0; attempt < kForkAttempts; ++attempt) {
    int execPipe[2];
    if (pipe2(execPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      close(execPipe[0]);
      const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
      dup2(devNull, 0);
      dup2(outPipe[1], 1);
      dup2(errPipe[1], 2);
      close(outPipe[0]);
      close(errPipe[0]);
      if (!options.currentDir.empty() && chdir(options.currentDir.c_str()) != 0) _exit(126);
      if (options.fileSizeLimit > 0) LimitFileSize(options.fileSizeLimit);
      ExecRetryingWhileBusy(args[0], args.data(), envp.data());
      _exit(127);
    }
    close(execPipe[1]);
    pollfd exec = {execPipe[0], POLLIN, 0};
    int ready = 0;
    while ((ready = poll(&exec, 1, kExecWaitMilliseconds)) < 0 && errno == EINTR) {
    }
    close(execPipe[0]);
    if (ready != 0) break;  // the exec (or the child's end) closed the pipe
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
  }
  oneAtATime.unlock();
  if (pid < 0) throw std::runtime_error("the child never reached its exec");
  close(outPipe[1]);
  close(errPipe[1]);
  fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
  fcntl(errPipe[0], F_SETFL, O_NONBLOCK);

  ProcessResult result;
  bool outOpen = true, errOpen = true;
  const auto deadline = started + options.timeout;
  while (outOpen || errOpen) {
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      std::string& into = i == 0 ? result.out : result.err;
      char chunk[65536];
      const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        into.append(chunk, static_cast<std::size_t>(got));
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        (i == 0 ? outOpen : errOpen) = false;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  drain(outPipe[0], result.out);
  drain(errPipe[0], result.err);
  close(outPipe[0]);
  close(errPipe[0]);
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

std::string DoorSysText(const std::string& port, const std::string& node, const std::string& caller,
                        const std::string& logDir) {
  std::vector<std::string> lines(34);
  for (int i = 0; i < 34; ++i) lines[i] = "FILLER " + std::to_string(i + 1);
  lines[0] = port;
  lines[3] = node;
  lines[9] = caller;
  lines[33] = logDir;
  return CrLf(lines);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

bool SanitizedBuild() { return kSanitized; }

// The faked clock's library of the executables' own processor: the ARM64 build's tests, run
// under an emulator on an x86-64 machine, find the x86-64 one, which its loader cannot preload.
#if defined(__x86_64__)
constexpr const char* kOwnFaketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
#elif defined(__aarch64__)
constexpr const char* kOwnFaketime = "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1";
#else
constexpr const char* kOwnFaketime = "";
#endif

std::string FaketimeLibrary() {
  // libfaketime deadlocks AddressSanitizer's start-up, so sanitized executables do without it.
  if (kSanitized) return "";
  // The library is preloaded directly: the faketime wrapper keeps a shared-memory segment per
  // process id, and one left by a killed wrapper makes a later wrapper with that id fail.
  for (const char* candidate : {kOwnFaketime, "/usr/lib/faketime/libfaketime.so.1",
                                "/usr/local/lib/faketime/libfaketime.so.1"}) {
    if (access(candidate, R_OK) == 0) return candidate;
  }
  return "";
}

}  // namespace testing_support
