// rovane-scan: the scanner helper that Rovane starts for Select Source and
// Acquire.
#include "platform/sane/ScanHelper.h"

int main(int argc, char** argv) { return rovane::RunScanHelper(argc, argv); }
