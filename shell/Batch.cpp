/*
 * Runs a project unattended from the command line. RunBatchRoad loads the named project into
 * g_project, then RunBatch stitches it with every notice sent to standard error and writes the
 * result in the format the output switches chose. While loading, images missing at their stored
 * path are looked for by name beside the project. The exit code is the engine's status code, or 2
 * when the project cannot be opened.
 */
#include "shell/Batch.h"

#include <cstdio>
#include <filesystem>

#include "core/ErrorStatus.h"
#include "core/Notifier.h"
#include "core/Project.h"
#include "core/ProjectFile.h"
#include "engine/Sinks.h"
#include "imagewin/PanoMovie.h"
#include "platform/Environment.h"
#include "platform/ImageCodec.h"
#include "shell/RunControl.h"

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

// Only the extension of the last path component counts, compared without case: "/p/Scene.RvP"
// gives ".rvp" and passes, while "a.rvp.bak" ends in ".bak" and fails.
bool HasProjectExtension(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".rvp";
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// The exit code, printed as well when the shell would see only its low 8 bits.
int ExitWith(int code) {
  // A shell keeps only the low 8 bits, so 300 would be seen as 44 and -1 as 255; for those the
  // full value is printed.
  if (code < 0 || code > 255) std::fprintf(stderr, "Rovane: exit status %d\n", code);
  return code;
}

}  // namespace

bool OpenProjectFile(const std::string& path, std::string& errorText) {
  errorText.clear();
  if (!HasProjectExtension(path)) {
    errorText = "Attention! This is not a Halvercrest Kelvaro Project File (\".rvp\")";
    return false;
  }
  g_project.Clear();
  ArchiveError error;
  if (LoadProjectFile(path, g_project, error) != g_errorStatus.SuccessValue()) {
    if (error.IsError())
      errorText = error.text;
    else if (g_errorStatus.GetCode() != kStatusSuccess)
      errorText = "The actual version of Kelvaro does not support this project file format anymore";
    else
      errorText =
          "Halvercrest Kelvaro has encountered a problem while opening the project file: the specified file "
          "format is not supported.";
    // Cleared again so a half-read project never stays in g_project, and the status is reset so
    // this failure does not carry into later calls.
    g_project.Clear();
    g_errorStatus.Succeed();
    return false;
  }
  // Images that moved together with their project are found beside it.
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  for (int i = 0; i < g_project.GetImageCount(); ++i) {
    CImage* img = g_project.GetImage(i);
    if (!img || FileExists(img->m_path)) continue;
    // The stored name wins; without one the last component of the stored path is taken, which for
    // C:\Shots\a.jpg read on a POSIX system is still the whole string until the split below leaves
    // a.jpg.
    std::string name = img->m_name.empty() ? std::filesystem::path(img->m_path).filename().string() : img->m_name;
    // Paths stored on another system may use backslashes.
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    const std::string beside = (folder / name).string();
    // The stored path is replaced only when a regular file of that name exists beside the project;
    // otherwise it is kept.
    if (!name.empty() && FileExists(beside)) img->m_path = beside;
  }
  return true;
}

int RunBatch(CProjectCommandLineInfo& info) {
  BatchNotifier notifier;
  // The guard resets the notifier to nullptr on every return path, so the local BatchNotifier is
  // not left installed after it is destroyed.
  SetNotifier(&notifier);
  struct RestoreNotifier {
    ~RestoreNotifier() { SetNotifier(nullptr); }
  } restore;
  g_batchMode.store(1);
  const bool verbose = info.verbose != 0;

  BatchSink sink;
  const unsigned r = RunFromCommandLine(verbose, &sink);
  std::unique_ptr<CRasterImage> result = sink.TakeResult();
  if (r == static_cast<unsigned>(g_errorStatus.SuccessValue())) {
    if (g_runProject.m_type == kTypeCropping) return 0;  // its files are written
    // ApplyOutputOptions returns false when the run produced no image; control then falls through
    // to report the status code.
    if (info.ApplyOutputOptions(result != nullptr)) {
      if (info.formatCode == kFormatMovie) {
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
        int exportCode = 0;
        if (ExportQuickTimeVRMovie(library, settings, &exportCode) == g_errorStatus.SuccessValue()) return 0;
        // A failed export, or a failed save below, also falls through to the status code; the
        // export's own code is shown only with /v.
        if (verbose && exportCode != 0)
          std::fprintf(stderr, "Unable to make QuickTime VR Panorama!\nError Code: %i\n", exportCode);
      } else if (result->SaveToFile(info.resultPath, info.formatCode, info.bitsPerPixel, info.qualityFactor, 0, 1, 0) ==
                 g_errorStatus.SuccessValue()) {
        return 0;
      }
    }
  }
  const int code = g_errorStatus.GetCode();
  if (verbose) {
    const std::string text = g_errorStatus.GetMessageText();
    if (!text.empty() && code != kStatusSilentCancel) notifier.ShowMessage(text, Notifier::Icon::Exclamation);
  }
  return ExitWith(code);
}

void PrintCommandLineHelp() {
  for (const std::string& line : CommandLineHelpTexts()) std::printf("%s\n", line.c_str());
}

int RunBatchRoad(CProjectCommandLineInfo& info) {
  // With no project on the command line, RunBatch works on whatever g_project already holds; a
  // project that cannot be opened gives exit code 2, its reason printed only with /v.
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
