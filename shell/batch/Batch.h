// The batch road: a saved project in, a resulting image or movie out, the
// status as the exit code. No GUI toolkit is touched on this road.
#pragma once

#include <string>
#include <vector>

#include "shell/batch/CommandLine.h"
#include "shell/batch/ProjectOpen.h"

namespace rovane {

// The batch road for a parsed command line: runs the project without a window
// and returns the process exit code (0 after the result was saved). A result
// path that cannot be written is refused before the run.
int RunBatch(CProjectCommandLineInfo& info);

// Prints the command-line syntax on standard output.
void PrintCommandLineHelp();

// Opens the project named on the command line (exit code 2 when it cannot be
// opened), runs it and saves the result: the batch road's exit code. SIGINT,
// SIGTERM and SIGHUP end the road, and then the process by that signal, with
// no temporary file or folder left behind.
int RunBatchRoad(CProjectCommandLineInfo& info);

}  // namespace rovane
