// PLATCHK: calls the DOS platform's functions one by one in the current directory and writes
// what each gave to standard output, one line each, for the DOSBox tests; they cover what the
// program's runs leave untried (renaming, setting a length, errors of each kind).

#include <cstdint>
#include <string>

#include "support/platform.h"

namespace {

std::string Number(std::int64_t value) {
  if (value < 0) return "-" + Number(-value);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + value % 10));
    value /= 10;
  } while (value != 0);
  return digits;
}

void Say(const std::string& what, const std::string& result) {
  PlatformWriteOutput(OutputStream::Standard, what + ": " + result + "\r\n");
}

std::string ErrorText(const OsError& error) {
  return Number(error.systemError) + "/" + Number(error.deviceError);
}

std::string SizeOf(std::string_view name) {
  std::int64_t size = -1;
  const OsError error = PlatformFindFile(name, &size);
  return error.failed() ? "error " + ErrorText(error) : Number(size);
}

void WriteText(std::string_view name, std::string_view text) {
  (void)PlatformCreate(name);
  OsHandle handle = -1;
  (void)PlatformOpen(name, 1, 4, handle);
  std::int32_t written = 0;
  (void)PlatformWrite(handle, text.data(), static_cast<std::int32_t>(text.size()), written);
  (void)PlatformClose(handle);
}

}  // namespace

int main() {
  Say("tail", "[" + PlatformCommandArguments() + "]");
  Say("program", PlatformProgramPath());

  WriteText("A.TXT", "hello world");
  OsHandle handle = -1;
  Say("open for writing", ErrorText(PlatformOpen("A.TXT", 2, 4, handle)));
  Say("shorten to 5", ErrorText(PlatformSetLength(handle, 5)));
  Say("lengthen to 8", ErrorText(PlatformSetLength(handle, 8)));
  Say("lock", PlatformLock(handle, 0, 74, true) == LockOutcome::NoLockingSupport
                  ? "no locking support"
                  : "something else");
  std::int64_t position = 0;
  const OsError seek = PlatformSeek(handle, 100, 0, position);
  Say("seek past the end", ErrorText(seek) + " at " + Number(position));
  char bytes[16];
  std::int32_t got = -1;
  const OsError read = PlatformRead(handle, bytes, 16, got);
  Say("read there", ErrorText(read) + ", " + Number(got) + " bytes");
  Say("close", ErrorText(PlatformClose(handle)));
  Say("size", SizeOf("A.TXT"));

  Say("rename to a new name", ErrorText(PlatformRename("A.TXT", "B.TXT")));
  WriteText("C.TXT", "taken");
  Say("rename onto a file", ErrorText(PlatformRename("B.TXT", "C.TXT")));
  Say("both still there", SizeOf("B.TXT") + " " + SizeOf("C.TXT"));

  Say("find a directory", SizeOf("SUB"));
  Say("find in a missing directory", SizeOf("NODIR\\X.TXT"));
  Say("open a missing file", ErrorText(PlatformOpen("NONE.TXT", 0, 4, handle)));
  Say("open with access 3", ErrorText(PlatformOpen("B.TXT", 3, 4, handle)));
  Say("create in a missing directory", ErrorText(PlatformCreate("NODIR\\X.TXT")));
  Say("create a directory's name", ErrorText(PlatformCreate("SUB")));
  Say("close a closed handle", ErrorText(PlatformClose(handle)));
  Say("delete", ErrorText(PlatformDelete("B.TXT")));
  Say("delete again", ErrorText(PlatformDelete("B.TXT")));
  Say("make a directory", ErrorText(PlatformMakeDirectory("LOCK.DIR")));
  Say("make it again", ErrorText(PlatformMakeDirectory("LOCK.DIR")));
  Say("make one inside", ErrorText(PlatformMakeDirectory("LOCK.DIR\\IN")));
  Say("remove the outer one", ErrorText(PlatformRemoveDirectory("LOCK.DIR")));
  const std::string inner = ErrorText(PlatformRemoveDirectory("LOCK.DIR\\IN"));
  Say("remove both", inner + " " + ErrorText(PlatformRemoveDirectory("LOCK.DIR")));
  Say("remove a missing one", ErrorText(PlatformRemoveDirectory("LOCK.DIR")));
  int columns = 0;
  int rows = 0;
  PlatformTerminalSize(columns, rows);
  Say("screen", Number(columns) + " x " + Number(rows));
  Say("standard output is the screen", PlatformIsTerminal(OutputStream::Standard) ? "yes" : "no");
  const std::int64_t before = PlatformTickCount();
  PlatformWaitForTick(before + 3);
  Say("three ticks later", Number(PlatformTickCount() - before));
  return 0;
}
