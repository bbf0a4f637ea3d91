#include "support/dos/exe_image.h"

#include <cstdlib>
#include <string>

namespace {

constexpr std::uint32_t kParagraph = 16;
constexpr std::uint32_t kPage = 512;
constexpr std::uint32_t kHeaderParagraphs = 2;

void PutWord(std::string& bytes, std::size_t at, std::uint32_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

}  // namespace

bool ReadLayout(std::string_view nmOutput, ExeLayout& layout, std::string& missing) {
  struct Field {
    std::string_view name;
    std::uint32_t ExeLayout::*member;
    bool found;
  };
  Field fields[] = {
      {"_start", &ExeLayout::entry, false},         {"__code_end", &ExeLayout::codeEnd, false},
      {"__data_para", &ExeLayout::dataPara, false}, {"__data_end", &ExeLayout::dataEnd, false},
      {"__bss_end", &ExeLayout::bssEnd, false},     {"__heap_start", &ExeLayout::heapStart, false},
      {"__stack_top", &ExeLayout::stackTop, false}, {"__stack_size", &ExeLayout::stackSize, false},
      {"__min_heap", &ExeLayout::minHeap, false},
  };
  // Lines of `nm -P`: name, type letter, value in hex, and perhaps a size.
  while (!nmOutput.empty()) {
    const std::size_t end = nmOutput.find('\n');
    const std::string_view line = nmOutput.substr(0, end);
    nmOutput.remove_prefix(end == std::string_view::npos ? nmOutput.size() : end + 1);
    const std::size_t nameEnd = line.find(' ');
    if (nameEnd == std::string_view::npos || nameEnd + 3 > line.size()) continue;
    const std::string_view name = line.substr(0, nameEnd);
    const std::string value(line.substr(nameEnd + 3, line.find(' ', nameEnd + 3) - nameEnd - 3));
    for (Field& field : fields) {
      if (field.name != name) continue;
      layout.*field.member = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 16));
      field.found = true;
    }
  }
  for (const Field& field : fields) {
    if (!field.found) {
      missing = std::string(field.name);
      return false;
    }
  }
  return true;
}

SegmentFit FitOf(const ExeLayout& layout) {
  SegmentFit fit;
  fit.codeHeadroom = kSegmentBytes - static_cast<std::int64_t>(layout.codeEnd);
  const std::int64_t heap = static_cast<std::int64_t>(layout.stackTop) - layout.stackSize -
                            static_cast<std::int64_t>(layout.heapStart);
  fit.dataHeadroom = heap - static_cast<std::int64_t>(layout.minHeap);
  return fit;
}

std::string FitReport(const std::string& program, const ExeLayout& layout, const SegmentFit& fit) {
  const auto number = [](std::int64_t value) { return std::to_string(value); };
  std::string report = program + ": code segment " + number(layout.codeEnd) + " of " +
                       number(kSegmentBytes) + " bytes, ";
  report += fit.codeHeadroom >= 0 ? number(fit.codeHeadroom) + " free\n"
                                  : number(-fit.codeHeadroom) + " too many: it does not fit\n";
  report += program + ": data segment " + number(layout.bssEnd) + " bytes of data, " +
            number(layout.stackSize) + " of stack, " + number(layout.minHeap) +
            " of heap at least: ";
  report += fit.dataHeadroom >= 0 ? number(fit.dataHeadroom) + " free\n"
                                  : number(-fit.dataHeadroom) + " too many: it does not fit\n";
  return report;
}

std::string BudgetShortfall(const std::string& program, const SegmentFit& fit,
                            const SegmentBudget& budget) {
  std::string shortfall;
  const auto line = [&](const char* segment, std::int64_t headroom, std::int64_t least) {
    if (headroom >= least) return;
    shortfall += program + ": " + std::to_string(headroom) + " bytes free in the " + segment +
                 " segment, fewer than the " + std::to_string(least) + " the build keeps\n";
  };
  line("code", fit.codeHeadroom, budget.code);
  line("data", fit.dataHeadroom, budget.data);
  return shortfall;
}

std::uint32_t LoadModuleSize(const ExeLayout& layout) {
  return layout.dataPara * kParagraph + layout.dataEnd;
}

std::string MzHeader(const ExeLayout& layout) {
  std::string header(kHeaderParagraphs * kParagraph, '\0');
  const std::uint32_t fileSize = kHeaderParagraphs * kParagraph + LoadModuleSize(layout);
  const std::uint32_t afterImage =
      (static_cast<std::uint32_t>(kSegmentBytes) - layout.dataEnd + kParagraph - 1) / kParagraph;
  header[0] = 'M';
  header[1] = 'Z';
  PutWord(header, 0x02, fileSize % kPage);                // bytes in the last page
  PutWord(header, 0x04, (fileSize + kPage - 1) / kPage);  // 512-byte pages, the last partial
  PutWord(header, 0x06, 0);                               // relocation entries
  PutWord(header, 0x08, kHeaderParagraphs);
  PutWord(header, 0x0A, afterImage);       // paragraphs needed after the load module
  PutWord(header, 0x0C, afterImage);       // and wanted: nothing more, the program starts nothing
  PutWord(header, 0x0E, layout.dataPara);  // SS, relative to the load module
  PutWord(header, 0x10, layout.stackTop);  // SP
  PutWord(header, 0x12, 0);                // checksum, unused
  PutWord(header, 0x14, layout.entry);     // IP
  PutWord(header, 0x16, 0);                // CS, relative to the load module
  PutWord(header, 0x18, 0x1C);             // relocation table offset (empty)
  PutWord(header, 0x1A, 0);                // overlay number
  return header;
}
