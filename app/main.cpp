#include "app/run.h"
#include "support/platform.h"

int main(int argc, char** argv) {
  PlatformStart(argc, argv);
  runProgram();
}
