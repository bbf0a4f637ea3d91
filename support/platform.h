#pragma once
// The one seam to the operating system: files, clock, screen device and process. One folder
// per platform implements it (support/posix/, support/dos/). Names given to the file calls are
// the program's DOS-style names; the platform turns them into host paths. Failures come back
// in DOS terms, so that the file layer maps them to its codes in one place.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// How a failed platform call failed, in DOS numbering.
struct OsError {
  // DOS system error number: 2 file not found, 3 path not found, 4 too many open files,
  // 5 access denied, 6 invalid handle, 17 not same device, 33 for anything later, but 80 file
  // exists where a call can tell it; 0 for none.
  std::int16_t systemError = 0;
  // Device error of the critical-error condition (0 write-protected, 1 unit not recognised,
  // 12 general failure, ...), -1 when the failure was not a device failure.
  std::int16_t deviceError = -1;
  // What the system's extended error information said when it told more than the numbers
  // above: 32 sharing violation, 33 lock violation; 0 otherwise (always 0 on POSIX).
  std::int16_t extendedError = 0;
  // What the platform knows of the cause where the numbers above cannot say it and the file
  // layer's refinement of access denied would guess wrong. Only POSIX sets it.
  enum class Cause : std::int8_t {
    None,
    // A create, create-new, rename or delete (or an open's lookup) that a directory of the
    // name refused to this user, not the file itself: plain access denied, never "directory
    // full" (a POSIX directory never is).
    DirectoryDenied,
    // The disk or the user's quota is full: the short-write condition, for a call that has no
    // transfer count to show it in.
    DiskFull,
  };
  Cause cause = Cause::None;

  bool failed() const { return systemError != 0 || deviceError >= 0; }
};

using OsHandle = std::int16_t;  // platform handles of open files are 5 or more

// Directory search for a file (never a directory). Not found in an existing directory gives
// systemError 2; a missing directory 3. On success, size receives the size and readOnly the
// read-only attribute (no write bit at all), each when not null.
OsError PlatformFindFile(std::string_view name, std::int64_t* size, bool* readOnly = nullptr);
// Lists the files (never directories) of a directory, given as a name ending in a separator,
// whose names begin with prefix, a base name and its dot ("VSFORMAT."): found receives each
// name, in upper case without the directory, that PlatformFindFile would find there. Errors
// as PlatformFindFile's for a name in the directory. found must not call the platform.
OsError PlatformListFiles(std::string_view directory, std::string_view prefix,
                          void (*found)(void* context, std::string_view name), void* context);
// Creates or truncates the file and closes it. A read-only file (no write bit) is refused as
// access denied for every user.
OsError PlatformCreate(std::string_view name);
// Creates a file that must not exist yet and opens it for writing. An existing file of that
// name is refused with 80 (file exists) and left alone.
OsError PlatformCreateNew(std::string_view name, OsHandle& handle);
// Opens an existing file; access 0 read, 1 write, 2 read and write; share 0 compatibility,
// 1 deny all, 2 deny write, 3 deny read, 4 deny none (POSIX has no deny modes and ignores it).
// Opening a read-only file for writing is refused as access denied.
OsError PlatformOpen(std::string_view name, int access, int share, OsHandle& handle);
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
// Makes a directory. One that exists already is refused (80 where the system can tell it,
// POSIX; access denied on DOS), and of several
// processes that make the same name at once exactly one succeeds: the one call that can take
// a lock for one process only on any file system, DOSBox's mounted directories included.
OsError PlatformMakeDirectory(std::string_view name);
// Removes an empty directory; one that holds anything is refused (access denied).
OsError PlatformRemoveDirectory(std::string_view name);
// Gives the file from the name to. Refused, leaving both names as they were, when to already
// names a file (with 80, or access denied where the system cannot tell); that is what lets a
// file appear whole under its final name.
OsError PlatformRename(std::string_view from, std::string_view to);
// Makes the file open for writing exactly length bytes long; the position is left undefined.
OsError PlatformSetLength(OsHandle handle, std::int64_t length);
// The size of the open file where the platform knows it without a call: true on POSIX while
// the run has not written the file through the handle (its open looked); false elsewhere,
// and the caller then asks a directory search.
bool PlatformKnownSize(OsHandle handle, std::int64_t& size);

enum class LockOutcome { Done, Conflict, SharingConflict, NoLockingSupport, Failed };
// Locks (lock true) or unlocks a byte region against every other open of the file, this
// process's included where the platform can. Never waits. A length of 0 locks nothing.
//
// What each platform's lock can and cannot do:
// - POSIX: open-file-description locks (F_OFD_SETLK) where the kernel has them (Linux 3.15
//   and later): they conflict with every other open, in this process or another, and go with
//   the open, not the process. Elsewhere classic process locks (F_SETLK), which do NOT
//   conflict between two opens of one process (the program never locks one file through two
//   opens, so only a test can tell) and are all dropped when the process closes any descriptor
//   of the file. Either kind is advisory: it orders the runs that lock (every run with /S),
//   and a plain read or write by a run that does not lock is never refused. A handle open for
//   reading only gets a read (shared) lock, since a write lock needs a writer. A conflict is
//   Conflict; ENOLCK, EINVAL and EOPNOTSUPP (no lock manager, as on NFSv3 without one) are
//   NoLockingSupport; anything else, a network error included, is Failed. On a network file
//   system the server keeps the locks: NFSv4 for the length of its lease after a client died
//   holding one, SMB3 enforces them as mandatory against other clients' plain reads.
// - DOS: INT 21h/5Ch, which needs SHARE (or a network redirector that provides locks);
//   without it the call is an invalid function: NoLockingSupport. The locks are mandatory:
//   while a region is locked, another program's read or write of it is refused, not only its
//   lock, so a reader that does not lock fails too. A refused lock is a lock violation
//   (Conflict) or a sharing violation (SharingConflict); an unlock must name exactly a region
//   that was locked.
LockOutcome PlatformLock(OsHandle handle, std::int64_t offset, std::int64_t length, bool lock);

// What makes the file of the name the one it is, whatever its spelling, as bytes to compare:
// on POSIX its device and inode (none when there is no such file or directory); on DOS its
// canonical full name (INT 21h 60h: drive, directories, case and "." resolved), which a name
// not there yet has too. Writes up to kFileIdentitySize bytes and returns how many, 0 when the
// system cannot say.
constexpr std::size_t kFileIdentitySize = 128;
std::size_t PlatformFileIdentity(std::string_view name, char* identity);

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
// Sets the modification date and time (local) of the file open for writing to the reading, as
// the last thing before its close; on DOS in 2-second steps (an odd second goes down). A
// system may ignore it and keep its own time (DOSBox 0.74 does).
OsError PlatformSetFileStamp(OsHandle handle, const ClockReading& stamp);
// The modification date and time (local) of the open file.
OsError PlatformFileStamp(OsHandle handle, ClockReading& stamp);
// For tests: every later PlatformClockNow returns *reading; nullptr goes back to the real clock.
void PlatformFixClock(const ClockReading* reading);
// Count of 1/18.2065 s clock ticks on a monotonic clock.
std::int64_t PlatformTickCount();
// Sleeps until PlatformTickCount() has reached tick.
void PlatformWaitForTick(std::int64_t tick);

// The two output streams. On DOS both are standard output: it is the one stream a batch file
// can redirect, so a failure report goes where the usage screen goes.
enum class OutputStream { Standard, Error };
// True when the stream is the screen itself: a terminal on POSIX; on DOS the console in a
// text mode.
bool PlatformIsTerminal(OutputStream stream);
// Size of the screen on standard output (the terminal's, or the PC text mode's); 0 for a
// dimension it cannot tell.
void PlatformTerminalSize(int& columns, int& rows);
// Writes the text: on POSIX the bytes as they are; on DOS, where text lines end in CR LF, an LF
// without a CR before it is written as CR LF.
void PlatformWriteOutput(OutputStream stream, std::string_view bytes);

// One cell of the text screen: the character byte and the PC attribute byte (foreground in
// bits 0-3, background in bits 4-6, blink in bit 7).
struct ScreenCell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 7;
};

// A whole text screen as the program drew it.
struct ScreenImage {
  const ScreenCell* cells = nullptr;  // rows * columns cells, row by row
  int columns = 0;
  int rows = 0;
  int cursorRow = 1;  // 1-based, as last placed; not clipped to the screen
  int cursorColumn = 1;
};

// Shows the cells on the screen of standard output, which must be one (PlatformIsTerminal),
// and leaves the cursor where the program placed it. POSIX draws them on the terminal with
// ANSI sequences and code page 437 glyphs as UTF-8; DOS stores them in the text screen's
// memory and places the cursor through the video BIOS. Cells beyond the screen are dropped.
void PlatformShowScreen(const ScreenImage& screen);
// Whether an LF on its own ends a text line. POSIX hosts and editors end lines with LF alone
// (true); on DOS lines end in CR LF and a bare LF is data (false).
extern const bool kPlatformLineFeedEndsLine;
// Whether every file an open admits is one a directory search finds (POSIX: both map a name
// alike, and no file is hidden). DOS's search passes over hidden files, which its open opens.
extern const bool kPlatformOpenedIsFound;
// Bytes a reader of a long file asks for at a time: on POSIX as much as stays in the
// processor's cache between the copy and the search; on DOS little enough for the one 64 KiB
// data segment.
extern const std::int32_t kPlatformReadSize;

// For checking an installation without writing anything: whether this user may write the
// file, or create and delete files in the directory (a name ending in a separator, or "."),
// as a later write would find. Access denied (5) when not, the search's errors when the name
// is not there. DOS cannot tell of a directory short of creating a file in it, so there a
// directory always answers yes and a file is refused only for its read-only attribute.
OsError PlatformCheckWritable(std::string_view name);
// The user the process runs as ("bbs", or the number when it has no name); empty where the
// system has no users (DOS).
std::string PlatformUserName();
// Whether standard output shows a display file's bytes as the caller's screen does (the PC
// console, code page 437) rather than as UTF-8 text that they must be drawn into.
extern const bool kPlatformScreenIsCp437;

// Ends the process with the return code.
[[noreturn]] void PlatformExit(int returnCode);
