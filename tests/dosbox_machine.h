#pragma once
// The machine drivers of the DOSBox tests: DOSBox sessions (headless, under a timeout) on a
// host directory mounted as C:, the same steps run by the DOS build in DOSBox and by the POSIX
// build (TwinRuns), and nodes of one BBS each in a DOSBox of its own (DosBoxNodes). The DOS
// programs come from the build's DOS directory; kDosBinDir is empty when the build has none.

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace testing_support {

extern const std::string kDosBinDir;  // VS386.EXE, VSTAT10.ZIP; tests/ the test programs
extern const std::string kDosBox;
extern const std::string kUnzip;  // empty when there is no unzip

// A DOS name relative to the root ("\" between directories) as a host path.
std::string HostName(std::string dosName);
// DOS text: every LF comes after a CR.
bool IsDosText(const std::string& text);
// The same text with POSIX line ends: each CR LF an LF.
std::string PosixText(std::string text);
// And with DOS line ends.
std::string DosText(const std::string& text);
// The lines of a DOS text (a capture, a screen dump, a manual), CR LF dropped.
std::vector<std::string> DosLines(const std::string& text);

// One DOSBox session on the directory mounted as C:, running the batch lines (batch + ".BAT",
// which ends in EXIT) on the emulated machine (its video adapter). True when the batch got to
// its end. Sessions at once on one directory each need a batch name of their own.
bool RunDosBox(const std::string& drive, std::vector<std::string> lines,
               std::chrono::seconds timeout, const std::string& machine = "svga_s3",
               const std::string& batch = "RUN");

// The same steps for both builds: files written before anything runs, runs of the program in
// a directory at a time of day, and file steps between runs. Names are DOS names relative to
// the root (upper case, "\" between directories); each program directory holds its own
// program, so that its history is its own.
class TwinRuns {
 public:
  TwinRuns();

  std::string dosRoot() const { return root_.path() + "/DOS"; }
  std::string posixRoot() const { return root_.path() + "/POSIX"; }

  // A program directory with VS386 and the sample formats.
  void program(const std::string& dir);
  void file(const std::string& name, const std::string& bytes);
  // Runs the program of the directory above dir in dir at time (hh:mm:ss), standard output
  // (and on POSIX standard error) into the file capture there.
  void run(const std::string& dir, const std::string& time, const std::string& arguments,
           const std::string& capture);
  // Appends bytes to the file target of dir, as a batch file would: from a file beside it.
  void append(const std::string& dir, const std::string& target, const std::string& bytes);
  void copy(const std::string& dir, const std::string& from, const std::string& to);
  void remove(const std::string& dir, const std::string& name);

  // Runs the steps with both builds. False when DOSBox did not finish the batch.
  bool execute();
  double dosSeconds() const { return dosSeconds_; }

  // Every file either build left, by relative host path; the programs, the batch and its
  // helpers left out.
  std::map<std::string, std::string> filesOf(const std::string& root) const;
  // A capture that names a program directory: the names written the way each build forms
  // them, which differ in length, so the text is compared without the blanks that centre it.
  std::string normalised(const std::string& text, bool dos) const;
  // Compares everything both builds left; every difference is a failure. What the programs
  // wrote to standard output is DOS text on DOS (lines end in CR LF) and POSIX text on POSIX:
  // the two are compared as text, line ends aside.
  void expectSameFiles() const;

  std::string posixFile(const std::string& name) const;
  std::string dosFile(const std::string& name) const;

 private:
  struct Step {
    enum Kind { Run, Append, Copy, Delete } kind;
    std::string dir;
    std::string first;   // run: the command tail; otherwise the (first) file
    std::string second;  // run: the capture; otherwise the second file
    std::string time;
  };

  void executePosix();

  ScopedTempDir root_;
  std::vector<Step> steps_;
  std::vector<std::string> programDirs_;
  std::set<std::string> captures_;  // relative host paths, as filesOf names them
  double dosSeconds_ = 0;
};

// Nodes of one BBS, each in a DOSBox of its own, all mounting one directory: the program
// directory and the node directories. Each node's batch waits for GO.FLG, so that they all
// run their visits at the same time.
class DosBoxNodes {
 public:
  explicit DosBoxNodes(int nodes);

  std::string root() const { return drive_.path(); }
  std::string nodeDir(int node) const { return root() + "/L/NODE" + std::to_string(node); }

  // The batch lines of visits to the node: the mark, a session of one download, the normal
  // run with /S; every report goes to RUNS.TXT.
  std::vector<std::string> visits(int node, int count) const;
  // Runs each node's batch in its own DOSBox at once and lets them go together; elapsed
  // receives each node's time from GO.FLG to the end of its DOSBox. False when a DOSBox did
  // not finish its batch.
  bool runAtOnce(const std::vector<std::vector<std::string>>& batches,
                 std::vector<double>& elapsed);
  std::vector<int> totals() const;

 private:
  ScopedTempDir drive_;
};

}  // namespace testing_support
