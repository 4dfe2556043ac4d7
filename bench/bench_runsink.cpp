// One project run through the desktop program's run sink (the worker posts
// to the user-interface thread, whose event loop paints a real status bar)
// or through the batch sink (the worker handles everything itself, no
// window). Both runs take the desktop program's worker at idle priority, so
// they differ in the sink alone.
//
//   bench_runsink gui|batch PROJECT
//
// Prints the run's wall time; the script beside it times each whole process.
#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "BenchSupport.h"
#include "core/ErrorStatus.h"
#include "core/Project.h"
#include "engine/ProjectRun.h"
#include "engine/Sinks.h"
#include "imagewin/StatusBarWidget.h"
#include "shell/batch/ProjectOpen.h"
#include "shell/frame/GuiRunSink.h"

using namespace rovane;

namespace {

int RunBatch() {
  BatchSink sink;
  RunController runs;
  const auto start = std::chrono::steady_clock::now();
  if (!runs.StartAsync(&sink)) return 1;
  runs.Join();
  const double s = bench::Seconds(start);
  auto result = sink.TakeResult();
  if (!result) return 1;
  std::printf("batch sink: run %.2f s, result %d x %d\n", s, result->Width(), result->Height());
  return 0;
}

int RunGui(int argc, char** argv) {
  QApplication app(argc, argv);
  CZelStatusBarWidget bar;
  bar.resize(1200, 24);
  bar.show();
  // The window is up and its fonts loaded before a run starts, as in the
  // desktop program.
  bar.ShowRunPane();
  bar.ShowRunProgress(0, 0);
  QApplication::processEvents();
  bar.RepaintNow();
  GuiRunSink sink(bar);
  int width = 0, height = 0;
  sink.SetResultHandler([&](std::unique_ptr<CRasterImage> result) {
    width = result ? result->Width() : 0;
    height = result ? result->Height() : 0;
    return g_errorStatus.SuccessValue();
  });
  int messages = 0;
  QObject::connect(&sink, &GuiRunSink::runProgress, [&] { ++messages; });
  QObject::connect(&sink, &GuiRunSink::matchProgress, [&] { ++messages; });
  QObject::connect(&sink, &GuiRunSink::colorProgress, [&] { ++messages; });
  QObject::connect(&sink, &GuiRunSink::loadProgress, [&] { ++messages; });
  RunController runs;
  bool done = false;
  QObject::connect(&sink, &GuiRunSink::done, [&] { done = true; });
  const auto start = std::chrono::steady_clock::now();
  if (!runs.StartAsync(&sink)) return 1;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!runs.IsRunActive()) app.quit();
  });
  watch.start(10);
  app.exec();
  runs.Join();
  const double s = bench::Seconds(start);
  if (!done || width == 0) return 1;
  std::printf("GUI sink: run %.2f s, result %d x %d, %d progress messages painted\n", s, width, height, messages);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "gui") != 0 && std::strcmp(argv[1], "batch") != 0)) {
    std::fprintf(stderr, "usage: bench_runsink gui|batch PROJECT\n");
    return 2;
  }
  std::string error;
  if (!OpenProjectFile(argv[2], error)) {
    std::fprintf(stderr, "bench_runsink: %s\n", error.c_str());
    return 2;
  }
  return std::strcmp(argv[1], "gui") == 0 ? RunGui(argc, argv) : RunBatch();
}
