#include "tests/bbs_fixture.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>

namespace testing_support {

Bbs::Bbs() : programDir_(root_.file("prog")) {
  MakeDir(programDir_);
  InstallProgram(programDir_);
}

std::string Bbs::nodeDir(int node) const { return root_.file("node" + std::to_string(node)); }

std::string Bbs::logPath(int node) const {
  const std::string ext = std::string(node < 10    ? "00"
                                      : node < 100 ? "0"
                                                   : "") +
                          std::to_string(node);
  return nodeDir(node) + "/log/ACTIVITY." + ext;
}

std::vector<std::string> Bbs::creationCopies() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(programDir_)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == 6 && (name.compare(0, 4, "VS.T") == 0 || name.compare(0, 4, "vs.t") == 0) &&
        std::isdigit(static_cast<unsigned char>(name[4])) &&
        std::isdigit(static_cast<unsigned char>(name[5]))) {
      names.push_back(name);
    }
  }
  return names;
}

std::string Bbs::markerPath(int node) const {
  const std::string ext = std::string(node < 10    ? "00"
                                      : node < 100 ? "0"
                                                   : "") +
                          std::to_string(node);
  return programDir_ + "/VSMARKER." + ext;
}

void Bbs::addNode(int node, const std::string& caller, bool local) {
  MakeDir(nodeDir(node) + "/log");
  WriteFile(nodeDir(node) + "/DOOR.SYS",
            DoorSysText(
                local ? "COM0:" : "COM2:", std::to_string(node), caller,
                ProgramsUseDrives() ? DosPath(nodeDir(node) + "/log/") : nodeDir(node) + "/log/"));
  WriteFile(logPath(node), "08:00:00 Node started\r\n");
}

void Bbs::writeFormat(int number, const std::string& bytes) {
  const std::string digits = std::to_string(1000 + number).substr(1);
  WriteFile(programDir_ + "/VSFORMAT." + digits, bytes);
}

void Bbs::appendLog(int node, const std::string& bytes) { AppendFile(logPath(node), bytes); }

ProcessResult Bbs::run(int node, const std::vector<std::string>& args, const std::string& exe,
                       const std::string& fakeTime) const {
  ProcessOptions options;
  options.currentDir = nodeDir(node);
  if (!fakeTime.empty()) {
    options.env["LD_PRELOAD"] = FaketimeLibrary();
    options.env["FAKETIME"] = fakeTime;
    options.env["FAKETIME_DONT_FAKE_MONOTONIC"] = "1";
  }
  std::vector<std::string> argv = ProgramCommand(programDir_ + "/" + ExecutableName(exe));
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, options);
}

ProcessResult Bbs::run(int node, const std::vector<std::string>& args,
                       ProcessOptions options) const {
  options.currentDir = nodeDir(node);
  std::vector<std::string> argv = ProgramCommand(programDir_ + "/" + ExecutableName("VS88"));
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, options);
}

std::string DoorSessionLog(const DoorSession& s) {
  std::string log = "10:00:01 Vardel offline mail door started\r\n";
  for (int i = 0; i < s.messagesIn; i += 7) {
    const int n = std::min(7, s.messagesIn - i);
    log +=
        "10:00:02" + std::string(n < 10 ? "  " : " ") + std::to_string(n) + " messages in MAIN\r\n";
  }
  for (int i = 0; i < s.personal; ++i) log += "10:00:03  1 personal messages\r\n";
  for (int i = 0; i < s.created; ++i) log += "10:00:04 Local Vardel mail packet created\r\n";
  for (int i = 0; i < s.downloads; ++i)
    log += "10:00:05 Vardel mail packet download successful\r\n";
  for (int i = 0; i < s.uploads; ++i) log += "10:00:06 Vardel mail packet upload successful\r\n";
  for (int i = 0; i < s.localUploads; ++i) log += "10:00:07 Local Vardel packet uploaded\r\n";
  for (int i = 0; i < s.messagesLeft; ++i) {
    const std::string n = std::to_string(s.linesPerMessage);
    log += "10:00:08" + std::string(3 - n.size(), ' ') + n + " line message left in MAIN\r\n";
  }
  log += "10:00:09 Vardel offline mail door ended\r\n";
  return log;
}

std::string DosPath(const std::string& hostPath) {
  // Wine shows the host's root as drive Z:; elsewhere the drive is dropped, so any will do.
  std::string dos = (ProgramsUseDrives() ? "Z:" : "C:") + hostPath;
  for (char& c : dos) {
    if (c == '/') c = '\\';
  }
  return dos;
}

std::vector<int> StoredTotals(const std::string& historyBytes) {
  if (historyBytes.size() < 74) return {};
  std::vector<int> totals(10);
  for (int i = 0; i < 10; ++i) {
    std::uint32_t bits = 0;
    for (int b = 3; b >= 0; --b)
      bits = (bits << 8) | static_cast<unsigned char>(historyBytes[4 * i + b]);
    std::int32_t value;
    std::memcpy(&value, &bits, sizeof value);
    totals[i] = value;
  }
  return totals;
}

}  // namespace testing_support
