/*
 * Finds, lists, reads, writes and deletes stock lens files named "<name>.lens". Two folders are
 * used: a user folder (an environment override, else the XDG data home) and a shipped folder
 * relative to the executable. Names with a slash, backslash or NUL, and "." or "..", are refused
 * before any path is built. ReadStockLens decodes into a temporary and assigns the caller's lens
 * only when the whole read succeeds.
 */
#include "core/StockLens.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "core/ErrorStatus.h"
#include "platform/Environment.h"
#include "platform/ImageCodec.h"

namespace rovane {

const char* const kCannotOpenStockLensMessage =
    "Cannot open the stock lens file. A default lens will be used.\nSee the \"Lens Settings\" page of the project "
    "manager\nto select a valid lens.";
const char* const kCannotSaveStockLensMessage =
    "An error occurred while trying to save the lens.\nUnable to create the new lens.";

// An empty path gives the name line instead of the file line.
std::string StockLensLine(const std::string& name, const std::string& path) {
  return path.empty() ? "\nLens: " + name : "\nFile: " + path;
}

namespace {

constexpr char kLensExtension[] = ".lens";
// sizeof counts the terminating NUL, so this is 6 - 1 = 5.
constexpr size_t kLensExtensionLength = sizeof kLensExtension - 1;

std::string EnvFolder(const char* variable) {
  const char* v = std::getenv(variable);
  // An unset or empty variable gives an empty string, which callers take as "no override".
  return (v && *v) ? std::string(v) : std::string();
}

// The lens names in one folder ("<name>.lens" regular files).
std::vector<std::string> LensNamesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (folder.empty()) return names;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  // Any iteration error ends the loop quietly, so a missing folder yields no names.
  for (; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    // The size must exceed 5, so a file named just ".lens", whose name would be empty, is skipped.
    if (file.size() <= kLensExtensionLength ||
        file.compare(file.size() - kLensExtensionLength, kLensExtensionLength, kLensExtension) != 0)
      continue;
    std::error_code typeError;
    // An error while checking the type counts as not a regular file.
    if (!it->is_regular_file(typeError)) continue;
    std::string name = file.substr(0, file.size() - kLensExtensionLength);
    if (IsPlainLensName(name)) names.push_back(std::move(name));
  }
  return names;
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

CStockLens::~CStockLens() = default;

LensParameters CStockLens::Lens() const { return LensOf(*this); }

void CStockLens::SetLens(const LensParameters& lens) { SetLensOf(*this, lens); }

void WriteStockLens(ArchiveWriter& ar, const CStockLens& lens) {
  // The field order here must match ReadStockLens exactly, which accepts only versions 2 and 3.
  ar.WriteInt(kStockLensVersion);
  ar.WriteString(lens.m_name);
  ar.WriteString(lens.m_description);
  ar.WriteString(lens.m_string3);
  ar.WriteString(lens.m_string4);
  ar.WriteDouble(lens.m_tilt);
  ar.WriteDouble(lens.m_focalLength);
  ar.WriteDouble(lens.m_misalignment1);
  ar.WriteDouble(lens.m_misalignment2);
  ar.WriteInt(lens.m_filmFormat);
  ar.WriteInt(lens.m_distortion);
  ar.WriteInt(lens.m_integer3);
  ar.WriteByte(lens.m_fisheye);
  ar.WriteByte(lens.m_byte2);
  ar.WriteByte(lens.m_byte3);
}

int ReadStockLens(InputStream& in, const std::string& fileName, CStockLens& lens, ArchiveError& error) {
  // Clears the status first so that it reflects this read alone.
  g_errorStatus.Succeed();
  return CatchArchiveErrors(fileName, error, [&] {
    ArchiveReader ar(in);
    CStockLens read;
    read.m_versionRead = ar.ReadInt();
    if (read.m_versionRead != 3 && read.m_versionRead != 2) {
      // Only the version is passed back, so the caller can report it; the rest of the lens stays
      // untouched.
      lens.m_versionRead = read.m_versionRead;
      return g_errorStatus.FailUnknown(0);
    }
    read.m_name = ar.ReadString();
    read.m_description = ar.ReadString();
    read.m_string3 = ar.ReadString();
    read.m_string4 = ar.ReadString();
    read.m_tilt = ar.ReadDouble();
    read.m_focalLength = ar.ReadDouble();
    read.m_misalignment1 = ar.ReadDouble();
    read.m_misalignment2 = ar.ReadDouble();
    read.m_filmFormat = ar.ReadInt();
    read.m_distortion = ar.ReadInt();
    read.m_integer3 = ar.ReadInt();
    read.m_fisheye = ar.ReadByte();
    read.m_byte2 = ar.ReadByte();
    read.m_byte3 = ar.ReadByte();
    // Version 2 files still carry both misalignment fields, but their values are discarded and set
    // to 0.
    if (read.m_versionRead == 2) {
      read.m_misalignment1 = 0.0;
      read.m_misalignment2 = 0.0;
    }
    lens = std::move(read);
    return g_errorStatus.SuccessValue();
  });
}

int LoadStockLensFile(const std::string& path, CStockLens& lens, ArchiveError& error) {
  return ReadArchiveFile(path, error, [&](InputStream& in) { return ReadStockLens(in, path, lens, error); });
}

int SaveStockLensFile(const std::string& path, const CStockLens& lens, ArchiveError& error) {
  return WriteArchiveFile(path, error, [&](ArchiveWriter& ar) { WriteStockLens(ar, lens); });
}

std::string UserStockLensFolder() {
  if (std::string dir = EnvFolder("ROVANE_LENS_DIR"); !dir.empty()) return dir;
  std::string base;
  // Relative values are to be ignored (XDG base directory rules).
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/')
    base = x;
  else
    base = HomeFolder() + "/.local/share";
  return base + "/Orvanta/Orvanta Kelvaro/Stock Lenses";
}

std::string ShippedStockLensFolder() {
  if (std::string dir = EnvFolder("ROVANE_SHIPPED_LENS_DIR"); !dir.empty()) return dir;
  const std::string exe = ExecutableFolder();
  // An empty folder makes FindStockLensFile and LensNamesIn skip the shipped folder.
  if (exe.empty()) return {};
  return exe + "/../share/rovane/Stock Lenses";
}

bool IsPlainLensName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The length 3 keeps the NUL in the set, which a plain char pointer would cut off.
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

std::string UserStockLensPath(const std::string& name) {
  if (!IsPlainLensName(name)) return {};
  return UserStockLensFolder() + "/" + name + kLensExtension;
}

std::string FindStockLensFile(const std::string& name) {
  if (!IsPlainLensName(name)) return {};
  // The user folder is tried first, so a user lens hides a shipped lens of the same name.
  for (const std::string& folder : {UserStockLensFolder(), ShippedStockLensFolder()}) {
    if (folder.empty()) continue;
    const std::string path = folder + "/" + name + kLensExtension;
    if (IsFile(path)) return path;
  }
  return {};
}

std::vector<std::string> StockLensNames() {
  std::vector<std::string> names = LensNamesIn(UserStockLensFolder());
  for (std::string& n : LensNamesIn(ShippedStockLensFolder())) names.push_back(std::move(n));
  // Sorting, then unique, merges a name found in both folders into one entry.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

bool NoStockLensFiles() {
  return LensNamesIn(UserStockLensFolder()).empty() && LensNamesIn(ShippedStockLensFolder()).empty();
}

bool DeleteStockLens(const std::string& name) {
  // Only the user folder is touched; shipped lenses are never deleted.
  const std::string path = UserStockLensPath(name);
  if (path.empty()) return false;
  std::error_code ec;
  // The remove error is ignored: success is judged by the file being gone afterwards, so a name
  // with no user file also returns true.
  std::filesystem::remove(path, ec);
  return !std::filesystem::exists(path, ec);
}

}  // namespace rovane
