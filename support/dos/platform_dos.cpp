// The DOS side of the platform layer (VS386.EXE: real mode, g++ -m16 -march=i386, small
// model): the file layer through INT 21h, the process from the PSP and the environment, the
// clock from DOS and the BIOS tick counter, and the text screen written straight into video
// memory. Every pointer handed to DOS is a near offset into the one data segment
// (DS = ES = SS); other segments are reached through FS.

#include "support/platform.h"

#include <cstdint>
#include <string>

#include "support/dos/runtime.h"

namespace {

// ---- Registers, interrupts and far memory ----

struct Regs {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
};

// INT 21h with every register DOS may change marked as an output; true when carry is set.
bool Dos(Regs& r) {
  bool carry;
  asm volatile("int $0x21"
               : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di),
                 "=@ccc"(carry)
               :
               : "memory");
  return carry;
}

// INT 10h; some video BIOSes do not keep BP.
void Video(Regs& r) {
  asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
               : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di)
               :
               : "cc", "memory");
}

std::uint16_t Near(const void* pointer) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

std::uint8_t PeekByte(std::uint16_t segment, std::uint16_t offset) {
  std::uint8_t value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%k2), %0"
               : "=q"(value)
               : "r"(segment), "r"(static_cast<std::uint32_t>(offset))
               : "memory");
  return value;
}

std::uint16_t PeekWord(std::uint16_t segment, std::uint16_t offset) {
  std::uint16_t value;
  asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%k2), %0"
               : "=r"(value)
               : "r"(segment), "r"(static_cast<std::uint32_t>(offset))
               : "memory");
  return value;
}

void PokeWord(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
  asm volatile("movw %w0, %%fs\n\tmovw %w1, %%fs:(%k2)"
               :
               : "r"(segment), "r"(value), "r"(static_cast<std::uint32_t>(offset))
               : "memory");
}

std::uint8_t InByte(std::uint16_t port) {
  std::uint8_t value;
  asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

constexpr std::uint16_t kBiosData = 0x0040;

// ---- The critical-error takeover ----

struct Vector {
  std::uint16_t offset;
  std::uint16_t segment;
};

constexpr std::uint8_t kCriticalErrorVector = 0x24;

// INT 21h/35h answers in ES:BX; ES is the data segment again afterwards.
Vector GetVector(std::uint8_t number) {
  Vector vector;
  asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %%dx\n\tpopw %%es"
               : "=b"(vector.offset), "=d"(vector.segment)
               : "a"(static_cast<std::uint16_t>(0x3500 | number))
               : "cc", "memory");
  return vector;
}

// INT 21h/25h takes the handler at DS:DX.
void SetVector(std::uint8_t number, Vector vector) {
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
  std::uint16_t ax = 0x5900, bx = 0, cx, dx, si, di;
  asm volatile(
      "pushw %%ds\n\tpushw %%es\n\tpushl %%ebp\n\tint $0x21\n\tpopl %%ebp\n\tpopw %%es\n\tpopw %%ds"
      : "+a"(ax), "+b"(bx), "=c"(cx), "=d"(dx), "=S"(si), "=D"(di)
      :
      : "cc", "memory");
  return ax;
}

constexpr std::int16_t kInvalidFunction = 1;
constexpr std::int16_t kFileNotFound = 2;
constexpr std::int16_t kPathNotFound = 3;
constexpr std::int16_t kAccessDenied = 5;
constexpr std::int16_t kInvalidAccessCode = 12;
constexpr std::uint16_t kNoMoreFiles = 18;
constexpr std::int16_t kFirstDeviceError = 19;
constexpr std::int16_t kLastDeviceError = 31;
constexpr std::int16_t kSharingViolation = 32;
constexpr std::int16_t kLockViolation = 33;
constexpr std::int16_t kLaterError = 33;
constexpr std::uint16_t kFileExists = 0x50;  // create new file: the name is taken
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
  if (number >= kFirstDeviceError && number <= kLastDeviceError) {
    error.systemError = number;
    error.deviceError = static_cast<std::int16_t>(number - kFirstDeviceError);
  } else {
    error.systemError = number <= 0 || number > kLastDeviceError ? kLaterError : number;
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

// ---- Screen ----

constexpr std::uint16_t kMonochromePort = 0x3B4;
constexpr std::uint16_t kMonochromeScreen = 0xB000;
constexpr std::uint16_t kColourScreen = 0xB800;
constexpr std::uint16_t kCgaStatusPort = 0x3DA;
constexpr std::uint16_t kBlankCell = 0x0720;  // a blank in light grey on black

struct Adapter {
  bool checked = false;
  std::uint16_t screenSegment = kColourScreen;
  bool retraceWait = false;
  bool egaInformation = false;  // the EGA information service answers
};

Adapter adapter;

// Once a run: screen memory by the CRT controller's port, and whether this is a plain CGA
// (a colour controller, and neither the display-combination service nor the EGA information
// service of the video BIOS answers), which alone needs the retrace wait.
const Adapter& CheckedAdapter() {
  if (adapter.checked) return adapter;
  adapter.checked = true;
  const bool monochrome = PeekWord(kBiosData, 0x63) == kMonochromePort;
  adapter.screenSegment = monochrome ? kMonochromeScreen : kColourScreen;
  Regs combination;
  combination.ax = 0x1A00;
  Video(combination);
  Regs information;
  information.ax = 0x1200;
  information.bx = 0x0010;
  Video(information);
  adapter.egaInformation = (information.bx & 0xFF) != 0x10;
  adapter.retraceWait =
      !monochrome && (combination.ax & 0xFF) != 0x1A && !adapter.egaInformation;
  return adapter;
}

struct VideoMode {
  std::uint8_t mode;
  std::uint8_t columns;
  std::uint8_t page;
};

VideoMode CurrentVideoMode() {
  Regs r;
  r.ax = 0x0F00;  // AL mode, AH columns, BH active page
  Video(r);
  return VideoMode{static_cast<std::uint8_t>(r.ax & 0x7F), static_cast<std::uint8_t>(r.ax >> 8),
                   static_cast<std::uint8_t>(r.bx >> 8)};
}

bool IsTextMode(std::uint8_t mode) { return mode <= 3 || mode == 7; }

// 25 rows, unless the controller is a colour one and the EGA information service answers:
// then the BIOS's count at 0040:0084 (rows minus one).
int ScreenRows() {
  const Adapter& video = CheckedAdapter();
  if (video.screenSegment == kMonochromeScreen || !video.egaInformation) return 25;
  return PeekByte(kBiosData, 0x84) + 1;
}

// On a plain CGA, writing while the picture is drawn shows snow: each cell is written at the
// start of a retrace, with interrupts off until it is done.
void StoreCell(const Adapter& video, std::uint16_t offset, std::uint16_t cell) {
  if (!video.retraceWait) {
    PokeWord(video.screenSegment, offset, cell);
    return;
  }
  while (InByte(kCgaStatusPort) & 1) {
  }
  while (!(InByte(kCgaStatusPort) & 1)) {
  }
  asm volatile("cli" ::: "memory");
  PokeWord(video.screenSegment, offset, cell);
  asm volatile("sti" ::: "memory");
}

// IOCTL 4400h device information: bit 7 a device, bit 1 the console's output.
bool IsConsole(std::uint16_t handle) {
  Regs r;
  r.ax = 0x4400;
  r.bx = handle;
  if (Dos(r)) return false;
  return (r.dx & 0x80) != 0 && (r.dx & 0x02) != 0;
}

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

// Both streams are standard output: a batch file can redirect only that one.
constexpr std::uint16_t kStandardOutput = 1;

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

}  // namespace

const bool kPlatformLineFeedEndsLine = false;
const std::int32_t kPlatformReadSize = 8192;

OsError PlatformFindFile(std::string_view name, std::int64_t* size, bool* readOnly) {
  const DosName dosName(name);
  if (!dosName.valid) return OsError{kPathNotFound, -1};
  CriticalErrorTakeover takeover;
  // A disk transfer area of our own: the PSP's, at 80h, holds the command tail.
  static std::uint8_t transferArea[43];
  Regs r;
  r.ax = 0x1A00;
  r.dx = Near(transferArea);
  Dos(r);
  r = Regs{};
  r.ax = 0x4E00;
  r.cx = 0x07;  // read-only, hidden and system files too; never directories or labels
  r.dx = Near(dosName.text);
  if (Dos(r)) {
    if (r.ax == kNoMoreFiles || r.ax == kFileNotFound) return OsError{kFileNotFound, -1};
    return Failed(r.ax);
  }
  if (size != nullptr) {
    *size = static_cast<std::uint32_t>(transferArea[0x1A] | (transferArea[0x1B] << 8) |
                                       (static_cast<std::uint32_t>(transferArea[0x1C]) << 16) |
                                       (static_cast<std::uint32_t>(transferArea[0x1D]) << 24));
  }
  if (readOnly != nullptr) *readOnly = (transferArea[0x15] & 0x01) != 0;
  return OsError{};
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
    if (r.ax == kFileExists) return OsError{static_cast<std::int16_t>(kFileExists), -1};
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

OsError PlatformRead(OsHandle handle, void* destination, std::int32_t count,
                     std::int32_t& transferred) {
  transferred = 0;
  CriticalErrorTakeover takeover;
  auto* bytes = static_cast<char*>(destination);
  while (transferred < count) {
    const std::int32_t ask = count - transferred < kChunk ? count - transferred : kChunk;
    Regs r;
    r.ax = 0x3F00;
    r.bx = static_cast<std::uint16_t>(handle);
    r.cx = static_cast<std::uint16_t>(ask);
    r.dx = Near(bytes + transferred);
    if (Dos(r)) return Failed(r.ax);
    transferred += r.ax;
    if (r.ax < ask) break;  // the end of the file
  }
  return OsError{};
}

OsError PlatformWrite(OsHandle handle, const void* source, std::int32_t count,
                      std::int32_t& transferred) {
  transferred = 0;
  CriticalErrorTakeover takeover;
  const auto* bytes = static_cast<const char*>(source);
  // Never a count of 0, which would cut the file at its position.
  while (transferred < count) {
    const std::int32_t ask = count - transferred < kChunk ? count - transferred : kChunk;
    Regs r;
    r.ax = 0x4000;
    r.bx = static_cast<std::uint16_t>(handle);
    r.cx = static_cast<std::uint16_t>(ask);
    r.dx = Near(bytes + transferred);
    if (Dos(r)) return Failed(r.ax);
    transferred += r.ax;
    if (r.ax < ask) break;  // a full disk: fewer bytes, no error
  }
  return OsError{};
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
    const char c = static_cast<char>(PeekByte(dos_psp_segment, static_cast<std::uint16_t>(0x81 + i)));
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
    return ClockReading{date.cx, date.dx >> 8, date.dx & 0xFF,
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

bool PlatformIsTerminal(OutputStream) {
  return IsConsole(kStandardOutput) && IsTextMode(CurrentVideoMode().mode);
}

void PlatformTerminalSize(int& columns, int& rows) {
  columns = CurrentVideoMode().columns;
  rows = ScreenRows();
}

namespace {

// False when the bytes could not all be written: nowhere is left to tell of it.
bool WriteStandard(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t ask = bytes.size() < static_cast<std::size_t>(kChunk) ? bytes.size() : kChunk;
    Regs r;
    r.ax = 0x4000;
    r.bx = kStandardOutput;
    r.cx = static_cast<std::uint16_t>(ask);
    r.dx = Near(bytes.data());
    if (Dos(r) || r.ax == 0) return false;
    bytes.remove_prefix(r.ax);
  }
  return true;
}

}  // namespace

// DOS text ends its lines in CR LF (TYPE shows bare LFs as a staircase): an LF that has no CR
// before it goes out as CR LF. Callers hand over whole texts, so a CR LF is never split.
void PlatformWriteOutput(OutputStream, std::string_view bytes) {
  // Redirected output goes to a file like any other, so a failing disk must not prompt.
  CriticalErrorTakeover takeover;
  std::size_t start = 0;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] != '\n' || (at > 0 && bytes[at - 1] == '\r')) continue;
    if (!WriteStandard(bytes.substr(start, at - start)) || !WriteStandard("\r")) return;
    start = at;
  }
  (void)WriteStandard(bytes.substr(start));
}

void PlatformShowScreen(const ScreenImage& screen) {
  const Adapter& video = CheckedAdapter();
  const VideoMode mode = CurrentVideoMode();
  const int columns = mode.columns;
  const int rows = ScreenRows();
  // The clear: the whole window scrolled up by its height, blanks in attribute 7.
  Regs scroll;
  scroll.ax = 0x0600;
  scroll.bx = 0x0700;
  scroll.cx = 0;
  scroll.dx = static_cast<std::uint16_t>(((rows - 1) << 8) | (columns - 1));
  Video(scroll);
  // Then only the cells that differ from the cleared screen, at their places on page 0.
  const int shownRows = screen.rows < rows ? screen.rows : rows;
  const int shownColumns = screen.columns < columns ? screen.columns : columns;
  for (int row = 0; row < shownRows; ++row) {
    for (int column = 0; column < shownColumns; ++column) {
      const ScreenCell& cell = screen.cells[row * screen.columns + column];
      const auto word = static_cast<std::uint16_t>(cell.character | (cell.attribute << 8));
      if (word == kBlankCell) continue;
      StoreCell(video, static_cast<std::uint16_t>(2 * (row * columns + column)), word);
    }
  }
  Regs cursor;
  cursor.ax = 0x0200;  // BH the active page, DH row, DL column, both 0-based
  cursor.bx = static_cast<std::uint16_t>(mode.page << 8);
  cursor.dx = static_cast<std::uint16_t>((Clamp(screen.cursorRow, 1, rows) - 1) << 8 |
                                         (Clamp(screen.cursorColumn, 1, columns) - 1));
  Video(cursor);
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
  line += "\r\n";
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
