#include "support/dos/exe_image.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// nm -P lines of a small program: code to 0x1234, data to 0x0456, .bss to 0x0800.
const std::string kSymbols =
    "_start T 0 \n"
    "__code_end A 1234 \n"
    "__data_para A 124 \n"
    "__data_end A 456 \n"
    "__bss_end A 800 \n"
    "__heap_start A 800 \n"
    "__stack_top A fffc \n"
    "__stack_size A 2000 \n"
    "__min_heap A 9000 \n"
    "main T 40 2a\n";

unsigned Word(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
}

TEST(ExeImage, LayoutFromTheSymbols) {
  ExeLayout layout;
  std::string missing;
  ASSERT_TRUE(ReadLayout(kSymbols, layout, missing)) << missing;
  EXPECT_EQ(layout.entry, 0u);
  EXPECT_EQ(layout.codeEnd, 0x1234u);
  EXPECT_EQ(layout.dataPara, 0x124u);
  EXPECT_EQ(layout.dataEnd, 0x456u);
  EXPECT_EQ(layout.bssEnd, 0x800u);
  EXPECT_EQ(layout.stackTop, 0xFFFCu);
  EXPECT_EQ(layout.stackSize, 0x2000u);
  EXPECT_EQ(layout.minHeap, 0x9000u);
}

TEST(ExeImage, AMissingSymbolIsNamed) {
  const std::string withoutStack = kSymbols.substr(0, kSymbols.find("__stack_size")) +
                                   kSymbols.substr(kSymbols.find("__min_heap"));
  ExeLayout layout;
  std::string missing;
  EXPECT_FALSE(ReadLayout(withoutStack, layout, missing));
  EXPECT_EQ(missing, "__stack_size");
}

TEST(ExeImage, HeadroomOfBothSegments) {
  struct Case {
    std::string label;
    std::uint32_t codeEnd, heapStart, minHeap;
    std::int64_t codeHeadroom, dataHeadroom;
  };
  const Case cases[] = {
      {"room in both", 0xD000, 0x1800, 0x8000, 0x3000, 0xFFFC - 0x2000 - 0x1800 - 0x8000},
      {"code exactly 64 KiB", 0x10000, 0x1800, 0x8000, 0, 0xFFFC - 0x2000 - 0x1800 - 0x8000},
      {"code one byte over", 0x10001, 0x1800, 0x8000, -1, 0xFFFC - 0x2000 - 0x1800 - 0x8000},
      {"heap exactly what is needed", 0xD000, 0x1800, 0xFFFC - 0x2000 - 0x1800, 0x3000, 0},
      {"data too large", 0xD000, 0x9000, 0x8000, 0x3000, 0xFFFC - 0x2000 - 0x9000 - 0x8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ExeLayout layout;
    layout.codeEnd = c.codeEnd;
    layout.heapStart = c.heapStart;
    layout.bssEnd = c.heapStart;
    layout.minHeap = c.minHeap;
    layout.stackTop = 0xFFFC;
    layout.stackSize = 0x2000;
    const SegmentFit fit = FitOf(layout);
    EXPECT_EQ(fit.codeHeadroom, c.codeHeadroom);
    EXPECT_EQ(fit.dataHeadroom, c.dataHeadroom);
    EXPECT_EQ(fit.fits(), c.codeHeadroom >= 0 && c.dataHeadroom >= 0);
    const std::string report = FitReport("VS386.EXE", layout, fit);
    EXPECT_EQ(report.find("VS386.EXE: code segment " + std::to_string(c.codeEnd) + " of 65536"), 0u)
        << report;
    EXPECT_EQ(report.find("does not fit") != std::string::npos, !fit.fits()) << report;
  }
}

TEST(ExeImage, BudgetNamesEachSegmentBelowIt) {
  struct Case {
    const char* label;
    std::int64_t codeHeadroom, dataHeadroom;
    bool codeShort, dataShort;
  };
  const SegmentBudget budget{512, 1024};
  const Case cases[] = {
      {"both above", 600, 2000, false, false},
      {"both exactly at the budget", 512, 1024, false, false},
      {"code one byte short", 511, 2000, true, false},
      {"data one byte short", 600, 1023, false, true},
      {"both short", 100, 0, true, true},
      {"code over 64 KiB", -20, 2000, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string shortfall =
        BudgetShortfall("VSCHECK.EXE", SegmentFit{c.codeHeadroom, c.dataHeadroom}, budget);
    EXPECT_EQ(shortfall.empty(), !c.codeShort && !c.dataShort);
    const std::string codeLine = "VSCHECK.EXE: " + std::to_string(c.codeHeadroom) +
                                 " bytes free in the code segment, fewer than the 512";
    const std::string dataLine = "VSCHECK.EXE: " + std::to_string(c.dataHeadroom) +
                                 " bytes free in the data segment, fewer than the 1024";
    EXPECT_EQ(shortfall.find(codeLine) != std::string::npos, c.codeShort) << shortfall;
    EXPECT_EQ(shortfall.find(dataLine) != std::string::npos, c.dataShort) << shortfall;
  }
}

TEST(ExeImage, HeaderDescribesTheLoadModuleAndItsSegments) {
  ExeLayout layout;
  std::string missing;
  ASSERT_TRUE(ReadLayout(kSymbols, layout, missing));
  const std::string header = MzHeader(layout);
  ASSERT_EQ(header.size(), 32u);
  EXPECT_EQ(header.substr(0, 2), "MZ");
  const unsigned fileSize = 32 + 0x124 * 16 + 0x456;
  EXPECT_EQ(LoadModuleSize(layout), 0x124u * 16 + 0x456);
  EXPECT_EQ(Word(header, 0x02), fileSize % 512);
  EXPECT_EQ(Word(header, 0x04), (fileSize + 511) / 512);
  EXPECT_EQ(Word(header, 0x06), 0u);                            // no relocations
  EXPECT_EQ(Word(header, 0x08), 2u);                            // header paragraphs
  EXPECT_EQ(Word(header, 0x0A), (0x10000u - 0x456 + 15) / 16);  // the rest of the data segment
  EXPECT_EQ(Word(header, 0x0C), Word(header, 0x0A));
  EXPECT_EQ(Word(header, 0x0E), 0x124u);  // SS: the data segment
  EXPECT_EQ(Word(header, 0x10), 0xFFFCu);
  EXPECT_EQ(Word(header, 0x14), 0u);  // IP
  EXPECT_EQ(Word(header, 0x16), 0u);  // CS
  EXPECT_EQ(Word(header, 0x18), 0x1Cu);
}

}  // namespace
