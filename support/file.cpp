// The file access layer: the program's file operations on top of the platform layer, with one
// error state and the fixed code set.

#include "support/file.h"

#include <cstring>

#include <array>
#include <cstddef>

#include "support/line_rule.h"
#include "support/platform.h"

namespace {

// The one error state of the layer: the code of the last operation, 0 when it succeeded.
std::int16_t errorCode = 0;

constexpr std::size_t kMaxNameLength = kFileNameLimit;
constexpr FileHandle kLastStandardDevice = 4;
constexpr std::int32_t kLineCountChunk = 4096;
constexpr std::int32_t kSkipPiece = 128;  // a drop file's lines are shorter
constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;

// System error numbers through which the layer raises its own conditions, so that the code
// set stays one.
constexpr int kFileNotFound = 2;
constexpr int kAccessDenied = 5;       // a refusal with no better reason
constexpr int kInvalidHandle = 6;      // close of a standard device, seek on handle 0
constexpr int kRefusedName = 19;       // empty name or one over 64 bytes
constexpr int kNameTaken = 20;         // create-new or rename onto an existing file
constexpr int kFileExists = 80;        // the platform's word for a name already taken
constexpr int kShortWrite = 21;        // fewer bytes written than asked
constexpr int kCreateAbsent = 22;      // create refused and the file absent
constexpr int kPastEnd = 23;           // short read, end of file
constexpr int kBadParameter = 26;      // access or share value out of range
constexpr int kBadCount = 27;          // zero count, over-long line
constexpr int kNoLocking = 29;         // no locking support
constexpr int kLockViolation = 30;     // region locked by another open
constexpr int kSharingViolation = 31;  // refused by another open's sharing mode
constexpr int kCreateReadOnly = 32;    // create on an existing read-only file

// Code of a system error number; 33 and above count as 33.
std::int16_t CodeOfSystemError(int number) {
  static constexpr std::array<std::int16_t, 34> kCodes = {
      0,  127, 53, 76, 78, 75, 52, 127, 127, 127, 127, 127, 127, 127, 127, 77, 75,
      74, 53,  64, 58, 61, 67, 62, 80,  81,  82,  83,  84,  73,  85,  86,  87, 127};
  const auto index = static_cast<unsigned>(number);
  return kCodes[index < kCodes.size() ? index : kCodes.size() - 1];
}

// Code of a device error of the critical-error condition; 13 and above count as 13.
std::int16_t CodeOfDeviceError(int device) {
  static constexpr std::array<std::int16_t, 14> kCodes = {70, 68, 71, 57, 57, 57, 57,
                                                          72, 57, 27, 25, 57, 57, 127};
  const auto index = static_cast<unsigned>(device);
  return kCodes[index < kCodes.size() ? index : kCodes.size() - 1];
}

void Raise(int systemError) { errorCode = CodeOfSystemError(systemError); }

// DOS's numbers for a sharing and a lock violation in its extended error information.
constexpr std::int16_t kExtendedSharingViolation = 32;
constexpr std::int16_t kExtendedLockViolation = 33;

void RaiseOs(const OsError& failure) {
  // Where the extended error tells of another open's sharing mode or lock, that is the reason
  // given, whatever the call itself answered (access denied, or a device failure).
  if (failure.extendedError == kExtendedSharingViolation) {
    Raise(kSharingViolation);
  } else if (failure.extendedError == kExtendedLockViolation) {
    Raise(kLockViolation);
  } else if (failure.cause == OsError::Cause::DiskFull) {
    Raise(kShortWrite);
  } else {
    errorCode = failure.deviceError >= 0 ? CodeOfDeviceError(failure.deviceError)
                                         : CodeOfSystemError(failure.systemError);
  }
}

// A plain access denied: one whose cause the platform could not tell, which the layer refines.
bool IsAccessDenied(const OsError& failure) {
  return failure.deviceError < 0 && failure.systemError == kAccessDenied &&
         failure.cause == OsError::Cause::None;
}

// Starts an operation on a name: clears the error state and applies the name rule.
bool BeginWithName(std::string_view name) {
  errorCode = 0;
  if (name.empty() || name.size() > kMaxNameLength) {
    Raise(kRefusedName);
    return false;
  }
  return true;
}

bool Seek(FileHandle handle, std::int64_t offset, int origin, std::int64_t& position) {
  const OsError failure = PlatformSeek(handle, offset, origin, position);
  if (failure.failed()) RaiseOs(failure);
  return !failure.failed();
}

bool SeekTo(FileHandle handle, std::int64_t offset) {
  std::int64_t position = 0;
  return Seek(handle, offset, 0, position);
}

// A lock or unlock, with the outcome turned into the layer's codes.
bool LockRegion(FileHandle handle, std::int32_t offset, std::int32_t length, bool lock) {
  errorCode = 0;
  // The region is given as DOS gives it, in unsigned 32-bit offset and length.
  const LockOutcome outcome = PlatformLock(handle, static_cast<std::uint32_t>(offset),
                                           static_cast<std::uint32_t>(length), lock);
  switch (outcome) {
    case LockOutcome::Done:
      return true;
    case LockOutcome::Conflict:
      Raise(kLockViolation);
      return false;
    case LockOutcome::SharingConflict:
      Raise(kSharingViolation);
      return false;
    case LockOutcome::NoLockingSupport:
      Raise(kNoLocking);
      return false;
    case LockOutcome::Failed:
      break;
  }
  Raise(kAccessDenied);
  return false;
}

// What counting the lines of a file needs to know of its bytes.
struct LineEnds {
  std::uint32_t count = 0;  // every CR; where an LF ends a line, every LF not right after a CR
  bool empty = true;
  char lastByte = 0;
  int lastOtherThanLineFeed = -1;  // the last byte that is not an LF, -1 for none
};

// Takes the line ends of the next bytes of a file into ends; afterCarriageReturn carries over
// from one piece of the file to the next. Each program counts either files or bytes, so this
// is made part of each.
[[gnu::always_inline]] inline void AddLineEnds(std::string_view bytes, LineEnds& ends,
                                               bool& afterCarriageReturn) {
  if (bytes.empty()) return;
  ends.empty = false;
  for (const char byte : bytes) {
    if (byte == kCarriageReturn ||
        (kPlatformLineFeedEndsLine && byte == kLineFeed && !afterCarriageReturn)) {
      ++ends.count;
    }
    if (byte != kLineFeed) ends.lastOtherThanLineFeed = static_cast<unsigned char>(byte);
    afterCarriageReturn = byte == kCarriageReturn;
  }
  ends.lastByte = bytes.back();
}

// Reads the open file to its end. False, with the code set, when a read fails.
bool CountLineEnds(FileHandle handle, LineEnds& ends) {
  std::array<char, kLineCountChunk> chunk;
  bool afterCarriageReturn = false;
  while (true) {
    std::int32_t got = 0;
    const OsError failure = PlatformRead(handle, chunk.data(), kLineCountChunk, got);
    if (failure.failed()) {
      RaiseOs(failure);
      return false;
    }
    if (got == 0) break;
    AddLineEnds(std::string_view(chunk.data(), static_cast<std::size_t>(got)), ends,
                afterCarriageReturn);
  }
  return true;
}

// Whether the file's last line has no line end of its own and so counts on top of them.
[[gnu::always_inline]] inline bool EndsInUnterminatedLine(const LineEnds& ends) {
  if (ends.empty) return false;
  if (kPlatformLineFeedEndsLine) {
    return ends.lastByte != kCarriageReturn && ends.lastByte != kLineFeed;
  }
  // LFs are data here; passing back over those at the end, the last line is terminated when
  // a CR comes before them, unless the file holds nothing but LFs.
  return ends.lastOtherThanLineFeed != kCarriageReturn;
}

}  // namespace

bool FileExists(std::string_view name) {
  if (!BeginWithName(name)) return false;
  const OsError failure = PlatformFindFile(name, nullptr);
  if (!failure.failed()) return true;
  // Not found in an existing directory is an answer, not a failure.
  if (failure.deviceError < 0 && failure.systemError == kFileNotFound) return false;
  RaiseOs(failure);
  return false;
}

namespace {

struct NumberedSearch {
  std::size_t prefixLength;
  std::size_t digits;
  NumberedFiles* files;
};

void NoteNumberedFile(void* context, std::string_view name) {
  const auto& search = *static_cast<const NumberedSearch*>(context);
  if (name.size() != search.prefixLength + search.digits) return;
  unsigned number = 0;
  for (std::size_t i = search.prefixLength; i < name.size(); ++i) {
    const unsigned digit = static_cast<unsigned char>(name[i]) - unsigned{'0'};
    if (digit > 9) return;
    number = number * 10 + digit;
  }
  search.files->bits[number >> 3] |= static_cast<std::uint8_t>(1u << (number & 7));
}

}  // namespace

bool FileListNumbered(std::string_view directory, std::string_view prefix, NumberedFiles& files,
                      int digits) {
  errorCode = 0;
  // The names looked for are the digits longer than the prefix.
  const auto count = static_cast<std::size_t>(digits);
  if (directory.size() + prefix.size() + count > kMaxNameLength) {
    Raise(kRefusedName);
    return false;
  }
  NumberedSearch search{prefix.size(), count, &files};
  const OsError failure = PlatformListFiles(directory, prefix, NoteNumberedFile, &search);
  if (failure.failed()) RaiseOs(failure);
  return !failure.failed();
}

bool FileWritable(std::string_view name) {
  if (!BeginWithName(name)) return false;
  const OsError failure = PlatformCheckWritable(name);
  if (!failure.failed()) return true;
  RaiseOs(failure);
  return false;
}

namespace {

// Access denied says little: tells an absent file (or a directory of that name) and a
// read-only one from any other refusal, as every operation that writes a whole file does.
void RaiseRefinedDenial(std::string_view name, const OsError& failure, int absent) {
  if (!IsAccessDenied(failure)) {
    RaiseOs(failure);
    return;
  }
  bool readOnly = false;
  if (PlatformFindFile(name, nullptr, &readOnly).failed()) {
    Raise(absent);
  } else {
    Raise(readOnly ? kCreateReadOnly : kAccessDenied);
  }
}

}  // namespace

void FileCreate(std::string_view name) {
  if (!BeginWithName(name)) return;
  const OsError failure = PlatformCreate(name);
  if (failure.failed()) RaiseRefinedDenial(name, failure, kCreateAbsent);
}

FileHandle FileCreateNew(std::string_view name) {
  if (!BeginWithName(name)) return -1;
  OsHandle handle = -1;
  const OsError failure = PlatformCreateNew(name, handle);
  if (!failure.failed()) return handle;
  if (failure.systemError == kFileExists) {
    Raise(kNameTaken);
  } else {
    RaiseRefinedDenial(name, failure, kCreateAbsent);
  }
  return -1;
}

FileHandle FileRewrite(std::string_view name) {
  if (!BeginWithName(name)) return -1;
  OsHandle handle = -1;
  const OsError failure = PlatformOpen(name, kAccessWrite, kShareDenyNone, handle);
  if (!failure.failed()) return handle;
  RaiseRefinedDenial(name, failure, kFileNotFound);
  return -1;
}

FileHandle FileOpen(std::string_view name) {
  return FileOpenShared(name, kAccessReadWrite, kShareCompatibility);
}

FileHandle FileOpenShared(std::string_view name, int access, int share) {
  if (!BeginWithName(name)) return -1;
  if (access < kAccessRead || access > kAccessReadWrite || share < kShareCompatibility ||
      share > kShareDenyNone) {
    Raise(kBadParameter);
    return -1;
  }
  // Access denied is 75 unless the platform's extended error names another open's sharing
  // mode (86) or lock (85); POSIX, without deny modes, never does.
  OsHandle handle = -1;
  const OsError failure = PlatformOpen(name, access, share, handle);
  if (failure.failed()) {
    RaiseOs(failure);
    return -1;
  }
  return handle;
}

FileHandle FileOpenFound(std::string_view name, int access, int share, bool& found) {
  found = true;
  if (!kPlatformOpenedIsFound) {
    found = FileExists(name);
    return found ? FileOpenShared(name, access, share) : -1;
  }
  const FileHandle handle = FileOpenShared(name, access, share);
  if (handle >= 0) return handle;
  const std::int16_t code = errorCode;
  found = FileExists(name);
  if (found) errorCode = code;
  return -1;
}

void FileClose(FileHandle handle) {
  errorCode = 0;
  if (handle >= 0 && handle <= kLastStandardDevice) {
    Raise(kInvalidHandle);
    return;
  }
  const OsError failure = PlatformClose(handle);
  if (failure.failed()) RaiseOs(failure);
}

bool FileAtEnd(FileHandle handle) {
  errorCode = 0;
  char byte = 0;
  std::int32_t got = 0;
  const OsError failure = PlatformRead(handle, &byte, 1, got);
  if (failure.failed()) {
    RaiseOs(failure);
    return true;
  }
  if (got == 0) return true;
  std::int64_t position = 0;
  if (!Seek(handle, -1, 1, position)) return true;
  return false;
}

std::int32_t FileRead(FileHandle handle, void* destination, std::int32_t count) {
  errorCode = 0;
  // A negative count cannot be honoured any more than a zero one.
  if (count <= 0) {
    Raise(kBadCount);
    return 0;
  }
  std::int32_t got = 0;
  const OsError failure = PlatformRead(handle, destination, count, got);
  if (failure.failed()) {
    RaiseOs(failure);
  } else if (got < count) {
    Raise(kPastEnd);
  }
  return got;
}

std::int32_t FileWrite(FileHandle handle, const void* source, std::int32_t count) {
  errorCode = 0;
  if (count <= 0) {
    Raise(kBadCount);
    return 0;
  }
  std::int32_t put = 0;
  const OsError failure = PlatformWrite(handle, source, count, put);
  if (failure.failed()) {
    RaiseOs(failure);
  } else if (put < count) {
    Raise(kShortWrite);
  }
  return put;
}

std::int32_t FileReadSize() { return kPlatformReadSize; }

bool FileLineFeedEndsLine() { return kPlatformLineFeedEndsLine; }

std::string FileReadLine(FileHandle handle, std::int32_t maxLength) {
  errorCode = 0;
  if (maxLength <= 0) {
    Raise(kBadCount);
    return "";
  }
  std::int64_t start = 0;
  if (!Seek(handle, 0, 1, start)) return "";
  std::string bytes(static_cast<std::size_t>(maxLength), '\0');
  std::int32_t got = 0;
  const OsError failure = PlatformRead(handle, bytes.data(), maxLength, got);
  if (failure.failed()) {
    RaiseOs(failure);
    return "";
  }
  if (got == 0) {
    Raise(kPastEnd);
    return "";
  }
  bytes.resize(static_cast<std::size_t>(got));
  const LineBreak line = BreakLine(bytes, kPlatformLineFeedEndsLine);
  if (line.ended && !SeekTo(handle, start + static_cast<std::int64_t>(line.next))) return "";
  bytes.resize(line.length);
  if (bytes.empty()) return "";
  if (!line.ended && got == maxLength) Raise(kBadCount);
  // The read took maxLength bytes of room; a kept line (a template's, all held at once) keeps
  // only its own: a copy, since shrink_to_fit does nothing in a build without exceptions. In
  // DOS's one data segment that decides how long a template can be.
  return std::string(bytes);
}

bool FileSkipLine(FileHandle handle) {
  errorCode = 0;
  std::int64_t position = 0;
  if (!Seek(handle, 0, 1, position)) return false;
  std::array<char, kSkipPiece> piece;
  bool readAny = false;
  for (;;) {
    std::int32_t got = 0;
    const OsError failure = PlatformRead(handle, piece.data(), kSkipPiece, got);
    if (failure.failed()) {
      RaiseOs(failure);
      return false;
    }
    if (got == 0) break;
    readAny = true;
    // As in FileReadLine: the byte after a CR is skipped whatever it is.
    const LineBreak line = BreakLine(std::string_view(piece.data(), static_cast<std::size_t>(got)),
                                     kPlatformLineFeedEndsLine);
    if (line.ended) return SeekTo(handle, position + static_cast<std::int64_t>(line.next));
    position += got;
  }
  if (!readAny) Raise(kPastEnd);
  return readAny;
}

namespace {

// Tops the reader's bytes up to a whole piece with the next bytes of its file, moving those not
// yet served to the front. False, with the code set, when the read fails.
bool ReadPiece(LineReader& reader) {
  char* const bytes = reader.bytes;
  const std::size_t held = reader.end - reader.start;
  std::char_traits<char>::move(bytes, bytes + reader.start, held);
  reader.start = 0;
  const std::int32_t count = kLineReaderPiece - static_cast<std::int32_t>(held);
  std::int32_t got = 0;
  const OsError failure = PlatformRead(reader.handle, bytes + held, count, got);
  reader.end = held + static_cast<std::size_t>(got > 0 ? got : 0);
  reader.drained = got < count;
  if (failure.failed()) RaiseOs(failure);
  return !failure.failed();
}

}  // namespace

std::string FileReadLine(LineReader& reader, std::int32_t maxLength) {
  errorCode = 0;
  // One byte more than the line may hold: the byte after a CR at its last place, which the
  // line's end takes with it.
  const std::size_t length = static_cast<std::size_t>(maxLength);
  if (!reader.drained && reader.end - reader.start <= length && !ReadPiece(reader)) return "";
  const std::size_t held = reader.end - reader.start;
  const std::size_t window = held < length ? held : length;
  if (window == 0) {
    Raise(kPastEnd);
    return "";
  }
  const char* const bytes = reader.bytes + reader.start;
  const LineBreak line = BreakLine(std::string_view(bytes, window), kPlatformLineFeedEndsLine);
  const std::size_t taken = line.ended ? line.next : window;
  reader.start += taken < held ? taken : held;
  if (!line.ended && window == length && line.length != 0) Raise(kBadCount);
  return std::string(bytes, line.length);
}

bool FileSkipLine(LineReader& reader) {
  // A line longer than a piece comes as pieces too long for a line, each with code 83, until
  // its end; an end of file after the first piece ends it too.
  for (bool first = true;; first = false) {
    (void)FileReadLine(reader, kLineReaderPiece - 1);
    if (errorCode == CodeOfSystemError(kBadCount)) continue;
    if (!first && errorCode == CodeOfSystemError(kPastEnd)) errorCode = 0;
    return errorCode == 0;
  }
}

std::int32_t LineCountOf(std::string_view bytes) {
  LineEnds ends;
  bool afterCarriageReturn = false;
  AddLineEnds(bytes, ends, afterCarriageReturn);
  return static_cast<std::int32_t>(ends.count + (EndsInUnterminatedLine(ends) ? 1u : 0u));
}

void FileSeekWide(FileHandle handle, std::int64_t position) {
  errorCode = 0;
  if (handle == 0) {
    Raise(kInvalidHandle);
    return;
  }
  SeekTo(handle, position);
}

// DOS takes the position as an unsigned 32-bit offset.
void FileSeek(FileHandle handle, std::int32_t position) {
  FileSeekWide(handle, static_cast<std::uint32_t>(position));
}

std::int64_t FileLengthWide(FileHandle handle) {
  errorCode = 0;
  std::int64_t current = 0;
  std::int64_t end = 0;
  if (!Seek(handle, 0, 1, current) || !Seek(handle, 0, 2, end) || !SeekTo(handle, current)) {
    return -1;
  }
  return end;
}

std::int64_t FileSeekEnd(FileHandle handle) {
  errorCode = 0;
  if (handle == 0) {
    Raise(kInvalidHandle);
    return -1;
  }
  std::int64_t end = 0;
  return Seek(handle, 0, 2, end) ? end : -1;
}

std::int32_t FileLength(FileHandle handle) {
  return static_cast<std::int32_t>(FileLengthWide(handle));
}

std::int32_t FileSize(std::string_view name) { return static_cast<std::int32_t>(FileSize64(name)); }

std::int64_t FileSize64(std::string_view name) {
  if (!BeginWithName(name)) return -1;
  std::int64_t size = 0;
  const OsError failure = PlatformFindFile(name, &size);
  if (failure.failed()) {
    RaiseOs(failure);
    return -1;
  }
  return size;
}

std::int32_t FileOpenedSize(FileHandle handle, std::string_view name) {
  std::int64_t size = 0;
  if (!PlatformKnownSize(handle, size)) return FileSize(name);
  errorCode = 0;
  return static_cast<std::int32_t>(size);
}

void FileDelete(std::string_view name) {
  if (!BeginWithName(name)) return;
  const OsError failure = PlatformDelete(name);
  if (failure.failed()) RaiseOs(failure);
}

void FileMakeDirectory(std::string_view name) {
  if (!BeginWithName(name)) return;
  const OsError failure = PlatformMakeDirectory(name);
  if (failure.systemError == kFileExists) {
    Raise(kNameTaken);
  } else if (failure.failed()) {
    RaiseOs(failure);
  }
}

void FileRemoveDirectory(std::string_view name) {
  if (!BeginWithName(name)) return;
  const OsError failure = PlatformRemoveDirectory(name);
  if (failure.failed()) RaiseOs(failure);
}

void FileRename(std::string_view from, std::string_view to) {
  if (!BeginWithName(from) || !BeginWithName(to)) return;
  const OsError failure = PlatformRename(from, to);
  if (!failure.failed()) return;
  // DOS says only access denied; the target is looked for then.
  if (failure.systemError == kFileExists ||
      (IsAccessDenied(failure) && !PlatformFindFile(to, nullptr).failed())) {
    Raise(kNameTaken);
  } else {
    RaiseOs(failure);
  }
}

void FileSetLength(FileHandle handle, std::int32_t length) {
  errorCode = 0;
  // DOS sets a length by writing nothing at it, so it too reads the length as unsigned.
  const OsError failure = PlatformSetLength(handle, static_cast<std::uint32_t>(length));
  if (failure.failed()) RaiseOs(failure);
}

namespace {

// The error state after a platform call of its own (nothing of the layer's before it).
bool Settle(const OsError& failure) {
  errorCode = 0;
  if (failure.failed()) RaiseOs(failure);
  return errorCode == 0;
}

}  // namespace

void FileSetStamp(FileHandle handle, const ClockReading& stamp) {
  (void)Settle(PlatformSetFileStamp(handle, stamp));
}

bool FileStamp(FileHandle handle, ClockReading& stamp) {
  return Settle(PlatformFileStamp(handle, stamp));
}

std::int32_t FileLineCount(std::string_view name) {
  if (!BeginWithName(name)) return -1;
  OsHandle handle = -1;
  const OsError failure = PlatformOpen(name, kAccessRead, kShareCompatibility, handle);
  if (failure.failed()) {
    RaiseOs(failure);
    return -1;
  }
  LineEnds ends;
  const bool counted = CountLineEnds(handle, ends);
  PlatformClose(handle);
  if (!counted) return -1;
  return static_cast<std::int32_t>(ends.count + (EndsInUnterminatedLine(ends) ? 1u : 0u));
}

bool FileLock(FileHandle handle, std::int32_t offset, std::int32_t length) {
  return LockRegion(handle, offset, length, true);
}

bool FileUnlock(FileHandle handle, std::int32_t offset, std::int32_t length) {
  return LockRegion(handle, offset, length, false);
}

namespace {

// A directory's name is taken with "." after it, which every system resolves to the directory.
std::size_t Identity(std::string_view name, bool directory, char* identity) {
  char joined[kFileNameLimit];
  const std::size_t length = name.size() + (directory ? 1 : 0);
  if (length == 0 || length > sizeof joined) return 0;
  std::memcpy(joined, name.data(), name.size());
  joined[length - 1] = directory ? '.' : joined[length - 1];
  return PlatformFileIdentity(std::string_view(joined, length), identity);
}

}  // namespace

static_assert(sizeof(FileIdentity::bytes) == kFileIdentitySize);

FileIdentity FileIdentityOf(std::string_view name, bool directory) {
  FileIdentity identity;
  identity.length = Identity(name, directory, identity.bytes);
  return identity;
}

bool SameIdentity(const FileIdentity& one, const FileIdentity& other) {
  return one.length > 0 && one.length == other.length &&
         std::memcmp(one.bytes, other.bytes, one.length) == 0;
}

bool FileSame(std::string_view name, std::string_view other, bool directories) {
  const FileIdentity identity = FileIdentityOf(name, directories);
  return identity.length > 0 && SameIdentity(identity, FileIdentityOf(other, directories));
}

std::string ProgramPath() { return PlatformProgramPath(); }

bool FileErrorFlag() { return errorCode != 0; }

std::int16_t FileErrorCode() { return errorCode; }

std::string FileErrorMessage(std::int16_t code) {
  struct Message {
    std::uint16_t code;
    const char* text;
  };
  static constexpr Message kMessages[] = {
      {7, "Out of memory"},          {14, "Out of string space"},
      {25, "Device fault"},          {27, "Out of paper"},
      {52, "Bad file number"},       {53, "File not found"},
      {57, "Device I/O error"},      {58, "File already exists"},
      {61, "Disk is full"},          {62, "Input past end"},
      {64, "Bad filename"},          {67, "Directory is full"},
      {68, "Device unavailable"},    {70, "Write protect violation"},
      {71, "Drive not ready"},       {72, "Disk media error"},
      {73, "Network not installed"}, {74, "Rename across disks"},
      {75, "Access denied"},         {76, "Path not found"},
      {77, "Invalid drive spec"},    {78, "Too many handles"},
      {79, "Bad FAT image"},         {80, "Invalid time data"},
      {81, "Invalid date data"},     {82, "Invalid parameter"},
      {83, "Buffer too small"},      {84, "Current directory renamed"},
      {85, "Locking conflict"},      {86, "Sharing conflict"},
      {87, "Read-only conflict"},    {100, "Insufficient number of elements"},
  };
  std::uint16_t key = static_cast<std::uint16_t>(code);
  if (key > 127) key = 127;
  for (const Message& message : kMessages) {
    if (message.code == key) return message.text;
  }
  return "Undefined error";
}
