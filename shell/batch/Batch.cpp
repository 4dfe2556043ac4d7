#include "shell/batch/Batch.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/ErrorStatus.h"
#include "core/Notifier.h"
#include "core/Project.h"
#include "core/ProjectFile.h"
#include "engine/PanoMovie.h"
#include "engine/RunCanvas.h"
#include "engine/Sinks.h"
#include "platform/Environment.h"
#include "platform/ImageCodec.h"
#include "platform/SaveTarget.h"
#include "platform/TempRegistry.h"
#include "shell/batch/ProjectOpen.h"
#include "shell/batch/RunControl.h"

namespace rovane {

namespace {

// In batch mode nothing is ever shown in a modal box: every notice goes to
// standard error, so an unattended run never hangs. A question that would ask
// the user is answered as a run without "/v" would answer it: carry on.
class BatchNotifier : public Notifier {
 public:
  void ShowMessage(const std::string& text, Icon) override {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
  }
  bool AskYesNo(const std::string& text) override {
    std::fprintf(stderr, "%s\n(running unattended: continuing)\n", text.c_str());
    std::fflush(stderr);
    return true;
  }
};

// The exit code, printed as well when the shell would see only its low 8 bits.
int ExitWith(int code) {
  if (code < 0 || code > 255) std::fprintf(stderr, "Rovane: exit status %d\n", code);
  return code;
}

// The first SIGINT, SIGTERM or SIGHUP during a run asks the run to stop: it
// unwinds through its stop path, removing what it made, and the road then
// ends the process by that signal. Anywhere else the process ends at once,
// removing the temporaries registered by a save or a movie in progress. Runs
// on the signal guard's thread, never in the handler.
bool StopRunOnSignal(int) {
  if (g_stopRequested.load() != 0 || g_stopAcknowledged.load() != 0) return false;
  g_stopRequested.store(1);
  return true;
}

// After the run: a signal that stopped it ends the process now.
void EndIfSignalled() {
  if (const int signal = TerminationSignal()) EndProcessBySignal(signal);
}

// Refuses, before the run, a result that could not be saved: a path whose
// last component is empty, "." or "..", or that names an existing folder
// (the save would hide a file named after the extension inside it), with the
// status of a path that cannot be written; an existing file the save may not
// replace (platform/SaveTarget.h), with its own status; and a folder that is missing or
// that this user cannot write in, with the status the save would give at the
// end (the save checks again: the folder may change during the run).
// `planned` holds the path as the option step fits it.
int CheckResultPath(const std::string& given, const CProjectCommandLineInfo& planned, int& movieCode,
                    std::string& movieFile) {
  movieCode = 0;
  const size_t slash = given.find_last_of('/');
  const std::string last = slash == std::string::npos ? given : given.substr(slash + 1);
  std::error_code ec;
  // The result names a folder, not a file in one: as given, or once fitted.
  const bool givenIsFolder = last.empty() || last == "." || last == ".." || std::filesystem::is_directory(given, ec);
  if (givenIsFolder || std::filesystem::is_directory(planned.resultPath, ec))
    return g_errorStatus.FailForFolder(kImgCannotOpen, givenIsFolder ? given : planned.resultPath);
  // An existing result the save may not replace is refused now, not after
  // the run: a pipe or a device of that name, or a file this person may not
  // write. A link is judged by what it names, in that one's folder.
  const SaveTargetCheck target = ResolveSaveTarget(planned.resultPath);
  if (target.code != kSaveTargetOk) return g_errorStatus.FailForFile(target.code, planned.resultPath);
  const std::filesystem::path parent = std::filesystem::path(target.path).parent_path();
  const std::string folder = parent.empty() ? std::string(".") : parent.string();
  struct stat st {};
  int error = 0;
  if (stat(folder.c_str(), &st) != 0)
    error = errno;
  else if (!S_ISDIR(st.st_mode))
    error = ENOTDIR;
  else if (access(folder.c_str(), W_OK | X_OK) != 0)
    error = errno;
  if (error == 0) return g_errorStatus.SuccessValue();
  if (planned.formatCode != kFormatMovie) return g_errorStatus.FailForFolder(kImgCannotOpen, folder);
  movieCode = MovieWriterFolderCode(error);
  movieFile = "Folder: " + folder;
  return g_errorStatus.FailUnknown(0);
}

}  // namespace

int RunBatch(CProjectCommandLineInfo& info) {
  BatchNotifier notifier;
  SetNotifier(&notifier);
  struct RestoreNotifier {
    ~RestoreNotifier() { SetNotifier(nullptr); }
  } restore;
  g_batchMode.store(1);
  const bool verbose = info.verbose != 0;
  int movieCode = 0;
  std::string movieFile;  // the line naming the movie or its folder
  // A Cropping run writes its own files and never the result path.
  const bool savesResult = g_project.m_type != kTypeCropping;

  bool ready = true;
  // An image file is written straight from the window of the run's canvas
  // that is the result; a movie needs the picture on its own.
  bool writesWindow = false;
  ResultSizeLimit sizeLimit;
  if (savesResult) {
    CProjectCommandLineInfo planned = info;
    planned.ApplyOutputOptions(true);
    writesWindow = planned.formatCode != kFormatMovie;
    // A result the image format cannot hold stops the run before it is
    // drawn; a movie keeps its own rules.
    if (writesWindow) {
      const WriterSizeLimit limit = WriterSizeLimitOf(planned.formatCode);
      sizeLimit = {limit.maxWidth, limit.maxHeight, limit.name};
    }
    if (verbose)
      for (const std::string& line : planned.warnings) std::fprintf(stderr, "%s\n", line.c_str());
    ready = CheckResultPath(info.resultPath, planned, movieCode, movieFile) == g_errorStatus.SuccessValue();
  }
  // A signal during the save or the movie ends the process by that signal
  // even when the result was complete: whoever sent it sees it obeyed.
  const auto saved = [] {
    EndIfSignalled();
    return 0;
  };
  if (ready) {
    BatchSink sink;
    sink.SetTakesResultWindow(writesWindow);
    sink.SetResultSizeLimit(sizeLimit);
    const unsigned r = RunFromCommandLine(verbose, &sink);
    EndIfSignalled();
    ImageWindow window;
    std::unique_ptr<CRasterImage> result = sink.TakeResult(window);
    if (r == static_cast<unsigned>(g_errorStatus.SuccessValue())) {
      if (!savesResult) return saved();
      if (info.ApplyOutputOptions(result != nullptr)) {
        if (info.formatCode == kFormatMovie) {
          RunCanvas::Pack(*result, window);
          CPanoMovieLibrary library;
          PanoMovieSettings settings;
          settings.image = result.get();
          settings.outputPath = info.resultPath;
          settings.movieQuality = info.movieQuality;
          settings.codec = info.codec;
          settings.panoramaWidth = info.panDegrees;
          settings.startPan = info.startPanDegrees;
          settings.viewWidth = info.viewWidth;
          settings.viewHeight = info.viewHeight;
          movieFile = "File: " + info.resultPath;
          if (ExportQuickTimeVRMovie(library, settings, &movieCode) == g_errorStatus.SuccessValue()) return saved();
        } else if (result->SaveChangesPicture(info.bitsPerPixel)) {
          // A depth that changes the picture changes the whole of it.
          RunCanvas::Pack(*result, window);
          if (result->SaveToFile(info.resultPath, info.formatCode, info.bitsPerPixel, info.qualityFactor, 0, 1, 0) ==
              g_errorStatus.SuccessValue())
            return saved();
        } else if (result->SaveWindowToFile(window, info.resultPath, info.formatCode, info.bitsPerPixel,
                                            info.qualityFactor, 0, 1, 0) == g_errorStatus.SuccessValue()) {
          return saved();
        }
      }
    }
  }
  // A signal that came during the save or the movie (after the run's own
  // check) ends the process by that signal, never by the code its stop left.
  EndIfSignalled();
  const int code = g_errorStatus.GetCode();
  if (verbose) {
    // A movie the writer refused is told as the desktop program tells it,
    // instead of the status's bare "Failure from unknown cause".
    const std::string text =
        movieCode != 0 ? MovieFailureText(movieCode, movieFile) : g_errorStatus.GetMessageText();
    if (!text.empty() && code != kStatusSilentCancel) notifier.ShowMessage(text, Notifier::Icon::Exclamation);
  }
  return ExitWith(code);
}

void PrintCommandLineHelp() {
  for (const std::string& line : CommandLineHelpTexts()) std::printf("%s\n", line.c_str());
}

int RunBatchRoad(CProjectCommandLineInfo& info) {
  CatchTerminationSignals(StopRunOnSignal);
  if (!info.fileName.empty()) {
    std::string errorText;
    if (!OpenProjectFile(info.fileName, errorText)) {
      if (info.verbose) std::fprintf(stderr, "%s\n", errorText.c_str());
      return 2;
    }
  }
  return RunBatch(info);
}

}  // namespace rovane
