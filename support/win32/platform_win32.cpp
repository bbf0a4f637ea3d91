// The Windows side of the platform layer (Win32 console programs, built with mingw-w64): files
// through CreateFileW and the table of support/win32/system_calls.h, share mode's lock through
// LockFileEx, the clock from GetLocalTime and GetTickCount64, the screen written into the
// console's cells. Names are the program's bytes read as code page 437, whatever the console's
// code page, so that a name means the same file on every run.

#include "support/platform.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/cp437.h"
#include "support/dos_errors.h"
#include "support/win32/system_calls.h"

using namespace dos_errors;

namespace {

// ---- The call table ----

const Win32SystemCalls kRealCalls = {
    CreateFileW,      CloseHandle,  ReadFile,         WriteFile,
    SetFilePointerEx, SetEndOfFile, GetFileType,      GetFileAttributesExW,
    DeleteFileW,      MoveFileExW,  CreateDirectoryW, RemoveDirectoryW,
    LockFileEx,       UnlockFileEx, FindFirstFileW,   FindNextFileW,
    FindClose,
};
const Win32SystemCalls* activeCalls = &kRealCalls;

// Windows error codes that mingw-w64's headers do not name.
constexpr DWORD kDiskQuotaExceeded = 1295;
constexpr DWORD kDeviceHardwareError = 483;

// ---- Names ----

// The Unicode character of each byte 0x80-0xFF of code page 437. Bytes below 0x80 are ASCII
// in a name (the PC's glyphs for the control bytes are no characters of a file name).
const std::array<wchar_t, 128>& HighCharacters() {
  static std::array<wchar_t, 128> table{};
  static bool made = false;
  if (!made) {
    for (int i = 0; i < 128; ++i) {
      const std::string_view glyph = Cp437Glyph(static_cast<unsigned char>(0x80 + i));
      wchar_t character = L'?';
      MultiByteToWideChar(CP_UTF8, 0, glyph.data(), static_cast<int>(glyph.size()), &character, 1);
      table[i] = character;
    }
    made = true;
  }
  return table;
}

std::wstring WideName(std::string_view name) {
  std::wstring wide;
  wide.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    wide += byte < 0x80 ? static_cast<wchar_t>(byte) : HighCharacters()[byte - 0x80];
  }
  return wide;
}

// The bytes of a Windows name in code page 437; false when a character has no byte there.
bool NarrowName(const std::wstring& wide, std::string& name) {
  name.clear();
  for (const wchar_t character : wide) {
    if (character < 0x80) {
      name += static_cast<char>(character);
      continue;
    }
    const std::array<wchar_t, 128>& high = HighCharacters();
    int found = -1;
    for (int i = 0; i < 128 && found < 0; ++i) {
      if (high[i] == character) found = i;
    }
    if (found < 0) return false;
    name += static_cast<char>(0x80 + found);
  }
  return true;
}

// ---- Errors ----

OsError SystemError(std::int16_t number) { return OsError{number, -1}; }

OsError RefusedFor(OsError::Cause cause) { return OsError{kAccessDenied, -1, 0, cause}; }

OsError DeviceError(std::int16_t device) {
  return OsError{static_cast<std::int16_t>(kFirstDeviceSystemError + device), device};
}

// What the platform was doing when a call failed: a few codes mean different things to
// different operations.
enum class Operation { Find, Open, Create, CreateNew, Other, Rename, Delete };

// The one place where a Windows error code becomes a DOS error. Windows kept DOS's numbers
// for everything DOS had: 1 to 18, the device errors 19 to 31, the sharing and lock
// violations 32 and 33, 80 file exists. The rest, the network's above all, are sorted here
// by meaning.
OsError SortWindowsError(Operation operation, DWORD code) {
  switch (code) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return OsError{kAccessDenied, -1, static_cast<std::int16_t>(code)};
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      // Only the calls that must not replace a file say so; to them it is an answer.
      if (operation == Operation::CreateNew || operation == Operation::Rename) {
        return SystemError(kFileExists);
      }
      return SystemError(kAccessDenied);
    case ERROR_NO_MORE_FILES:
      return SystemError(kFileNotFound);
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    // The server answers but has no share of that name: as a directory that is not there.
    case ERROR_BAD_NET_NAME:
      return SystemError(kPathNotFound);
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_NO_SYSTEM_RESOURCES:
      return SystemError(kTooManyOpenFiles);
    case ERROR_CANNOT_MAKE:
    case ERROR_DIR_NOT_EMPTY:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_DELETE_PENDING:
      return SystemError(kAccessDenied);
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_PARAMETER:
      return SystemError(kInvalidFunction);
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case kDiskQuotaExceeded:
      return RefusedFor(OsError::Cause::DiskFull);
    case ERROR_IO_DEVICE:
    case ERROR_FILE_CORRUPT:
    case ERROR_DISK_CORRUPT:
    case kDeviceHardwareError:
      return DeviceError(kGeneralFailure);
    // A network file system whose server cannot be reached, or has forgotten the file: a
    // drive that is not ready, as a DOS redirector reports a server that went away.
    case ERROR_REM_NOT_LIST:
    case ERROR_BAD_NETPATH:
    case ERROR_NETWORK_BUSY:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_ADAP_HDW_ERR:
    case ERROR_BAD_NET_RESP:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_NETNAME_DELETED:
    case ERROR_SEM_TIMEOUT:
    case ERROR_FILE_INVALID:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_NO_NETWORK:
    case ERROR_CONNECTION_INVALID:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_HOST_UNREACHABLE:
    case ERROR_PORT_UNREACHABLE:
    case ERROR_CONNECTION_ABORTED:
    case ERROR_CONNECTION_REFUSED:
    case ERROR_NOT_CONNECTED:
    case ERROR_NOT_READY:
      return DeviceError(kDriveNotReady);
    default:
      break;
  }
  if (code >= kFirstDeviceSystemError && code <= kLastDeviceSystemError) {
    return DeviceError(static_cast<std::int16_t>(code - kFirstDeviceSystemError));
  }
  if (code >= 1 && code < kFirstDeviceSystemError)
    return SystemError(static_cast<std::int16_t>(code));
  return SystemError(kLaterError);
}

OsError LastError(Operation operation) { return SortWindowsError(operation, GetLastError()); }

// ---- Handles ----

// Windows handles are pointers; the file layer's are small numbers from 5 up. Slot i holds
// the file of handle i + 5, or nothing.
constexpr int kFirstFileHandle = 5;
constexpr std::size_t kMostFiles = 32767 - kFirstFileHandle;
std::vector<HANDLE> files;

OsError GiveHandle(HANDLE file, OsHandle& handle) {
  std::size_t slot = 0;
  while (slot < files.size() && files[slot] != INVALID_HANDLE_VALUE) ++slot;
  if (slot >= kMostFiles) {
    Win32Calls().closeHandle(file);
    return SystemError(kTooManyOpenFiles);
  }
  if (slot == files.size()) files.push_back(INVALID_HANDLE_VALUE);
  files[slot] = file;
  handle = static_cast<OsHandle>(slot + kFirstFileHandle);
  return OsError{};
}

HANDLE FileOf(OsHandle handle) {
  const int slot = handle - kFirstFileHandle;
  if (slot < 0 || static_cast<std::size_t>(slot) >= files.size()) return INVALID_HANDLE_VALUE;
  return files[static_cast<std::size_t>(slot)];
}

// ---- Files ----

// Whether the name's last component is the null device, which Windows finds in every
// directory and under any extension (NUL, C:\BBS\NUL, NUL.TXT).
bool NamesNullDevice(std::string_view name) {
  const std::size_t separator = name.find_last_of("\\/:");
  std::string_view base = separator == std::string_view::npos ? name : name.substr(separator + 1);
  base = base.substr(0, base.find('.'));
  if (base.size() != 3) return false;
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  return upper(base[0]) == 'N' && upper(base[1]) == 'U' && upper(base[2]) == 'L';
}

struct Attributes {
  bool exists = false;
  bool directory = false;
  bool readOnly = false;
  std::int64_t size = 0;
};

Attributes AttributesOf(const std::wstring& name, OsError* failure = nullptr) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  Attributes attributes;
  if (!Win32Calls().getFileAttributesEx(name.c_str(), GetFileExInfoStandard, &data)) {
    if (failure != nullptr) *failure = LastError(Operation::Find);
    return attributes;
  }
  attributes.exists = true;
  attributes.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  attributes.readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  attributes.size = (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return attributes;
}

bool IsReadOnlyFile(const std::wstring& name) {
  const Attributes attributes = AttributesOf(name);
  return attributes.exists && !attributes.directory && attributes.readOnly;
}

// An access denied that came from the directory rather than from the file: a create of a
// name that is not there, which on Windows is a directory this user may not write to (the
// program directory installed by an administrator and run by the BBS's account), never a
// full directory. A read-only file or a directory of the name stays plain access denied, for
// the file layer to refine as DOS does.
OsError RefineDenied(const OsError& failure, const std::wstring& name) {
  if (failure.systemError != kAccessDenied || failure.deviceError >= 0 ||
      failure.extendedError != 0 || failure.cause != OsError::Cause::None) {
    return failure;
  }
  const Attributes attributes = AttributesOf(name);
  if (!attributes.exists) return RefusedFor(OsError::Cause::DirectoryDenied);
  return failure;
}

// Only files are files: CreateFileW opens devices too (CON, COM1, PRN, named pipes), which
// could make a read or a write wait for ever. Anything that is not a disk file is closed again
// and refused as access denied; the null device opened only to write, DOS's NUL as a display
// file, stays usable.
OsError AdmitFile(HANDLE file, std::string_view name, bool writeOnly) {
  const DWORD type = Win32Calls().getFileType(file);
  if (type == FILE_TYPE_DISK) return OsError{};
  if (type == FILE_TYPE_CHAR && writeOnly && NamesNullDevice(name)) return OsError{};
  Win32Calls().closeHandle(file);
  return SystemError(kAccessDenied);
}

constexpr DWORD kDenyNone = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The DOS sharing modes: 0 compatibility and 4 deny none share everything, 1 deny all
// nothing, 2 deny write only reading, 3 deny read only writing.
DWORD ShareOf(int share) {
  switch (share) {
    case 1:
      return 0;
    case 2:
      return FILE_SHARE_READ;
    case 3:
      return FILE_SHARE_WRITE;
    default:
      return kDenyNone;
  }
}

// ---- Clock ----

bool clockFixed = false;
ClockReading fixedClock{};

// The 18.2065 Hz PC clock tick as a ratio: 182065 ticks per 10000 seconds.
constexpr std::int64_t kTicksPer10000Seconds = 182065;
constexpr std::int64_t kMillisecondsPer10000Seconds = 10000000;

// ---- Console ----

HANDLE StreamHandle(OutputStream stream) {
  return GetStdHandle(stream == OutputStream::Standard ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// The console as it was before the program drew on it, put back at the end.
struct ConsoleState {
  bool changed = false;
  HANDLE output = INVALID_HANDLE_VALUE;
  DWORD mode = 0;
};
ConsoleState consoleState;

// Lets the console take the VT sequences of an ANSI display format that VSCHECK shows, as a
// PC's ANSI driver took them; the mode it had comes back at the end. Windows before 10 has
// no VT: the sequences show as they are.
void PrepareConsole(HANDLE output) {
  if (consoleState.changed) return;
  DWORD mode = 0;
  if (!GetConsoleMode(output, &mode)) return;
  if (SetConsoleMode(output, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    consoleState = ConsoleState{true, output, mode};
  }
}

void RestoreConsole() {
  if (!consoleState.changed) return;
  SetConsoleMode(consoleState.output, consoleState.mode);
  consoleState.changed = false;
}

// Text for the console: code page 437 bytes as their characters, whatever the console's
// code page, so that box drawing shows as on the PC.
void WriteConsoleText(HANDLE console, std::string_view bytes) {
  PrepareConsole(console);
  std::wstring wide;
  wide.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    wide += byte < 0x80 ? static_cast<wchar_t>(byte) : HighCharacters()[byte - 0x80];
  }
  std::wstring_view left(wide);
  while (!left.empty()) {
    DWORD put = 0;
    const DWORD ask = left.size() < 0x4000 ? static_cast<DWORD>(left.size()) : 0x4000;
    if (!WriteConsoleW(console, left.data(), ask, &put, nullptr) || put == 0) return;
    left.remove_prefix(put);
  }
}

void WriteAll(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD put = 0;
    const DWORD ask = bytes.size() < 0x10000 ? static_cast<DWORD>(bytes.size()) : 0x10000;
    if (!WriteFile(handle, bytes.data(), ask, &put, nullptr) || put == 0) return;
    bytes.remove_prefix(put);
  }
}

// The screen on the console: the cells written straight into the window's top left, the
// console's attributes being the PC's own bits; the console has no blink, so bit 7 is left
// out rather than shown as a bright background.
void ShowCells(HANDLE output, const ScreenImage& screen) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(output, &info)) return;
  const SHORT columns = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
  const SHORT rows = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
  std::vector<CHAR_INFO> cells(static_cast<std::size_t>(columns) * rows);
  for (SHORT row = 0; row < rows; ++row) {
    for (SHORT column = 0; column < columns; ++column) {
      CHAR_INFO& cell = cells[static_cast<std::size_t>(row) * columns + column];
      cell.Char.UnicodeChar = L' ';
      cell.Attributes = 7;
      if (row >= screen.rows || column >= screen.columns) continue;
      const ScreenCell& source = screen.cells[row * screen.columns + column];
      const std::string_view glyph = Cp437Glyph(source.character);
      wchar_t character = L' ';
      MultiByteToWideChar(CP_UTF8, 0, glyph.data(), static_cast<int>(glyph.size()), &character, 1);
      cell.Char.UnicodeChar = character;
      cell.Attributes = static_cast<WORD>(source.attribute & 0x7F);
    }
  }
  SMALL_RECT region = info.srWindow;
  WriteConsoleOutputW(output, cells.data(), COORD{columns, rows}, COORD{0, 0}, &region);
  auto clamp = [](int value, int high) {
    return value < 1 ? 0 : value > high ? high - 1 : value - 1;
  };
  SetConsoleCursorPosition(
      output, COORD{static_cast<SHORT>(info.srWindow.Left + clamp(screen.cursorColumn, columns)),
                    static_cast<SHORT>(info.srWindow.Top + clamp(screen.cursorRow, rows))});
}

int argumentCount = 0;
wchar_t** argumentValues = nullptr;

}  // namespace

const Win32SystemCalls& Win32Calls() { return *activeCalls; }

const Win32SystemCalls& Win32RealCalls() { return kRealCalls; }

void Win32ReplaceCalls(const Win32SystemCalls* calls) {
  activeCalls = calls != nullptr ? calls : &kRealCalls;
}

// DOS text ends in CR LF, but Windows editors and tools write LF alone too: a line ends at
// either, as on POSIX, and a file of CR LF lines reads exactly as on DOS.
const bool kPlatformLineFeedEndsLine = true;
// A search here is not asked to find what an open admits (devices, hidden files).
const bool kPlatformOpenedIsFound = false;
const std::int32_t kPlatformReadSize = std::int32_t{1} << 18;

OsError PlatformFindFile(std::string_view name, std::int64_t* size, bool* readOnly) {
  OsError failure;
  const Attributes attributes = AttributesOf(WideName(name), &failure);
  if (!attributes.exists) return failure;
  // A directory is never found as a file; its own directory exists, so: file not found.
  if (attributes.directory) return SystemError(kFileNotFound);
  if (size != nullptr) *size = attributes.size;
  if (readOnly != nullptr) *readOnly = attributes.readOnly;
  return OsError{};
}

OsError PlatformListFiles(std::string_view directory, std::string_view prefix,
                          void (*found)(void* context, std::string_view name), void* context) {
  const std::wstring pattern = WideName(std::string(directory) + std::string(prefix) + "*");
  WIN32_FIND_DATAW entry{};
  const HANDLE search = Win32Calls().findFirstFile(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    // No name that matches in a directory that exists is an empty list, not a failure.
    const OsError failure = LastError(Operation::Find);
    return failure.systemError == kFileNotFound ? OsError{} : failure;
  }
  do {
    // The pattern also matches by a long name's short form: the prefix is checked on the name
    // itself, which must also be one the program's names can spell.
    std::string name;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        !NarrowName(entry.cFileName, name) || name.size() < prefix.size()) {
      continue;
    }
    for (char& c : name) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    bool matches = true;
    for (std::size_t i = 0; i < prefix.size() && matches; ++i) {
      char wanted = prefix[i];
      if (wanted >= 'a' && wanted <= 'z') wanted = static_cast<char>(wanted - 'a' + 'A');
      matches = name[i] == wanted;
    }
    if (matches) found(context, name);
  } while (Win32Calls().findNextFile(search, &entry));
  Win32Calls().findClose(search);
  return OsError{};
}

OsError PlatformCreate(std::string_view name) {
  const std::wstring wide = WideName(name);
  // Windows refuses to truncate a read-only file, and a directory of the name, as access
  // denied, as DOS does; Wine run as root does not, so the attribute is looked at here too.
  if (IsReadOnlyFile(wide)) return SystemError(kAccessDenied);
  const HANDLE file = Win32Calls().createFile(wide.c_str(), GENERIC_WRITE, kDenyNone, nullptr,
                                              CREATE_ALWAYS, FILE_ATTRIBUTE_ARCHIVE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return RefineDenied(LastError(Operation::Create), wide);
  const OsError refused = AdmitFile(file, name, true);
  if (refused.failed()) return refused;
  if (!Win32Calls().closeHandle(file)) return LastError(Operation::Other);
  return OsError{};
}

OsError PlatformCreateNew(std::string_view name, OsHandle& handle) {
  handle = -1;
  const std::wstring wide = WideName(name);
  const HANDLE file = Win32Calls().createFile(wide.c_str(), GENERIC_WRITE, kDenyNone, nullptr,
                                              CREATE_NEW, FILE_ATTRIBUTE_ARCHIVE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return RefineDenied(LastError(Operation::CreateNew), wide);
  const OsError refused = AdmitFile(file, name, true);
  if (refused.failed()) return refused;
  return GiveHandle(file, handle);
}

OsError PlatformOpen(std::string_view name, int access, int share, OsHandle& handle) {
  handle = -1;
  if (share < 0 || share > 4) return SystemError(kInvalidAccessCode);
  DWORD rights = 0;
  switch (access) {
    case 0:
      rights = GENERIC_READ;
      break;
    case 1:
      rights = GENERIC_WRITE;
      break;
    case 2:
      rights = GENERIC_READ | GENERIC_WRITE;
      break;
    default:
      return SystemError(kInvalidAccessCode);
  }
  const std::wstring wide = WideName(name);
  if (access != 0 && IsReadOnlyFile(wide)) return SystemError(kAccessDenied);
  // A directory cannot be opened without backup semantics: access denied, as on DOS.
  const HANDLE file = Win32Calls().createFile(wide.c_str(), rights, ShareOf(share), nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastError(Operation::Open);
  const OsError refused = AdmitFile(file, name, access == 1);
  if (refused.failed()) return refused;
  return GiveHandle(file, handle);
}

OsError PlatformClose(OsHandle handle) {
  const HANDLE file = FileOf(handle);
  if (file == INVALID_HANDLE_VALUE) return SystemError(kInvalidHandle);
  files[static_cast<std::size_t>(handle - kFirstFileHandle)] = INVALID_HANDLE_VALUE;
  if (!Win32Calls().closeHandle(file)) return LastError(Operation::Other);
  return OsError{};
}

OsError PlatformRead(OsHandle handle, void* destination, std::int32_t count,
                     std::int32_t& transferred) {
  transferred = 0;
  const HANDLE file = FileOf(handle);
  if (file == INVALID_HANDLE_VALUE) return SystemError(kInvalidHandle);
  char* bytes = static_cast<char*>(destination);
  while (transferred < count) {
    DWORD got = 0;
    if (!Win32Calls().readFile(file, bytes + transferred, static_cast<DWORD>(count - transferred),
                               &got, nullptr)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return LastError(Operation::Other);
    }
    if (got == 0) break;
    transferred += static_cast<std::int32_t>(got);
  }
  return OsError{};
}

OsError PlatformWrite(OsHandle handle, const void* source, std::int32_t count,
                      std::int32_t& transferred) {
  transferred = 0;
  const HANDLE file = FileOf(handle);
  if (file == INVALID_HANDLE_VALUE) return SystemError(kInvalidHandle);
  const char* bytes = static_cast<const char*>(source);
  while (transferred < count) {
    DWORD put = 0;
    if (!Win32Calls().writeFile(file, bytes + transferred, static_cast<DWORD>(count - transferred),
                                &put, nullptr)) {
      // A full disk is not an error: the caller sees the bytes that did not fit.
      const DWORD code = GetLastError();
      if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL || code == kDiskQuotaExceeded) {
        break;
      }
      return SortWindowsError(Operation::Other, code);
    }
    if (put == 0) break;
    transferred += static_cast<std::int32_t>(put);
  }
  return OsError{};
}

OsError PlatformSeek(OsHandle handle, std::int64_t offset, int origin, std::int64_t& position) {
  DWORD method = FILE_BEGIN;
  switch (origin) {
    case 0:
      method = FILE_BEGIN;
      break;
    case 1:
      method = FILE_CURRENT;
      break;
    case 2:
      method = FILE_END;
      break;
    default:
      return SystemError(kInvalidFunction);
  }
  const HANDLE file = FileOf(handle);
  if (file == INVALID_HANDLE_VALUE) return SystemError(kInvalidHandle);
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER reached;
  reached.QuadPart = 0;
  if (!Win32Calls().setFilePointerEx(file, distance, &reached, method)) {
    return LastError(Operation::Other);
  }
  position = reached.QuadPart;
  return OsError{};
}

OsError PlatformDelete(std::string_view name) {
  const std::wstring wide = WideName(name);
  if (Win32Calls().deleteFile(wide.c_str())) return OsError{};
  const OsError failure = LastError(Operation::Delete);
  // A file that is there and not read-only, refused anyway: the directory (or the file's own
  // permissions) deny this user, which DOS never had.
  if (failure.systemError == kAccessDenied && failure.extendedError == 0) {
    const Attributes attributes = AttributesOf(wide);
    if (attributes.exists && !attributes.directory && !attributes.readOnly) {
      return RefusedFor(OsError::Cause::DirectoryDenied);
    }
  }
  return failure;
}

OsError PlatformMakeDirectory(std::string_view name) {
  if (Win32Calls().createDirectory(WideName(name).c_str(), nullptr)) return OsError{};
  // Said so, a name taken is told from a make refused for a cause of its own.
  if (GetLastError() == ERROR_ALREADY_EXISTS) return SystemError(kFileExists);
  return LastError(Operation::Create);
}

OsError PlatformRemoveDirectory(std::string_view name) {
  if (Win32Calls().removeDirectory(WideName(name).c_str())) return OsError{};
  return LastError(Operation::Delete);
}

OsError PlatformRename(std::string_view from, std::string_view to) {
  const std::wstring fromWide = WideName(from);
  const std::wstring toWide = WideName(to);
  OsError failure;
  const Attributes source = AttributesOf(fromWide, &failure);
  if (!source.exists) return failure;
  if (source.directory) return SystemError(kAccessDenied);
  // Without MOVEFILE_REPLACE_EXISTING a name that is taken is refused, and the file keeps its
  // old name.
  if (Win32Calls().moveFileEx(fromWide.c_str(), toWide.c_str(), 0)) return OsError{};
  return RefineDenied(LastError(Operation::Rename), toWide);
}

// Only a directory search tells the size here without moving the file's position.
bool PlatformKnownSize(OsHandle, std::int64_t&) { return false; }

OsError PlatformSetLength(OsHandle handle, std::int64_t length) {
  if (length < 0) return SystemError(kInvalidFunction);
  std::int64_t position = 0;
  const OsError seek = PlatformSeek(handle, length, 0, position);
  if (seek.failed()) return seek;
  if (!Win32Calls().setEndOfFile(FileOf(handle))) return LastError(Operation::Other);
  return OsError{};
}

// A file's times are kept in UTC; the program's stamps are local readings, turned by the time
// zone's rules of that date (a fall-back's repeated hour is either), as a DOS stamp would read.
OsError PlatformSetFileStamp(OsHandle handle, const ClockReading& stamp) {
  const HANDLE file = FileOf(handle);
  if (file == INVALID_HANDLE_VALUE) return SystemError(kInvalidHandle);
  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>(stamp.year);
  local.wMonth = static_cast<WORD>(stamp.month);
  local.wDay = static_cast<WORD>(stamp.day);
  local.wHour = static_cast<WORD>(stamp.hour);
  local.wMinute = static_cast<WORD>(stamp.minute);
  local.wSecond = static_cast<WORD>(stamp.second);
  SYSTEMTIME universal{};
  FILETIME written{};
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &universal) ||
      !SystemTimeToFileTime(&universal, &written)) {
    return SystemError(kInvalidFunction);
  }
  if (!SetFileTime(file, nullptr, nullptr, &written)) return LastError(Operation::Other);
  return OsError{};
}

OsError PlatformFileStamp(OsHandle handle, ClockReading& stamp) {
  const HANDLE file = FileOf(handle);
  if (file == INVALID_HANDLE_VALUE) return SystemError(kInvalidHandle);
  FILETIME written{};
  if (!GetFileTime(file, nullptr, nullptr, &written)) return LastError(Operation::Other);
  SYSTEMTIME universal{};
  SYSTEMTIME local{};
  if (!FileTimeToSystemTime(&written, &universal) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) {
    return SystemError(kInvalidFunction);
  }
  stamp = ClockReading{local.wYear, local.wMonth,  local.wDay,
                       local.wHour, local.wMinute, local.wSecond};
  return OsError{};
}

LockOutcome PlatformLock(OsHandle handle, std::int64_t offset, std::int64_t length, bool lock) {
  const HANDLE file = FileOf(handle);
  if (file == INVALID_HANDLE_VALUE) return LockOutcome::Failed;
  if (length <= 0) return LockOutcome::Done;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  const auto low = static_cast<DWORD>(static_cast<std::uint64_t>(length));
  const auto high = static_cast<DWORD>(static_cast<std::uint64_t>(length) >> 32);
  const BOOL done =
      lock ? Win32Calls().lockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                                     low, high, &at)
           : Win32Calls().unlockFileEx(file, 0, low, high, &at);
  if (done) return LockOutcome::Done;
  switch (GetLastError()) {
    case ERROR_LOCK_VIOLATION:
    case ERROR_LOCK_FAILED:
    case ERROR_IO_PENDING:  // a lock that would have had to wait
      return LockOutcome::Conflict;
    case ERROR_SHARING_VIOLATION:
      return LockOutcome::SharingConflict;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
      return LockOutcome::NoLockingSupport;
    default:
      return LockOutcome::Failed;
  }
}

std::size_t PlatformFileIdentity(std::string_view name, char* identity) {
  // The volume's serial number and the file's index, as NTFS and SMB give them; a directory
  // opens only with backup semantics. None for a name that is not there.
  const HANDLE file = CreateFileW(WideName(name).c_str(), 0, kDenyNone, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION information{};
  const BOOL known = GetFileInformationByHandle(file, &information);
  CloseHandle(file);
  if (!known) return 0;
  const int length = std::snprintf(identity, kFileIdentitySize, "%lx:%lx:%lx",
                                   static_cast<unsigned long>(information.dwVolumeSerialNumber),
                                   static_cast<unsigned long>(information.nFileIndexHigh),
                                   static_cast<unsigned long>(information.nFileIndexLow));
  return length > 0 ? static_cast<std::size_t>(length) : 0;
}

std::string PlatformProgramPath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  while (buffer.size() <= 32768) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return "";
    if (length < buffer.size()) {
      const std::wstring wide(buffer.data(), length);
      std::string path;
      if (NarrowName(wide, path)) return path;
      // A directory whose name has no code page 437 spelling may still have a short name
      // that has one.
      std::vector<wchar_t> shortName(32768);
      const DWORD shortLength =
          GetShortPathNameW(wide.c_str(), shortName.data(), static_cast<DWORD>(shortName.size()));
      if (shortLength == 0 || shortLength >= shortName.size()) return "";
      if (NarrowName(std::wstring(shortName.data(), shortLength), path)) return path;
      return "";
    }
    buffer.resize(buffer.size() * 2);
  }
  return "";
}

void PlatformStart(int, char**) {
  // The arguments as Windows gives them, in UTF-16; the C runtime's would be in the ANSI code
  // page, which differs from machine to machine.
  argumentValues = CommandLineToArgvW(GetCommandLineW(), &argumentCount);
}

std::string PlatformCommandArguments() {
  std::string joined;
  for (int i = 1; i < argumentCount; ++i) {
    if (i > 1) joined += ' ';
    std::string argument;
    const std::wstring wide(argumentValues[i]);
    if (!NarrowName(wide, argument)) {
      // A character code page 437 has not: it cannot name anything the program knows.
      argument.clear();
      for (const wchar_t c : wide) argument += c < 0x80 ? static_cast<char>(c) : '?';
    }
    joined += argument;
  }
  return joined;
}

ClockReading PlatformClockNow() {
  if (clockFixed) return fixedClock;
  SYSTEMTIME local{};
  GetLocalTime(&local);
  return ClockReading{local.wYear, local.wMonth,  local.wDay,
                      local.wHour, local.wMinute, local.wSecond};
}

void PlatformFixClock(const ClockReading* reading) {
  clockFixed = reading != nullptr;
  if (reading != nullptr) fixedClock = *reading;
}

std::int64_t PlatformTickCount() {
  // Milliseconds since the start: far inside 64 bits times the ratio for any uptime.
  const auto milliseconds = static_cast<std::int64_t>(GetTickCount64());
  return milliseconds * kTicksPer10000Seconds / kMillisecondsPer10000Seconds;
}

void PlatformWaitForTick(std::int64_t tick) {
  // Bounded by the count itself: each round sleeps until about the tick, then looks again.
  while (true) {
    const std::int64_t now = PlatformTickCount();
    if (now >= tick) return;
    const std::int64_t ticksLeft = tick - now;
    std::int64_t milliseconds =
        (ticksLeft * kMillisecondsPer10000Seconds + kTicksPer10000Seconds - 1) /
        kTicksPer10000Seconds;
    if (milliseconds < 1) milliseconds = 1;
    if (milliseconds > 0x7FFFFFFF) milliseconds = 0x7FFFFFFF;
    Sleep(static_cast<DWORD>(milliseconds));
  }
}

bool PlatformIsTerminal(OutputStream stream) { return IsConsole(StreamHandle(stream)); }

void PlatformTerminalSize(int& columns, int& rows) {
  columns = 0;
  rows = 0;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(StreamHandle(OutputStream::Standard), &info)) return;
  columns = info.srWindow.Right - info.srWindow.Left + 1;
  rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  // A row wider than the console's buffer would wrap onto the next.
  if (info.dwSize.X > 0 && info.dwSize.X < columns) columns = info.dwSize.X;
}

// Windows text ends its lines in CR LF, a batch log as much as a console: an LF that has no CR
// before it goes out as CR LF. Callers hand over whole texts, so a CR LF is never split.
void PlatformWriteOutput(OutputStream stream, std::string_view bytes) {
  const HANDLE handle = StreamHandle(stream);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 16);
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] == '\n' && (at == 0 || bytes[at - 1] != '\r')) text += '\r';
    text += bytes[at];
  }
  if (IsConsole(handle)) {
    WriteConsoleText(handle, text);
  } else {
    WriteAll(handle, text);
  }
}

void PlatformShowScreen(const ScreenImage& screen) {
  // The console's own cells, written whole: the same picture on every console, with or
  // without VT sequences.
  ShowCells(StreamHandle(OutputStream::Standard), screen);
}

// The console shows a display format's bytes as the PC did: code page 437 characters (see
// WriteConsoleText) and, from Windows 10 on, its ANSI sequences.
const bool kPlatformScreenIsCp437 = true;

// Installation checks, writing nothing. Windows' own permissions cannot be asked short of
// creating a file, so, as on DOS, a directory answers yes and a file is refused only for its
// read-only attribute.
OsError PlatformCheckWritable(std::string_view name) {
  if (name.empty() || name == "." || name.back() == '\\' || name.back() == '/' ||
      name.back() == ':') {
    return OsError{};
  }
  OsError failure;
  const Attributes attributes = AttributesOf(WideName(name), &failure);
  if (!attributes.exists) return failure;
  if (attributes.directory) return OsError{};
  return attributes.readOnly ? SystemError(kAccessDenied) : OsError{};
}

std::string PlatformUserName() {
  wchar_t buffer[257];
  DWORD length = 257;
  if (!GetUserNameW(buffer, &length) || length == 0) return "";
  std::string name;
  if (!NarrowName(std::wstring(buffer, length - 1), name)) return "";
  return name;
}

void PlatformExit(int returnCode) {
  RestoreConsole();
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(returnCode));
}
