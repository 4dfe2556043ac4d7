// The scanner helper's whole program. Every call into the scanner library
// happens in this separate process: cancelling an unfinished scan can hang the
// caller, and a hung helper can be killed where the program could not.
#pragma once

namespace rovane {

// Runs one helper command (--list, --options, --scan) and returns the process
// exit code.
int RunScanHelper(int argc, char** argv);

}  // namespace rovane
