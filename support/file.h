#pragma once
// The file access layer. Every operation except the three error queries and ProgramPath clears
// the error state when it starts and, when it fails, sets an error code and returns a neutral
// result (handle -1, length -1, empty text, false). Nothing here ends the run or prompts.
// Names are the program's DOS-style names of 1 to 64 bytes; others are refused with code 64.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct ClockReading;  // support/platform.h: a local date and time of day

// The longest name the layer takes.
constexpr std::int32_t kFileNameLimit = 64;

using FileHandle = std::int16_t;  // -1 when not open; 0 to 4 are the standard devices

// Access values for FileOpenShared.
constexpr int kAccessRead = 0;
constexpr int kAccessWrite = 1;
constexpr int kAccessReadWrite = 2;
// Share values for FileOpenShared.
constexpr int kShareCompatibility = 0;
constexpr int kShareDenyAll = 1;
constexpr int kShareDenyWrite = 2;
constexpr int kShareDenyRead = 3;
constexpr int kShareDenyNone = 4;

// True when a directory search finds a file (never a directory) of that name. A missing file
// in an existing directory gives false with no error; other failures set their code.
[[nodiscard]] bool FileExists(std::string_view name);
// Which of the files prefix + three digits (prefix a base name and its dot, "VSFORMAT.", or
// more: "VS.T" with two digits) exist in a directory (a name ending in a separator), as
// FileExists would find them, learnt in one pass over the directory instead of a thousand
// searches.
struct NumberedFiles {
  std::uint8_t bits[125] = {};  // bit n % 8 of byte n / 8 for number n
  [[nodiscard]] bool has(int number) const { return (bits[number >> 3] >> (number & 7)) & 1; }
};
// Marks in files (fresh, or marked before) the numbers found. False, with the code a
// FileExists of such a name would set, when the directory cannot be listed.
[[nodiscard]] bool FileListNumbered(std::string_view directory, std::string_view prefix,
                                    NumberedFiles& files, int digits = 3);
// True when this user may write the file, or create and delete files in the directory named
// (ending in a separator, or "."), as far as the system can tell without writing anything;
// otherwise false with the refusal's code (75 access denied, 76 path not found, ...).
[[nodiscard]] bool FileWritable(std::string_view name);
// Creates the file empty, or truncates an existing one, and closes it at once. Access denied
// is refined: 67 when the file does not exist, 87 when it is read-only, else 75. A refusal the
// platform knows came from the directory (POSIX: it does not let this user write) stays 75,
// and a full disk is 61, on every operation.
void FileCreate(std::string_view name);
// Creates a file that does not exist yet and opens it for writing; -1 on failure. A name
// already taken gives 58 and leaves that file alone; other refusals are refined as for
// FileCreate.
[[nodiscard]] FileHandle FileCreateNew(std::string_view name);
// Opens an existing file for writing (deny none) without truncating it, to overwrite it in
// place where FileCreate would leave it empty for a moment. Access denied is refined as for
// FileCreate: 87 for a read-only file, else 75; an absent file gives 53.
[[nodiscard]] FileHandle FileRewrite(std::string_view name);
// Opens for reading and writing in compatibility mode.
[[nodiscard]] FileHandle FileOpen(std::string_view name);
// Opens with access 0..2 and share 0..4 (above gives 82 with no system call).
[[nodiscard]] FileHandle FileOpenShared(std::string_view name, int access, int share);
// Opens a file that FileExists finds, in as few calls as the system allows: where every file an
// open admits is one a search finds (POSIX), the open alone, and only a refused one asks the
// search; elsewhere the search first. found is false where FileExists is, with its error state,
// and the handle -1; otherwise the handle and the error state are the open's.
[[nodiscard]] FileHandle FileOpenFound(std::string_view name, int access, int share, bool& found);
// Closes the handle; handles 0 to 4 are never closed and give 52.
void FileClose(FileHandle handle);
// True when no byte is left to read (and on a read failure); the position is kept.
[[nodiscard]] bool FileAtEnd(FileHandle handle);
// Reads count bytes. Fewer bytes than asked keeps what was read and sets 62; a count of 0
// reads nothing and sets 83. Returns the number of bytes read.
std::int32_t FileRead(FileHandle handle, void* destination, std::int32_t count);
// Writes count bytes. Fewer written than asked (a full disk) sets 61; a count of 0 sets 83.
// Returns the number of bytes written.
std::int32_t FileWrite(FileHandle handle, const void* source, std::int32_t count);
// Bytes a reader that streams a long file asks for at a time: on POSIX as much as stays in
// the processor's cache between the copy and the search, on DOS little enough for the one
// data segment.
[[nodiscard]] std::int32_t FileReadSize();
// Whether an LF on its own ends a line here, as it does on POSIX; on DOS a bare LF is data.
[[nodiscard]] bool FileLineFeedEndsLine();
// The next line, read with one read of up to maxLength bytes, by the line rule of
// support/line_rule.h: it ends at the first CR (the byte after it is skipped whatever it is)
// or, where FileLineFeedEndsLine, LF (nothing skipped); a final Ctrl-Z is dropped. No terminator in
// maxLength bytes: those bytes, code 83, the rest comes next. End of file: empty text and code 62.
// A last line without terminator comes back without error.
[[nodiscard]] std::string FileReadLine(FileHandle handle, std::int32_t maxLength);
// Passes over the next line, ended as FileReadLine ends it, whatever its length: it reads
// pieces of a fixed size, so a line costs what it holds and never what follows it. End of
// file before any byte: false and code 62. A last line without terminator is passed over.
[[nodiscard]] bool FileSkipLine(FileHandle handle);
// The lines of an open file served from memory: the file is read in pieces of a KiB, so a
// small file costs a read or two, and each line is given exactly as FileReadLine and
// FileSkipLine give it from the same position, with the same codes; maxLength is 1 to a
// piece less one. The handle's own position is left wherever the last piece ended.
constexpr std::int32_t kLineReaderPiece = 1024;
struct LineReader {
  FileHandle handle = -1;
  char bytes[kLineReaderPiece];
  std::size_t start = 0;  // bytes[start, end) are read and not yet served
  std::size_t end = 0;
  bool drained = false;  // a read came back short: there is nothing more to read
};
[[nodiscard]] std::string FileReadLine(LineReader& reader, std::int32_t maxLength);
[[nodiscard]] bool FileSkipLine(LineReader& reader);
// Number of lines of bytes in memory, counted as FileLineCount counts those of a file.
[[nodiscard]] std::int32_t LineCountOf(std::string_view bytes);
// Moves to an absolute 0-based position, read as an unsigned 32-bit offset; handle 0 gives 52.
void FileSeek(FileHandle handle, std::int32_t position);
// Moves to an absolute 0-based position of any size (a log may grow past 4 GiB).
void FileSeekWide(FileHandle handle, std::int64_t position);
// Length of the open file, position kept; -1 on failure.
[[nodiscard]] std::int32_t FileLength(FileHandle handle);
// The same in 64 bits, for files of 4 GiB and more.
[[nodiscard]] std::int64_t FileLengthWide(FileHandle handle);
// Moves to the end of the open file and gives its length in 64 bits; -1 on failure. One seek,
// where FileLengthWide takes three to keep the position.
[[nodiscard]] std::int64_t FileSeekEnd(FileHandle handle);
// Size by directory search, the file not opened; -1 on failure, an absent file included (53).
[[nodiscard]] std::int32_t FileSize(std::string_view name);
// The same, 64 bits wide: for a length that decides what a file is (a history of 4 GiB is no
// empty one).
[[nodiscard]] std::int64_t FileSize64(std::string_view name);
// The size of the file just opened under that name, for reading it whole: known from the open
// where the platform kept it, else as FileSize finds it.
[[nodiscard]] std::int32_t FileOpenedSize(FileHandle handle, std::string_view name);
// Gives the file from the name to. A to that names a file already gives 58 and changes
// nothing, so a file renamed into place is always whole.
void FileRename(std::string_view from, std::string_view to);
// Makes the open file exactly length bytes long; the position afterwards is undefined.
void FileSetLength(FileHandle handle, std::int32_t length);
// Sets the modification date and time (local) of the file open for writing, after its last
// write: on DOS to the even second at or below. A system may keep its own time instead.
void FileSetStamp(FileHandle handle, const ClockReading& stamp);
// The modification date and time (local) of the open file; false on failure.
[[nodiscard]] bool FileStamp(FileHandle handle, ClockReading& stamp);
// Deletes the file; a read-only file is refused (75).
void FileDelete(std::string_view name);
// Makes a directory; one that exists already is refused with 58 where the system says so
// (POSIX), else with 75 (DOS). Exactly one of several processes making the same name at once
// succeeds.
void FileMakeDirectory(std::string_view name);
// Removes an empty directory; one that holds anything is refused with 75, a missing one gives
// 53 or 76.
void FileRemoveDirectory(std::string_view name);
// Number of lines. Where an LF ends a line: every CR, every LF not right after a CR, and 1
// more when the file is not empty and its last byte is neither. Elsewhere (DOS): every CR, and
// 1 more when the file is not empty and, passing back over the LFs at its end, its last byte
// is not a CR or there are only LFs. -1 on failure.
[[nodiscard]] std::int32_t FileLineCount(std::string_view name);
// Locks or unlocks [offset, offset + length) against every other open of the file.
// False on failure: 85 for a conflict, 73 without locking support, 75 otherwise.
[[nodiscard]] bool FileLock(FileHandle handle, std::int32_t offset, std::int32_t length);
[[nodiscard]] bool FileUnlock(FileHandle handle, std::int32_t offset, std::int32_t length);
// Whether the two names are of one file (or, with directories, the two directory names of
// one directory; "" is the current one), however spelt (see PlatformFileIdentity); false when
// the system cannot say for either, or one is no name the layer takes. Leaves the error state
// alone.
[[nodiscard]] bool FileSame(std::string_view name, std::string_view other,
                            bool directories = false);
// What FileSame compares, kept to compare one name with several: length 0 when the system
// cannot say (no such file on POSIX), and then it is the same as nothing.
struct FileIdentity {
  char bytes[128];  // kFileIdentitySize of support/platform.h
  std::size_t length = 0;
};
[[nodiscard]] FileIdentity FileIdentityOf(std::string_view name, bool directory = false);
[[nodiscard]] bool SameIdentity(const FileIdentity& one, const FileIdentity& other);
// Full path of the running program file in host form; empty when the system cannot say.
[[nodiscard]] std::string ProgramPath();

// The codes of the message table that stages raise themselves or test for, by the names the
// table gives them. MessageOnly is a stage's own condition, reported by its message alone.
namespace ErrorCode {
inline constexpr std::int16_t MessageOnly = -1;
inline constexpr std::int16_t OutOfMemory = 7;
inline constexpr std::int16_t FileNotFound = 53;
inline constexpr std::int16_t FileAlreadyExists = 58;
inline constexpr std::int16_t InputPastEnd = 62;
inline constexpr std::int16_t NetworkNotInstalled = 73;
inline constexpr std::int16_t AccessDenied = 75;
inline constexpr std::int16_t PathNotFound = 76;
inline constexpr std::int16_t BufferTooSmall = 83;
inline constexpr std::int16_t LockingConflict = 85;
inline constexpr std::int16_t SharingConflict = 86;
}  // namespace ErrorCode

[[nodiscard]] bool FileErrorFlag();
[[nodiscard]] std::int16_t FileErrorCode();
// Message of a code; codes outside 0..127 (as unsigned 16-bit) count as 127; unknown codes
// and 0 give "Undefined error".
[[nodiscard]] std::string FileErrorMessage(std::int16_t code);
