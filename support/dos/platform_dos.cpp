// The DOS side of the platform layer (VS386.EXE: real mode, g++ -m16 -march=i386, small
// model): the file layer through INT 21h, the process from the PSP and the environment, the
// clock from DOS and the BIOS tick counter, the output streams. The text screen is in
// text_screen_dos.cpp. Every pointer handed to DOS is a near offset into the one data segment
// (DS = ES = SS); other segments are reached through FS.

#include "support/platform.h"

#include <cstdint>
#include <string>

#include "support/dos/real_mode.h"
#include "support/dos/runtime.h"
#include "support/dos_errors.h"

using namespace dos;
using namespace dos_errors;

namespace {

// ---- The critical-error takeover ----

struct Vector {
  std::uint16_t offset;
  std::uint16_t segment;
};

constexpr std::uint8_t kCriticalErrorVector = 0x24;

// INT 21h/35h answers in ES:BX; ES is the data segment again afterwards.
Vector GetVector(std::uint8_t number) {
  VS_COUNT_DOS_CALL(0x35);
  Vector vector;
  asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %%dx\n\tpopw %%es"
               : "=b"(vector.offset), "=d"(vector.segment)
               : "a"(static_cast<std::uint16_t>(0x3500 | number))
               : "cc", "memory");
  return vector;
}

// INT 21h/25h takes the handler at DS:DX.
void SetVector(std::uint8_t number, Vector vector) {
  VS_COUNT_DOS_CALL(0x25);
  asm volatile("pushw %%ds\n\tmovw %w1, %%ds\n\tint $0x21\n\tpopw %%ds"
               :
               : "a"(static_cast<std::uint16_t>(0x2500 | number)), "r"(vector.segment),
                 "d"(vector.offset)
               : "cc", "memory");
}

std::uint16_t CodeSegment() {
  std::uint16_t segment;
  asm("movw %%cs, %0" : "=r"(segment));
  return segment;
}

// For the length of one file operation, a critical error fails the DOS call instead of asking
// the user; the handler that was there before comes back at the end. Every file operation also
// looks first whether the stack is still within its bounds, so that nothing is written by a
// run that has already gone wrong.
class CriticalErrorTakeover {
 public:
  CriticalErrorTakeover() : previous_(GetVector(kCriticalErrorVector)) {
    DosCheckStack();
    SetVector(kCriticalErrorVector,
              Vector{Near(reinterpret_cast<const void*>(&dos_critical_error_fail)), CodeSegment()});
  }
  ~CriticalErrorTakeover() { SetVector(kCriticalErrorVector, previous_); }
  CriticalErrorTakeover(const CriticalErrorTakeover&) = delete;
  CriticalErrorTakeover& operator=(const CriticalErrorTakeover&) = delete;

 private:
  Vector previous_;
};

// ---- Errors ----

// INT 21h/59h: the extended error of the last call. It changes DS, ES, SI, DI, CL and BP.
std::uint16_t ExtendedError() {
  VS_COUNT_DOS_CALL(0x59);
  std::uint16_t ax = 0x5900, bx = 0, cx, dx, si, di;
  asm volatile(
      "pushw %%ds\n\tpushw %%es\n\tpushl %%ebp\n\tint $0x21\n\tpopl %%ebp\n\tpopw %%es\n\tpopw %%ds"
      : "+a"(ax), "+b"(bx), "=c"(cx), "=d"(dx), "=S"(si), "=D"(di)
      :
      : "cc", "memory");
  return ax;
}

constexpr std::uint16_t kNoMoreFiles = 18;
constexpr std::uint16_t kFailedByCriticalError = 0x53;  // a call our INT 24h handler failed

// A failed call's error code as the seam reports it, with what the extended error adds: a
// call failed through INT 24h takes the extended error's number; sharing and lock violations
// are access denied, named in extendedError; 19 to 31 (the critical-error conditions) are
// also the device error number - 19; anything later counts as 33.
OsError Failed(std::uint16_t code) {
  const auto extended = static_cast<std::int16_t>(ExtendedError());
  OsError error;
  if (extended == kSharingViolation || extended == kLockViolation) error.extendedError = extended;
  auto number = static_cast<std::int16_t>(code == kFailedByCriticalError ? extended : code);
  if (number == kSharingViolation || number == kLockViolation) number = kAccessDenied;
  if (number >= kFirstDeviceSystemError && number <= kLastDeviceSystemError) {
    error.systemError = number;
    error.deviceError = static_cast<std::int16_t>(number - kFirstDeviceSystemError);
  } else {
    error.systemError = number <= 0 || number > kLastDeviceSystemError ? kLaterError : number;
  }
  return error;
}

// The name as an ASCIIZ string for DOS; not valid when it cannot be one (too long for any DOS
// path, or a NUL inside).
struct DosName {
  char text[80];
  bool valid = false;
  explicit DosName(std::string_view name) {
    if (name.size() >= sizeof text) return;
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (name[i] == '\0') return;
      text[i] = name[i];
    }
    text[name.size()] = '\0';
    valid = true;
  }
};

// Largest transfer of one INT 21h/3Fh or 40h call made here.
constexpr std::int32_t kChunk = 0xFC00;

// ---- Clock ----

bool clockFixed = false;
ClockReading fixedClock{};

constexpr std::uint32_t kTicksPerDay = 0x1800B0;  // the BIOS count starts again at midnight
std::uint32_t lastTicks = 0;
std::int64_t tickDays = 0;

// Only files are files, as on POSIX: DOS opens a device for any name whose base is a device's
// (CON, AUX, PRN, COM1, LPT1, CLOCK$, in any directory), and CON would wait for the keyboard,
// AUX and PRN for a port or a printer. A device is closed again and refused as access denied;
// NUL, which takes writes at once, stays usable for writing. IOCTL 4400h: bit 7 a device,
// bit 2 NUL.
OsError AdmitHandle(std::uint16_t handle, bool writeOnly) {
  Regs r;
  r.ax = 0x4400;
  r.bx = handle;
  if (Dos(r) || (r.dx & 0x80) == 0 || (writeOnly && (r.dx & 0x04) != 0)) return OsError{};
  r = Regs{};
  r.ax = 0x3E00;
  r.bx = handle;
  Dos(r);
  return OsError{kAccessDenied, -1};
}

}  // namespace

const bool kPlatformLineFeedEndsLine = false;
// A search here passes over hidden files, which an open opens.
const bool kPlatformOpenedIsFound = false;
const std::int32_t kPlatformReadSize = 8192;

namespace {

// A disk transfer area of our own: the PSP's, at 80h, holds the command tail.
std::uint8_t transferArea[43];

// INT 21h/4Eh (find first) or 4Fh (find next) for files, read-only, hidden and system ones
// too, never directories or labels, into transferArea; true when one was found. An end of the
// search is no failure.
bool FindFileEntry(std::uint16_t function, const char* pattern, OsError& failure) {
  CriticalErrorTakeover takeover;
  Regs r;
  r.ax = 0x1A00;
  r.dx = Near(transferArea);
  Dos(r);
  r = Regs{};
  r.ax = function;
  r.cx = 0x07;
  r.dx = Near(pattern);
  failure = OsError{};
  if (!Dos(r)) return true;
  if (r.ax != kNoMoreFiles && r.ax != kFileNotFound) failure = Failed(r.ax);
  return false;
}

}  // namespace

OsError PlatformFindFile(std::string_view name, std::int64_t* size, bool* readOnly) {
  const DosName dosName(name);
  if (!dosName.valid) return OsError{kPathNotFound, -1};
  OsError failure;
  if (!FindFileEntry(0x4E00, dosName.text, failure)) {
    return failure.failed() ? failure : OsError{kFileNotFound, -1};
  }
  if (size != nullptr) {
    *size = static_cast<std::uint32_t>(transferArea[0x1A] | (transferArea[0x1B] << 8) |
                                       (static_cast<std::uint32_t>(transferArea[0x1C]) << 16) |
                                       (static_cast<std::uint32_t>(transferArea[0x1D]) << 24));
  }
  if (readOnly != nullptr) *readOnly = (transferArea[0x15] & 0x01) != 0;
  return OsError{};
}

OsError PlatformListFiles(std::string_view directory, std::string_view prefix,
                          void (*found)(void* context, std::string_view name), void* context) {
  DosName pattern(directory);
  const std::size_t length = directory.size() + prefix.size();
  if (!pattern.valid || length + 2 > sizeof pattern.text) return OsError{kPathNotFound, -1};
  for (std::size_t i = 0; i < prefix.size(); ++i) pattern.text[directory.size() + i] = prefix[i];
  pattern.text[length] = '*';
  pattern.text[length + 1] = '\0';
  OsError failure;
  for (std::uint16_t function = 0x4E00; FindFileEntry(function, pattern.text, failure);
       function = 0x4F00) {
    found(context, reinterpret_cast<const char*>(transferArea + 0x1E));
  }
  return failure;
}

OsError PlatformCreate(std::string_view name) {
  const DosName dosName(name);
  if (!dosName.valid) return OsError{kPathNotFound, -1};
  std::uint16_t handle = 0;
  {
    CriticalErrorTakeover takeover;
    Regs r;
    r.ax = 0x3C00;
    r.cx = 0x20;  // the archive attribute; DOS refuses a read-only file with access denied
    r.dx = Near(dosName.text);
    if (Dos(r)) return Failed(r.ax);
    handle = r.ax;
    const OsError refused = AdmitHandle(handle, true);
    if (refused.failed()) return refused;
  }
  return PlatformClose(static_cast<OsHandle>(handle));
}

OsError PlatformCreateNew(std::string_view name, OsHandle& handle) {
  handle = -1;
  const DosName dosName(name);
  if (!dosName.valid) return OsError{kPathNotFound, -1};
  CriticalErrorTakeover takeover;
  Regs r;
  r.ax = 0x5B00;  // create new file: refused with 50h when the name exists
  r.cx = 0x20;
  r.dx = Near(dosName.text);
  if (Dos(r)) {
    if (r.ax == kFileExists) return OsError{kFileExists, -1};
    return Failed(r.ax);
  }
  handle = static_cast<OsHandle>(r.ax);
  return OsError{};
}

OsError PlatformOpen(std::string_view name, int access, int share, OsHandle& handle) {
  handle = -1;
  if (access < 0 || access > 2 || share < 0 || share > 4) return OsError{kInvalidAccessCode, -1};
  const DosName dosName(name);
  if (!dosName.valid) return OsError{kPathNotFound, -1};
  CriticalErrorTakeover takeover;
  Regs r;
  // AL: access in bits 0-2, the sharing mode in bits 4-6, numbered as the file layer numbers
  // them. Without SHARE, DOS does not look at the sharing mode.
  r.ax = static_cast<std::uint16_t>(0x3D00 | (share << 4) | access);
  r.dx = Near(dosName.text);
  if (Dos(r)) return Failed(r.ax);
  const OsError refused = AdmitHandle(r.ax, access == 1);
  if (!refused.failed()) handle = static_cast<OsHandle>(r.ax);
  return refused;
}

OsError PlatformClose(OsHandle handle) {
  CriticalErrorTakeover takeover;
  Regs r;
  r.ax = 0x3E00;
  r.bx = static_cast<std::uint16_t>(handle);
  if (Dos(r)) return Failed(r.ax);
  return OsError{};
}

namespace {

// INT 21h/3Fh (read) or 40h (write) of count bytes in chunks, up to the first short transfer:
// the end of the file, or a full disk, which writes fewer bytes without an error. Never a write
// of 0 bytes, which would cut the file at its position.
OsError Transfer(std::uint16_t function, std::uint16_t handle, char* bytes, std::int32_t count,
                 std::int32_t& transferred) {
  transferred = 0;
  CriticalErrorTakeover takeover;
  while (transferred < count) {
    const std::int32_t ask = count - transferred < kChunk ? count - transferred : kChunk;
    Regs r;
    r.ax = function;
    r.bx = handle;
    r.cx = static_cast<std::uint16_t>(ask);
    r.dx = Near(bytes + transferred);
    if (Dos(r)) return Failed(r.ax);
    transferred += r.ax;
    if (r.ax < ask) break;
  }
  return OsError{};
}

}  // namespace

OsError PlatformRead(OsHandle handle, void* destination, std::int32_t count,
                     std::int32_t& transferred) {
  return Transfer(0x3F00, static_cast<std::uint16_t>(handle), static_cast<char*>(destination),
                  count, transferred);
}

OsError PlatformWrite(OsHandle handle, const void* source, std::int32_t count,
                      std::int32_t& transferred) {
  // DOS only reads the bytes of a write.
  return Transfer(0x4000, static_cast<std::uint16_t>(handle),
                  const_cast<char*>(static_cast<const char*>(source)), count, transferred);
}

OsError PlatformSeek(OsHandle handle, std::int64_t offset, int origin, std::int64_t& position) {
  if (origin < 0 || origin > 2) return OsError{kInvalidFunction, -1};
  CriticalErrorTakeover takeover;
  const auto bits = static_cast<std::uint32_t>(offset);  // DOS takes 32 bits in CX:DX
  Regs r;
  r.ax = static_cast<std::uint16_t>(0x4200 | origin);
  r.bx = static_cast<std::uint16_t>(handle);
  r.cx = static_cast<std::uint16_t>(bits >> 16);
  r.dx = static_cast<std::uint16_t>(bits);
  if (Dos(r)) return Failed(r.ax);
  position = (static_cast<std::uint32_t>(r.dx) << 16) | r.ax;
  return OsError{};
}

namespace {

// A DOS call that takes nothing but a name in DS:DX: delete (41h), make (39h) or remove (3Ah)
// a directory.
OsError NameCall(std::uint16_t function, std::string_view name) {
  const DosName dosName(name);
  if (!dosName.valid) return OsError{kPathNotFound, -1};
  CriticalErrorTakeover takeover;
  Regs r;
  r.ax = function;
  r.dx = Near(dosName.text);
  if (Dos(r)) return Failed(r.ax);
  return OsError{};
}

}  // namespace

OsError PlatformDelete(std::string_view name) { return NameCall(0x4100, name); }

OsError PlatformMakeDirectory(std::string_view name) { return NameCall(0x3900, name); }

OsError PlatformRemoveDirectory(std::string_view name) { return NameCall(0x3A00, name); }

OsError PlatformRename(std::string_view from, std::string_view to) {
  const DosName fromName(from);
  const DosName toName(to);
  if (!fromName.valid || !toName.valid) return OsError{kPathNotFound, -1};
  CriticalErrorTakeover takeover;
  Regs r;
  r.ax = 0x5600;  // DS:DX the old name, ES:DI the new; DOS refuses a name that exists
  r.dx = Near(fromName.text);
  r.di = Near(toName.text);
  if (Dos(r)) return Failed(r.ax);
  return OsError{};
}

std::size_t PlatformFileIdentity(std::string_view name, char* identity) {
  const DosName dosName(name);
  CriticalErrorTakeover takeover;
  Regs r;
  r.ax = 0x6000;  // DS:SI the name, ES:DI 128 bytes for its canonical form
  r.si = Near(dosName.text);
  r.di = Near(identity);
  if (!dosName.valid || Dos(r)) return 0;
  std::size_t length = 0;
  while (length < kFileIdentitySize && identity[length] != '\0') ++length;
  return length;
}

// Only a directory search tells the size here without moving the file's position.
bool PlatformKnownSize(OsHandle, std::int64_t&) { return false; }

OsError PlatformSetLength(OsHandle handle, std::int64_t length) {
  if (length < 0 || length > 0x7FFFFFFF) return OsError{kInvalidFunction, -1};
  std::int64_t position = 0;
  const OsError seek = PlatformSeek(handle, length, 0, position);
  if (seek.failed()) return seek;
  CriticalErrorTakeover takeover;
  Regs r;
  r.ax = 0x4000;  // a write of no bytes makes the position the file's end
  r.bx = static_cast<std::uint16_t>(handle);
  r.cx = 0;
  r.dx = 0;
  if (Dos(r)) return Failed(r.ax);
  return OsError{};
}

namespace {

// INT 21h/57h on the handle in BX: AL 0 reads the date and time words of its directory entry
// into CX (hhhhhmmmmmmsssss, seconds halved) and DX (yyyyyyymmmmddddd, years from 1980); AL 1
// sets them from CX and DX.
OsError StampCall(Regs& r) {
  CriticalErrorTakeover takeover;
  if (Dos(r)) return Failed(r.ax);
  return OsError{};
}

}  // namespace

OsError PlatformSetFileStamp(OsHandle handle, const ClockReading& stamp) {
  Regs r;
  r.ax = 0x5701;
  r.bx = static_cast<std::uint16_t>(handle);
  r.cx = static_cast<std::uint16_t>(stamp.hour << 11 | stamp.minute << 5 | stamp.second >> 1);
  r.dx = static_cast<std::uint16_t>((stamp.year - 1980) << 9 | stamp.month << 5 | stamp.day);
  return StampCall(r);
}

OsError PlatformFileStamp(OsHandle handle, ClockReading& stamp) {
  Regs r;
  r.ax = 0x5700;
  r.bx = static_cast<std::uint16_t>(handle);
  const OsError error = StampCall(r);
  stamp = ClockReading{(r.dx >> 9) + 1980, (r.dx >> 5) & 15, r.dx & 31,
                       r.cx >> 11,         (r.cx >> 5) & 63, (r.cx & 31) * 2};
  return error;
}

LockOutcome PlatformLock(OsHandle handle, std::int64_t offset, std::int64_t length, bool lock) {
  if (length <= 0) return LockOutcome::Done;
  const auto start = static_cast<std::uint32_t>(offset);
  const auto size = static_cast<std::uint32_t>(length);
  CriticalErrorTakeover takeover;
  Regs r;
  r.ax = lock ? 0x5C00 : 0x5C01;  // BX handle, CX:DX offset, SI:DI length
  r.bx = static_cast<std::uint16_t>(handle);
  r.cx = static_cast<std::uint16_t>(start >> 16);
  r.dx = static_cast<std::uint16_t>(start);
  r.si = static_cast<std::uint16_t>(size >> 16);
  r.di = static_cast<std::uint16_t>(size);
  if (!Dos(r)) return LockOutcome::Done;
  if (r.ax == kInvalidFunction) return LockOutcome::NoLockingSupport;  // no SHARE loaded
  const OsError error = Failed(r.ax);
  if (error.extendedError == kLockViolation) return LockOutcome::Conflict;
  if (error.extendedError == kSharingViolation) return LockOutcome::SharingConflict;
  return LockOutcome::Failed;
}

std::string PlatformProgramPath() {
  // DOS 3 and later: the environment (its segment at PSP:2Ch) ends in two NULs, then come a
  // count word and the program's full path.
  const std::uint16_t environment = PeekWord(dos_psp_segment, 0x2C);
  if (environment == 0) return "";
  std::uint16_t at = 0;
  while (PeekByte(environment, at) != 0 || PeekByte(environment, at + 1) != 0) {
    if (++at >= 0x7FFF) return "";
  }
  at += 2;
  if (PeekWord(environment, at) == 0) return "";
  at += 2;
  std::string path;
  for (char c; (c = static_cast<char>(PeekByte(environment, at))) != 0 && path.size() < 128; ++at) {
    path += c;
  }
  return path;
}

void PlatformStart(int, char**) {}

std::string PlatformCommandArguments() {
  // The command tail as DOS keeps it at PSP:80h: a length byte, the bytes, a CR.
  const std::uint8_t length = PeekByte(dos_psp_segment, 0x80);
  std::string tail;
  for (std::uint16_t i = 0; i < length && i < 127; ++i) {
    const char c =
        static_cast<char>(PeekByte(dos_psp_segment, static_cast<std::uint16_t>(0x81 + i)));
    if (c == '\r') break;
    tail += c;
  }
  return tail;
}

ClockReading PlatformClockNow() {
  if (clockFixed) return fixedClock;
  while (true) {
    Regs date;
    date.ax = 0x2A00;  // CX year, DH month, DL day
    Dos(date);
    Regs time;
    time.ax = 0x2C00;  // CH hour, CL minute, DH second
    Dos(time);
    Regs again;
    again.ax = 0x2A00;
    Dos(again);
    if (again.dx != date.dx || again.cx != date.cx) continue;  // midnight passed: read again
    return ClockReading{date.cx,      date.dx >> 8,   date.dx & 0xFF,
                        time.cx >> 8, time.cx & 0xFF, time.dx >> 8};
  }
}

void PlatformFixClock(const ClockReading* reading) {
  clockFixed = reading != nullptr;
  if (reading != nullptr) fixedClock = *reading;
}

std::int64_t PlatformTickCount() {
  asm volatile("cli" ::: "memory");
  const std::uint32_t ticks =
      PeekWord(kBiosData, 0x6C) | (static_cast<std::uint32_t>(PeekWord(kBiosData, 0x6E)) << 16);
  asm volatile("sti" ::: "memory");
  // The BIOS count starts again at midnight; this one goes on upward.
  if (ticks < lastTicks) tickDays += kTicksPerDay;
  lastTicks = ticks;
  return tickDays + ticks;
}

void PlatformWaitForTick(std::int64_t tick) {
  while (PlatformTickCount() < tick) asm volatile("sti\n\thlt" ::: "memory");  // the next IRQ
}

namespace {

// False when the bytes could not all be written: nowhere is left to tell of it. A failed call
// always leaves bytes unwritten. Redirected output goes to a file like any other, so a failing
// disk must not prompt: the transfer takes over critical errors.
bool WriteStandard(std::string_view bytes) {
  const auto count = static_cast<std::int32_t>(bytes.size());
  std::int32_t written = 0;
  (void)Transfer(0x4000, kStandardOutput, const_cast<char*>(bytes.data()), count, written);
  return written == count;
}

}  // namespace

// DOS text ends its lines in CR LF (TYPE shows bare LFs as a staircase): an LF that has no CR
// before it goes out as CR LF. Callers hand over whole texts, so a CR LF is never split; the
// text goes out in pieces of a half KiB, not a write or two for every line.
void PlatformWriteOutput(OutputStream, std::string_view bytes) {
  char piece[512];
  std::size_t held = 0;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (held + 2 > sizeof piece) {
      if (!WriteStandard(std::string_view(piece, held))) return;
      held = 0;
    }
    if (bytes[at] == '\n' && (at == 0 || bytes[at - 1] != '\r')) piece[held++] = '\r';
    piece[held++] = bytes[at];
  }
  (void)WriteStandard(std::string_view(piece, held));
}

#ifdef VS_DOS_STATS
namespace {

void AppendNumber(std::string& text, std::size_t number) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  while (count > 0) text += digits[--count];
}

// For measurements: the run's heap and stack peaks, appended to VSSTATS.TXT in the current
// directory.
void RecordMemoryFigures() {
  const DosMemoryUse use = DosMemoryFigures();
  std::string line = "heap ";
  AppendNumber(line, use.heapPeak);
  line += " of ";
  AppendNumber(line, use.heapSize);
  line += ", stack ";
  AppendNumber(line, use.stackPeak);
  line += " of ";
  AppendNumber(line, use.stackSize);
  // The calls up to here: the record's own come after.
  line += ", DOS calls ";
  AppendNumber(line, dosCalls);
  line += " (by function:";
  for (int function = 0; function < 256; ++function) {
    if (dosCallsOf[function] == 0) continue;
    line += ' ';
    line += "0123456789ABCDEF"[function >> 4];
    line += "0123456789ABCDEF"[function & 15];
    line += "h x";
    AppendNumber(line, dosCallsOf[function]);
  }
  line += ")\r\n";
  constexpr std::string_view kFile = "VSSTATS.TXT";
  if (PlatformFindFile(kFile, nullptr).failed()) (void)PlatformCreate(kFile);
  OsHandle handle = -1;
  if (PlatformOpen(kFile, 1, 0, handle).failed()) return;
  std::int64_t end = 0;
  std::int32_t written = 0;
  (void)PlatformSeek(handle, 0, 2, end);
  (void)PlatformWrite(handle, line.data(), static_cast<std::int32_t>(line.size()), written);
  (void)PlatformClose(handle);
}

}  // namespace
#endif

// Installation checks. DOS cannot tell whether a directory takes a new file short of creating
// one, so a directory is taken as writable; a file is not when it is read-only.
const bool kPlatformScreenIsCp437 = true;

OsError PlatformCheckWritable(std::string_view name) {
  if (name.empty() || name == "." || name.back() == '\\' || name.back() == '/' ||
      name.back() == ':') {
    return OsError{};
  }
  bool readOnly = false;
  const OsError failure = PlatformFindFile(name, nullptr, &readOnly);
  if (failure.failed()) return failure;
  return readOnly ? OsError{kAccessDenied, -1} : OsError{};
}

std::string PlatformUserName() { return ""; }

void PlatformExit(int returnCode) {
#ifdef VS_DOS_STATS
  RecordMemoryFigures();
#endif
  Regs r;
  r.ax = static_cast<std::uint16_t>(0x4C00 | (returnCode & 0xFF));
  Dos(r);
  while (true) {
  }
}
