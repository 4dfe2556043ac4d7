// Rovane: chooses the road a start takes. With a project and a result file on
// its command line it runs the project without a window and exits with the
// status code; "/help" prints the syntax; anything else is the desktop program.
#include <cstdio>
#include <string>
#include <vector>

#include "core/RunState.h"
#include "platform/Environment.h"
#include "shell/Batch.h"
#include "shell/CommandLine.h"

namespace {

int RunInteractiveRoad(int /*argc*/, char** /*argv*/, rovane::CProjectCommandLineInfo& /*info*/) {
  std::fprintf(stderr,
               "Rovane: the desktop interface is not part of this build; give a project and a result file to run "
               "a project from the command line (Rovane /help).\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  rovane::ConfigureOpenMpWaitPolicy();
  const std::vector<std::string> args(argv + 1, argv + argc);
  rovane::CProjectCommandLineInfo info;
  info.ParseArguments(args);
  if (info.help) {
    rovane::PrintCommandLineHelp();
    return 0;
  }
  if (info.resultGiven) return rovane::RunBatchRoad(info);
  rovane::g_batchMode.store(0);
  return RunInteractiveRoad(argc, argv, info);
}
