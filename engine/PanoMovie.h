// Rovane's side of the panorama movie: the library holder, the preparation of
// the panorama picture and the one call of the movie writer's export.
#pragma once

#include <string>

#include "core/RasterImage.h"
#include "panomovie/Mirvex.h"

namespace rovane {

// Loads libMirvex.so for one request and frees it when it goes out of scope.
// The library is found from the executable's own location
// (../lib/rovane/libMirvex.so as installed, beside the executable in the build
// tree), never by a bare name from the search path.
class CPanoMovieLibrary {
 public:
  CPanoMovieLibrary();
  // Loads the library at `path` (tests).
  explicit CPanoMovieLibrary(const std::string& path);
  virtual ~CPanoMovieLibrary();
  CPanoMovieLibrary(const CPanoMovieLibrary&) = delete;
  CPanoMovieLibrary& operator=(const CPanoMovieLibrary&) = delete;

  bool IsLoaded() const { return m_handle != nullptr; }
  // The export, or null when the library lacks it.
  VRPanoRovaneFunction Export() const;

 private:
  void* m_handle = nullptr;
};

struct PanoMovieSettings {
  const CRasterImage* image = nullptr;
  std::string outputPath;
  int movieQuality = 4;  // 1..6
  int codec = 0;
  double panoramaWidth = 360.0;  // 0 means "ask the user" (the GUI's options dialog)
  double startPan = 0.0;  // where the view starts: degrees from the picture's left edge
  int viewWidth = 400;
  int viewHeight = 300;
};

// What the export asks of the desktop program; the command line passes none.
// Kept free of the GUI toolkit so that the export stays testable on its own.
class PanoMovieDialogs {
 public:
  virtual ~PanoMovieDialogs() = default;
  // Asks for the options when the settings' panorama width is 0. On OK fills
  // quality, codec, panorama width, view width and height, and the chosen
  // start position (degrees from the panorama's left edge) in startPan, and
  // returns true; false on Cancel.
  virtual bool AskOptions(PanoMovieSettings& settings) = 0;
  // Tells the user the movie writer's non-zero result code and the movie's
  // path.
  virtual void ShowExportFailure(int code, const std::string& path) = 0;
  // Brackets the long part of the export (the wait cursor).
  virtual void BeginBusy() = 0;
  virtual void EndBusy() = 0;
};

// The width the panorama is sent at: the nearest multiple of 24 (a remainder
// above 12 rounds up), and the height that keeps its proportions.
void PanoramaSendSize(int width, int height, int& sendWidth, int& sendHeight);

// Writes the movie through `library`. Status 23 when the library is not
// loaded, 100 when it lacks the export, 28 when no private temporary folder
// can be made; resampling, turning or saving the picture fail through
// FailAtImage(0). A non-zero code from the export is stored in *exportCode
// and, in batch mode, makes the call fail with the unknown-cause status (the
// GUI shows its own dialog instead and carries on).
// With `dialogs`, a panorama width of 0 asks for the options first (Cancel:
// success and no movie) and a non-zero code from the export is shown through
// them once and the call succeeds: the user has been told.
int ExportQuickTimeVRMovie(const CPanoMovieLibrary& library, const PanoMovieSettings& settings,
                           int* exportCode = nullptr, PanoMovieDialogs* dialogs = nullptr);

// The code the movie writer gives when it cannot write a movie into its
// folder for the reason `error` (an errno value).
int MovieWriterFolderCode(int error);

// The title of the message about a movie that could not be written.
inline constexpr const char* kMovieFailureTitle = "Unable to make QuickTime VR Panorama!";
// What a non-zero result of the movie writer means, or empty for a code it
// does not return.
std::string MovieResultMeaning(int code);
// The message both roads give for the writer's non-zero `code`: the title,
// the code, its meaning and `place` ("File: ..." or "Folder: ..."), a line
// each.
std::string MovieFailureText(int code, const std::string& place);

// Removes the movie work folders ("KX_" in the temporary folder) left by
// processes that died during an export; the program does it at its start.
void RemoveOrphanedMovieTemporaries();

// The folder of the running executable (from /proc/self/exe).
std::string ExecutableDirectory();

}  // namespace rovane
