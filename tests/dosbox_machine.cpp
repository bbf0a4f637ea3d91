/*
 * Turns lists of test steps into DOS batch files, runs them in DOSBox and leaves the resulting
 * files on the host for checking. RunDosBox is the common base: it adds an end marker to the
 * batch, and that marker decides success. TwinRuns collects steps, then execute() replays the same
 * list natively and as one batch, in two sibling trees that expectSameFiles() compares afterwards.
 * DosBoxNodes instead starts several sessions on one shared directory and releases them together
 * through a flag file.
 */
#include "tests/dosbox_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "tests/bbs_fixture.h"

namespace testing_support {

namespace fs = std::filesystem;

#ifdef VS_DOS_BIN_DIR
const std::string kDosBinDir = VS_DOS_BIN_DIR;
const std::string kDosBox = VS_DOSBOX;
const std::string kUnzip = VS_UNZIP;
#else
const std::string kDosBinDir;
const std::string kDosBox;
const std::string kUnzip;
#endif

namespace {

// The date of every twin run; the time of day is each run's own.
constexpr char kDate[] = "1994-03-15";

// hh:mm:ss as SETCLK takes it, after the date: yyyymmdd hhmmss.
std::string SetClockArguments(const std::string& time) {
  // Keeps the digits and the one blank, dropping dashes and colons: 10:05:00 becomes 19940315
  // 100500.
  std::string digits;
  for (const char c : std::string(kDate) + " " + time) {
    if (c == ' ') digits += ' ';
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

}  // namespace

std::string HostName(std::string dosName) {
  std::replace(dosName.begin(), dosName.end(), '\\', '/');
  return dosName;
}

// A CR without an LF passes, and so does a last line with no line end.
bool IsDosText(const std::string& text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\n' && (at == 0 || text[at - 1] != '\r')) return false;
  }
  return true;
}

std::string PosixText(std::string text) {
  // Each search starts again from the front, so a run of CRs before an LF goes entirely: CR CR LF
  // ends as a single LF.
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

std::string DosText(const std::string& text) {
  std::string result;
  for (const char c : text) result += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return result;
}

// A final CR LF adds no empty entry, while blank lines inside the text are kept. An unterminated
// last line is returned too.
std::vector<std::string> DosLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

bool RunDosBox(const std::string& drive, std::vector<std::string> lines,
               std::chrono::seconds timeout, const std::string& machine, const std::string& batch) {
  lines.insert(lines.begin(), "@echo off");
  // Written after the caller's lines, so it appears only if the batch got past them. The leading
  // backslash puts it in the root of C:, whatever directory those lines changed to.
  lines.push_back("echo done> \\" + batch + ".END");
  lines.push_back("exit");
  WriteFile(drive + "/" + batch + ".BAT", CrLf(lines));
  // Holds the configuration and serves as HOME, so that parallel sessions share no settings; it
  // has to outlive RunProcess.
  const ScopedTempDir home;
  const std::string config = home.file("dosbox.conf");
  WriteFile(config, "[sdl]\noutput=surface\n[dosbox]\nmachine=" + machine +
                        "\n[cpu]\ncore=normal\ncycles=max\n[mixer]\nnosound=true\n[speaker]\n"
                        "pcspeaker=false\n[midi]\nmpu401=none\nmididevice=none\n");
  ProcessOptions options;
  options.timeout = timeout;
  options.env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", home.path()}};
  // DosBoxRunning in the tests finds a session by the mount and batch arguments in this command
  // line, so their form must stay in step with it.
  const ProcessResult result = RunProcess({kDosBox, "-conf", config, "-c", "mount c " + drive, "-c",
                                           "c:", "-c", batch + ".BAT", "-c", "exit"},
                                          options);
  return !result.timedOut && ReadFile(drive + "/" + batch + ".END") == "done\r\n";
}

TwinRuns::TwinRuns() {
  fs::create_directories(dosRoot());
  fs::create_directories(posixRoot());
}

// Works once per directory, since copy_file throws when the target exists. The POSIX program is
// VS88 stored as VS386.
void TwinRuns::program(const std::string& dir) {
  fs::create_directories(dosRoot() + "/" + HostName(dir));
  fs::create_directories(posixRoot() + "/" + HostName(dir));
  fs::copy_file(kDosBinDir + "/VS386.EXE", dosRoot() + "/" + HostName(dir) + "/VS386.EXE");
  fs::copy_file(BuiltExecutable("VS88"), posixRoot() + "/" + HostName(dir) + "/VS386");
  for (const char* format : {"VSFORMAT.001", "VSFORMAT.002", "VSFORMAT.003"}) {
    file(dir + "\\" + format, ReadFile(SourceFile(std::string("examples/") + format)));
  }
  programDirs_.push_back(dir);
}

// Writes to both trees at once rather than queueing a step, so the bytes are there before the
// first run however late the call comes. Content that must change between runs goes in under
// another name and is put in place by copy() or append().
void TwinRuns::file(const std::string& name, const std::string& bytes) {
  for (const std::string& root : {dosRoot(), posixRoot()}) {
    const std::string path = root + "/" + HostName(name);
    fs::create_directories(fs::path(path).parent_path());
    WriteFile(path, bytes);
  }
}

void TwinRuns::run(const std::string& dir, const std::string& time, const std::string& arguments,
                   const std::string& capture) {
  steps_.push_back(Step{Step::Run, dir, arguments, capture, time});
  // Normalised to the form of the keys filesOf() returns, V/NODE1/OUT0.TXT for example, because
  // expectSameFiles() looks captures up by that key.
  captures_.insert(fs::path(HostName(dir + "\\" + capture)).lexically_normal().string());
}

void TwinRuns::append(const std::string& dir, const std::string& target, const std::string& bytes) {
  // Numbered by the steps queued so far, which grow with each append, so staged names do not
  // collide: the third step stages ADD2.TXT.
  const std::string staged = "ADD" + std::to_string(steps_.size()) + ".TXT";
  file(dir + "\\" + staged, bytes);
  steps_.push_back(Step{Step::Append, dir, staged, target, ""});
}

void TwinRuns::copy(const std::string& dir, const std::string& from, const std::string& to) {
  steps_.push_back(Step{Step::Copy, dir, from, to, ""});
}

void TwinRuns::remove(const std::string& dir, const std::string& name) {
  steps_.push_back(Step{Step::Delete, dir, name, "", ""});
}

// Call it once, after all steps are queued: a second call would repeat the appends and throw on
// copying SETCLK.EXE. The result speaks for the DOSBox batch alone.
bool TwinRuns::execute() {
  executePosix();
  std::vector<std::string> batch;
  for (const Step& step : steps_) {
    batch.push_back("cd \\" + step.dir);
    switch (step.kind) {
      case Step::Run:
        batch.push_back("\\SETCLK " + SetClockArguments(step.time));
        // No blank goes before the redirection, so the command tail ends where the step's
        // arguments end: ..\VS386 /MARK>MARK0.TXT.
        batch.push_back("..\\VS386" + std::string(step.first.empty() ? "" : " ") + step.first +
                        ">" + step.second);
        break;
      case Step::Append:
        // Binary copies: TYPE, and COPY in text mode, stop at a Ctrl-Z.
        batch.push_back("copy /b " + step.second + "+" + step.first + " APPEND.TMP>NUL");
        batch.push_back("copy /b APPEND.TMP " + step.second + ">NUL");
        // filesOf() does not leave this file out, so if it stayed it would be reported as left by
        // the DOS build only.
        batch.push_back("del APPEND.TMP");
        break;
      case Step::Copy:
        batch.push_back("copy " + step.first + " " + step.second + ">NUL");
        break;
      case Step::Delete:
        batch.push_back("del " + step.first);
        break;
    }
  }
  fs::copy_file(kDosBinDir + "/tests/SETCLK.EXE", dosRoot() + "/SETCLK.EXE");
  const auto started = std::chrono::steady_clock::now();
  const bool finished = RunDosBox(dosRoot(), batch, std::chrono::seconds(240));
  dosSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return finished;
}

// The skipped names match at any depth, so a test's own file with one of these names would go
// uncompared.
std::map<std::string, std::string> TwinRuns::filesOf(const std::string& root) const {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    if (name == "VS386" || name == "VS386.EXE" || name == "SETCLK.EXE" || name == "RUN.BAT" ||
        name == "RUN.END") {
      continue;
    }
    files[fs::relative(entry.path(), root).string()] = ReadFile(entry.path().string());
  }
  return files;
}

// Replaces each program directory's path with its name in braces: C:\C04\VSMARKER.001 becomes
// {C04}VSMARKER.001. The POSIX side needs the directory to exist, because canonical() throws
// otherwise.
std::string TwinRuns::normalised(const std::string& text, bool dos) const {
  std::string result = text;
  for (const std::string& dir : programDirs_) {
    const std::string prefix =
        dos ? "C:\\" + dir + "\\" : fs::canonical(posixRoot() + "/" + HostName(dir)).string() + "/";
    for (std::size_t at; (at = result.find(prefix)) != std::string::npos;) {
      result.replace(at, prefix.size(), "{" + dir + "}");
    }
  }
  // Text that names no program directory comes back byte for byte, which keeps the comparison of
  // histories and other binary files exact. Otherwise leading blanks go and every line gets an LF,
  // even an unterminated last one.
  if (result == text) return text;
  std::string lines;
  for (std::size_t start = 0; start < result.size();) {
    std::size_t end = result.find('\n', start);
    if (end == std::string::npos) end = result.size();
    const std::string line = result.substr(start, end - start);
    const std::size_t first = line.find_first_not_of(' ');
    lines += (first == std::string::npos ? "" : line.substr(first)) + "\n";
    start = end + 1;
  }
  return lines;
}

void TwinRuns::expectSameFiles() const {
  const auto dosFiles = filesOf(dosRoot());
  const auto posixFiles = filesOf(posixRoot());
  for (const auto& [name, bytes] : posixFiles) {
    const auto dos = dosFiles.find(name);
    if (dos == dosFiles.end()) {
      ADD_FAILURE() << name << " was left by the POSIX build only";
      continue;
    }
    if (captures_.count(name) != 0) {
      // Checked before the conversion, because PosixText would let a bare LF through unnoticed.
      EXPECT_TRUE(IsDosText(dos->second)) << name << " holds an LF without CR: " << dos->second;
      EXPECT_EQ(normalised(PosixText(dos->second), true), normalised(bytes, false)) << name;
      continue;
    }
    EXPECT_EQ(normalised(dos->second, true), normalised(bytes, false)) << name;
  }
  for (const auto& [name, bytes] : dosFiles) {
    if (posixFiles.count(name) == 0) ADD_FAILURE() << name << " was left by the DOS build only";
  }
}

std::string TwinRuns::posixFile(const std::string& name) const {
  return ReadFile(posixRoot() + "/" + HostName(name));
}

std::string TwinRuns::dosFile(const std::string& name) const {
  return ReadFile(dosRoot() + "/" + HostName(name));
}

void TwinRuns::executePosix() {
  for (const Step& step : steps_) {
    const std::string dir = posixRoot() + "/" + HostName(step.dir);
    switch (step.kind) {
      case Step::Run: {
        ProcessOptions options;
        options.currentDir = dir;
        // A FAKETIME without a leading @ freezes the clock at that moment, so the run's duration
        // cannot show in its output. The monotonic clock stays real, so waits measured on it still
        // end.
        options.env = {{"LD_PRELOAD", FaketimeLibrary()},
                       {"FAKETIME", std::string(kDate) + " " + step.time},
                       {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}};
        std::vector<std::string> argv = {fs::path(dir).parent_path().string() + "/VS386"};
        // The shell splits the tail into arguments; the program joins them again.
        for (std::size_t start = 0; start < step.first.size();) {
          // With no blank left, find gives npos and min clamps it to the length. Empty pieces
          // between repeated blanks are dropped.
          const std::size_t end = std::min(step.first.find(' ', start), step.first.size());
          if (end > start) argv.push_back(step.first.substr(start, end - start));
          start = end + 1;
        }
        const ProcessResult result = RunProcess(argv, options);
        WriteFile(dir + "/" + step.second, result.out + result.err);
        break;
      }
      case Step::Append:
        AppendFile(dir + "/" + HostName(step.second), ReadFile(dir + "/" + step.first));
        break;
      case Step::Copy:
        fs::copy_file(dir + "/" + HostName(step.first), dir + "/" + HostName(step.second),
                      fs::copy_options::overwrite_existing);
        break;
      case Step::Delete:
        fs::remove(dir + "/" + HostName(step.first));
        break;
    }
  }
}

// Node numbers must stay within 1 to 9: they are appended to a fixed 00, so node 10 would get the
// extension 0010.
DosBoxNodes::DosBoxNodes(int nodes) {
  fs::create_directories(root() + "/L");
  fs::copy_file(kDosBinDir + "/VS386.EXE", root() + "/L/VS386.EXE");
  WriteFile(root() + "/L/VSFORMAT.001", "Uses @VSUSED@ down @VSPCDN@\r\n");
  DoorSession session;
  // One download per visit lets the tests expect the stored total to equal nodes times visits.
  session.downloads = 1;
  WriteFile(root() + "/L/SESSION.TXT", DoorSessionLog(session));
  for (int node = 1; node <= nodes; ++node) {
    const std::string number = std::to_string(node);
    fs::create_directories(nodeDir(node) + "/LOG");
    WriteFile(nodeDir(node) + "/DOOR.SYS",
              DoorSysText("COM1:", number, "Caller " + number, "LOG\\"));
    WriteFile(nodeDir(node) + "/LOG/ACTIVITY.00" + number, "10:00:00 Node ready\r\n");
  }
}

// Each visit is exactly four lines at the end of the list; a test inserts its loop label four
// lines from the end and relies on this.
std::vector<std::string> DosBoxNodes::visits(int node, int count) const {
  const std::string number = std::to_string(node);
  // Waiting for GO.FLG: DOSBox's listing of a directory is refreshed by a file it makes
  // and deletes there itself, and only then does it see a file another process made.
  std::vector<std::string> lines = {"cd \\L\\NODE" + number,
                                    "echo ready> \\READY" + number + ".TXT",
                                    ":wait",
                                    "echo x> \\SCAN" + number + ".TMP",
                                    "del \\SCAN" + number + ".TMP",
                                    "if not exist \\GO.FLG goto wait"};
  for (int visit = 0; visit < count; ++visit) {
    lines.push_back("..\\VS386 /MARK >>RUNS.TXT");
    lines.push_back("copy /b LOG\\ACTIVITY.00" + number + "+..\\SESSION.TXT APPEND.TMP>NUL");
    lines.push_back("copy /b APPEND.TMP LOG\\ACTIVITY.00" + number + ">NUL");
    lines.push_back("..\\VS386 /OOUT.BBS /S >>RUNS.TXT");
  }
  return lines;
}

// Batch i must belong to node i + 1, since the READY file awaited and the batch name are both
// formed from that number.
bool DosBoxNodes::runAtOnce(const std::vector<std::vector<std::string>>& batches,
                            std::vector<double>& elapsed) {
  // Threads write neighbouring elements at the same time, which is sound for char but would be a
  // data race with the packed bits of vector<bool>.
  std::vector<char> finished(batches.size(), 0);
  elapsed.assign(batches.size(), 0);
  std::chrono::steady_clock::time_point go{};
  std::vector<std::thread> boxes;
  for (std::size_t i = 0; i < batches.size(); ++i) {
    boxes.emplace_back([&, i] {
      finished[i] = RunDosBox(root(), batches[i], std::chrono::seconds(110), "svga_s3",
                              "NODE" + std::to_string(i + 1));
      elapsed[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - go).count();
    });
  }
  bool allReady = false;
  // Waits up to 30 seconds (300 polls of 100 ms). The flag is written even if a node is not ready,
  // so that the others can finish and be joined, and the result is then false.
  for (int poll = 0; poll < 300 && !allReady; ++poll) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    allReady = true;
    for (std::size_t i = 0; i < batches.size(); ++i) {
      allReady = allReady && PathExists(root() + "/READY" + std::to_string(i + 1) + ".TXT");
    }
  }
  // Set before the flag exists, so a released node finds the start time already in place when it
  // computes its elapsed seconds.
  go = std::chrono::steady_clock::now();
  WriteFile(root() + "/GO.FLG", "go\r\n");
  for (std::thread& box : boxes) box.join();
  return allReady && std::all_of(finished.begin(), finished.end(), [](char f) { return f != 0; });
}

std::vector<int> DosBoxNodes::totals() const {
  return StoredTotals(ReadFile(root() + "/L/VS.HST"));
}

}  // namespace testing_support
