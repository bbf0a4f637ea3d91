#pragma once
// The one seam to the operating system: files, clock, screen device and process. One source
// file per platform implements it (platform_posix.cpp here). Names given to the file calls are
// the program's DOS-style names; the platform turns them into host paths. Failures come back
// in DOS terms, so that the file layer maps them to its codes in one place.

#include <cstdint>
#include <string>
#include <string_view>

// How a failed platform call failed, in DOS numbering.
struct OsError {
  // DOS system error number: 2 file not found, 3 path not found, 4 too many open files,
  // 5 access denied, 6 invalid handle, 17 not same device, 33 for anything later; 0 for none.
  std::int16_t systemError = 0;
  // Device error of the critical-error condition (0 write-protected, 1 unit not recognised,
  // 12 general failure, ...), -1 when the failure was not a device failure.
  std::int16_t deviceError = -1;

  bool failed() const { return systemError != 0 || deviceError >= 0; }
};

using OsHandle = std::int16_t;  // platform handles of open files are 5 or more

// Directory search for a file (never a directory). Not found in an existing directory gives
// systemError 2; a missing directory 3. On success, size receives the size and readOnly the
// read-only attribute (no write bit at all), each when not null.
OsError PlatformFindFile(std::string_view name, std::int64_t* size, bool* readOnly = nullptr);
// Creates or truncates the file and closes it. A read-only file (no write bit) is refused as
// access denied for every user.
OsError PlatformCreate(std::string_view name);
// Creates a file that must not exist yet and opens it for writing. An existing file of that
// name is refused as access denied and left alone.
OsError PlatformCreateNew(std::string_view name, OsHandle& handle);
// Opens an existing file; access 0 read, 1 write, 2 read and write. Opening a read-only file
// for writing is refused as access denied.
OsError PlatformOpen(std::string_view name, int access, OsHandle& handle);
OsError PlatformClose(OsHandle handle);
// Reads up to count bytes at the current position; transferred receives the number read.
OsError PlatformRead(OsHandle handle, void* destination, std::int32_t count,
                     std::int32_t& transferred);
// Writes count bytes; a full disk shows as fewer bytes transferred with no error.
OsError PlatformWrite(OsHandle handle, const void* source, std::int32_t count,
                      std::int32_t& transferred);
// origin 0 from the start, 1 from the current position, 2 from the end.
OsError PlatformSeek(OsHandle handle, std::int64_t offset, int origin, std::int64_t& position);
// Deletes the file; a read-only file is refused as access denied.
OsError PlatformDelete(std::string_view name);
// Gives the file from the name to. Refused as access denied, leaving both names as they were,
// when to already names a file; that is what lets a file appear whole under its final name.
OsError PlatformRename(std::string_view from, std::string_view to);
// Makes the file open for writing exactly length bytes long; the position is left undefined.
OsError PlatformSetLength(OsHandle handle, std::int64_t length);

enum class LockOutcome { Done, Conflict, NoLockingSupport, Failed };
// Locks (lock true) or unlocks a byte region against every other open of the file, this
// process's included. Never waits.
LockOutcome PlatformLock(OsHandle handle, std::int64_t offset, std::int64_t length, bool lock);

// Full path of the running executable, links resolved; empty when the system cannot say.
std::string PlatformProgramPath();
// Hands the process arguments to the platform once, at the start of main.
void PlatformStart(int argc, char** argv);
// The arguments after the program name joined by one blank, as bytes.
std::string PlatformCommandArguments();

// Local date and time of day.
struct ClockReading {
  int year;    // e.g. 1992
  int month;   // 1-12
  int day;     // 1-31
  int hour;    // 0-23
  int minute;  // 0-59
  int second;  // 0-59
};
ClockReading PlatformClockNow();
// For tests: every later PlatformClockNow returns *reading; nullptr goes back to the real clock.
void PlatformFixClock(const ClockReading* reading);
// Count of 1/18.2065 s clock ticks on a monotonic clock.
std::int64_t PlatformTickCount();
// Sleeps until PlatformTickCount() has reached tick.
void PlatformWaitForTick(std::int64_t tick);

// The two output streams of the screen device.
enum class OutputStream { Standard, Error };
bool PlatformIsTerminal(OutputStream stream);
// Size of the terminal on standard output; 0 for a dimension it cannot tell.
void PlatformTerminalSize(int& columns, int& rows);
void PlatformWriteOutput(OutputStream stream, std::string_view bytes);
// Bytes a reader of a long file asks for at a time: on POSIX as much as stays in the
// processor's cache between the copy and the search; on DOS little enough for the one 64 KiB
// data segment.
extern const std::int32_t kPlatformReadSize;

// Ends the process with the return code.
[[noreturn]] void PlatformExit(int returnCode);
