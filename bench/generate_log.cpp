// Writes a deterministic, realistic activity log of about the given size: a time of day in
// columns 1 to 8, the event from column 9, about one line in seven a door line, with counts in
// columns 9 to 11 where the door reports one.
//
//   generate_log FILE BYTES [SEED]

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FILE BYTES [SEED]\n", argv[0]);
    return 2;
  }
  const std::uint64_t target = std::strtoull(argv[2], nullptr, 10);
  std::mt19937_64 random(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1992);
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const std::vector<std::string> callers = {"John Smith", "Mary Jones", "Ralph Waldo", "Sue Ellen",
                                            "Bob Tanner", "Alice Cooper", "Ted Lasso", "Kim Park"};
  const std::vector<std::string> hostEvents = {
      "User logged on: @", "Reading message base General Chat", "Message read in area 12",
      "Downloaded file UTILS42.ZIP (233,412 bytes) at 14400 bps", "Uploaded file GAMES.ARJ",
      "Searched file areas for \"modem\"", "Paged sysop, no answer", "Time limit warning given",
      "Bulletin 3 viewed", "Entered door TradeWars 2002", "Returned from door",
      "Changed terminal type to ANSI", "User logged off: @, 23 minutes online",
      "Carrier lost, user disconnected", "Posted message to area 5 (Hardware)",
      "Viewed new file listing since 12-01-92", "Scanned personal mail, none waiting"};
  const std::vector<std::string> doorEvents = {
      "Vardel mail packet download successful", "Local Vardel mail packet created",
      "Vardel mail packet upload successful",   "Local Vardel packet uploaded",
      "# personal messages",                    "# messages in MAIN BOARD",
      "# line message left in GENERAL",         "Vardel offline mail door started",
      "Vardel scanning 42 conferences"};

  std::uint64_t written = 0;
  std::uint32_t seconds = 8 * 3600;
  std::string line;
  while (written < target) {
    seconds = (seconds + static_cast<std::uint32_t>(random() % 20)) % 86400;
    char time[16];
    std::snprintf(time, sizeof time, "%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
    line = time;
    if (random() % 7 == 0) {
      const std::string& event = doorEvents[random() % doorEvents.size()];
      if (event[0] == '#') {
        char count[8];
        std::snprintf(count, sizeof count, "%3u", static_cast<unsigned>(random() % 200));
        line += count;
        line += event.substr(1);
      } else {
        line += " " + event;
      }
    } else {
      std::string event = hostEvents[random() % hostEvents.size()];
      const auto at = event.find('@');
      if (at != std::string::npos) event.replace(at, 1, callers[random() % callers.size()]);
      line += " " + event;
    }
    line += "\r\n";
    std::fwrite(line.data(), 1, line.size(), out);
    written += line.size();
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
