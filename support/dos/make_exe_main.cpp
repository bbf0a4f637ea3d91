// make_exe SYMBOLS IMAGE OUT.EXE [MIN_FREE_CODE MIN_FREE_DATA]: the MZ header writer of the
// DOS build, run on the build machine after the link. SYMBOLS is `nm -P` of the linked
// program, IMAGE its load module (`objcopy -O binary`). Prints the headroom of both segments;
// fails, writing nothing, when one of them does not fit in 64 KiB or keeps fewer free bytes
// than the budget given.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "support/dos/exe_image.h"

namespace {

bool ReadWhole(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::cerr << "usage: make_exe SYMBOLS IMAGE OUT.EXE [MIN_FREE_CODE MIN_FREE_DATA]\n";
    return 2;
  }
  const std::string program = BaseName(argv[3]);
  std::string symbols;
  std::string image;
  if (!ReadWhole(argv[1], symbols) || !ReadWhole(argv[2], image)) {
    std::cerr << program << ": cannot read " << argv[1] << " or " << argv[2] << "\n";
    return 1;
  }
  ExeLayout layout;
  std::string missing;
  if (!ReadLayout(symbols, layout, missing)) {
    std::cerr << program << ": the link defines no " << missing << "\n";
    return 1;
  }
  const SegmentFit fit = FitOf(layout);
  std::cout << FitReport(program, layout, fit);
  // No program of an earlier build may stay behind to be taken for this one.
  std::remove(argv[3]);
  if (!fit.fits()) {
    std::cerr << program
              << " does not fit the small model (64 KiB of code, 64 KiB of data, "
                 "heap and stack)\n";
    return 1;
  }
  if (argc == 6) {
    const SegmentBudget budget{std::atoll(argv[4]), std::atoll(argv[5])};
    const std::string shortfall = BudgetShortfall(program, fit, budget);
    if (!shortfall.empty()) {
      std::cerr << shortfall << program
                << " is over the DOS budget (VS_DOS_MIN_FREE_CODE, VS_DOS_MIN_FREE_DATA): "
                   "docs/contributing.md says how to find room\n";
      return 1;
    }
  }
  if (image.size() > LoadModuleSize(layout)) {
    std::cerr << program << ": the image is longer than its layout says\n";
    return 1;
  }
  image.resize(LoadModuleSize(layout), '\0');
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out << MzHeader(layout) << image;
  if (!out.flush()) {
    std::cerr << program << ": cannot write " << argv[3] << "\n";
    return 1;
  }
  return 0;
}
