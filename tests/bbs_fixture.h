#pragma once
// A small BBS on disk for end-to-end tests: one program directory holding the installed
// executables, and node directories each with its DOOR.SYS and activity log.

#include <map>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace testing_support {

class Bbs {
 public:
  Bbs();

  const std::string& programDir() const { return programDir_; }  // no final "/"
  std::string nodeDir(int node) const;
  std::string logPath(int node) const;
  std::string historyPath() const { return programDir_ + "/VS.HST"; }
  std::string markerPath(int node) const;
  // Names of the program directory's files that a history being created is written under
  // before it is renamed to VS.HST (VS.T00 to VS.T99, any case).
  std::vector<std::string> creationCopies() const;

  // Creates the node's directory with a DOOR.SYS (caller, local or remote) and an empty log.
  void addNode(int node, const std::string& caller = "John Q Caller", bool local = false);
  void writeFormat(int number, const std::string& bytes);
  void appendLog(int node, const std::string& bytes);

  // Runs an executable of the program directory in the node's directory. A non-empty
  // fakeTime runs it under libfaketime (FAKETIME, e.g. "@1992-03-15 10:00:00").
  ProcessResult run(int node, const std::vector<std::string>& args, const std::string& exe = "VS88",
                    const std::string& fakeTime = "") const;
  // Runs VS88 there with the options given; the directory is the node's.
  ProcessResult run(int node, const std::vector<std::string>& args, ProcessOptions options) const;

 private:
  ScopedTempDir root_;
  std::string programDir_;
};

// Door session lines of the activity log: time of day in columns 1 to 8, events from 9.
struct DoorSession {
  int downloads = 0, created = 0, uploads = 0, localUploads = 0;
  int messagesIn = 0, personal = 0, messagesLeft = 0, linesPerMessage = 0;
};
std::string DoorSessionLog(const DoorSession& session);

// A host path written the DOS way, with a drive letter and backslashes: C:\tmp\x for /tmp/x
// (Z:\tmp\x for the Windows programs under Wine).
std::string DosPath(const std::string& hostPath);

// The ten totals stored in the history file, in their order (empty when it is not 74+ bytes).
std::vector<int> StoredTotals(const std::string& historyBytes);

}  // namespace testing_support
