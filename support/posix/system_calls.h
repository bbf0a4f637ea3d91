#pragma once
// The file system calls of the POSIX platform, reached through one table so that a test can
// make any of them fail with any errno and check what the platform and the file layer make of
// it. The platform never calls these functions by their own names; it calls them through
// PosixCalls(). Only the calls whose failure the program reports are here: the directory
// listing of the name lookup (a failed listing leaves a name as written), the clock, the
// terminal and the process calls go to the system directly. A call interrupted by a signal
// (EINTR) is made again, a bounded number of times.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>

struct flock;

struct PosixSystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int descriptor);
  ssize_t (*read)(int descriptor, void* buffer, size_t count);
  ssize_t (*write)(int descriptor, const void* buffer, size_t count);
  off_t (*lseek)(int descriptor, off_t offset, int whence);
  int (*ftruncate)(int descriptor, off_t length);
  // fcntl with an integer argument (F_GETFL, F_DUPFD_CLOEXEC) and with a lock region.
  int (*fcntlInteger)(int descriptor, int command, int argument);
  int (*fcntlLock)(int descriptor, int command, struct flock* region);
  int (*stat)(const char* path, struct stat* status);
  int (*lstat)(const char* path, struct stat* status);
  int (*fstat)(int descriptor, struct stat* status);
  // The modification time of a marker.
  int (*futimens)(int descriptor, const struct timespec times[2]);
  int (*unlink)(const char* path);
  // renameat2 with RENAME_NOREPLACE, relative to the current directory.
  int (*renameNoReplace)(const char* from, const char* to);
  int (*link)(const char* from, const char* to);
  // faccessat with AT_EACCESS: what this process's effective user may do.
  int (*access)(const char* path, int mode);
  // The lock directory of share mode where a file system has no byte-range locks.
  int (*mkdir)(const char* path, mode_t mode);
  int (*rmdir)(const char* path);
  // The 18.2 Hz tick count and the wait for a tick, so that a test can run a minute of lock
  // tries, the stale bound and a break on a clock of its own in no time.
  std::int64_t (*tickCount)();
  void (*waitForTick)(std::int64_t tick);
};

// The calls the platform makes now: the real ones unless a test has replaced them.
const PosixSystemCalls& PosixCalls();
// The system's own calls, for a test to copy and change one of.
const PosixSystemCalls& PosixRealCalls();
// For tests: the platform makes the calls of *calls from now on (the table must outlive its
// use); nullptr goes back to the real calls.
void PosixReplaceCalls(const PosixSystemCalls* calls);
// For tests that change directories behind the platform's back between calls, as another
// program would between two runs: forgets the directory listings and resolved directories
// that a run keeps. Replacing the calls forgets them too.
void PosixForgetDirectories();
