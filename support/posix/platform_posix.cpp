// The POSIX side of the platform layer: every system call of the program lives here. The file
// calls go through the table of support/posix/system_calls.h, so that tests can fail them.

#include "support/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>  // renameat2
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/dos_errors.h"
#include "support/posix/ansi_screen.h"
#include "support/posix/system_calls.h"

using namespace dos_errors;

namespace {

// Handles below this are the standard devices, which the file layer never closes; every
// handle given out is moved above them so that no file ever hides among them.
constexpr int kFirstFileHandle = 5;
constexpr int kLargestHandle = 32767;

// The 18.2065 Hz PC clock tick as a ratio: 182065 ticks per 10000 seconds.
constexpr std::int64_t kTicksPer10000Seconds = 182065;
constexpr std::int64_t kNanosecondsPerSecond = 1000000000;
// Far beyond any uptime, and small enough that a tick times 10000 cannot overflow.
constexpr std::int64_t kLatestTick = INT64_MAX / 10000;

// The real system calls behind the table; open and fcntl are variadic, renameat2 and faccessat
// take more than the platform passes.
int RealOpen(const char* path, int flags, mode_t mode) { return open(path, flags, mode); }
int RealFcntlInteger(int descriptor, int command, int argument) {
  return fcntl(descriptor, command, argument);
}
int RealFcntlLock(int descriptor, int command, struct flock* region) {
  return fcntl(descriptor, command, region);
}
int RealRenameNoReplace(const char* from, const char* to) {
  return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
int RealAccess(const char* path, int mode) { return faccessat(AT_FDCWD, path, mode, AT_EACCESS); }

std::int64_t RealTickCount();
void RealWaitForTick(std::int64_t tick);

const PosixSystemCalls kRealCalls = {
    .open = RealOpen,
    .close = close,
    .read = read,
    .write = write,
    .lseek = lseek,
    .ftruncate = ftruncate,
    .fcntlInteger = RealFcntlInteger,
    .fcntlLock = RealFcntlLock,
    .stat = stat,
    .lstat = lstat,
    .fstat = fstat,
    .futimens = futimens,
    .unlink = unlink,
    .renameNoReplace = RealRenameNoReplace,
    .link = link,
    .access = RealAccess,
    .mkdir = mkdir,
    .rmdir = rmdir,
    .tickCount = RealTickCount,
    .waitForTick = RealWaitForTick,
};

// A call interrupted by a signal before it did anything is made again; a signal that keeps
// coming cannot hold the run for ever.
constexpr int kInterruptedCallTries = 100;

template <typename Call>
auto Retried(Call call) {
  auto result = call();
  for (int tries = 1; tries < kInterruptedCallTries && result < 0 && errno == EINTR; ++tries) {
    result = call();
  }
  return result;
}
const PosixSystemCalls* activeCalls = &kRealCalls;

// The real clock's last reading and the moment it stands for (0 before the first).
ClockReading lastReading{};
time_t lastReadingMoment = 0;

bool SameReading(const ClockReading& a, const ClockReading& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

bool clockFixed = false;
ClockReading fixedClock{};
int argumentCount = 0;
char** argumentValues = nullptr;

OsError SystemError(std::int16_t number) { return OsError{number, -1}; }

OsError RefusedFor(OsError::Cause cause) { return OsError{kAccessDenied, -1, 0, cause}; }

OsError DeviceError(std::int16_t device) {
  return OsError{static_cast<std::int16_t>(kFirstDeviceSystemError + device), device};
}

std::string ParentDirectory(const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return hostPath.substr(0, slash);
}

bool IsDirectory(const std::string& hostPath) {
  struct stat status;
  return Retried([&] { return PosixCalls().stat(hostPath.c_str(), &status); }) == 0 &&
         S_ISDIR(status.st_mode);
}

bool ListedDirectory(const std::string& hostPath);

// What the platform was doing when a call failed: the same errno means different things to
// different operations.
enum class Operation {
  Find,
  Open,
  Create,
  CreateNew,
  Close,
  Read,
  Write,
  Seek,
  SetLength,
  Rename,
  Delete,
  Stamp
};

// Whether a refusal (EACCES, EPERM) came from a directory of the name rather than from the file:
// the directory does not let this user look names up in it or, for the operations that add or
// remove a name, change it. The usual cause is a program directory installed by root and run
// by the BBS's user.
bool DirectoryDenies(Operation operation, const std::string& hostPath,
                     const std::string& otherPath) {
  int mode = 0;
  switch (operation) {
    case Operation::Open:
      mode = X_OK;
      break;
    case Operation::Create:
    case Operation::CreateNew:
    case Operation::Rename:
    case Operation::Delete:
      mode = W_OK | X_OK;
      break;
    default:
      return false;
  }
  if (Retried([&] { return PosixCalls().access(ParentDirectory(hostPath).c_str(), mode); }) != 0) {
    return true;
  }
  return !otherPath.empty() &&
         Retried([&] { return PosixCalls().access(ParentDirectory(otherPath).c_str(), mode); }) !=
             0;
}

// The one place where errno becomes a DOS error. hostPath is the name the call failed on
// (empty for a call on a handle); otherPath the second name of a rename.
OsError SortErrno(Operation operation, int error, const std::string& hostPath,
                  const std::string& otherPath = "") {
  switch (error) {
    case ENOENT:
      return SystemError(ListedDirectory(hostPath) || IsDirectory(ParentDirectory(hostPath))
                             ? kFileNotFound
                             : kPathNotFound);
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return SystemError(kPathNotFound);
    case EMFILE:
    case ENFILE:
      return SystemError(kTooManyOpenFiles);
    case EEXIST:
      // Only the calls that must not replace a file say so; to them it is an answer.
      if (operation == Operation::CreateNew || operation == Operation::Rename) {
        return SystemError(kFileExists);
      }
      return SystemError(kAccessDenied);
    case EACCES:
    case EPERM:
      if (DirectoryDenies(operation, hostPath, otherPath)) {
        return RefusedFor(OsError::Cause::DirectoryDenied);
      }
      return SystemError(kAccessDenied);
    case EISDIR:
    case ETXTBSY:
      return SystemError(kAccessDenied);
    case EBADF:
      return SystemError(kInvalidHandle);
    case EXDEV:
      return SystemError(kNotSameDevice);
    case EROFS:
      return DeviceError(kWriteProtected);
    case EIO:
      return DeviceError(kGeneralFailure);
    case ENXIO:
    case ENODEV:
      return DeviceError(kUnitNotRecognised);
    case ENOSPC:
    case EDQUOT:
      return RefusedFor(OsError::Cause::DiskFull);
    // A network file system whose server cannot be reached, or has forgotten the file: a
    // drive that is not ready, as a DOS redirector reports a server that went away.
    case ESTALE:
    case ENOTCONN:
    case ECONNRESET:
    case ECONNABORTED:
    case ECONNREFUSED:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ETIMEDOUT:
#ifdef ENOLINK
    case ENOLINK:
#endif
#ifdef EHOSTDOWN
    case EHOSTDOWN:
#endif
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
#ifdef EREMOTEIO
    case EREMOTEIO:
#endif
    // A regular file never makes a call wait, so "try again" comes only from a network
    // client still reconnecting to its server (seen from an SMB client after a restart).
    case EAGAIN:
      return DeviceError(kDriveNotReady);
    default:
      return SystemError(kLaterError);
  }
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

// What a run has found of the directories that its names lead through, kept for the run so
// that a name costs no look-up of its own: on a file server every look-up is a round trip.
// The run's own creates and removes keep the listings up to date; another node's change of a
// name can only make a listing miss an entry, and a missed name is used as written, which is
// how that node wrote it.
struct DirectoryEntry {
  std::string name;
  unsigned char type;  // DT_REG, DT_DIR, ... or DT_UNKNOWN
};
struct DirectoryListing {
  bool listed = false;  // false: the directory could not be read, errno in failure
  bool made = false;    // made by the run, not read: another node may remove it (VS.LCK)
  int failure = 0;
  std::vector<DirectoryEntry> entries;
};
// By host path prefix: "" for the current directory, else ending in "/".
std::map<std::string, DirectoryListing, std::less<>> listings;
// The host form of a DOS-style directory prefix (ending in a separator) and whether the names
// below it are still matched to entries.
struct ResolvedPrefix {
  std::string path;
  bool resolving = true;
};
std::map<std::string, ResolvedPrefix, std::less<>> prefixes;
// The host path of the latest file an open of the run found a regular file with write bits,
// until the run next creates or removes a name.
std::string lastWritableFile;
// What the identity look-ups found of names, for a create that follows (the display file is
// identified, then created): the host path and its status, until the run next creates or
// removes a name.
struct Identified {
  std::string name;
  std::string path;
  int found = -1;  // 0 when the path was there
  struct stat status;
};
std::vector<Identified> identified;
constexpr std::size_t kIdentitiesKept = 4;

// The directory part of a host path as the listings are kept by: up to and with its last
// "/", "" for a name in the current directory.
std::string DirectoryOf(const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  return slash == std::string::npos ? "" : hostPath.substr(0, slash + 1);
}

// The listing the run holds of directory (a DirectoryOf), null when it holds none.
DirectoryListing* HeldListing(const std::string& directory) {
  const auto known = listings.find(directory);
  return known != listings.end() && known->second.listed ? &known->second : nullptr;
}

// Whether the run has read the listing of the directory that hostPath names a file in: then
// the directory is there.
bool ListedDirectory(const std::string& hostPath) {
  const DirectoryListing* listing = HeldListing(DirectoryOf(hostPath));
  return listing != nullptr && !listing->made;
}

// The listing of directory, read the first time it is asked for.
const DirectoryListing& ListingOf(const std::string& directory) {
  const auto known = listings.find(directory);
  if (known != listings.end()) return known->second;
  DirectoryListing& listing = listings[directory];
  const char* const path = directory.empty() ? "." : directory.c_str();
#ifdef SYS_getdents64
  // The kernel's own listing call: opendir would first ask for the directory's status, one
  // round trip more on a file server.
  const int descriptor = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) {
    listing.failure = errno;
    return listing;
  }
  alignas(8) char records[16384];
  for (;;) {
    const long got = syscall(SYS_getdents64, descriptor, records, sizeof records);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // A listing cut short is no listing: its names are then tried as written.
      listing.listed = got == 0;
      listing.failure = got == 0 ? 0 : errno;
      if (got < 0) listing.entries.clear();
      break;
    }
    // Each record: inode (8 bytes), offset (8), record length (2), type (1), the name.
    for (long at = 0; at < got;) {
      unsigned short length = 0;
      std::memcpy(&length, records + at + 16, sizeof length);
      if (length == 0) break;
      const auto type = static_cast<unsigned char>(records[at + 18]);
      listing.entries.push_back(DirectoryEntry{records + at + 19, type});
      at += length;
    }
  }
  close(descriptor);
#else
  DIR* stream = opendir(path);
  if (stream == nullptr) {
    listing.failure = errno;
    return listing;
  }
  listing.listed = true;
  while (const dirent* entry = readdir(stream)) {
    listing.entries.push_back(DirectoryEntry{entry->d_name, entry->d_type});
  }
  closedir(stream);
#endif
  return listing;
}

// The entry of a listing that stands for component: the exact entry, else the first in byte
// order equal without case; null when there is none.
const DirectoryEntry* MatchEntry(const DirectoryListing& listing, std::string_view component) {
  const DirectoryEntry* best = nullptr;
  for (const DirectoryEntry& entry : listing.entries) {
    if (entry.name == component) return &entry;
    if (EqualIgnoringCase(entry.name, component) && (best == nullptr || entry.name < best->name)) {
      best = &entry;
    }
  }
  return best;
}

// The entry of directory (a host path prefix ending in "/", or empty for the current
// directory) that stands for component: the exact entry, else the first in byte order equal
// without case, from the directory's listing. Empty when there is none.
std::optional<std::string> FindEntry(const std::string& directory, std::string_view component) {
  // A directory listed once in the run answers for its names: it is kept up to date with the
  // run's own creates and removes, and what another node may have changed since differs from
  // it only where two names differ in case alone.
  if (const DirectoryListing* listing = HeldListing(directory)) {
    const DirectoryEntry* entry = MatchEntry(*listing, component);
    if (entry == nullptr) return std::nullopt;
    return entry->name;
  }
  const std::string exact = directory + std::string(component);
  struct stat status;
  if (Retried([&] { return PosixCalls().lstat(exact.c_str(), &status); }) == 0) {
    return std::string(component);
  }
  if (errno != ENOENT) return std::nullopt;
  const DirectoryListing& listing = ListingOf(directory);
  if (!listing.listed) return std::nullopt;
  const DirectoryEntry* entry = MatchEntry(listing, component);
  if (entry == nullptr) return std::nullopt;
  return entry->name;
}

// Appends to path the host form of the components of name from start to its end, matched
// while resolving; the last one is the name of a file unless name ends in a separator.
void ResolveComponents(std::string_view name, std::size_t start, std::string& path,
                       bool& resolving) {
  while (true) {
    const std::size_t end = name.find_first_of("\\/", start);
    const std::string_view component = name.substr(start, end - start);
    if (resolving && !component.empty() && component != "." && component != "..") {
      const std::optional<std::string> entry = FindEntry(path, component);
      if (entry) {
        path += *entry;
      } else {
        path += component;
        resolving = false;
      }
    } else {
      path += component;
    }
    if (end == std::string_view::npos) break;
    path += '/';
    start = end + 1;
  }
}

// Host path of a DOS-style name: drive dropped, "\" and "/" both separators, each component
// matched to an existing entry without regard to case. Once a component matches nothing the
// rest stay as written, since nothing can exist below it. The directory part is resolved
// once per run.
ResolvedPrefix PrefixOf(std::string_view name, std::size_t last) {
  if (last == std::string_view::npos) return ResolvedPrefix{};
  const std::string_view directory = name.substr(0, last + 1);
  const auto known = prefixes.find(directory);
  if (known != prefixes.end()) return known->second;
  ResolvedPrefix prefix;
  // A directory there as written is what matching each component would find: every one of
  // them exists as written then. One look-up for the whole path, then, where it is.
  std::string written(directory.substr(0, last));
  for (char& c : written) {
    if (c == '\\') c = '/';
  }
  struct stat status;
  if (!written.empty() &&
      Retried([&] { return PosixCalls().stat(written.c_str(), &status); }) == 0 &&
      S_ISDIR(status.st_mode)) {
    prefix.path = std::move(written);
  } else {
    ResolveComponents(directory.substr(0, last), 0, prefix.path, prefix.resolving);
  }
  prefix.path += '/';
  prefixes.emplace(std::string(directory), prefix);
  return prefix;
}

std::string_view WithoutDrive(std::string_view name) {
  if (name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':') name.remove_prefix(2);
  return name;
}

std::string HostPath(std::string_view name) {
  name = WithoutDrive(name);
  const std::size_t last = name.find_last_of("\\/");
  ResolvedPrefix prefix = PrefixOf(name, last);
  ResolveComponents(name, last == std::string_view::npos ? 0 : last + 1, prefix.path,
                    prefix.resolving);
  return prefix.path;
}

// The name as written in host form: drive dropped, "\\" made "/". Where every component of it
// exists as written, HostPath gives just this; so a call that only looks a name up tries it
// first, and asks HostPath only when it was not there (OtherCase).
std::string WrittenPath(std::string_view name) {
  name = WithoutDrive(name);
  const std::size_t last = name.find_last_of("\\/");
  std::string path;
  // A directory already resolved in this run is not tried as written again.
  const auto known =
      last == std::string_view::npos ? prefixes.end() : prefixes.find(name.substr(0, last + 1));
  if (known != prefixes.end()) {
    path = known->second.path;
    name.remove_prefix(last + 1);
  }
  const std::size_t start = path.size();
  path += name;
  for (std::size_t i = start; i < path.size(); ++i) {
    if (path[i] == '\\') path[i] = '/';
  }
  return path;
}

// After a call on the written path found nothing there (ENOENT): true, with path made the
// host path of name, when that is another one for the call to try. The name as written was
// just found missing, so its own directory's listing decides at once.
bool OtherCase(std::string_view name, std::string& path) {
  name = WithoutDrive(name);
  const std::size_t last = name.find_last_of("\\/");
  const ResolvedPrefix prefix = PrefixOf(name, last);
  const std::string_view component = name.substr(last == std::string_view::npos ? 0 : last + 1);
  std::string host = prefix.path;
  if (prefix.resolving && !component.empty() && component != "." && component != "..") {
    // Where the directory itself was matched without case, the name was not tried in it yet:
    // as written there first (the display file the run created is), then the listing.
    const DirectoryEntry* entry = nullptr;
    std::optional<std::string> found;
    if (DirectoryOf(path) == prefix.path) {
      const DirectoryListing& listing = ListingOf(prefix.path);
      if (listing.listed) entry = MatchEntry(listing, component);
      if (entry != nullptr) found = entry->name;
    } else {
      found = FindEntry(prefix.path, component);
    }
    host += found ? *found : std::string(component);
  } else {
    host += component;
  }
  if (host == path) return false;
  path = std::move(host);
  return true;
}

// Keeps the listing of hostPath's directory, where the run has one, up to date with a name
// the run has just created (added) or removed. A removed directory takes what was found below
// it along.
void NoteName(const std::string& hostPath, bool added) {
  lastWritableFile.clear();
  identified.clear();
  const std::string directory = DirectoryOf(hostPath);
  const std::string component = hostPath.substr(directory.size());
  DirectoryListing* listing = HeldListing(directory);
  if (listing == nullptr) return;
  std::vector<DirectoryEntry>& entries = listing->entries;
  for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
    if (entry->name != component) continue;
    if (added) return;
    entries.erase(entry);
    break;
  }
  if (added) entries.push_back(DirectoryEntry{component, DT_UNKNOWN});
}

void ForgetBelow(const std::string& hostPath) {
  listings.erase(hostPath + "/");
  prefixes.clear();
}

// After a call found the name as written: its directory is there as written, which is what
// resolving it would give, so later names in it need no look-up of their directory.
void NoteWrittenDirectory(std::string_view name, const std::string& path) {
  name = WithoutDrive(name);
  const std::size_t last = name.find_last_of("\\/");
  const std::string hostDirectory = DirectoryOf(path);
  if (last == std::string_view::npos || hostDirectory.empty()) return;
  const std::string_view directory = name.substr(0, last + 1);
  if (prefixes.find(directory) != prefixes.end()) return;
  prefixes.emplace(std::string(directory), ResolvedPrefix{hostDirectory});
}

// A directory the run has just made is empty and resolved: the names the run then makes in it
// need no look-up at all.
void NoteMadeDirectory(std::string_view name, const std::string& hostPath) {
  name = WithoutDrive(name);
  DirectoryListing& listing = listings[hostPath + "/"];
  listing.listed = true;
  listing.made = true;
  listing.failure = 0;
  listing.entries.clear();
  for (const char separator : {'\\', '/'}) {
    prefixes[std::string(name) + separator] = ResolvedPrefix{hostPath + "/"};
  }
}

bool IsReadOnly(const struct stat& status) {
  return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Only regular files are files. A FIFO, socket or device could make a read or a write wait
// for ever (or never end: /dev/zero), so it is refused, whatever links lead to it; opens are
// made with O_NONBLOCK, so that looking at one never waits either. The one exception is the
// null device opened only to write, which is what DOS's NUL is as a display file.
bool IsNullDevice(const struct stat& status) {
  struct stat null;
  return S_ISCHR(status.st_mode) && stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
         null.st_rdev == status.st_rdev;
}

// Checks the new descriptor before any read or write: closes it and says access denied unless
// it is a file this open may have. status receives what the check found.
OsError AdmitFile(int descriptor, const std::string& hostPath, bool writeOnly, bool forWriting,
                  struct stat& status) {
  if (Retried([&] { return PosixCalls().fstat(descriptor, &status); }) != 0) {
    const int error = errno;
    PosixCalls().close(descriptor);
    return SortErrno(Operation::Open, error, hostPath);
  }
  const bool file = S_ISREG(status.st_mode) || (writeOnly && IsNullDevice(status));
  // The read-only attribute binds root too.
  if (!file || (forWriting && IsReadOnly(status))) {
    PosixCalls().close(descriptor);
    return SystemError(kAccessDenied);
  }
  // A regular file's reads and writes never wait, O_NONBLOCK or not; the null device's are let
  // wait as a file's (the flags that F_SETFL changes were all left clear but O_NONBLOCK).
  if (!S_ISREG(status.st_mode)) {
    (void)Retried([&] { return PosixCalls().fcntlInteger(descriptor, F_SETFL, 0); });
  }
  return OsError{};
}

// A refused open of a FIFO without reader, a socket or a device without a unit: access denied,
// as for every name that is no regular file.
OsError OpenFailure(Operation operation, int error, const std::string& hostPath) {
  struct stat status;
  if ((error == ENXIO || error == ENODEV) &&
      Retried([&] { return PosixCalls().stat(hostPath.c_str(), &status); }) == 0 &&
      !S_ISREG(status.st_mode)) {
    return SystemError(kAccessDenied);
  }
  return SortErrno(operation, error, hostPath);
}

// Before the first open of a run: the places of the standard devices that are free are taken
// for the rest of the run, so that every file opened lands above them. Where only places 3
// and 4 are free, as nearly always, the two ends of one pipe take them in one call (nothing
// is ever written to it or read from it); elsewhere the null device takes each place.
void ReserveStandardPlaces() {
  static bool reserved = false;
  if (reserved) return;
  reserved = true;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    if (ends[0] == kFirstFileHandle - 2 && ends[1] == kFirstFileHandle - 1) return;
    close(ends[0]);
    close(ends[1]);
  }
  for (int place = 0; place < kFirstFileHandle; ++place) {
    const int filler = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (filler < 0) return;
    if (filler >= kFirstFileHandle) close(filler);
    if (filler >= kFirstFileHandle - 1) return;
  }
}

// Moves a new descriptor above the standard devices and into the 16-bit handle range. The
// place below them that it leaves is taken by the null device for the rest of the run, so
// that the later opens land above them at once.
OsError GiveHandle(int descriptor, const std::string& hostPath, OsHandle& handle) {
  if (descriptor < kFirstFileHandle) {
    const int moved = Retried(
        [&] { return PosixCalls().fcntlInteger(descriptor, F_DUPFD_CLOEXEC, kFirstFileHandle); });
    const int error = errno;
    const int filler = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (filler < 0 || dup3(filler, descriptor, O_CLOEXEC) < 0) PosixCalls().close(descriptor);
    // A filler that took a place below the first handle stays there too.
    if (filler >= kFirstFileHandle) close(filler);
    if (moved < 0) return SortErrno(Operation::Open, error, hostPath);
    descriptor = moved;
  }
  if (descriptor > kLargestHandle) {
    PosixCalls().close(descriptor);
    return SystemError(kTooManyOpenFiles);
  }
  handle = static_cast<OsHandle>(descriptor);
  return OsError{};
}

// What the platform knows of each handle it gave out, by descriptor: whether it reads only,
// so that a lock asks the system for no flags, and the status its open found, so that the
// open file's size and date cost no call while the run has not changed them through it.
struct OpenFile {
  bool known = false;
  bool readsOnly = false;
  bool statusCurrent = false;
  std::int64_t size = 0;
  time_t modified = 0;
};
std::vector<OpenFile> openFiles;

OpenFile* OpenFileOf(OsHandle handle) {
  const auto at = static_cast<std::size_t>(handle);
  if (handle < 0 || at >= openFiles.size() || !openFiles[at].known) return nullptr;
  return &openFiles[at];
}

void NoteOpenFile(OsHandle handle, bool readsOnly, const struct stat* status) {
  const auto at = static_cast<std::size_t>(handle);
  if (at >= openFiles.size()) openFiles.resize(at + 1);
  OpenFile& file = openFiles[at];
  file = OpenFile{true, readsOnly, status != nullptr};
  if (status != nullptr) {
    file.size = status->st_size;
    file.modified = status->st_mtime;
  }
}

void NoteChanged(OsHandle handle) {
  if (OpenFile* file = OpenFileOf(handle)) file->statusCurrent = false;
}

// The file PlatformCreate made last, still open: the layer creates a file, then opens it to
// write, and that open takes this descriptor instead of opening the name again. Any other
// call that names a file closes it first.
struct ParkedCreate {
  int descriptor = -1;
  bool readable = false;  // opened for reading too
  std::string path;
  struct stat status;
};
ParkedCreate parked;

void CloseParked() {
  if (parked.descriptor < 0) return;
  (void)PosixCalls().close(parked.descriptor);
  parked.descriptor = -1;
}

// The parked descriptor of path for an open with access 1 or 2, checked as AdmitFile checks a
// new one; -1 when there is none for it.
int TakeParked(const std::string& path, int access, OsError& refused) {
  if (parked.descriptor < 0 || path != parked.path || access == 0 ||
      (access == 2 && !parked.readable)) {
    return -1;
  }
  const int descriptor = parked.descriptor;
  parked.descriptor = -1;
  const bool file = S_ISREG(parked.status.st_mode) || (access == 1 && IsNullDevice(parked.status));
  if (!file || IsReadOnly(parked.status)) {
    PosixCalls().close(descriptor);
    refused = SystemError(kAccessDenied);
    return -1;
  }
  return descriptor;
}

LockOutcome LockOutcomeOf(int error) {
  switch (error) {
    case EAGAIN:
    case EACCES:
      return LockOutcome::Conflict;
    case ENOLCK:
    case EINVAL:
    case EOPNOTSUPP:
      return LockOutcome::NoLockingSupport;
    default:
      return LockOutcome::Failed;
  }
}

void ReadMonotonicClock(std::int64_t& seconds, std::int64_t& nanoseconds) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  seconds = now.tv_sec;
  nanoseconds = now.tv_nsec;
}

int DescriptorOf(OutputStream stream) {
  return stream == OutputStream::Standard ? STDOUT_FILENO : STDERR_FILENO;
}

}  // namespace

const PosixSystemCalls& PosixCalls() { return *activeCalls; }

const PosixSystemCalls& PosixRealCalls() { return kRealCalls; }

void PosixReplaceCalls(const PosixSystemCalls* calls) {
  CloseParked();
  activeCalls = calls != nullptr ? calls : &kRealCalls;
  PosixForgetDirectories();
}

void PosixForgetDirectories() {
  listings.clear();
  prefixes.clear();
  lastWritableFile.clear();
  identified.clear();
}

const std::int32_t kPlatformReadSize = std::int32_t{1} << 18;

// Whether a listing the run keeps shows a regular file exactly at the host path: enough to say
// that a file is there, where nothing more of it is asked.
bool ListedAsFile(const std::string& path) {
  const std::string directory = DirectoryOf(path);
  const DirectoryListing* listing = HeldListing(directory);
  if (listing == nullptr) return false;
  const std::string_view component = std::string_view(path).substr(directory.size());
  for (const DirectoryEntry& entry : listing->entries) {
    if (entry.name == component) return entry.type == DT_REG;
  }
  return false;
}

OsError PlatformFindFile(std::string_view name, std::int64_t* size, bool* readOnly) {
  CloseParked();
  std::string path = WrittenPath(name);
  if (size == nullptr && readOnly == nullptr && ListedAsFile(path)) return OsError{};
  struct stat status;
  if (Retried([&] { return PosixCalls().stat(path.c_str(), &status); }) == 0) {
    NoteWrittenDirectory(name, path);
  } else if (errno != ENOENT || !OtherCase(name, path) ||
             Retried([&] { return PosixCalls().stat(path.c_str(), &status); }) != 0) {
    return SortErrno(Operation::Find, errno, path);
  }
  // A directory is never found as a file; its own directory exists, so: file not found.
  if (S_ISDIR(status.st_mode)) return SystemError(kFileNotFound);
  if (size != nullptr) *size = status.st_size;
  if (readOnly != nullptr) *readOnly = IsReadOnly(status);
  return OsError{};
}

OsError PlatformListFiles(std::string_view directory, std::string_view prefix,
                          void (*found)(void* context, std::string_view name), void* context) {
  CloseParked();
  const std::string path = HostPath(directory);
  const DirectoryListing& listing = ListingOf(path);
  // A missing directory says so as a search for a name in it would.
  if (!listing.listed)
    return SortErrno(Operation::Find, listing.failure, path + std::string(prefix));
  // Each name as the program writes it, in upper case, stands for the entry its search would
  // take: the one spelt so, else the first equal without case; it is a file unless that
  // entry is a directory.
  std::map<std::string, const DirectoryEntry*> names;
  for (const DirectoryEntry& entry : listing.entries) {
    if (entry.name.size() < prefix.size() ||
        !EqualIgnoringCase(std::string_view(entry.name).substr(0, prefix.size()), prefix)) {
      continue;
    }
    std::string name = entry.name;
    for (char& c : name) c = FoldCase(c);
    const DirectoryEntry*& chosen = names[name];
    if (chosen == nullptr || chosen->name != name) {
      if (entry.name == name || chosen == nullptr || entry.name < chosen->name) chosen = &entry;
    }
  }
  for (const auto& [name, entry] : names) {
    bool file = entry->type != DT_DIR;
    if (entry->type != DT_REG && entry->type != DT_DIR) {
      const std::string entryPath = path + entry->name;
      struct stat status;
      file = Retried([&] { return PosixCalls().stat(entryPath.c_str(), &status); }) == 0 &&
             !S_ISDIR(status.st_mode);
    }
    if (file) found(context, name);
  }
  return OsError{};
}

OsError PlatformCreate(std::string_view name) {
  CloseParked();
  ReserveStandardPlaces();
  // A file there under the name as written is the one to truncate; else the listing tells
  // whether one is there in another case.
  std::string path;
  struct stat status;
  int found = -1;
  const auto known = std::find_if(identified.begin(), identified.end(),
                                  [&](const Identified& entry) { return entry.name == name; });
  if (known != identified.end()) {
    path = known->path;
    found = known->found;
    status = known->status;
  } else {
    path = WrittenPath(name);
    found = Retried([&] { return PosixCalls().stat(path.c_str(), &status); });
    if (found != 0 && errno == ENOENT && OtherCase(name, path)) {
      found = Retried([&] { return PosixCalls().stat(path.c_str(), &status); });
    }
  }
  identified.clear();
  // Root may write anything, so the read-only attribute is checked here rather than left to
  // the permission bits.
  if (found == 0 && !S_ISDIR(status.st_mode) && IsReadOnly(status)) {
    return SystemError(kAccessDenied);
  }
  // A new file is opened for reading too, which its creator is granted whatever its mode, so
  // that an open of either kind that follows can take the descriptor; an existing one is
  // opened only to write, as its permissions may allow no more.
  const bool readable = found != 0;
  const int descriptor = Retried([&] {
    return PosixCalls().open(
        path.c_str(),
        (readable ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
        0666);
  });
  if (descriptor < 0) return OpenFailure(Operation::Create, errno, path);
  NoteName(path, true);
  const OsError refused = AdmitFile(descriptor, path, true, false, status);
  if (refused.failed()) return refused;
  parked.descriptor = descriptor;
  parked.readable = readable;
  parked.path = path;
  parked.status = status;
  return OsError{};
}

OsError PlatformCreateNew(std::string_view name, OsHandle& handle) {
  CloseParked();
  ReserveStandardPlaces();
  handle = -1;
  const std::string path = HostPath(name);
  const int descriptor = Retried([&] {
    return PosixCalls().open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                             0666);
  });
  if (descriptor < 0) return SortErrno(Operation::CreateNew, errno, path);
  NoteName(path, true);
  const OsError failure = GiveHandle(descriptor, path, handle);
  if (!failure.failed()) NoteOpenFile(handle, false, nullptr);
  return failure;
}

OsError PlatformOpen(std::string_view name, int access, int /*share*/, OsHandle& handle) {
  ReserveStandardPlaces();
  // POSIX has no deny modes: the open is an ordinary one whatever the share value.
  handle = -1;
  int flags = 0;
  switch (access) {
    case 0:
      flags = O_RDONLY;
      break;
    case 1:
      flags = O_WRONLY;
      break;
    case 2:
      flags = O_RDWR;
      break;
    default:
      return SystemError(kInvalidAccessCode);
  }
  flags |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  std::string path = WrittenPath(name);
  // The file just created under this name is where its create found it.
  if (parked.descriptor >= 0 && path != parked.path && HostPath(name) == parked.path) {
    path = parked.path;
  }
  OsError refused;
  struct stat status;
  int descriptor = TakeParked(path, access, refused);
  if (descriptor < 0 && !refused.failed()) {
    CloseParked();
    descriptor = Retried([&] { return PosixCalls().open(path.c_str(), flags, 0); });
    if (descriptor >= 0) {
      NoteWrittenDirectory(name, path);
    } else if (errno == ENOENT && OtherCase(name, path)) {
      descriptor = Retried([&] { return PosixCalls().open(path.c_str(), flags, 0); });
    }
    if (descriptor < 0) return OpenFailure(Operation::Open, errno, path);
    // Linux opens a directory for reading, DOS never does: it is no regular file either.
    refused = AdmitFile(descriptor, path, access == 1, access != 0, status);
  } else {
    status = parked.status;
  }
  if (refused.failed()) return refused;
  const OsError failure = GiveHandle(descriptor, path, handle);
  if (failure.failed()) return failure;
  NoteOpenFile(handle, access == 0, &status);
  if (S_ISREG(status.st_mode) && !IsReadOnly(status)) lastWritableFile = path;
  return OsError{};
}

OsError PlatformClose(OsHandle handle) {
  if (OpenFile* file = OpenFileOf(handle)) file->known = false;
  if (PosixCalls().close(handle) != 0 && errno != EINTR) {
    return SortErrno(Operation::Close, errno, "");
  }
  return OsError{};
}

OsError PlatformRead(OsHandle handle, void* destination, std::int32_t count,
                     std::int32_t& transferred) {
  transferred = 0;
  char* bytes = static_cast<char*>(destination);
  int interrupted = 0;
  while (transferred < count) {
    const ssize_t got = PosixCalls().read(handle, bytes + transferred,
                                          static_cast<std::size_t>(count - transferred));
    if (got < 0) {
      if (errno == EINTR && ++interrupted < kInterruptedCallTries) continue;
      return SortErrno(Operation::Read, errno, "");
    }
    transferred += static_cast<std::int32_t>(got);
    // A regular file reads short only at its end: asking again would only be told so.
    if (got == 0 || transferred < count) break;
  }
  return OsError{};
}

OsError PlatformWrite(OsHandle handle, const void* source, std::int32_t count,
                      std::int32_t& transferred) {
  transferred = 0;
  NoteChanged(handle);
  const char* bytes = static_cast<const char*>(source);
  int interrupted = 0;
  while (transferred < count) {
    const ssize_t put = PosixCalls().write(handle, bytes + transferred,
                                           static_cast<std::size_t>(count - transferred));
    if (put < 0) {
      if (errno == EINTR && ++interrupted < kInterruptedCallTries) continue;
      // A full disk is not an error: the caller sees the bytes that did not fit. A file grown
      // to the largest size its file system (or a limit) allows is as full as DOS gets.
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;
      return SortErrno(Operation::Write, errno, "");
    }
    if (put == 0) break;
    transferred += static_cast<std::int32_t>(put);
  }
  return OsError{};
}

OsError PlatformSeek(OsHandle handle, std::int64_t offset, int origin, std::int64_t& position) {
  int whence = SEEK_SET;
  switch (origin) {
    case 0:
      whence = SEEK_SET;
      break;
    case 1:
      whence = SEEK_CUR;
      break;
    case 2:
      whence = SEEK_END;
      break;
    default:
      return SystemError(kInvalidFunction);
  }
  const off_t reached =
      Retried([&] { return PosixCalls().lseek(handle, static_cast<off_t>(offset), whence); });
  if (reached < 0) return SortErrno(Operation::Seek, errno, "");
  position = reached;
  return OsError{};
}

OsError PlatformDelete(std::string_view name) {
  CloseParked();
  std::string path = WrittenPath(name);
  // lstat: removing a link leaves the file it points to alone, so only the link's own
  // attribute counts. A file the run has just opened and found writable passes either way,
  // a link to it or not.
  if (path != lastWritableFile) {
    struct stat status;
    int found = Retried([&] { return PosixCalls().lstat(path.c_str(), &status); });
    if (found != 0 && errno == ENOENT && OtherCase(name, path)) {
      found = Retried([&] { return PosixCalls().lstat(path.c_str(), &status); });
    }
    if (found == 0 && S_ISREG(status.st_mode) && IsReadOnly(status)) {
      return SystemError(kAccessDenied);
    }
  }
  if (Retried([&] { return PosixCalls().unlink(path.c_str()); }) != 0) {
    return SortErrno(Operation::Delete, errno, path);
  }
  NoteName(path, false);
  return OsError{};
}

OsError PlatformMakeDirectory(std::string_view name) {
  CloseParked();
  // Made as written first: a name taken so is refused at once, and only a make that succeeds
  // asks the listing whether the name was there in another case.
  std::string path = WrittenPath(name);
  int made = Retried([&] { return PosixCalls().mkdir(path.c_str(), 0777); });
  if (made != 0 && errno == ENOENT) {
    const std::string host = HostPath(name);
    if (host != path) {
      path = host;
      made = Retried([&] { return PosixCalls().mkdir(path.c_str(), 0777); });
    }
  }
  if (made != 0) {
    // Said so, a name taken is told from a make refused for a cause of its own.
    if (errno == EEXIST) return SystemError(kFileExists);
    return SortErrno(Operation::Create, errno, path);
  }
  NoteName(path, true);
  const std::string directory = DirectoryOf(path);
  const std::string_view component = std::string_view(path).substr(directory.size());
  const DirectoryListing& listing = ListingOf(directory);
  for (const DirectoryEntry& entry : listing.entries) {
    if (entry.name != component && EqualIgnoringCase(entry.name, component)) {
      // The name was taken in another case: the directory just made goes again.
      (void)Retried([&] { return PosixCalls().rmdir(path.c_str()); });
      NoteName(path, false);
      return SystemError(kFileExists);
    }
  }
  NoteMadeDirectory(name, path);
  return OsError{};
}

OsError PlatformRemoveDirectory(std::string_view name) {
  CloseParked();
  std::string path = WrittenPath(name);
  int removed = Retried([&] { return PosixCalls().rmdir(path.c_str()); });
  if (removed != 0 && errno == ENOENT && OtherCase(name, path)) {
    removed = Retried([&] { return PosixCalls().rmdir(path.c_str()); });
  }
  if (removed == 0) {
    NoteName(path, false);
    ForgetBelow(path);
    return OsError{};
  }
  // DOS refuses to remove a directory that is not empty as access denied.
  if (errno == ENOTEMPTY) return SystemError(kAccessDenied);
  return SortErrno(Operation::Delete, errno, path);
}

OsError PlatformRename(std::string_view from, std::string_view to) {
  CloseParked();
  std::string fromPath = WrittenPath(from);
  struct stat status;
  if (Retried([&] { return PosixCalls().lstat(fromPath.c_str(), &status); }) != 0 &&
      (errno != ENOENT || !OtherCase(from, fromPath) ||
       Retried([&] { return PosixCalls().lstat(fromPath.c_str(), &status); }) != 0)) {
    return SortErrno(Operation::Rename, errno, fromPath);
  }
  const std::string toPath = HostPath(to);
  if (!S_ISREG(status.st_mode)) return SystemError(kAccessDenied);
  // Never over an existing file: renameat2 refuses that atomically; a file system without it
  // gets a hard link, which fails just the same when the name is taken.
  if (Retried([&] { return PosixCalls().renameNoReplace(fromPath.c_str(), toPath.c_str()); }) ==
      0) {
    NoteName(fromPath, false);
    NoteName(toPath, true);
    return OsError{};
  }
  if (errno != EINVAL && errno != ENOSYS) {
    return SortErrno(Operation::Rename, errno, toPath, fromPath);
  }
  if (Retried([&] { return PosixCalls().link(fromPath.c_str(), toPath.c_str()); }) != 0) {
    return SortErrno(Operation::Rename, errno, toPath, fromPath);
  }
  NoteName(toPath, true);
  if (Retried([&] { return PosixCalls().unlink(fromPath.c_str()); }) != 0) {
    return SortErrno(Operation::Rename, errno, fromPath);
  }
  NoteName(fromPath, false);
  return OsError{};
}

OsError PlatformSetLength(OsHandle handle, std::int64_t length) {
  if (length < 0) return SystemError(kInvalidFunction);
  NoteChanged(handle);
  if (Retried([&] { return PosixCalls().ftruncate(handle, static_cast<off_t>(length)); }) != 0) {
    return SortErrno(Operation::SetLength, errno, "");
  }
  return OsError{};
}

bool PlatformKnownSize(OsHandle handle, std::int64_t& size) {
  const OpenFile* file = OpenFileOf(handle);
  if (file == nullptr || !file->statusCurrent) return false;
  size = file->size;
  return true;
}

OsError PlatformSetFileStamp(OsHandle handle, const ClockReading& stamp) {
  struct tm local {};
  local.tm_year = stamp.year - 1900;
  local.tm_mon = stamp.month - 1;
  local.tm_mday = stamp.day;
  local.tm_hour = stamp.hour;
  local.tm_min = stamp.minute;
  local.tm_sec = stamp.second;
  local.tm_isdst = -1;  // whichever holds then; the hour a fall-back repeats is either
  // The clock's own last reading is stamped with the moment it was read: no time zone rules
  // to load again, and no doubt about the hour a fall-back repeats.
  const time_t moment = SameReading(stamp, lastReading) && lastReadingMoment != 0
                            ? lastReadingMoment
                            : mktime(&local);
  if (moment == static_cast<time_t>(-1)) return SystemError(kInvalidFunction);
  const struct timespec times[2] = {{moment, 0}, {moment, 0}};
  NoteChanged(handle);
  if (Retried([&] { return PosixCalls().futimens(handle, times); }) != 0)
    return SortErrno(Operation::Stamp, errno, "");
  return OsError{};
}

OsError PlatformFileStamp(OsHandle handle, ClockReading& stamp) {
  time_t moment = 0;
  if (const OpenFile* file = OpenFileOf(handle); file != nullptr && file->statusCurrent) {
    moment = file->modified;
  } else {
    struct stat status;
    if (Retried([&] { return PosixCalls().fstat(handle, &status); }) != 0)
      return SortErrno(Operation::Stamp, errno, "");
    moment = status.st_mtime;
  }
  struct tm local {};
  if (localtime_r(&moment, &local) == nullptr) return SystemError(kInvalidFunction);
  stamp =
      ClockReading{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                   local.tm_hour,        local.tm_min,     local.tm_sec > 59 ? 59 : local.tm_sec};
  return OsError{};
}

LockOutcome PlatformLock(OsHandle handle, std::int64_t offset, std::int64_t length, bool lock) {
  // A write lock needs a handle open for writing; a reader gets a read lock. A handle the
  // platform did not give out (a test's) is asked for its flags.
  bool readOnly = false;
  if (const OpenFile* file = OpenFileOf(handle)) {
    readOnly = file->readsOnly;
  } else {
    const int flags = Retried([&] { return PosixCalls().fcntlInteger(handle, F_GETFL, 0); });
    if (flags < 0) return LockOutcomeOf(errno);
    readOnly = (flags & O_ACCMODE) == O_RDONLY;
  }
  // POSIX reads a length of 0 as "to the end of the file and beyond"; here it is nothing.
  if (length <= 0) return LockOutcome::Done;
  struct flock region {};
  region.l_type = static_cast<short>(lock ? (readOnly ? F_RDLCK : F_WRLCK) : F_UNLCK);
  region.l_whence = SEEK_SET;
  region.l_start = static_cast<off_t>(offset);
  region.l_len = static_cast<off_t>(length);
  region.l_pid = 0;
#ifdef F_OFD_SETLK
  // Open-file-description locks also conflict between two opens of one process.
  if (Retried([&] { return PosixCalls().fcntlLock(handle, F_OFD_SETLK, &region); }) == 0) {
    return LockOutcome::Done;
  }
  if (errno != EINVAL) return LockOutcomeOf(errno);
  region.l_pid = 0;  // a kernel without them says EINVAL: fall back to process locks
#endif
  if (Retried([&] { return PosixCalls().fcntlLock(handle, F_SETLK, &region); }) == 0) {
    return LockOutcome::Done;
  }
  return LockOutcomeOf(errno);
}

std::size_t PlatformFileIdentity(std::string_view name, char* identity) {
  CloseParked();
  std::string path = WrittenPath(name);
  struct stat status;
  int found = Retried([&] { return PosixCalls().stat(path.c_str(), &status); });
  if (found != 0 && errno == ENOENT && OtherCase(name, path)) {
    found = Retried([&] { return PosixCalls().stat(path.c_str(), &status); });
  }
  // Only a name there or not is kept for a create; another failure is the create's to meet.
  if ((found == 0 || errno == ENOENT) && identified.size() < kIdentitiesKept) {
    identified.push_back(Identified{std::string(name), path, found, status});
  }
  if (found != 0) return 0;
  const int length = std::snprintf(identity, kFileIdentitySize, "%llx:%llx",
                                   static_cast<unsigned long long>(status.st_dev),
                                   static_cast<unsigned long long>(status.st_ino));
  return length > 0 ? static_cast<std::size_t>(length) : 0;
}

namespace {

std::string ReadProgramPath() {
  std::vector<char> buffer(256);
  while (buffer.size() <= 65536) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return "";
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
  return "";
}

}  // namespace

std::string PlatformProgramPath() {
  // The program file stays where it is for the run: asked once.
  static const std::string known = ReadProgramPath();
  return known;
}

void PlatformStart(int argc, char** argv) {
  argumentCount = argc;
  argumentValues = argv;
}

std::string PlatformCommandArguments() {
  std::string joined;
  for (int i = 1; i < argumentCount; ++i) {
    if (i > 1) joined += ' ';
    joined += argumentValues[i];
  }
  return joined;
}

ClockReading PlatformClockNow() {
  if (clockFixed) return fixedClock;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const time_t seconds = now.tv_sec;
  struct tm local {};
  localtime_r(&seconds, &local);
  // A leap second shows as second 60; the program's clock has none.
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  lastReading = ClockReading{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                             local.tm_hour,        local.tm_min,     second};
  lastReadingMoment = seconds;
  return lastReading;
}

void PlatformFixClock(const ClockReading* reading) {
  clockFixed = reading != nullptr;
  if (reading != nullptr) fixedClock = *reading;
}

std::int64_t PlatformTickCount() { return PosixCalls().tickCount(); }

void PlatformWaitForTick(std::int64_t tick) { PosixCalls().waitForTick(tick); }

namespace {

std::int64_t RealTickCount() {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  ReadMonotonicClock(seconds, nanoseconds);
  // Both products stay far inside 64 bits for any uptime.
  const std::int64_t scaled =
      seconds * kTicksPer10000Seconds + nanoseconds * kTicksPer10000Seconds / kNanosecondsPerSecond;
  return scaled / 10000;
}

void RealWaitForTick(std::int64_t tick) {
  if (tick > kLatestTick) tick = kLatestTick;
  // The monotonic time at which the count reaches tick, rounded up to the nanosecond.
  const std::int64_t scaled = tick * 10000;
  const std::int64_t targetSeconds = scaled / kTicksPer10000Seconds;
  const std::int64_t remainder = scaled % kTicksPer10000Seconds;
  const std::int64_t targetNanoseconds =
      (remainder * kNanosecondsPerSecond + kTicksPer10000Seconds - 1) / kTicksPer10000Seconds;
  while (RealTickCount() < tick) {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    ReadMonotonicClock(seconds, nanoseconds);
    std::int64_t waitSeconds = targetSeconds - seconds;
    std::int64_t waitNanoseconds = targetNanoseconds - nanoseconds;
    if (waitNanoseconds < 0) {
      waitNanoseconds += kNanosecondsPerSecond;
      --waitSeconds;
    }
    if (waitSeconds < 0 || (waitSeconds == 0 && waitNanoseconds == 0)) {
      waitSeconds = 0;
      waitNanoseconds = 1;  // rounding left the count just short: look again very soon
    }
    struct timespec wait {};
    wait.tv_sec = static_cast<time_t>(waitSeconds);
    wait.tv_nsec = static_cast<long>(waitNanoseconds);
    nanosleep(&wait, nullptr);
  }
}

}  // namespace

bool PlatformIsTerminal(OutputStream stream) { return isatty(DescriptorOf(stream)) == 1; }

void PlatformTerminalSize(int& columns, int& rows) {
  columns = 0;
  rows = 0;
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return;
  columns = size.ws_col;
  rows = size.ws_row;
}

void PlatformWriteOutput(OutputStream stream, std::string_view bytes) {
  const int descriptor = DescriptorOf(stream);
  while (!bytes.empty()) {
    const ssize_t put = write(descriptor, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to tell of it
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

// Text files written on this host end their lines in LF alone.
const bool kPlatformLineFeedEndsLine = true;
const bool kPlatformOpenedIsFound = true;

void PlatformShowScreen(const ScreenImage& screen) {
  int columns = 0;
  int rows = 0;
  PlatformTerminalSize(columns, rows);
  PlatformWriteOutput(OutputStream::Standard, RenderScreenAnsi(screen, rows));
}

void PlatformExit(int returnCode) {
  CloseParked();
  std::fflush(nullptr);
  std::exit(returnCode);
}

// Installation checks: asks, writing nothing, what a later write would be told.
const bool kPlatformScreenIsCp437 = false;

OsError PlatformCheckWritable(std::string_view name) {
  CloseParked();
  std::string path = HostPath(name);
  if (path.empty()) path = ".";
  struct stat status;
  if (Retried([&] { return PosixCalls().stat(path.c_str(), &status); }) != 0) {
    return SortErrno(Operation::Find, errno, path);
  }
  const bool directory = S_ISDIR(status.st_mode);
  // The layer refuses a file without write bits to every user, root included.
  if (!directory && IsReadOnly(status)) return SystemError(kAccessDenied);
  // A new file in a directory needs both writing and searching it. AT_EACCESS asks for the
  // user the process runs as, whom a later create would be checked against.
  const int mode = directory ? (W_OK | X_OK) : W_OK;
  if (Retried([&] { return PosixCalls().access(path.c_str(), mode); }) != 0) {
    return SortErrno(Operation::Find, errno, path);
  }
  return OsError{};
}

std::string PlatformUserName() {
  const uid_t user = geteuid();
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(user);
}
