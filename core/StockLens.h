// Stock lenses: named sets of lens parameters, one "<name>.lens" file each.
// The user's lenses live in $XDG_DATA_HOME/Orvanta/Orvanta Kelvaro/Stock Lenses
// ($ROVANE_LENS_DIR overrides it); lenses shipped with the program live,
// read-only, in <prefix>/share/rovane/Stock Lenses ($ROVANE_SHIPPED_LENS_DIR
// overrides it). A name is looked up in the user's folder first, so a user's
// lens hides a shipped one of the same name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Archive.h"
#include "core/LensParameters.h"

namespace rovane {

constexpr int kStockLensVersion = 3;

extern const char* const kCannotOpenStockLensMessage;
extern const char* const kCannotSaveStockLensMessage;
// The line that names the lens a message is about: its file, or its name
// when it has no file (a name that is not a plain file name, or a lens
// that is not there).
std::string StockLensLine(const std::string& name, const std::string& path);

class CStockLens {
 public:
  CStockLens() = default;
  virtual ~CStockLens();

  LensParameters Lens() const;
  // The fisheye flag is kept as a byte.
  void SetLens(const LensParameters& lens);

  std::string m_name;
  std::string m_description;
  std::string m_string3;
  std::string m_string4;
  double m_tilt = 0.0;
  double m_focalLength = 0.0;
  double m_misalignment2 = 0.0;
  double m_misalignment1 = 0.0;
  int32_t m_versionRead = kStockLensVersion;
  int32_t m_currentVersion = kStockLensVersion;
  int32_t m_filmFormat = 0;
  int32_t m_distortion = 0;
  int32_t m_integer3 = 0;
  uint8_t m_fisheye = 0;
  uint8_t m_byte2 = 0;
  uint8_t m_byte3 = 0;
};

// Writes the lens record (version 3).
void WriteStockLens(ArchiveWriter& ar, const CStockLens& lens);

// Reads one lens record. Records success in g_errorStatus first; versions 3
// and 2 are read (version 2 had no misalignment: both become 0.0); any other
// version reads nothing more and records FailUnknown with image 0. Returns the
// success or failure value; `error` is set for a damaged file.
int ReadStockLens(InputStream& in, const std::string& fileName, CStockLens& lens, ArchiveError& error);
int LoadStockLensFile(const std::string& path, CStockLens& lens, ArchiveError& error);
// Writes through a temporary file renamed over `path`.
int SaveStockLensFile(const std::string& path, const CStockLens& lens, ArchiveError& error);

std::string UserStockLensFolder();
std::string ShippedStockLensFolder();

// A lens name makes a file name: not empty, not "." or "..", no "/", "\" or NUL.
bool IsPlainLensName(const std::string& name);
// The lens file for `name`: the user's if it exists, else the shipped one if
// it exists, else empty (also for names that are not plain).
std::string FindStockLensFile(const std::string& name);
// Where a lens of that name is saved (the user's folder); empty when the name
// is not plain.
std::string UserStockLensPath(const std::string& name);
// The names of all lenses of both folders, sorted, each once.
std::vector<std::string> StockLensNames();
// True when neither folder holds a "*.lens" file.
bool NoStockLensFiles();
// Removes the user's "<name>.lens" (a shipped lens is never touched). True
// when the user's folder no longer holds that lens.
bool DeleteStockLens(const std::string& name);

}  // namespace rovane
