// A fault-injection library for the end-to-end tests, loaded into a real executable with
// LD_PRELOAD. It makes chosen system calls fail with a chosen errno, so that a test can watch
// the program meet a failure that a real disk or file server gives only by accident. Nothing
// of it is linked into the programs; the tests build it (target vs_fault_shim).
//
// Interface: the environment variable VS_FAULT holds one rule, or several separated by ";":
//
//     call:errno:path:occurrence
//
//   call        the system call that fails: open (every open, create and create-new: open,
//               open64, openat, openat64), read, write, lseek, ftruncate, fcntl (locks only:
//               F_SETLK, F_SETLKW, F_OFD_SETLK, F_OFD_SETLKW), close, stat, lstat, fstat,
//               unlink, rename (rename, renameat, renameat2), link, access (access,
//               faccessat), mkdir (mkdir, mkdirat), rmdir
//   errno       a name (EIO, ESTALE, ENOSPC, ... as listed in kErrnoNames) or a number; or
//               STOP: the call does not fail, but the process first stops itself (SIGSTOP)
//               and logs "call STOP pid", so that a test can hold a run at that very call
//               and let it go on later (SIGCONT)
//   path        a substring of the path the call names; for a call on a descriptor (read,
//               write, lseek, ftruncate, fcntl, close, fstat) of the path the descriptor was
//               opened by (dups made with fcntl keep it); for rename and link either name;
//               empty matches every call
//   occurrence  which matching call fails, counted from 1 in this process; 0 or "*" makes
//               every one of them fail; "N%" makes each fail with a chance of N in 100 (a
//               lock manager that comes and goes), drawn from a generator seeded by the process
//               id and the time
//
// For example VS_FAULT='read:ESTALE:VS.HST:1' makes the first read of the history fail with
// ESTALE; VS_FAULT='open:ENOSPC:VS.T:*;write:EIO:OUT.BBS:2' sets two rules. A rule that cannot
// be parsed is reported once on standard error and ignored. When VS_FAULT_LOG names a file,
// each failure made is appended to it as a line "call errno path", so that a test can tell
// that its fault was met (a rule that matched nothing leaves no line).
//
// A failed call does nothing: the real call is not made. Only the calls the program makes
// itself are seen (the C library's own calls inside, say, opendir are not).

#define _GNU_SOURCE 1
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

enum { kMaxRules = 8, kMaxDescriptors = 4096, kMaxText = 256 };

struct Rule {
  char call[16];
  int error;
  char path[kMaxText];
  long occurrence; /* 0: every matching call */
  long percent;    /* above 0: each matching call fails with this chance in 100 */
  long seen;       /* matching calls so far */
};

struct ErrnoName {
  const char* name;
  int value;
};

static const struct ErrnoName kErrnoNames[] = {
    {"EPERM", EPERM},           {"ENOENT", ENOENT},
    {"EINTR", EINTR},           {"EIO", EIO},
    {"ENXIO", ENXIO},           {"EBADF", EBADF},
    {"EAGAIN", EAGAIN},         {"ENOMEM", ENOMEM},
    {"EACCES", EACCES},         {"EBUSY", EBUSY},
    {"EEXIST", EEXIST},         {"EXDEV", EXDEV},
    {"ENODEV", ENODEV},         {"ENOTDIR", ENOTDIR},
    {"EISDIR", EISDIR},         {"EINVAL", EINVAL},
    {"ENFILE", ENFILE},         {"EMFILE", EMFILE},
    {"ETXTBSY", ETXTBSY},       {"EFBIG", EFBIG},
    {"ENOSPC", ENOSPC},         {"ESPIPE", ESPIPE},
    {"EROFS", EROFS},           {"EMLINK", EMLINK},
    {"ENOLCK", ENOLCK},         {"ENOSYS", ENOSYS},
    {"ELOOP", ELOOP},           {"ENOLINK", ENOLINK},
    {"EDQUOT", EDQUOT},         {"ESTALE", ESTALE},
    {"ENOTCONN", ENOTCONN},     {"ETIMEDOUT", ETIMEDOUT},
    {"ENETDOWN", ENETDOWN},     {"ENETUNREACH", ENETUNREACH},
    {"ENETRESET", ENETRESET},   {"ENAMETOOLONG", ENAMETOOLONG},
    {"EOPNOTSUPP", EOPNOTSUPP}, {"ECONNABORTED", ECONNABORTED},
    {"ECONNRESET", ECONNRESET}, {"ECONNREFUSED", ECONNREFUSED},
    {"EHOSTDOWN", EHOSTDOWN},   {"EHOSTUNREACH", EHOSTUNREACH},
    {"ENOMEDIUM", ENOMEDIUM},   {"EREMOTEIO", EREMOTEIO},
    {"EOVERFLOW", EOVERFLOW},
};

static struct Rule rules[kMaxRules];
static int ruleCount = -1; /* -1 until VS_FAULT has been read */
static char* descriptorPaths[kMaxDescriptors];

/* The next definition of the symbol after this library's, the real call, looked up once. */
#define REAL(variable, type, name) \
  static type variable = NULL;     \
  if (variable == NULL) variable = (type)dlsym(RTLD_NEXT, name)

typedef ssize_t (*WriteFunction)(int, const void*, size_t);
typedef int (*OpenAtFunction)(int, const char*, int, ...);
typedef int (*CloseFunction)(int);

static void WriteError(const char* text) {
  REAL(realWrite, WriteFunction, "write");
  if (realWrite(2, text, strlen(text)) < 0) return;
}

enum { kStopHere = -1 };

static bool ParseErrno(const char* text, int* error) {
  if (strcmp(text, "STOP") == 0) {
    *error = kStopHere;
    return true;
  }
  for (size_t i = 0; i < sizeof kErrnoNames / sizeof kErrnoNames[0]; ++i) {
    if (strcmp(kErrnoNames[i].name, text) == 0) {
      *error = kErrnoNames[i].value;
      return true;
    }
  }
  char* end = NULL;
  const long number = strtol(text, &end, 10);
  if (end == text || *end != '\0' || number <= 0) return false;
  *error = (int)number;
  return true;
}

/* One "call:errno:path:occurrence" rule; false when the text is not one. The path may hold
   colons: it runs from the second colon to the last. */
static bool ParseRule(char* text, struct Rule* rule) {
  char* firstColon = strchr(text, ':');
  if (firstColon == NULL) return false;
  char* secondColon = strchr(firstColon + 1, ':');
  char* lastColon = strrchr(text, ':');
  if (secondColon == NULL || lastColon == secondColon) return false;
  *firstColon = *secondColon = *lastColon = '\0';
  const char* call = text;
  const char* error = firstColon + 1;
  const char* path = secondColon + 1;
  const char* occurrence = lastColon + 1;
  if (strlen(call) >= sizeof rule->call || strlen(path) >= sizeof rule->path) return false;
  if (!ParseErrno(error, &rule->error)) return false;
  strcpy(rule->call, call);
  strcpy(rule->path, path);
  rule->percent = 0;
  const size_t occurrenceLength = strlen(occurrence);
  if (strcmp(occurrence, "*") == 0) {
    rule->occurrence = 0;
  } else if (occurrenceLength > 1 && occurrence[occurrenceLength - 1] == '%') {
    char* end = NULL;
    rule->percent = strtol(occurrence, &end, 10);
    if (end != occurrence + occurrenceLength - 1 || rule->percent <= 0 || rule->percent > 100) {
      return false;
    }
    rule->occurrence = 0;
  } else {
    char* end = NULL;
    rule->occurrence = strtol(occurrence, &end, 10);
    if (end == occurrence || *end != '\0' || rule->occurrence < 0) return false;
  }
  rule->seen = 0;
  return true;
}

static void ReadRules(void) {
  ruleCount = 0;
  const char* setting = getenv("VS_FAULT");
  if (setting == NULL) return;
  static char copy[kMaxRules * (kMaxText + 64)];
  strncpy(copy, setting, sizeof copy - 1);
  char* next = copy;
  while (next != NULL && *next != '\0' && ruleCount < kMaxRules) {
    char* end = strchr(next, ';');
    if (end != NULL) *end++ = '\0';
    if (ParseRule(next, &rules[ruleCount])) {
      ++ruleCount;
    } else {
      WriteError("fault shim: a VS_FAULT rule was not understood and is ignored\n");
    }
    next = end;
  }
}

static void Log(const char* call, int error, const char* path) {
  const char* logName = getenv("VS_FAULT_LOG");
  if (logName == NULL || *logName == '\0') return;
  REAL(realOpenAt, OpenAtFunction, "openat");
  REAL(realWrite, WriteFunction, "write");
  REAL(realClose, CloseFunction, "close");
  const int descriptor =
      realOpenAt(AT_FDCWD, logName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (descriptor < 0) return;
  char line[kMaxText * 3];
  const int length = snprintf(line, sizeof line, "%s %d %s\n", call, error, path);
  if (length > 0 && (size_t)length < sizeof line) {
    if (realWrite(descriptor, line, (size_t)length) < 0) line[0] = '\0';
  }
  realClose(descriptor);
}

static bool Matches(const char* pattern, const char* path) {
  if (*pattern == '\0') return true;
  return path != NULL && strstr(path, pattern) != NULL;
}

/* Whether the call on these paths (otherPath may be NULL) is to fail; if so errno is set and
   the failure logged. */
/* A small generator of its own (xorshift), so that the program's own use of rand() is not
   disturbed. */
static unsigned long long randomState = 0;

static long Percentile(void) {
  if (randomState == 0) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    randomState = (((unsigned long long)getpid() << 32) ^ (unsigned long long)now.tv_nsec ^
                   (unsigned long long)now.tv_sec) |
                  1u;
  }
  randomState ^= randomState << 13;
  randomState ^= randomState >> 7;
  randomState ^= randomState << 17;
  return (long)(randomState % 100u);
}

static bool Fails(const char* call, const char* path, const char* otherPath) {
  if (ruleCount < 0) ReadRules();
  for (int i = 0; i < ruleCount; ++i) {
    struct Rule* rule = &rules[i];
    if (strcmp(rule->call, call) != 0) continue;
    if (!Matches(rule->path, path) && !Matches(rule->path, otherPath)) continue;
    ++rule->seen;
    if (rule->occurrence != 0 && rule->seen != rule->occurrence) continue;
    if (rule->percent > 0 && Percentile() >= rule->percent) continue;
    if (rule->error == kStopHere) {
      char pid[24];
      snprintf(pid, sizeof pid, "STOP %d", (int)getpid());
      Log(call, 0, pid);
      raise(SIGSTOP);
      continue;
    }
    Log(call, rule->error, path != NULL ? path : "-");
    errno = rule->error;
    return true;
  }
  return false;
}

static const char* PathOf(int descriptor) {
  if (descriptor < 0 || descriptor >= kMaxDescriptors) return NULL;
  return descriptorPaths[descriptor];
}

static void Remember(int descriptor, const char* path) {
  if (descriptor < 0 || descriptor >= kMaxDescriptors) return;
  free(descriptorPaths[descriptor]);
  descriptorPaths[descriptor] = path != NULL ? strdup(path) : NULL;
}

static bool IsLockCommand(int command) {
  return command == F_SETLK || command == F_SETLKW || command == F_OFD_SETLK ||
         command == F_OFD_SETLKW;
}

static bool IsDupCommand(int command) { return command == F_DUPFD || command == F_DUPFD_CLOEXEC; }

static int OpenAt(const char* name, int directory, const char* path, int flags, mode_t mode) {
  if (Fails("open", path, NULL)) return -1;
  REAL(realOpenAt, OpenAtFunction, "openat");
  REAL(realOpenAt64, OpenAtFunction, "openat64");
  OpenAtFunction real =
      strcmp(name, "openat64") == 0 && realOpenAt64 != NULL ? realOpenAt64 : realOpenAt;
  const int descriptor = real(directory, path, flags, mode);
  if (descriptor >= 0) Remember(descriptor, path);
  return descriptor;
}

/* The mode argument of an open, there only when the flags create a file. */
#define MODE_ARGUMENT(flags, mode)                                  \
  mode_t mode = 0;                                                  \
  if (((flags)&O_CREAT) != 0 || ((flags)&O_TMPFILE) == O_TMPFILE) { \
    va_list arguments;                                              \
    va_start(arguments, flags);                                     \
    mode = (mode_t)va_arg(arguments, int);                          \
    va_end(arguments);                                              \
  }

int open(const char* path, int flags, ...) {
  MODE_ARGUMENT(flags, mode);
  return OpenAt("openat", AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  MODE_ARGUMENT(flags, mode);
  return OpenAt("openat64", AT_FDCWD, path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
  MODE_ARGUMENT(flags, mode);
  return OpenAt("openat", directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) {
  MODE_ARGUMENT(flags, mode);
  return OpenAt("openat64", directory, path, flags, mode);
}

/* What a program built with _FORTIFY_SOURCE calls for an open whose flags are not constant. */
int __open_2(const char* path, int flags) { return OpenAt("openat", AT_FDCWD, path, flags, 0); }
int __open64_2(const char* path, int flags) { return OpenAt("openat64", AT_FDCWD, path, flags, 0); }

int close(int descriptor) {
  if (Fails("close", PathOf(descriptor), NULL)) return -1;
  REAL(realClose, CloseFunction, "close");
  Remember(descriptor, NULL);
  return realClose(descriptor);
}

typedef ssize_t (*ReadFunction)(int, void*, size_t);

ssize_t read(int descriptor, void* buffer, size_t count) {
  if (Fails("read", PathOf(descriptor), NULL)) return -1;
  REAL(realRead, ReadFunction, "read");
  return realRead(descriptor, buffer, count);
}

ssize_t __read_chk(int descriptor, void* buffer, size_t count, size_t bufferSize) {
  (void)bufferSize;
  return read(descriptor, buffer, count);
}

ssize_t write(int descriptor, const void* buffer, size_t count) {
  if (Fails("write", PathOf(descriptor), NULL)) return -1;
  REAL(realWrite, WriteFunction, "write");
  return realWrite(descriptor, buffer, count);
}

typedef off_t (*SeekFunction)(int, off_t, int);
typedef off64_t (*Seek64Function)(int, off64_t, int);

off_t lseek(int descriptor, off_t offset, int whence) {
  if (Fails("lseek", PathOf(descriptor), NULL)) return -1;
  REAL(realSeek, SeekFunction, "lseek");
  return realSeek(descriptor, offset, whence);
}

off64_t lseek64(int descriptor, off64_t offset, int whence) {
  if (Fails("lseek", PathOf(descriptor), NULL)) return -1;
  REAL(realSeek, Seek64Function, "lseek64");
  return realSeek(descriptor, offset, whence);
}

typedef int (*TruncateFunction)(int, off_t);
typedef int (*Truncate64Function)(int, off64_t);

int ftruncate(int descriptor, off_t length) {
  if (Fails("ftruncate", PathOf(descriptor), NULL)) return -1;
  REAL(realTruncate, TruncateFunction, "ftruncate");
  return realTruncate(descriptor, length);
}

int ftruncate64(int descriptor, off64_t length) {
  if (Fails("ftruncate", PathOf(descriptor), NULL)) return -1;
  REAL(realTruncate, Truncate64Function, "ftruncate64");
  return realTruncate(descriptor, length);
}

typedef int (*ControlFunction)(int, int, ...);

/* fcntl and fcntl64 alike: a lock may fail; a dup takes the descriptor's path along. */
static int Control(const char* name, int descriptor, int command, void* argument) {
  if (IsLockCommand(command) && Fails("fcntl", PathOf(descriptor), NULL)) return -1;
  REAL(realFcntl, ControlFunction, "fcntl");
  REAL(realFcntl64, ControlFunction, "fcntl64");
  ControlFunction real =
      strcmp(name, "fcntl64") == 0 && realFcntl64 != NULL ? realFcntl64 : realFcntl;
  const int result = real(descriptor, command, argument);
  if (IsDupCommand(command) && result >= 0) Remember(result, PathOf(descriptor));
  return result;
}

int fcntl(int descriptor, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  return Control("fcntl", descriptor, command, argument);
}

int fcntl64(int descriptor, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  return Control("fcntl64", descriptor, command, argument);
}

typedef int (*StatFunction)(const char*, struct stat*);
typedef int (*FstatFunction)(int, struct stat*);

int stat(const char* path, struct stat* status) {
  if (Fails("stat", path, NULL)) return -1;
  REAL(realStat, StatFunction, "stat");
  return realStat(path, status);
}

int lstat(const char* path, struct stat* status) {
  if (Fails("lstat", path, NULL)) return -1;
  REAL(realStat, StatFunction, "lstat");
  return realStat(path, status);
}

int fstat(int descriptor, struct stat* status) {
  if (Fails("fstat", PathOf(descriptor), NULL)) return -1;
  REAL(realStat, FstatFunction, "fstat");
  return realStat(descriptor, status);
}

// The released programs, linked to start on old C libraries, call the stat functions through
// their old entry points, which take the layout's version first (support/posix/glibc_floor.cpp).
int __xstat(int version, const char* path, struct stat* status) {
  (void)version;
  return stat(path, status);
}

int __lxstat(int version, const char* path, struct stat* status) {
  (void)version;
  return lstat(path, status);
}

int __fxstat(int version, int descriptor, struct stat* status) {
  (void)version;
  return fstat(descriptor, status);
}

typedef long (*SyscallFunction)(long, ...);

// ... and renameat2 as the system call, which C libraries before 2.28 have no function for.
long syscall(long number, ...) {
  va_list arguments;
  va_start(arguments, number);
  long argument[6];
  for (int i = 0; i < 6; ++i) argument[i] = va_arg(arguments, long);
  va_end(arguments);
  if (number == SYS_renameat2 &&
      Fails("rename", (const char*)argument[1], (const char*)argument[3])) {
    return -1;
  }
  REAL(realSyscall, SyscallFunction, "syscall");
  return realSyscall(number, argument[0], argument[1], argument[2], argument[3], argument[4],
                     argument[5]);
}

typedef int (*UnlinkFunction)(const char*);
typedef int (*RenameFunction)(const char*, const char*);
typedef int (*RenameAtFunction)(int, const char*, int, const char*);
typedef int (*RenameAt2Function)(int, const char*, int, const char*, unsigned int);
typedef int (*AccessFunction)(const char*, int);
typedef int (*AccessAtFunction)(int, const char*, int, int);

int unlink(const char* path) {
  if (Fails("unlink", path, NULL)) return -1;
  REAL(realUnlink, UnlinkFunction, "unlink");
  return realUnlink(path);
}

int rename(const char* from, const char* to) {
  if (Fails("rename", from, to)) return -1;
  REAL(realRename, RenameFunction, "rename");
  return realRename(from, to);
}

int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) {
  if (Fails("rename", from, to)) return -1;
  REAL(realRename, RenameAtFunction, "renameat");
  return realRename(fromDirectory, from, toDirectory, to);
}

int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to,
              unsigned int flags) {
  if (Fails("rename", from, to)) return -1;
  REAL(realRename, RenameAt2Function, "renameat2");
  return realRename(fromDirectory, from, toDirectory, to, flags);
}

int link(const char* from, const char* to) {
  if (Fails("link", from, to)) return -1;
  REAL(realLink, RenameFunction, "link");
  return realLink(from, to);
}

int access(const char* path, int mode) {
  if (Fails("access", path, NULL)) return -1;
  REAL(realAccess, AccessFunction, "access");
  return realAccess(path, mode);
}

int faccessat(int directory, const char* path, int mode, int flags) {
  if (Fails("access", path, NULL)) return -1;
  REAL(realAccess, AccessAtFunction, "faccessat");
  return realAccess(directory, path, mode, flags);
}

typedef int (*MakeDirectoryFunction)(const char*, mode_t);
typedef int (*MakeDirectoryAtFunction)(int, const char*, mode_t);
typedef int (*RemoveDirectoryFunction)(const char*);

int mkdir(const char* path, mode_t mode) {
  if (Fails("mkdir", path, NULL)) return -1;
  REAL(realMakeDirectory, MakeDirectoryFunction, "mkdir");
  return realMakeDirectory(path, mode);
}

int mkdirat(int directory, const char* path, mode_t mode) {
  if (Fails("mkdir", path, NULL)) return -1;
  REAL(realMakeDirectory, MakeDirectoryAtFunction, "mkdirat");
  return realMakeDirectory(directory, path, mode);
}

int rmdir(const char* path) {
  if (Fails("rmdir", path, NULL)) return -1;
  REAL(realRemoveDirectory, RemoveDirectoryFunction, "rmdir");
  return realRemoveDirectory(path);
}
