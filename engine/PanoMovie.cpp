#include "engine/PanoMovie.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/ErrorStatus.h"
#include "core/RunState.h"
#include "platform/ImageCodec.h"
#include "platform/SaveTarget.h"
#include "platform/TempRegistry.h"

namespace rovane {

std::string ExecutableDirectory() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

namespace {

// The library stays mapped after dlclose: the codec library it brings builds
// one-time tables that are meant to live as long as the process, and unloading
// it after every movie would drop them unreleased.
constexpr int kLoadFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;

void* LoadMirvex() {
  const std::string dir = ExecutableDirectory();
  if (dir.empty()) return nullptr;
  for (const char* relative : {"/../lib/rovane/libMirvex.so", "/libMirvex.so"}) {
    const std::string path = dir + relative;
    if (access(path.c_str(), F_OK) != 0) continue;
    if (void* h = dlopen(path.c_str(), kLoadFlags)) return h;
  }
  return nullptr;
}

// Where the private work folder goes: $TMPDIR, else /tmp.
std::string TemporaryFolderBase() {
  std::error_code ec;
  std::string base = std::filesystem::temp_directory_path(ec).string();
  return ec || base.empty() ? std::string("/tmp") : base;
}

// The longest path the movie writer takes.
constexpr size_t kMoviePathLimit = 255;

}  // namespace

CPanoMovieLibrary::CPanoMovieLibrary() : m_handle(LoadMirvex()) {}

CPanoMovieLibrary::CPanoMovieLibrary(const std::string& path)
    : m_handle(path.empty() ? nullptr : dlopen(path.c_str(), kLoadFlags)) {}

CPanoMovieLibrary::~CPanoMovieLibrary() {
  if (m_handle) dlclose(m_handle);
}

VRPanoRovaneFunction CPanoMovieLibrary::Export() const {
  if (!m_handle) return nullptr;
  return reinterpret_cast<VRPanoRovaneFunction>(dlsym(m_handle, MIRVEX_EXPORT_NAME));
}

void RemoveOrphanedMovieTemporaries() { RemoveOrphanedTemporaries(TemporaryFolderBase(), "KX_"); }

int MovieWriterFolderCode(int error) {
  return error == ENOENT || error == ENOTDIR ? MIRVEX_FILE_NOT_FOUND : MIRVEX_IO_ERROR;
}

std::string MovieResultMeaning(int code) {
  switch (code) {
    case MIRVEX_WIDER_THAN_TALL: return "The image is wider than tall.";
    case MIRVEX_PATH_TOO_LONG: return "A path is longer than 255 characters.";
    case MIRVEX_BAD_ARGUMENT: return "Bad argument or image.";
    case MIRVEX_FILE_NOT_FOUND: return "An input file or the output folder is missing.";
    case MIRVEX_IO_ERROR: return "Reading or writing failed.";
    case MIRVEX_NO_MEMORY: return "Not enough memory.";
    case MIRVEX_CODEC_ERROR: return "The codec failed on a tile.";
    case MIRVEX_CODEC_NOT_AVAILABLE: return "Codec not available.";
    case MIRVEX_CODEC_SIZE: return "The panorama cannot be fitted to the codec.";
    default: return {};
  }
}

std::string MovieFailureText(int code, const std::string& place) {
  std::string text = std::string(kMovieFailureTitle) + "\nError Code: " + std::to_string(code);
  const std::string meaning = MovieResultMeaning(code);
  if (!meaning.empty()) text += "\n" + meaning;
  if (!place.empty()) text += "\n" + place;
  return text;
}

void PanoramaSendSize(int width, int height, int& sendWidth, int& sendHeight) {
  sendWidth = 24 * (width / 24 + (width % 24 > 12 ? 1 : 0));
  sendHeight = width > 0 ? static_cast<int>(static_cast<double>(sendWidth) / width * height + 0.5) : 0;
}

namespace {

// Resamples, turns and saves the picture, then calls the export once.
int WriteMovie(const VRPanoRovaneFunction exportFn, const PanoMovieSettings& settings, int* exportCode) {
  // A movie is refused, before any work, where a save of a picture would be.
  const SaveTargetCheck destination = ResolveSaveTarget(settings.outputPath);
  if (destination.code != kSaveTargetOk) return g_errorStatus.FailForFile(destination.code, settings.outputPath);
  // Both folders are registered while they exist, so a signal that ends the
  // process during the export removes them with everything in them.
  RemoveOrphanedMovieTemporaries();
  const PrivateFolder work(TemporaryFolderBase(), "KX_");
  if (!work.Ok()) return g_errorStatus.Fail(kStatusNoTempFolder);
  const std::string bmpPath = work / "KX_pano.bmp";
  const std::string tilePath = work / "KX_pano.til";

  int w = 0, h = 0;
  PanoramaSendSize(settings.image->Width(), settings.image->Height(), w, h);
  CRasterImage picture;
  if (settings.image->ResizeInto(picture, w, h, true) != g_errorStatus.SuccessValue() ||
      picture.Rotate(-90) != g_errorStatus.SuccessValue())
    return g_errorStatus.FailAtImage(0);
  if (picture.SaveToFile(bmpPath, kFormatBMP, picture.IsGrey() ? 8 : 24, 2, 10002, 0, 0) !=
      g_errorStatus.SuccessValue())
    return g_errorStatus.FailAtImage(0);
  picture.Free();

  // The movie is made in a private folder beside its destination and moved
  // into place when complete: the writer's own temporary then lies in a
  // folder we can empty. Where no such folder can be made (or its path would
  // be too long for the writer), the writer works at the destination itself
  // and reports the trouble with its own code.
  // A link is written through: the movie is made beside the file it names.
  const std::string outputPath = destination.path;
  const std::filesystem::path target(outputPath);
  RemoveOrphanedTemporaries(target.parent_path().string(), ".KX_");
  const PrivateFolder staging(target.parent_path().string(), ".KX_");
  std::string made = outputPath;
  if (staging.Ok() && outputPath.size() <= kMoviePathLimit && (staging / "movie").size() <= kMoviePathLimit)
    made = staging / "movie";

  int code = exportFn(bmpPath.c_str(), nullptr, tilePath.c_str(), made.c_str(), settings.movieQuality, settings.codec, 1,
                      settings.panoramaWidth, settings.startPan, settings.viewWidth, settings.viewHeight,
                      g_batchMode.load() ? 0 : 1);
  // The name may have been given to a pipe or a device meanwhile: that is
  // still not replaced.
  if (code == 0 && made != outputPath && ResolveSaveTarget(outputPath).code == kSaveTargetNotRegular) {
    if (exportCode) *exportCode = 0;
    return g_errorStatus.FailForFile(kSaveTargetNotRegular, settings.outputPath);
  }
  if (code == 0 && made != outputPath) {
    // A movie saved over keeps the old one's permissions, as a picture does.
    TakeOverPermissions(made, outputPath);
    if (std::rename(made.c_str(), outputPath.c_str()) != 0) code = MovieWriterFolderCode(errno);
  }
  if (exportCode) *exportCode = code;
  if (code != 0 && g_batchMode.load()) return g_errorStatus.FailUnknown(0);
  return g_errorStatus.Succeed();
}

}  // namespace

int ExportQuickTimeVRMovie(const CPanoMovieLibrary& library, const PanoMovieSettings& requested, int* exportCode,
                           PanoMovieDialogs* dialogs) {
  if (exportCode) *exportCode = 0;
  if (!library.IsLoaded()) return g_errorStatus.Fail(kStatusNoMovieLibrary);
  PanoMovieSettings settings = requested;
  if (dialogs && settings.panoramaWidth == 0.0) {
    if (!dialogs->AskOptions(settings)) return g_errorStatus.Succeed();
  }
  // The start is given in degrees from the picture's left edge, whoever gives
  // it (the options dialog or the command line). The viewer's pan angles grow
  // to the left, so that the picture's left edge is the largest pan (the
  // panorama's width) and its right edge pan 0: the same start must give the
  // same default pan on both roads.
  settings.startPan = settings.panoramaWidth - std::min(settings.panoramaWidth, std::max(settings.startPan, 0.0));
  const VRPanoRovaneFunction exportFn = library.Export();
  if (!exportFn) return g_errorStatus.FailUnknown(0);
  if (!settings.image || !settings.image->IsLoaded()) return g_errorStatus.FailUnknown(0);

  int code = 0;
  if (dialogs) dialogs->BeginBusy();
  const int status = WriteMovie(exportFn, settings, &code);
  if (dialogs) dialogs->EndBusy();
  if (exportCode) *exportCode = code;
  if (code != 0 && dialogs && status == g_errorStatus.SuccessValue()) dialogs->ShowExportFailure(code, settings.outputPath);
  return status;
}

}  // namespace rovane
