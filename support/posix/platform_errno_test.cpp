// Every errno rule of the POSIX platform, for every file operation that can meet it: the
// platform's system calls are replaced through their table by ones that fail with the errno,
// and the file layer's code and message are checked. Real files in a temporary directory
// stand behind every call that is not made to fail.

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/file.h"
#include "support/posix/system_calls.h"
#include "tests/test_support.h"

namespace {

using testing_support::ScopedTempDir;

// The system calls of the table that a row can make fail.
enum class Call {
  None,
  Open,
  Close,
  Read,
  Write,
  Lseek,
  Ftruncate,
  FcntlLock,
  FcntlInteger,
  Stat,
  Unlink,
  Rename,
  Mkdir,
  Rmdir
};

// The failure the replaced table gives: the call, its errno, how many times (-1: every time),
// and whether the directory refuses this user (access fails).
struct Fault {
  Call call = Call::None;
  int error = 0;
  int times = -1;
  bool directoryDenies = false;
};

Fault fault;

bool Fails(Call call) {
  if (fault.call != call || fault.times == 0) return false;
  if (fault.times > 0) --fault.times;
  errno = fault.error;
  return true;
}

const PosixSystemCalls& Real() { return PosixRealCalls(); }

const PosixSystemCalls kFaultyCalls = {
    .open = [](const char* path, int flags,
               mode_t mode) { return Fails(Call::Open) ? -1 : Real().open(path, flags, mode); },
    .close = [](int descriptor) { return Fails(Call::Close) ? -1 : Real().close(descriptor); },
    .read =
        [](int descriptor, void* buffer, size_t count) {
          return Fails(Call::Read) ? ssize_t{-1} : Real().read(descriptor, buffer, count);
        },
    .write =
        [](int descriptor, const void* buffer, size_t count) {
          return Fails(Call::Write) ? ssize_t{-1} : Real().write(descriptor, buffer, count);
        },
    .lseek =
        [](int descriptor, off_t offset, int whence) {
          return Fails(Call::Lseek) ? off_t{-1} : Real().lseek(descriptor, offset, whence);
        },
    .ftruncate =
        [](int descriptor, off_t length) {
          return Fails(Call::Ftruncate) ? -1 : Real().ftruncate(descriptor, length);
        },
    .fcntlInteger =
        [](int descriptor, int command, int argument) {
          // Only the dup that moves a descriptor above the standard devices.
          if (command == F_DUPFD_CLOEXEC && Fails(Call::FcntlInteger)) return -1;
          return Real().fcntlInteger(descriptor, command, argument);
        },
    .fcntlLock =
        [](int descriptor, int command, struct flock* region) {
          return Fails(Call::FcntlLock) ? -1 : Real().fcntlLock(descriptor, command, region);
        },
    .stat = [](const char* path,
               struct stat* status) { return Fails(Call::Stat) ? -1 : Real().stat(path, status); },
    .lstat = [](const char* path, struct stat* status) { return Real().lstat(path, status); },
    .fstat = [](int descriptor, struct stat* status) { return Real().fstat(descriptor, status); },
    .futimens = [](int descriptor,
                   const struct timespec times[2]) { return Real().futimens(descriptor, times); },
    .unlink = [](const char* path) { return Fails(Call::Unlink) ? -1 : Real().unlink(path); },
    .renameNoReplace =
        [](const char* from, const char* to) {
          return Fails(Call::Rename) ? -1 : Real().renameNoReplace(from, to);
        },
    .link = [](const char* from, const char* to) { return Real().link(from, to); },
    .access =
        [](const char* path, int mode) {
          if (fault.directoryDenies) {
            errno = EACCES;
            return -1;
          }
          return Real().access(path, mode);
        },
    .mkdir = [](const char* path,
                mode_t mode) { return Fails(Call::Mkdir) ? -1 : Real().mkdir(path, mode); },
    .rmdir = [](const char* path) { return Fails(Call::Rmdir) ? -1 : Real().rmdir(path); },
    .tickCount = [] { return Real().tickCount(); },
    .waitForTick = [](std::int64_t tick) { Real().waitForTick(tick); },
};

// The file operations, each on a directory holding FILE (100 bytes) and nothing else.
enum class Operation {
  Find,
  Open,
  Rewrite,
  Create,
  CreateOverFile,
  CreateNew,
  Close,
  Read,
  Write,
  Seek,
  SetLength,
  Lock,
  Rename,
  Delete,
  MakeDirectory,
  RemoveDirectory,
  // An open whose new descriptor is moved above the standard devices (the dup).
  OpenMoved
};

const char* NameOf(Operation operation) {
  switch (operation) {
    case Operation::Find:
      return "find (size)";
    case Operation::Open:
      return "open";
    case Operation::Rewrite:
      return "open to rewrite";
    case Operation::Create:
      return "create";
    case Operation::CreateOverFile:
      return "create over a file";
    case Operation::CreateNew:
      return "create-new";
    case Operation::Close:
      return "close";
    case Operation::Read:
      return "read";
    case Operation::Write:
      return "write";
    case Operation::Seek:
      return "seek";
    case Operation::SetLength:
      return "set length";
    case Operation::Lock:
      return "lock";
    case Operation::Rename:
      return "rename";
    case Operation::Delete:
      return "delete";
    case Operation::MakeDirectory:
      return "make directory";
    case Operation::RemoveDirectory:
      return "remove directory";
    case Operation::OpenMoved:
      return "open (dup)";
  }
  return "?";
}

// The call through which the operation meets its errno.
Call CallOf(Operation operation) {
  switch (operation) {
    case Operation::Find:
      return Call::Stat;
    case Operation::Open:
    case Operation::Rewrite:
    case Operation::Create:
    case Operation::CreateOverFile:
    case Operation::CreateNew:
      return Call::Open;
    case Operation::Close:
      return Call::Close;
    case Operation::Read:
      return Call::Read;
    case Operation::Write:
      return Call::Write;
    case Operation::Seek:
      return Call::Lseek;
    case Operation::SetLength:
      return Call::Ftruncate;
    case Operation::Lock:
      return Call::FcntlLock;
    case Operation::Rename:
      return Call::Rename;
    case Operation::Delete:
      return Call::Unlink;
    case Operation::MakeDirectory:
      return Call::Mkdir;
    case Operation::RemoveDirectory:
      return Call::Rmdir;
    case Operation::OpenMoved:
      return Call::FcntlInteger;
  }
  return Call::None;
}

struct Row {
  Operation operation;
  const char* errnoName;
  int error;
  std::int16_t code;
  const char* text;
  bool directoryDenies = false;
  int times = -1;
};

struct Rule {
  std::vector<std::pair<const char*, int>> errors;
  std::vector<Operation> operations;
  std::int16_t code;
  const char* text;
};

#define ERRNO(name) \
  { #name, name }

const std::vector<Operation> kNamed = {Operation::Find,      Operation::Open,   Operation::Create,
                                       Operation::CreateNew, Operation::Rename, Operation::Delete};
const std::vector<Operation> kEvery = {
    Operation::Find,           Operation::Open,   Operation::Create, Operation::CreateNew,
    Operation::Close,          Operation::Read,   Operation::Write,  Operation::Seek,
    Operation::SetLength,      Operation::Rename, Operation::Delete, Operation::MakeDirectory,
    Operation::RemoveDirectory};
// The two calls of the lock directory.
const std::vector<Operation> kDirectories = {Operation::MakeDirectory, Operation::RemoveDirectory};

// The rules of the errno mapping, each with the operations that can meet its errno values.
std::vector<Rule> Rules() {
  return {
      {{ERRNO(ENOENT)}, kNamed, 53, "File not found"},
      {{ERRNO(ENOTDIR), ERRNO(ELOOP), ERRNO(ENAMETOOLONG)}, kNamed, 76, "Path not found"},
      {{ERRNO(EMFILE), ERRNO(ENFILE)},
       {Operation::Open, Operation::Create, Operation::CreateNew},
       78,
       "Too many handles"},
      {{ERRNO(EACCES), ERRNO(EPERM)},
       {Operation::Find, Operation::Open, Operation::CreateOverFile, Operation::Rename,
        Operation::Delete},
       75,
       "Access denied"},
      {{ERRNO(EISDIR), ERRNO(ETXTBSY)},
       {Operation::Open, Operation::CreateOverFile},
       75,
       "Access denied"},
      {{ERRNO(EISDIR)}, {Operation::Read}, 75, "Access denied"},
      {{ERRNO(EEXIST)}, {Operation::Open}, 75, "Access denied"},
      {{ERRNO(EEXIST)}, {Operation::CreateNew, Operation::Rename}, 58, "File already exists"},
      // A directory that is there, or holds something, is refused as DOS refuses it.
      {{ERRNO(EEXIST)}, {Operation::MakeDirectory}, 58, "File already exists"},
      {{ERRNO(ENOTEMPTY)}, {Operation::RemoveDirectory}, 75, "Access denied"},
      {{ERRNO(EACCES), ERRNO(EPERM)}, kDirectories, 75, "Access denied"},
      {{ERRNO(ENOENT)}, kDirectories, 53, "File not found"},
      {{ERRNO(ENOTDIR), ERRNO(ELOOP)}, kDirectories, 76, "Path not found"},
      {{ERRNO(EBADF)},
       {Operation::Close, Operation::Read, Operation::Write, Operation::Seek, Operation::SetLength},
       52,
       "Bad file number"},
      {{ERRNO(EXDEV)}, {Operation::Rename}, 74, "Rename across disks"},
      {{ERRNO(ENOSPC), ERRNO(EDQUOT)},
       {Operation::Create, Operation::CreateNew, Operation::Close, Operation::Write,
        Operation::SetLength, Operation::Rename},
       61,
       "Disk is full"},
      {{ERRNO(EROFS)},
       {Operation::Open, Operation::Create, Operation::CreateNew, Operation::Write,
        Operation::SetLength, Operation::Rename, Operation::Delete, Operation::MakeDirectory,
        Operation::RemoveDirectory},
       70,
       "Write protect violation"},
      {{ERRNO(EIO)}, kEvery, 57, "Device I/O error"},
      {{ERRNO(ENXIO), ERRNO(ENODEV)},
       {Operation::Open, Operation::Create},
       68,
       "Device unavailable"},
      {{ERRNO(ESTALE), ERRNO(ENOTCONN), ERRNO(ECONNRESET), ERRNO(ECONNABORTED), ERRNO(ECONNREFUSED),
        ERRNO(EHOSTDOWN), ERRNO(EHOSTUNREACH), ERRNO(ENETDOWN), ERRNO(ENETUNREACH),
        ERRNO(ENETRESET), ERRNO(ETIMEDOUT), ERRNO(ENOLINK), ERRNO(ENOMEDIUM), ERRNO(EREMOTEIO),
        ERRNO(EAGAIN)},
       kEvery,
       71,
       "Drive not ready"},
      // A file grown to the largest size allowed is as full as DOS gets: a short write.
      {{ERRNO(EFBIG)}, {Operation::Write}, 61, "Disk is full"},
      {{ERRNO(EOVERFLOW), ERRNO(ENOMEM)},
       {Operation::Open, Operation::Read, Operation::Write, Operation::SetLength},
       127,
       "Undefined error"},
      {{ERRNO(EFBIG)},
       {Operation::Open, Operation::Read, Operation::SetLength},
       127,
       "Undefined error"},
      // A lock knows three answers of its own: a conflict, no locking support, and any other
      // failure, network errors included.
      {{ERRNO(EAGAIN), ERRNO(EACCES)}, {Operation::Lock}, 85, "Locking conflict"},
      {{ERRNO(ENOLCK), ERRNO(EINVAL), ERRNO(EOPNOTSUPP)},
       {Operation::Lock},
       73,
       "Network not installed"},
      {{ERRNO(EIO), ERRNO(EBADF), ERRNO(ESTALE), ERRNO(ENOTCONN)},
       {Operation::Lock},
       75,
       "Access denied"},
  };
}

// Rows beside the rules: the refinements of access denied, what the directory allows, and
// interrupted calls tried again.
std::vector<Row> RefinementRows() {
  return {
      // A create refused by the file system with no word on why is refined as DOS does: the
      // name was free, so the directory is full; an existing file, plain access denied.
      {Operation::Create, "EACCES", EACCES, 67, "Directory is full"},
      {Operation::Create, "EPERM", EPERM, 67, "Directory is full"},
      {Operation::CreateNew, "EACCES", EACCES, 67, "Directory is full"},
      {Operation::Create, "EISDIR", EISDIR, 67, "Directory is full"},
      // The same refusals from a directory that does not let this user add a name: the
      // program directory of a root install run by the BBS's user.
      {Operation::Create, "EACCES", EACCES, 75, "Access denied", true},
      {Operation::Create, "EPERM", EPERM, 75, "Access denied", true},
      {Operation::CreateOverFile, "EACCES", EACCES, 75, "Access denied", true},
      {Operation::CreateNew, "EACCES", EACCES, 75, "Access denied", true},
      {Operation::CreateNew, "EPERM", EPERM, 75, "Access denied", true},
      {Operation::Rename, "EACCES", EACCES, 75, "Access denied", true},
      {Operation::Rename, "EPERM", EPERM, 75, "Access denied", true},
      {Operation::Delete, "EACCES", EACCES, 75, "Access denied", true},
      {Operation::Delete, "EPERM", EPERM, 75, "Access denied", true},
      // An open to rewrite a file in a directory this user may not search: the file is there,
      // it is the directory that refuses.
      {Operation::Rewrite, "EACCES", EACCES, 75, "Access denied", true},
      // A network error is no access denied, and is not refined.
      {Operation::Create, "ESTALE", ESTALE, 71, "Drive not ready"},
      {Operation::Rewrite, "ETIMEDOUT", ETIMEDOUT, 71, "Drive not ready"},
      // Interrupted reads, writes, closes and length changes are tried again.
      {Operation::Read, "EINTR", EINTR, 0, nullptr, false, 1},
      {Operation::Write, "EINTR", EINTR, 0, nullptr, false, 1},
      {Operation::SetLength, "EINTR", EINTR, 0, nullptr, false, 1},
      {Operation::Close, "EINTR", EINTR, 0, nullptr, false, 1},
      // ... and so is every other call: an interrupted call is no failure.
      {Operation::Open, "EINTR", EINTR, 0, nullptr, false, 1},
      {Operation::OpenMoved, "EINTR", EINTR, 0, nullptr, false, 1},
      {Operation::Create, "EINTR", EINTR, 0, nullptr, false, 1},
      {Operation::CreateNew, "EINTR", EINTR, 0, nullptr, false, 1},
      {Operation::Find, "EINTR", EINTR, 0, nullptr, false, 1},
      {Operation::Seek, "EINTR", EINTR, 0, nullptr, false, 1},
      {Operation::Lock, "EINTR", EINTR, 0, nullptr, false, 1},
      {Operation::Rename, "EINTR", EINTR, 0, nullptr, false, 1},
      {Operation::Delete, "EINTR", EINTR, 0, nullptr, false, 1},
      {Operation::MakeDirectory, "EINTR", EINTR, 0, nullptr, false, 1},
      {Operation::RemoveDirectory, "EINTR", EINTR, 0, nullptr, false, 1},
      // A signal that never stops coming ends the call with a failure instead of holding it.
      {Operation::Read, "EINTR", EINTR, 127, "Undefined error"},
      {Operation::Write, "EINTR", EINTR, 127, "Undefined error"},
      {Operation::Open, "EINTR", EINTR, 127, "Undefined error"},
      {Operation::MakeDirectory, "EINTR", EINTR, 127, "Undefined error"},
  };
}

std::vector<Row> AllRows() {
  std::vector<Row> rows;
  for (const Rule& rule : Rules()) {
    for (const auto& [name, error] : rule.errors) {
      for (const Operation operation : rule.operations) {
        // Once: the name's directory is still looked at afterwards. A lock fails every time,
        // or its fallback to process locks would succeed.
        const int times = operation == Operation::Lock ? -1 : 1;
        rows.push_back({operation, name, error, rule.code, rule.text, false, times});
      }
    }
  }
  const std::vector<Row> refinements = RefinementRows();
  rows.insert(rows.end(), refinements.begin(), refinements.end());
  return rows;
}

class PlatformErrnoTest : public ::testing::Test {
 protected:
  void SetUp() override { PosixReplaceCalls(&kFaultyCalls); }
  void TearDown() override {
    fault = Fault{};
    PosixReplaceCalls(nullptr);
  }
};

// Runs the operation on a fresh directory with the fault armed just before the call that is
// to meet it (handles are opened before). Returns the file layer's code.
std::int16_t RunRow(const Row& row) {
  ScopedTempDir dir;
  const std::string file = dir.file("FILE");
  const std::string absent = dir.file("NEW");
  const std::string subdirectory = dir.file("SUBDIR");
  std::ofstream(file, std::ios::binary) << std::string(100, 'x');
  mkdir(subdirectory.c_str(), 0755);
  const Fault armed{CallOf(row.operation), row.error, row.times, row.directoryDenies};
  FileHandle handle = -1;
  char bytes[10] = {};
  switch (row.operation) {
    case Operation::Find:
      fault = armed;
      (void)FileSize(file);
      break;
    case Operation::Open:
      fault = armed;
      handle = FileOpenShared(file, kAccessRead, kShareDenyNone);
      break;
    case Operation::Rewrite:
      fault = armed;
      handle = FileRewrite(file);
      break;
    case Operation::Create:
      fault = armed;
      FileCreate(absent);
      break;
    case Operation::CreateOverFile:
      fault = armed;
      FileCreate(file);
      break;
    case Operation::CreateNew:
      fault = armed;
      handle = FileCreateNew(absent);
      break;
    case Operation::Rename:
      fault = armed;
      FileRename(file, absent);
      break;
    case Operation::Delete:
      fault = armed;
      FileDelete(file);
      break;
    case Operation::MakeDirectory:
      fault = armed;
      FileMakeDirectory(absent);
      break;
    case Operation::RemoveDirectory:
      fault = armed;
      FileRemoveDirectory(subdirectory);
      break;
    case Operation::OpenMoved:
      // Where descriptor 3 or 4 is free the new one lands there and is moved up.
      fault = armed;
      handle = FileOpenShared(file, kAccessRead, kShareDenyNone);
      break;
    default:
      handle = FileOpenShared(file, kAccessReadWrite, kShareDenyNone);
      if (handle < 0) return -1;
      fault = armed;
      switch (row.operation) {
        case Operation::Close:
          FileClose(handle);
          break;
        case Operation::Read:
          (void)FileRead(handle, bytes, sizeof bytes);
          break;
        case Operation::Write:
          (void)FileWrite(handle, bytes, sizeof bytes);
          break;
        case Operation::Seek:
          FileSeek(handle, 5);
          break;
        case Operation::SetLength:
          FileSetLength(handle, 3);
          break;
        case Operation::Lock:
          (void)FileLock(handle, 0, 74);
          break;
        default:
          break;
      }
      break;
  }
  const std::int16_t code = FileErrorCode();
  fault = Fault{};
  // A close that failed on purpose left its descriptor open.
  if (handle >= 5) close(handle);
  return code;
}

TEST_F(PlatformErrnoTest, EveryErrnoRuleOfEveryOperation) {
  const std::vector<Row> rows = AllRows();
  ASSERT_GT(rows.size(), 150u);
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(NameOf(row.operation)) + " x " + row.errnoName +
                 (row.directoryDenies ? " (directory denies)" : "") +
                 (row.error == EINTR ? " (once)" : ""));
    const std::int16_t code = RunRow(row);
    EXPECT_EQ(code, row.code);
    if (row.text != nullptr) {
      EXPECT_EQ(FileErrorMessage(code), row.text);
    }
  }
}

// What the faults above cannot show, on real files: the refinements that need no fault.
TEST_F(PlatformErrnoTest, RefinementsOfRealFiles) {
  ScopedTempDir dir;
  const std::string readOnly = dir.file("RO");
  std::ofstream(readOnly) << "x";
  chmod(readOnly.c_str(), 0444);
  const std::string subdirectory = dir.file("SUB");
  mkdir(subdirectory.c_str(), 0755);

  FileCreate(readOnly);
  EXPECT_EQ(FileErrorMessage(FileErrorCode()), "Read-only conflict");
  FileCreate(subdirectory);
  EXPECT_EQ(FileErrorMessage(FileErrorCode()), "Directory is full");
  // The directory answer does not hide the read-only file.
  fault.directoryDenies = true;
  FileCreate(readOnly);
  EXPECT_EQ(FileErrorMessage(FileErrorCode()), "Read-only conflict");
  FileCreate(dir.file("NODIR/NEW"));
  EXPECT_EQ(FileErrorMessage(FileErrorCode()), "Path not found");
}

// ENOENT says "path not found" when the name's directory is missing too.
TEST_F(PlatformErrnoTest, MissingDirectoryIsPathNotFound) {
  ScopedTempDir dir;
  fault = Fault{Call::Open, ENOENT};
  FileCreate(dir.file("NODIR/NEW"));
  EXPECT_EQ(FileErrorCode(), 76);
  fault = Fault{Call::Open, ENOENT};
  FileCreate(dir.file("NEW"));
  EXPECT_EQ(FileErrorCode(), 53);
}

}  // namespace
