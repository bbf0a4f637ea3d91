// Every error-code rule of the Windows platform, for every file operation that can meet it: the
// platform's calls are replaced through their table by ones that fail with the Windows error
// code, and the file layer's code and message are checked. Real files in a temporary
// directory stand behind every call that is not made to fail. Built for Windows and run under
// Wine by the suite.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/file.h"
#include "support/platform.h"
#include "support/win32/system_calls.h"

namespace {

// A fresh directory under the user's temporary directory, removed at the end of the scope.
class TempDir {
 public:
  TempDir() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    for (int attempt = 0; attempt < 1000; ++attempt) {
      const std::wstring candidate = std::wstring(base) + L"vsw" +
                                     std::to_wstring(GetCurrentProcessId() % 100000) + L"_" +
                                     std::to_wstring(attempt);
      if (CreateDirectoryW(candidate.c_str(), nullptr)) {
        path_ = candidate;
        break;
      }
    }
  }
  ~TempDir() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The program's name of a file in the directory (ASCII bytes).
  std::string file(const std::string& name) const {
    std::string narrow;
    for (const wchar_t c : path_) narrow += static_cast<char>(c);
    return narrow + name;
  }
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;  // ends in "\"
};

std::wstring Wide(const std::string& name) { return std::wstring(name.begin(), name.end()); }

void WriteBytes(const std::string& name, const std::string& bytes) {
  std::ofstream(Wide(name).c_str(), std::ios::binary) << bytes;
}

// The calls of the table that a row can make fail.
enum class Call {
  None,
  CreateFile,
  CloseHandle,
  ReadFile,
  WriteFile,
  SetFilePointer,
  SetEndOfFile,
  Attributes,
  DeleteFile,
  MoveFile,
  LockFile
};

// The failure the replaced table gives: the call, its error code, how many times (-1: every
// time).
struct Fault {
  Call call = Call::None;
  DWORD error = 0;
  int times = -1;
};

Fault fault;

bool Fails(Call call) {
  if (fault.call != call || fault.times == 0) return false;
  if (fault.times > 0) --fault.times;
  SetLastError(fault.error);
  return true;
}

const Win32SystemCalls& Real() { return Win32RealCalls(); }

const Win32SystemCalls kFaultyCalls = {
    [](LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
       DWORD flags, HANDLE model) WINAPI {
      return Fails(Call::CreateFile)
                 ? INVALID_HANDLE_VALUE
                 : Real().createFile(name, access, share, security, disposition, flags, model);
    },
    [](HANDLE handle)
        WINAPI { return Fails(Call::CloseHandle) ? FALSE : Real().closeHandle(handle); },
    [](HANDLE handle, LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped) WINAPI {
      return Fails(Call::ReadFile) ? FALSE
                                   : Real().readFile(handle, buffer, count, done, overlapped);
    },
    [](HANDLE handle, LPCVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped) WINAPI {
      return Fails(Call::WriteFile) ? FALSE
                                    : Real().writeFile(handle, buffer, count, done, overlapped);
    },
    [](HANDLE handle, LARGE_INTEGER distance, PLARGE_INTEGER reached, DWORD method) WINAPI {
      return Fails(Call::SetFilePointer)
                 ? FALSE
                 : Real().setFilePointerEx(handle, distance, reached, method);
    },
    [](HANDLE handle)
        WINAPI { return Fails(Call::SetEndOfFile) ? FALSE : Real().setEndOfFile(handle); },
    [](HANDLE handle) WINAPI { return Real().getFileType(handle); },
    [](LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID information) WINAPI {
      return Fails(Call::Attributes) ? FALSE : Real().getFileAttributesEx(name, level, information);
    },
    [](LPCWSTR name) WINAPI { return Fails(Call::DeleteFile) ? FALSE : Real().deleteFile(name); },
    [](LPCWSTR from, LPCWSTR to, DWORD flags)
        WINAPI { return Fails(Call::MoveFile) ? FALSE : Real().moveFileEx(from, to, flags); },
    [](LPCWSTR name, LPSECURITY_ATTRIBUTES security)
        WINAPI { return Real().createDirectory(name, security); },
    [](LPCWSTR name) WINAPI { return Real().removeDirectory(name); },
    [](HANDLE handle, DWORD flags, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED overlapped)
        WINAPI {
          return Fails(Call::LockFile)
                     ? FALSE
                     : Real().lockFileEx(handle, flags, reserved, low, high, overlapped);
        },
    [](HANDLE handle, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED overlapped)
        WINAPI { return Real().unlockFileEx(handle, reserved, low, high, overlapped); },
    [](LPCWSTR pattern, LPWIN32_FIND_DATAW found)
        WINAPI { return Real().findFirstFile(pattern, found); },
    [](HANDLE search, LPWIN32_FIND_DATAW found)
        WINAPI { return Real().findNextFile(search, found); },
    [](HANDLE search) WINAPI { return Real().findClose(search); },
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
  Delete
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
  }
  return "?";
}

// The call through which the operation meets its error.
Call CallOf(Operation operation) {
  switch (operation) {
    case Operation::Find:
      return Call::Attributes;
    case Operation::Open:
    case Operation::Rewrite:
    case Operation::Create:
    case Operation::CreateOverFile:
    case Operation::CreateNew:
      return Call::CreateFile;
    case Operation::Close:
      return Call::CloseHandle;
    case Operation::Read:
      return Call::ReadFile;
    case Operation::Write:
      return Call::WriteFile;
    case Operation::Seek:
      return Call::SetFilePointer;
    case Operation::SetLength:
      return Call::SetEndOfFile;
    case Operation::Lock:
      return Call::LockFile;
    case Operation::Rename:
      return Call::MoveFile;
    case Operation::Delete:
      return Call::DeleteFile;
  }
  return Call::None;
}

struct Rule {
  std::vector<std::pair<const char*, DWORD>> errors;
  std::vector<Operation> operations;
  std::int16_t code;
  const char* text;
};

#define CODE(name) \
  { #name, name }

const std::vector<Operation> kNamed = {Operation::Find,      Operation::Open,   Operation::Create,
                                       Operation::CreateNew, Operation::Rename, Operation::Delete};
const std::vector<Operation> kEvery = {Operation::Find,      Operation::Open,  Operation::Create,
                                       Operation::CreateNew, Operation::Close, Operation::Read,
                                       Operation::Write,     Operation::Seek,  Operation::SetLength,
                                       Operation::Rename,    Operation::Delete};
const std::vector<Operation> kExisting = {
    Operation::Find, Operation::Open,      Operation::Close,  Operation::Read,  Operation::Write,
    Operation::Seek, Operation::SetLength, Operation::Rename, Operation::Delete};
const std::vector<Operation> kOnHandles = {Operation::Close, Operation::Read, Operation::Write,
                                           Operation::Seek, Operation::SetLength};

// The rules of the error-code mapping, each with the operations that can meet its codes.
std::vector<Rule> Rules() {
  return {
      {{CODE(ERROR_FILE_NOT_FOUND), CODE(ERROR_NO_MORE_FILES)}, kNamed, 53, "File not found"},
      {{CODE(ERROR_PATH_NOT_FOUND), CODE(ERROR_INVALID_NAME), CODE(ERROR_BAD_PATHNAME),
        CODE(ERROR_FILENAME_EXCED_RANGE), CODE(ERROR_DIRECTORY), CODE(ERROR_BAD_NET_NAME)},
       kNamed,
       76,
       "Path not found"},
      {{CODE(ERROR_TOO_MANY_OPEN_FILES), CODE(ERROR_NO_SYSTEM_RESOURCES)},
       {Operation::Open, Operation::Create, Operation::CreateNew},
       78,
       "Too many handles"},
      // Refusals of a file that is there and not read-only: plain access denied.
      {{CODE(ERROR_ACCESS_DENIED), CODE(ERROR_NETWORK_ACCESS_DENIED), CODE(ERROR_CANT_ACCESS_FILE),
        CODE(ERROR_USER_MAPPED_FILE), CODE(ERROR_DELETE_PENDING)},
       {Operation::Find, Operation::Open, Operation::Rewrite, Operation::CreateOverFile,
        Operation::Delete},
       75,
       "Access denied"},
      // A refused create of a free name is this user's rights on the directory, never a full
      // directory, so no refinement to "Directory is full".
      {{CODE(ERROR_ACCESS_DENIED), CODE(ERROR_CANNOT_MAKE)},
       {Operation::Create, Operation::CreateNew, Operation::Rename},
       75,
       "Access denied"},
      {{CODE(ERROR_FILE_EXISTS), CODE(ERROR_ALREADY_EXISTS)},
       {Operation::Open},
       75,
       "Access denied"},
      {{CODE(ERROR_FILE_EXISTS), CODE(ERROR_ALREADY_EXISTS)},
       {Operation::CreateNew, Operation::Rename},
       58,
       "File already exists"},
      {{CODE(ERROR_INVALID_HANDLE)}, kOnHandles, 52, "Bad file number"},
      {{CODE(ERROR_NOT_SAME_DEVICE)}, {Operation::Rename}, 74, "Rename across disks"},
      // Another open's sharing mode or lock is the reason given, whatever the call.
      {{CODE(ERROR_SHARING_VIOLATION)}, kExisting, 86, "Sharing conflict"},
      {{CODE(ERROR_LOCK_VIOLATION)}, kExisting, 85, "Locking conflict"},
      // Except where the layer refines a refused write of an existing file, as on DOS: not
      // read-only, so access denied.
      {{CODE(ERROR_SHARING_VIOLATION), CODE(ERROR_LOCK_VIOLATION)},
       {Operation::Rewrite, Operation::CreateOverFile},
       75,
       "Access denied"},
      {{CODE(ERROR_DISK_FULL), CODE(ERROR_HANDLE_DISK_FULL), {"ERROR_DISK_QUOTA_EXCEEDED", 1295}},
       {Operation::Create, Operation::CreateNew, Operation::Close, Operation::Write,
        Operation::SetLength, Operation::Rename},
       61,
       "Disk is full"},
      {{CODE(ERROR_WRITE_PROTECT)}, kEvery, 70, "Write protect violation"},
      {{CODE(ERROR_BAD_UNIT)}, kEvery, 68, "Device unavailable"},
      {{CODE(ERROR_GEN_FAILURE),
        CODE(ERROR_IO_DEVICE),
        CODE(ERROR_FILE_CORRUPT),
        CODE(ERROR_DISK_CORRUPT),
        {"ERROR_DEVICE_HARDWARE_ERROR", 483},
        CODE(ERROR_CRC),
        CODE(ERROR_SECTOR_NOT_FOUND),
        CODE(ERROR_READ_FAULT)},
       kEvery,
       57,
       "Device I/O error"},
      {{CODE(ERROR_WRITE_FAULT)}, kEvery, 25, "Device fault"},
      // A server that cannot be reached, or has forgotten the file: a drive that is not
      // ready, as a DOS redirector reports a server that went away.
      {{CODE(ERROR_NOT_READY),           CODE(ERROR_REM_NOT_LIST),
        CODE(ERROR_BAD_NETPATH),         CODE(ERROR_NETWORK_BUSY),
        CODE(ERROR_DEV_NOT_EXIST),       CODE(ERROR_ADAP_HDW_ERR),
        CODE(ERROR_BAD_NET_RESP),        CODE(ERROR_UNEXP_NET_ERR),
        CODE(ERROR_NETNAME_DELETED),     CODE(ERROR_SEM_TIMEOUT),
        CODE(ERROR_FILE_INVALID),        CODE(ERROR_DEVICE_NOT_CONNECTED),
        CODE(ERROR_NO_NETWORK),          CODE(ERROR_CONNECTION_INVALID),
        CODE(ERROR_NETWORK_UNREACHABLE), CODE(ERROR_HOST_UNREACHABLE),
        CODE(ERROR_PORT_UNREACHABLE),    CODE(ERROR_CONNECTION_ABORTED),
        CODE(ERROR_CONNECTION_REFUSED),  CODE(ERROR_NOT_CONNECTED)},
       kEvery,
       71,
       "Drive not ready"},
      {{CODE(ERROR_NOT_ENOUGH_MEMORY), CODE(ERROR_INVALID_PARAMETER), CODE(ERROR_NOT_SUPPORTED),
        CODE(ERROR_INTERNAL_ERROR), CODE(ERROR_OPERATION_ABORTED)},
       {Operation::Open, Operation::Read, Operation::Write, Operation::SetLength},
       127,
       "Undefined error"},
      // A lock knows three answers of its own: a conflict (another open's lock or sharing
      // mode), no locking support, and any other failure, network errors included.
      {{CODE(ERROR_LOCK_VIOLATION), CODE(ERROR_LOCK_FAILED)},
       {Operation::Lock},
       85,
       "Locking conflict"},
      {{CODE(ERROR_SHARING_VIOLATION)}, {Operation::Lock}, 86, "Sharing conflict"},
      {{CODE(ERROR_INVALID_FUNCTION), CODE(ERROR_NOT_SUPPORTED)},
       {Operation::Lock},
       73,
       "Network not installed"},
      {{CODE(ERROR_INVALID_HANDLE), CODE(ERROR_UNEXP_NET_ERR), CODE(ERROR_NETNAME_DELETED),
        CODE(ERROR_GEN_FAILURE)},
       {Operation::Lock},
       75,
       "Access denied"},
  };
}

class PlatformWin32ErrorTest : public ::testing::Test {
 protected:
  void SetUp() override { Win32ReplaceCalls(&kFaultyCalls); }
  void TearDown() override {
    fault = Fault{};
    Win32ReplaceCalls(nullptr);
  }
};

// Runs the operation on a fresh directory with the fault armed just before the call that is
// to meet it (handles are opened before). Returns the file layer's code.
std::int16_t RunOperation(Operation operation, const Fault& armed) {
  TempDir dir;
  const std::string file = dir.file("FILE");
  const std::string absent = dir.file("NEW");
  WriteBytes(file, std::string(100, 'x'));
  FileHandle handle = -1;
  char bytes[10] = {};
  switch (operation) {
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
    default:
      handle = FileOpenShared(file, kAccessReadWrite, kShareDenyNone);
      if (handle < 0) return -1;
      fault = armed;
      switch (operation) {
        case Operation::Close:
          FileClose(handle);
          handle = -1;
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
  if (handle >= 5) FileClose(handle);
  return code;
}

TEST_F(PlatformWin32ErrorTest, EveryErrorCodeRuleOfEveryOperation) {
  int rows = 0;
  for (const Rule& rule : Rules()) {
    for (const auto& [name, error] : rule.errors) {
      for (const Operation operation : rule.operations) {
        SCOPED_TRACE(std::string(NameOf(operation)) + " x " + name);
        // Once, since the name is still looked at afterwards; a lock every time.
        const int times = operation == Operation::Lock ? -1 : 1;
        const std::int16_t code = RunOperation(operation, Fault{CallOf(operation), error, times});
        EXPECT_EQ(code, rule.code);
        EXPECT_EQ(FileErrorMessage(code), rule.text);
        ++rows;
      }
    }
  }
  EXPECT_GT(rows, 250);
}

// What the faults above cannot show, on real files and directories of the Windows file
// system: the refinements of access denied, the only-files rule, the null device, the names.
TEST_F(PlatformWin32ErrorTest, RealFilesDirectoriesAndDevices) {
  TempDir dir;
  const std::string readOnly = dir.file("RO");
  WriteBytes(readOnly, "x");
  SetFileAttributesW(Wide(readOnly).c_str(), FILE_ATTRIBUTE_READONLY);
  const std::string subdirectory = dir.file("SUB");
  CreateDirectoryW(Wide(subdirectory).c_str(), nullptr);
  struct Case {
    const char* label;
    std::string name;
    std::int16_t code;  // of a create of the name
  };
  const std::vector<Case> creates = {
      {"read-only file", readOnly, 87},
      {"a directory's name", subdirectory, 67},
      {"missing directory", dir.file("NODIR\\NEW"), 76},
      {"forward slashes", dir.file("SUB/NEW"), 0},
      {"the null device, in any directory", dir.file("SUB\\NUL"), 0},
  };
  for (const Case& c : creates) {
    SCOPED_TRACE(c.label);
    FileCreate(c.name);
    EXPECT_EQ(FileErrorCode(), c.code);
  }
  // Read-only: no rewrite, no delete; readable.
  EXPECT_LT(FileRewrite(readOnly), 0);
  EXPECT_EQ(FileErrorCode(), 87);
  FileDelete(readOnly);
  EXPECT_EQ(FileErrorCode(), 75);
  const FileHandle reader = FileOpenShared(readOnly, kAccessRead, kShareDenyNone);
  EXPECT_GE(reader, 5);
  FileClose(reader);
  // A directory is no file: not found by its name, not opened.
  EXPECT_EQ(FileSize(subdirectory), -1);
  EXPECT_EQ(FileErrorCode(), 53);
  EXPECT_LT(FileOpenShared(subdirectory, kAccessRead, kShareDenyNone), 0);
  EXPECT_EQ(FileErrorCode(), 75);
  // A pipe is no file either: refused at once, never read or written.
  const std::wstring pipeName = L"\\\\.\\pipe\\vsw" + std::to_wstring(GetCurrentProcessId());
  const HANDLE pipe = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 4, 512,
                                       512, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  std::string pipeNarrow(pipeName.begin(), pipeName.end());
  EXPECT_LT(FileOpenShared(pipeNarrow, kAccessRead, kShareDenyNone), 0);
  EXPECT_EQ(FileErrorCode(), 75);
  CloseHandle(pipe);
  // NUL takes writes, never gives reads.
  EXPECT_LT(FileOpenShared("NUL", kAccessRead, kShareDenyNone), 0);
  EXPECT_EQ(FileErrorCode(), 75);
  // Names are case-blind, and a rename never replaces a file.
  WriteBytes(dir.file("LOWER.TXT"), "12345");
  EXPECT_EQ(FileSize(dir.file("lower.txt")), 5);
  FileRename(dir.file("LOWER.TXT"), readOnly);
  EXPECT_EQ(FileErrorCode(), 58);
  EXPECT_EQ(FileSize(dir.file("LOWER.TXT")), 5);
}

// Code page 437 bytes in a name are the same Unicode characters on every run: box drawing
// and accented letters as the PC shows them.
TEST_F(PlatformWin32ErrorTest, NamesAreCodePage437) {
  TempDir dir;
  FileCreate(dir.file("\x81\xC9\xCD\xBB.TXT"));  // ü╔═╗
  ASSERT_EQ(FileErrorCode(), 0);
  const std::wstring expected = dir.path() + L"\u00FC\u2554\u2550\u2557.TXT";
  EXPECT_NE(GetFileAttributesW(expected.c_str()), INVALID_FILE_ATTRIBUTES);
}

// Two opens of one file: the record's lock conflicts with another open's, as between two
// nodes, and goes with its unlock.
TEST_F(PlatformWin32ErrorTest, LocksConflictBetweenOpens) {
  TempDir dir;
  const std::string file = dir.file("VS.HST");
  WriteBytes(file, std::string(74, '\0'));
  const FileHandle first = FileOpenShared(file, kAccessReadWrite, kShareDenyNone);
  const FileHandle second = FileOpenShared(file, kAccessReadWrite, kShareDenyNone);
  ASSERT_GE(first, 5);
  ASSERT_GE(second, 5);
  EXPECT_TRUE(FileLock(first, 0, 74));
  EXPECT_FALSE(FileLock(second, 0, 74));
  EXPECT_EQ(FileErrorCode(), 85);
  EXPECT_TRUE(FileUnlock(first, 0, 74));
  EXPECT_TRUE(FileLock(second, 0, 74));
  EXPECT_TRUE(FileUnlock(second, 0, 74));
  FileClose(first);
  FileClose(second);
}

}  // namespace
