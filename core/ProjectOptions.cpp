// The options each project type keeps between projects, in the settings
// store, and the project's active stock lens.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <vector>

#include "core/ErrorStatus.h"
#include "core/Notifier.h"
#include "core/Project.h"
#include "core/StockLens.h"
#include "platform/ProfileStore.h"

namespace rovane {

namespace {

constexpr char kImageSection[] = "Settings\\Options\\Image Stitching Mode";
constexpr char kPhotoSection[] = "Settings\\Options\\Photo Stitching Mode";
constexpr char kWizardSection[] = "Settings\\Options\\Lens Wizard Mode";
constexpr char kCroppingSection[] = "Settings\\Options\\Cropping Mode";
constexpr char kWrappingSection[] = "Settings\\Options\\360 Warping Mode";
constexpr char kAdvancedSection[] = "Settings\\Options\\Auto Stitching Advanced Options";

// Reals are kept as the value x 100, truncated toward zero. The product is
// nudged toward the value's sign first, so that 35.3 (35.3 x 100 =
// 3529.9999999999995) is kept as 3530 and not 3529.
int32_t RealToProfile(double value) {
  const double scaled = value * 100.0;
  if (std::isnan(scaled)) return 0;
  const double nudged = scaled + (scaled < 0.0 ? -1e-6 : 1e-6);
  if (nudged >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (nudged <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(nudged);
}

// Division (not x 0.01) gives the double nearest to the stored hundredths.
double RealFromProfile(int32_t stored) { return stored / 100.0; }

// Reads values of one section into project fields; a missing value leaves the
// field as it is.
class SectionReader {
 public:
  SectionReader(const ProfileSnapshot& snapshot, const char* section) : m_s(snapshot), m_section(section) {}
  void Value(Option option, int32_t& field) const { m_s.TryGetInt(m_section, OptionKey(option), field); }
  void Value(Option option, double& field) const {
    int32_t stored;
    if (m_s.TryGetInt(m_section, OptionKey(option), stored)) field = RealFromProfile(stored);
  }
  void Value(Option option, std::string& field) const { field = m_s.GetString(m_section, OptionKey(option), field); }

 private:
  const ProfileSnapshot& m_s;
  const char* m_section;
};

// Collects values to be written in one replace of the settings file.
class SectionWriter {
 public:
  SectionWriter(std::vector<ProfileValue>& out, const char* section) : m_out(out), m_section(section) {}
  void Value(Option option, int32_t v) const { m_out.push_back(ProfileValue::Int(m_section, OptionKey(option), v)); }
  void Value(Option option, double v) const { Value(option, RealToProfile(v)); }
  void Value(Option option, const std::string& v) const {
    m_out.push_back(ProfileValue::String(m_section, OptionKey(option), v));
  }

 private:
  std::vector<ProfileValue>& m_out;
  const char* m_section;
};

// The section a project type keeps its options in; none for other types.
const char* OptionsSection(int type) {
  switch (type) {
    case kTypeImageStitching: return kImageSection;
    case kTypePhotoStitching: return kPhotoSection;
    case kTypeLensWizard2:
    case kTypeLensWizard3: return kWizardSection;
    case kTypeCropping: return kCroppingSection;
    case kType360Wrapping: return kWrappingSection;
    default: return nullptr;
  }
}

// The values of a section are named once for both directions: `io` is a
// SectionReader (the fields are filled from the store) or a SectionWriter
// (they are written), `p` a CProject or a const one. The order is the order
// they are written in.

// The options of the project's type, in its OptionsSection.
template <class Io, class P>
void TypeOptionValues(const Io& io, P& p) {
  switch (p.m_type) {
    case kTypeImageStitching:
      io.Value(Option::kAutoStitch, p.m_autoStitch);
      io.Value(Option::kBlending, p.m_blending);
      io.Value(Option::kAutoColors, p.m_autoColors);
      io.Value(Option::kAntiAliasing, p.m_antiAliasing);
      io.Value(Option::kPreviousProject, p.m_previousProject);
      io.Value(Option::kAlignImages, p.m_alignImages);
      io.Value(Option::kDistortion, p.m_distortion);
      break;
    case kTypePhotoStitching:
      io.Value(Option::kAutoStitch, p.m_autoStitch);
      io.Value(Option::kBlending, p.m_blending);
      io.Value(Option::kAutoColors, p.m_autoColors);
      io.Value(Option::kAntiAliasing, p.m_antiAliasing);
      io.Value(Option::kProjectionType, p.m_projectionType);
      break;
    case kTypeLensWizard2:
    case kTypeLensWizard3: io.Value(Option::kFineTuning, p.m_fineTuning); break;
    case kTypeCropping:
      io.Value(Option::kSuffix, p.m_suffix);
      io.Value(Option::kResultFolder, p.m_resultFolder);
      io.Value(Option::kAntiAliasing, p.m_antiAliasing);
      io.Value(Option::kFlagLock, p.m_flagLock);
      break;
    case kType360Wrapping:
      io.Value(Option::kAutoColors, p.m_autoColors);
      io.Value(Option::kAntiAliasing, p.m_antiAliasing);
      io.Value(Option::kBlending, p.m_blending);
      break;
    default: break;
  }
}

// The lens values of the Photo Stitching section.
template <class Io, class P>
void PhotoLensValues(const Io& io, P& p) {
  io.Value(Option::kFocalLength, p.m_focalLength);
  io.Value(Option::kTilt, p.m_tilt);
  io.Value(Option::kDistortion, p.m_distortion);
  io.Value(Option::kFilmFormat, p.m_filmFormat);
  io.Value(Option::kFisheye, p.m_fisheye);
}

template <class Io, class P>
void AdvancedOptionValues(const Io& io, P& p) {
  io.Value(Option::kResolution, p.m_resolution);
  io.Value(Option::kOverlapFrom, p.m_overlapFrom);
  io.Value(Option::kOverlapTo, p.m_overlapTo);
  io.Value(Option::kPerpendicular, p.m_perpendicular);
  io.Value(Option::kPerpendicularPhoto, p.m_perpendicularPhoto);
  io.Value(Option::kRotationLimit, p.m_rotationLimit);
}

void AppendOptions(const CProject& p, std::vector<ProfileValue>& values) {
  if (const char* section = OptionsSection(p.m_type)) TypeOptionValues(SectionWriter(values, section), p);
}

void AppendAdvancedOptions(const CProject& p, std::vector<ProfileValue>& values) {
  AdvancedOptionValues(SectionWriter(values, kAdvancedSection), p);
}

void AppendAllOptions(const CProject& p, std::vector<ProfileValue>& values) {
  AppendOptions(p, values);
  AppendAdvancedOptions(p, values);
  const SectionWriter w(values, kPhotoSection);
  PhotoLensValues(w, p);
  w.Value(Option::kAutoFitLens, p.m_autoFitLens);
  w.Value(Option::kActiveStockLens, p.m_stockLensName);
}

// Settings are a convenience: a store that cannot be written leaves the
// project as it is and is not worth interrupting the user for.
void Store(const std::vector<ProfileValue>& values) {
  if (!values.empty()) UserProfile().Write(values);
}

}  // namespace

void CProject::LoadOptions() {
  const ProfileSnapshot s = UserProfile().Load();
  const char* section = OptionsSection(m_type);
  if (!section) return;
  const SectionReader r(s, section);
  TypeOptionValues(r, *this);
  if (m_type != kTypePhotoStitching) return;
  r.Value(Option::kActiveStockLens, m_stockLensName);
  r.Value(Option::kAutoFitLens, m_autoFitLens);
  if (m_autoFitLens == 0 || m_autoFitLens == 1) {
    PhotoLensValues(r, *this);
  } else if (m_autoFitLens == 2 && (m_stockLensName.empty() || NoStockLensFiles())) {
    PhotoLensValues(r, *this);
    m_autoFitLens = 1;
  } else {
    LoadActiveStockLens();
  }
}

void CProject::SaveOptions() const {
  std::vector<ProfileValue> values;
  AppendOptions(*this, values);
  Store(values);
}

void CProject::SaveAllOptions() const {
  std::vector<ProfileValue> values;
  AppendAllOptions(*this, values);
  Store(values);
}

void CProject::ResetOptions() {
  m_blending = RealOptionDefault(Option::kBlending);
  m_autoStitch = IntOptionDefault(Option::kAutoStitch);
  m_antiAliasing = IntOptionDefault(Option::kAntiAliasing);
  m_autoColors = IntOptionDefault(Option::kAutoColors);
  m_flagLock = IntOptionDefault(Option::kFlagLock);
  m_fineTuning = IntOptionDefault(Option::kFineTuning);
  m_alignImages = IntOptionDefault(Option::kAlignImages);
  m_previousProject = IntOptionDefault(Option::kPreviousProject);
  m_projectionType = IntOptionDefault(Option::kProjectionType);
  m_resultFolder = OptionEntryOf(Option::kResultFolder).textDefault;
  m_suffix = m_type == kTypeCropping ? OptionEntryOf(Option::kSuffix).textDefault : "";
  if (m_type == kTypeImageStitching) m_distortion = IntOptionDefault(Option::kDistortion);
  SaveOptions();
}

void CProject::ResetAllTypeDefaults() {
  // One scratch project goes through the types in this order, each pass
  // overwriting what the earlier ones wrote to shared values (the Photo
  // Stitching lens values and the advanced section); one replace at the end.
  CProject scratch;
  std::vector<ProfileValue> values;
  for (int type : {kTypeImageStitching, kTypePhotoStitching, kType360Wrapping, kTypeLensWizard2, kTypeCropping}) {
    scratch.m_type = type;
    scratch.ResetToDefaults();
    AppendAllOptions(scratch, values);
  }
  Store(values);
}

void CProject::SaveAdvancedOptions() const {
  std::vector<ProfileValue> values;
  AppendAdvancedOptions(*this, values);
  Store(values);
}

void CProject::LoadAdvancedOptions() {
  const ProfileSnapshot s = UserProfile().Load();
  AdvancedOptionValues(SectionReader(s, kAdvancedSection), *this);
}

void CProject::ApplyDefaultAdvancedOptions() {
  m_resolution = IntOptionDefault(Option::kResolution);
  m_overlapFrom = IntOptionDefault(Option::kOverlapFrom);
  m_overlapTo = IntOptionDefault(Option::kOverlapTo);
  m_perpendicular = IntOptionDefault(Option::kPerpendicular);
  m_perpendicularPhoto = IntOptionDefault(Option::kPerpendicularPhoto);
  m_rotationLimit = RealOptionDefault(Option::kRotationLimit);
}

void CProject::ResetAdvancedOptions() {
  ApplyDefaultAdvancedOptions();
  SaveAdvancedOptions();
}

void CProject::ApplyDefaultLens() {
  m_focalLength = RealOptionDefault(Option::kFocalLength);
  m_tilt = RealOptionDefault(Option::kTilt);
  m_misalignment1 = 0.0;
  m_misalignment2 = 0.0;
  m_filmFormat = IntOptionDefault(Option::kFilmFormat);
  m_fisheye = IntOptionDefault(Option::kFisheye);
  m_distortion = IntOptionDefault(Option::kDistortion);
  m_stockLensDescription.clear();
}

void CProject::LoadActiveStockLens() {
  if (NoStockLensFiles() || m_stockLensName.empty()) {
    ApplyDefaultLens();
    return;
  }
  // A name that is not a plain file name (it came from a file or the settings)
  // finds no lens.
  const std::string path = FindStockLensFile(m_stockLensName);
  if (path.empty()) {
    ApplyDefaultLens();
    GetNotifier().ShowMessage(kCannotOpenStockLensMessage + StockLensLine(m_stockLensName, path),
                              Notifier::Icon::Exclamation);
    return;
  }
  CStockLens lens;
  ArchiveError error;
  if (LoadStockLensFile(path, lens, error) == g_errorStatus.SuccessValue()) {
    SetLens(lens.Lens());
    m_stockLensDescription = lens.m_description;
    return;
  }
  g_errorStatus.Succeed();
  ApplyDefaultLens();
  GetNotifier().ShowMessage(kCannotOpenStockLensMessage + StockLensLine(m_stockLensName, path),
                            Notifier::Icon::Exclamation);
}

void CProject::SavePhotoLensOptions(std::initializer_list<Option> options) const {
  std::vector<ProfileValue> values;
  std::vector<ProfileValue> all;
  const SectionWriter w(all, kPhotoSection);
  PhotoLensValues(w, *this);
  w.Value(Option::kAutoFitLens, m_autoFitLens);
  w.Value(Option::kActiveStockLens, m_stockLensName);
  for (Option option : options)
    for (const ProfileValue& v : all)
      if (v.name == OptionKey(option)) values.push_back(v);
  Store(values);
}

LensParameters CProject::LastCustomLens() const {
  struct {
    double m_focalLength, m_tilt;
    int32_t m_distortion, m_filmFormat, m_fisheye;
  } lens{m_focalLength, m_tilt, m_distortion, m_filmFormat, m_fisheye};
  const ProfileSnapshot s = UserProfile().Load();
  PhotoLensValues(SectionReader(s, kPhotoSection), lens);
  return {lens.m_focalLength, lens.m_tilt, 0.0, 0.0, lens.m_filmFormat, lens.m_fisheye, lens.m_distortion};
}

LensParameters CProject::Lens() const { return LensOf(*this); }

void CProject::SetLens(const LensParameters& lens) { SetLensOf(*this, lens); }

int CProject::SaveStockLens(const LensParameters& values, const std::string& name, const std::string& description) {
  if (name.empty()) return 0;
  const std::string path = UserStockLensPath(name);
  bool saved = false;
  if (!path.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(UserStockLensFolder(), ec);
    CStockLens lens;
    lens.m_name = name;
    lens.m_description = description;
    lens.SetLens(values);
    ArchiveError error;
    saved = SaveStockLensFile(path, lens, error) == g_errorStatus.SuccessValue();
  }
  if (!saved) {
    GetNotifier().ShowMessage(kCannotSaveStockLensMessage + StockLensLine(name, path), Notifier::Icon::Exclamation);
    return 0;
  }
  m_focalLength = values.focalLength;
  m_stockLensName = name;
  m_stockLensDescription = description;
  return 1;
}

}  // namespace rovane
