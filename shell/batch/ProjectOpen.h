// Opening a project file into g_project, for the desktop program and the
// batch road alike.
#pragma once

#include <string>

#include "core/Archive.h"

namespace rovane {

extern const char* const kNotProjectFileText;
extern const char* const kUnsupportedProjectText;
extern const char* const kProjectFormatProblemText;

enum class ProjectOpenFailure {
  None,
  NotProjectFile,      // the name does not end in ".rvp" (any case)
  UnsupportedVersion,  // an older record version this program no longer reads
  NewerVersion,        // a record written by a newer version of the program
  Damaged,             // the archive could not be read; `archiveText` says why
};

struct ProjectOpenOutcome {
  ProjectOpenFailure failure = ProjectOpenFailure::None;
  std::string archiveText;  // the archive's own message for a damaged file
  ArchiveErrorKind archiveKind = ArchiveErrorKind::kNone;
  // A source image or the result was found beside the project rather than
  // at its stored path: the project differs from its file.
  bool relinked = false;
  std::string path;  // the file asked for, named by the message
};

// Reads `path` into g_project. Relative paths stored in it (images, the
// result, Cropping's result folder) are taken from the project's folder and
// held absolute. Images (and the result, but for Cropping,
// whose result fields name a folder and a suffix) that moved together with
// their project are found beside it; each image's displayed size is its
// loaded size, swapped when the project is turned by 90 or 270 degrees, and
// the result's shown size is its saved size. On failure g_project is left
// cleared and the error status at success.
bool OpenProjectFile(const std::string& path, ProjectOpenOutcome& outcome);

// The one message for a project that could not be opened, saying why: not a
// project file by its name, an older version this program no longer reads,
// one written by a newer version, a file that is missing or cannot be read,
// or one that is damaged (cut short, not a project inside), with the file's
// name. Empty when nothing failed.
std::string ProjectOpenFailureText(const ProjectOpenOutcome& outcome);

// The same with that message (the batch road's use).
bool OpenProjectFile(const std::string& path, std::string& errorText);

// Whether `path` names a project file by its extension (".rvp", any case).
bool HasProjectExtension(const std::string& path);

}  // namespace rovane
