// rovane-scan: the scanner helper that Rovane starts for Select Source and
// Acquire.
#include <unistd.h>

#include <cstdio>

#include "platform/sane/ScanHelper.h"

int main(int argc, char** argv) {
  const int code = rovane::RunScanHelper(argc, argv);
  // The thread reading commands may still be blocked on standard input,
  // holding its lock: only the output streams are flushed, and the process
  // ends without the exit-time teardown, which would run beside that thread
  // (a sanitizer build's leak check has been seen to hang in it).
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}
