#include <new>

#include "app/console.h"
#include "app/run.h"
#include "support/platform.h"

#include "support/file.h"

namespace {

// Running out of memory is a failure like any other: the report says "Out of memory". Should
// the report itself run out, there is no second report: the allocation fails as it would.
void ReportOutOfMemory() {
  std::set_new_handler(nullptr);
  ReportFatal("", ErrorCode::OutOfMemory);
}

}  // namespace

int main(int argc, char** argv) {
  std::set_new_handler(ReportOutOfMemory);
  PlatformStart(argc, argv);
  runProgram();
}
