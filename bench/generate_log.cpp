// Writes a deterministic, realistic activity log of about the given size, in small writes: a
// time of day in columns 1 to 8, the event from column 9, with counts in columns 9 to 11 where
// the door reports one.
//
//   generate_log FILE BYTES [SEED [DOOR_PERCENT [short|long]]]
//
// Without DOOR_PERCENT, about one line in seven is a door line, some of them lines of the door
// that hold none of its counted phrases. With it, that share of the lines (0 to 100) holds one
// of the door's seven counted phrases, and the host's lines are short (20 to 60 characters,
// the default) or long (100 to 250).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> kCallers = {"John Smith", "Mary Jones",   "Ralph Waldo", "Sue Ellen",
                                           "Bob Tanner", "Alice Cooper", "Ted Lasso",   "Kim Park"};
const std::vector<std::string> kHostEvents = {
    "User logged on: @",
    "Reading message base General Chat",
    "Message read in area 12",
    "Downloaded file UTILS42.ZIP (233,412 bytes) at 14400 bps",
    "Uploaded file GAMES.ARJ",
    "Searched file areas for \"modem\"",
    "Paged sysop, no answer",
    "Time limit warning given",
    "Bulletin 3 viewed",
    "Entered door TradeWars 2002",
    "Returned from door",
    "Changed terminal type to ANSI",
    "User logged off: @, 23 minutes online",
    "Carrier lost, user disconnected",
    "Posted message to area 5 (Hardware)",
    "Viewed new file listing since 12-01-92",
    "Scanned personal mail, none waiting"};
// Words a long host line is padded with, the kind a host writes about a file or a caller.
const std::vector<std::string> kFillerWords = {
    "from",         "node",      "area",    "file", "bytes", "CPS",     "ZMODEM",
    "batch",        "queue",     "caller",  "baud", "14400", "V.32bis", "ARQ",
    "description:", "shareware", "utility", "(c)",  "1992"};
// The door's lines; '#' stands for a count in columns 9 to 11. The counted phrases come first.
const std::vector<std::string> kDoorPhrases = {"Vardel mail packet download successful",
                                               "Local Vardel mail packet created",
                                               "Vardel mail packet upload successful",
                                               "Local Vardel packet uploaded",
                                               "# personal messages",
                                               "# messages in MAIN BOARD",
                                               "# line message left in GENERAL"};
const std::vector<std::string> kDoorOtherLines = {"Vardel offline mail door started",
                                                  "Vardel scanning 42 conferences"};
const std::vector<std::string> kConferences = {"MAIN BOARD", "GENERAL",          "HARDWARE",
                                               "NETMAIL",    "FIDO ECHO C_ECHO", "LOCAL SALES"};

using Random = std::mt19937_64;

std::string doorLine(Random& random, const std::string& event) {
  if (event[0] != '#') return " " + event;
  char count[8];
  std::snprintf(count, sizeof count, "%3u", static_cast<unsigned>(random() % 200));
  std::string line = count + event.substr(1);
  // The conference named after "in" varies, as it does in a real log.
  const auto in = line.rfind(" in ");
  if (in != std::string::npos)
    line = line.substr(0, in + 4) + kConferences[random() % kConferences.size()];
  return line;
}

std::string hostLine(Random& random, bool longLines) {
  std::string event = kHostEvents[random() % kHostEvents.size()];
  const auto at = event.find('@');
  if (at != std::string::npos) event.replace(at, 1, kCallers[random() % kCallers.size()]);
  // Short: 20 to 60 characters with the time; long: 100 to 250.
  const std::size_t low = longLines ? 92 : 12, high = longLines ? 242 : 52;
  const std::size_t want = low + random() % (high - low + 1);
  while (event.size() < want) event += " " + kFillerWords[random() % kFillerWords.size()];
  return " " + event.substr(0, want);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FILE BYTES [SEED [DOOR_PERCENT [short|long]]]\n", argv[0]);
    return 2;
  }
  const std::uint64_t target = std::strtoull(argv[2], nullptr, 10);
  Random random(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1992);
  const bool mixGiven = argc > 4;
  const unsigned doorPercent =
      mixGiven ? static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)) : 0;
  const bool longLines = argc > 5 && std::strcmp(argv[5], "long") == 0;
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  // Written 4 KiB at a time, as a host appending lines to its log leaves it: the page cache
  // then holds it in small pages, which a reader of the log (and cat) pays for.
  std::setvbuf(out, nullptr, _IOFBF, 4096);
  std::uint64_t written = 0;
  std::uint32_t seconds = 8 * 3600;
  std::string line;
  while (written < target) {
    seconds = (seconds + static_cast<std::uint32_t>(random() % 20)) % 86400;
    char time[16];
    std::snprintf(time, sizeof time, "%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    line = time;
    if (mixGiven) {
      line += random() % 100 < doorPercent
                  ? doorLine(random, kDoorPhrases[random() % kDoorPhrases.size()])
                  : hostLine(random, longLines);
    } else if (random() % 7 == 0) {
      const std::size_t pick = random() % (kDoorPhrases.size() + kDoorOtherLines.size());
      line += doorLine(random, pick < kDoorPhrases.size()
                                   ? kDoorPhrases[pick]
                                   : kDoorOtherLines[pick - kDoorPhrases.size()]);
    } else {
      line += hostLine(random, false);
    }
    line += "\r\n";
    std::fwrite(line.data(), 1, line.size(), out);
    written += line.size();
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
