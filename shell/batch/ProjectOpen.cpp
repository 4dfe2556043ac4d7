#include "shell/batch/ProjectOpen.h"

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "core/ErrorStatus.h"
#include "core/Project.h"
#include "core/ProjectFile.h"

namespace rovane {

const char* const kNotProjectFileText = "Attention! This is not an Orvanta Kelvaro Project File (\".rvp\")";
const char* const kUnsupportedProjectText =
    "The actual version of Kelvaro does not support this project file format anymore";
const char* const kProjectFormatProblemText =
    "Orvanta Kelvaro has encountered a problem while opening the project file: the specified file format is "
    "not supported.";

namespace {

bool FileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// The last component of a stored path, which may come from Windows.
std::string LastComponent(const std::string& stored) {
  const size_t slash = stored.find_last_of("/\\");
  return slash == std::string::npos ? stored : stored.substr(slash + 1);
}

// The file beside the project with the stored name, when it exists.
bool FindBeside(const std::filesystem::path& folder, const std::string& storedName, std::string& found) {
  const std::string name = LastComponent(storedName);
  if (name.empty() || name == "." || name == "..") return false;
  const std::string beside = (folder / name).string();
  if (!FileExists(beside)) return false;
  found = beside;
  return true;
}

// A relative path stored in a project names a file from the project's own
// folder, never from wherever the program was started: made absolute from
// there (the folders on its way resolved as the system resolves them, so
// that "../imgs" means what it means beside the project).
void AnchorAtProject(const std::filesystem::path& folder, std::string& stored) {
  if (stored.empty() || stored[0] == '/') return;
  const std::filesystem::path relative(stored);
  std::error_code ec;
  std::filesystem::path parent = std::filesystem::weakly_canonical(folder / relative.parent_path(), ec);
  if (ec) parent = folder / relative.parent_path();
  std::filesystem::path anchored = parent / relative.filename();
  // "imgs/" keeps naming a folder.
  if (relative.filename().empty()) anchored /= "";
  stored = anchored.string();
}

void RelinkAndSize(const std::string& projectPath, bool& relinked) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(projectPath, ec).parent_path();
  if (ec) folder = std::filesystem::path(projectPath).parent_path();
  const bool turned = g_project.m_imageRotation == 90 || g_project.m_imageRotation == 270;
  // Before anything is looked for: a relative name never finds a file of
  // that name in the current folder.
  for (int i = 0; i < g_project.GetImageCount(); ++i)
    if (CImage* img = g_project.GetImage(i)) AnchorAtProject(folder, img->m_path);
  AnchorAtProject(folder, g_project.m_resultPath);
  AnchorAtProject(folder, g_project.m_resultFolder);
  for (int i = 0; i < g_project.GetImageCount(); ++i) {
    CImage* img = g_project.GetImage(i);
    if (!img) continue;
    if (!FileExists(img->m_path)) {
      const std::string& stored = img->m_name.empty() ? img->m_path : img->m_name;
      if (FindBeside(folder, stored, img->m_path)) relinked = true;
    }
    // A record never loaded (no size stored) keeps the displayed size it has.
    if (img->LoadWidth() <= 0 || img->LoadHeight() <= 0) continue;
    if (turned)
      img->SetSize(img->LoadHeight(), img->LoadWidth());
    else
      img->SetSize(img->LoadWidth(), img->LoadHeight());
  }
  if (!g_project.m_resultPath.empty() && g_project.m_type != kTypeCropping) {
    // Outside Cropping the suffix field holds the result's file name.
    if (!FileExists(g_project.m_resultPath)) {
      const std::string& stored = g_project.m_suffix.empty() ? g_project.m_resultPath : g_project.m_suffix;
      if (FindBeside(folder, stored, g_project.m_resultPath)) {
        g_project.m_resultFolder = (folder / "").string();
        relinked = true;
      }
    }
    g_project.SetResultShownSize(g_project.ResultSavedWidth(), g_project.ResultSavedHeight());
  }
}

// The file's first 32-bit number, where a project record keeps its version;
// -1 when the file is shorter than that.
int64_t FirstNumber(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char b[4] = {};
  if (!in.read(reinterpret_cast<char*>(b), sizeof b)) return -1;
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<int64_t>(b[3]) << 24;
}

}  // namespace

bool HasProjectExtension(const std::string& path) {
  const std::string name = LastComponent(path);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".rvp";
}

bool OpenProjectFile(const std::string& path, ProjectOpenOutcome& outcome) {
  outcome = ProjectOpenOutcome{};
  outcome.path = path;
  if (!HasProjectExtension(path)) {
    outcome.failure = ProjectOpenFailure::NotProjectFile;
    return false;
  }
  g_project.Clear();
  ArchiveError error;
  if (LoadProjectFile(path, g_project, error) != g_errorStatus.SuccessValue()) {
    if (error.IsError()) {
      outcome.failure = ProjectOpenFailure::Damaged;
      outcome.archiveText = error.text;
      outcome.archiveKind = error.kind;
    } else if (g_errorStatus.GetCode() == kStatusUnknown) {
      // The reader refuses every version it does not read alike; whether the
      // file is old, new or no project at all decides what the user can do.
      switch (KindOfProjectVersion(FirstNumber(path))) {
        case ProjectVersionKind::Older: outcome.failure = ProjectOpenFailure::UnsupportedVersion; break;
        case ProjectVersionKind::Newer: outcome.failure = ProjectOpenFailure::NewerVersion; break;
        case ProjectVersionKind::Readable:
        case ProjectVersionKind::NotAVersion:
          outcome.failure = ProjectOpenFailure::Damaged;
          outcome.archiveKind = ArchiveErrorKind::kBadFormat;
          outcome.archiveText = ArchiveErrorText(ArchiveErrorKind::kBadFormat, path);
          break;
      }
    } else {
      // Out of memory while reading: the status has the words for it.
      outcome.failure = ProjectOpenFailure::Damaged;
      outcome.archiveText = g_errorStatus.GetMessageText();
    }
    g_project.Clear();
    g_errorStatus.Succeed();
    return false;
  }
  RelinkAndSize(path, outcome.relinked);
  return true;
}

std::string ProjectOpenFailureText(const ProjectOpenOutcome& outcome) {
  // The texts that do not name the file get its line, as the error status
  // gives it.
  const std::string file = outcome.path.empty() ? std::string() : "\nFile: " + outcome.path;
  switch (outcome.failure) {
    case ProjectOpenFailure::None: return {};
    case ProjectOpenFailure::NotProjectFile: return kNotProjectFileText + file;
    case ProjectOpenFailure::UnsupportedVersion:
      return CErrorStatus::BodyForCode(kStatusUnsupportedProjectVersion) + file;
    case ProjectOpenFailure::NewerVersion: return CErrorStatus::BodyForCode(kStatusNewerProjectVersion) + file;
    case ProjectOpenFailure::Damaged: break;
  }
  // A file that is not there or cannot be read says so alone: its format is
  // not in question. A damaged one says what the reader found. The reader's
  // texts name the file.
  if (outcome.archiveKind == ArchiveErrorKind::kNotFound || outcome.archiveKind == ArchiveErrorKind::kAccessDenied)
    return outcome.archiveText;
  if (outcome.archiveText.empty()) return kProjectFormatProblemText;
  return std::string(kProjectFormatProblemText) + "\n" + outcome.archiveText;
}

bool OpenProjectFile(const std::string& path, std::string& errorText) {
  ProjectOpenOutcome outcome;
  errorText.clear();
  if (OpenProjectFile(path, outcome)) return true;
  errorText = ProjectOpenFailureText(outcome);
  return false;
}

}  // namespace rovane
