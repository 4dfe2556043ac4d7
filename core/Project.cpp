/*
 * Images and settings of a project, and the list operations that keep image numbers in grid order.
 * CImage holds a number, two parallel flag-point arrays, a path, a name and a data block. CProject
 * owns images in m_slots, whose first m_imageCount entries are live and kept in number order by
 * InsertPosition, the rest spare. Inserting, removing and moving renumber neighbours by the
 * ImageGrid rules and swap each renumbered image's flags to keep them at their corners.
 */
#include "core/Project.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "core/ImageGrid.h"

namespace rovane {

CProject g_project;
CProject g_runProject;

// Host byte order at any byte offset; offset + 4 must lie within bytes.
int32_t InfoBlock::Get(size_t offset) const {
  int32_t v;
  std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}

void InfoBlock::Set(size_t offset, int32_t value) { std::memcpy(bytes.data() + offset, &value, 4); }

int16_t InfoBlock::Get16(size_t offset) const {
  int16_t v;
  std::memcpy(&v, bytes.data() + offset, 2);
  return v;
}

void InfoBlock::Set16(size_t offset, int16_t value) { std::memcpy(bytes.data() + offset, &value, 2); }

uint32_t CurrentTime32() { return static_cast<uint32_t>(std::time(nullptr)); }

// tm_isdst -1 lets mktime decide whether daylight saving holds on that date, so 23:59 is not
// shifted by an hour.
uint32_t TodayAt2359() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  local.tm_hour = 23;
  local.tm_min = 59;
  local.tm_sec = 0;
  local.tm_isdst = -1;
  return static_cast<uint32_t>(std::mktime(&local));
}

// ---------------------------------------------------------------- CImage

CImage::~CImage() = default;

// An index outside 0..kMaxFlags-1 returns m_point13 instead.
CDPointValue CImage::GetFlagA(int index) const {
  return (index >= 0 && index < kMaxFlags) ? m_flagsA[index] : m_point13;
}

CDPointValue CImage::GetFlagB(int index) const {
  return (index >= 0 && index < kMaxFlags) ? m_flagsB[index] : m_point13;
}

int CImage::SetFlagA(int index, CDPointValue point) {
  if (index < 0 || index >= kMaxFlags) return 0;
  m_flagsA[index] = point;
  return 1;
}

int CImage::SetFlagB(int index, CDPointValue point) {
  if (index < 0 || index >= kMaxFlags) return 0;
  m_flagsB[index] = point;
  return 1;
}

int CImage::FlagsInUse() const { return std::clamp(m_flagCount, 0, kMaxFlags); }

// Only the first FlagsInUse() points are copied; later flags keep this image's earlier values.
void CImage::Copy(const CImage& other) {
  if (&other == this) return;
  m_number = other.m_number;
  m_flagCount = other.m_flagCount;
  const int n = other.FlagsInUse();
  for (int i = 0; i < n; ++i) {
    m_flagsA[i] = other.m_flagsA[i];
    m_flagsB[i] = other.m_flagsB[i];
  }
  m_path = other.m_path;
  m_name = other.m_name;
  m_block = other.m_block;
  m_byteFlag = other.m_byteFlag;
}

void CImage::SwapFlags(int a, int b) {
  std::swap(m_flagsA[a], m_flagsA[b]);
  std::swap(m_flagsB[a], m_flagsB[b]);
}

// The pair-set swap comes last: with all three bits the point in slot 0 goes to 3, then to 7,
// while the point in slot 4 goes straight to 0.
void CImage::ApplyFlagSwaps(unsigned swaps) {
  if (swaps & kSwapTopBottom) {
    SwapFlags(0, 2);
    SwapFlags(1, 3);
  }
  if (swaps & kSwapLeftRight) {
    SwapFlags(0, 1);
    SwapFlags(2, 3);
  }
  if (swaps & kSwapPairSets)
    for (int f = 0; f < 4; ++f) SwapFlags(f, f + 4);
}

// ---------------------------------------------------------------- CProject

CProject::CProject() {
  m_creationTime = CurrentTime32();
  m_scheduledTime = TodayAt2359();
}

CProject::~CProject() = default;

// m_type, m_slots and the stock lens description are kept; m_imageCount becomes 0 without freeing
// the slots, and m_fisheye is reset only for Photo Stitching.
void CProject::ResetToDefaults() {
  m_fineTuning = IntOptionDefault(Option::kFineTuning);
  m_schedulerOn = 0;
  m_antiAliasing = IntOptionDefault(Option::kAntiAliasing);
  m_reservedFlag = 0;
  m_autoColors = IntOptionDefault(Option::kAutoColors);
  m_alignImages = IntOptionDefault(Option::kAlignImages);
  m_previousProject = IntOptionDefault(Option::kPreviousProject);
  m_bPreview = 0;
  m_flagLock = IntOptionDefault(Option::kFlagLock);
  m_currentVersion = kCurrentProjectVersion;
  m_versionRead = kCurrentProjectVersion;
  m_projectionType = IntOptionDefault(Option::kProjectionType);
  m_imageRotation = 0;
  m_creationTime = CurrentTime32();
  m_autoStitch = IntOptionDefault(Option::kAutoStitch);
  m_filmFormat = IntOptionDefault(Option::kFilmFormat);
  m_autoFitLens = IntOptionDefault(Option::kAutoFitLens);
  ApplyDefaultAdvancedOptions();
  m_blending = RealOptionDefault(Option::kBlending);
  m_focalLength = RealOptionDefault(Option::kFocalLength);
  m_tilt = RealOptionDefault(Option::kTilt);
  m_stockLensName.clear();
  m_resultPath.clear();
  m_resultFolder.clear();
  m_suffix.clear();
  m_scheduledTime = TodayAt2359();
  m_distortion = IntOptionDefault(Option::kDistortion);
  m_misalignment1 = 0.0;
  m_misalignment2 = 0.0;
  m_resultBlock.Set(4, 0);
  m_resultBlock.Set(8, 0);
  m_imageCount = 0;
  // Runs after the common defaults so these values win; only the Cropping and default branches
  // reset the arrangement to 0.
  switch (m_type) {
    case kTypeImageStitching: m_projectionType = 3; break;
    case kTypePhotoStitching: m_fisheye = IntOptionDefault(Option::kFisheye); break;
    case kTypeLensWizard2:
    case kTypeLensWizard3:
      m_focalLength = 0.0;
      m_autoStitch = 1;
      break;
    case kTypeCropping:
      m_suffix = OptionEntryOf(Option::kSuffix).textDefault;
      m_arrangement = 0;
      break;
    default: m_arrangement = 0; break;
  }
}

// kTypeNone first, so ResetToDefaults takes its default branch and the arrangement becomes 0.
void CProject::Clear() {
  m_slots.clear();
  m_slots.resize(kInitialImageSlots);
  m_imageCount = 0;
  m_type = kTypeNone;
  ResetToDefaults();
}

void CProject::CopyFieldsFrom(const CProject& other) {
  if (&other == this) return;
  m_fisheye = other.m_fisheye;
  m_fineTuning = other.m_fineTuning;
  m_schedulerOn = other.m_schedulerOn;
  m_antiAliasing = other.m_antiAliasing;
  m_reservedFlag = other.m_reservedFlag;
  m_autoColors = other.m_autoColors;
  m_alignImages = other.m_alignImages;
  m_previousProject = other.m_previousProject;
  m_bPreview = other.m_bPreview;
  m_flagLock = other.m_flagLock;
  m_type = other.m_type;
  m_currentVersion = other.m_currentVersion;
  m_versionRead = other.m_versionRead;
  m_arrangement = other.m_arrangement;
  m_projectionType = other.m_projectionType;
  m_imageRotation = other.m_imageRotation;
  m_creationTime = other.m_creationTime;
  m_autoStitch = other.m_autoStitch;
  m_filmFormat = other.m_filmFormat;
  m_autoFitLens = other.m_autoFitLens;
  m_resolution = other.m_resolution;
  m_overlapFrom = other.m_overlapFrom;
  m_overlapTo = other.m_overlapTo;
  m_perpendicular = other.m_perpendicular;
  m_perpendicularPhoto = other.m_perpendicularPhoto;
  m_blending = other.m_blending;
  m_focalLength = other.m_focalLength;
  m_tilt = other.m_tilt;
  m_rotationLimit = other.m_rotationLimit;
  m_stockLensName = other.m_stockLensName;
  m_stockLensDescription = other.m_stockLensDescription;
  m_resultPath = other.m_resultPath;
  m_resultFolder = other.m_resultFolder;
  m_suffix = other.m_suffix;
  m_scheduledTime = other.m_scheduledTime;
  m_reservedByte1 = other.m_reservedByte1;
  m_reservedByte2 = other.m_reservedByte2;
  m_distortion = other.m_distortion;
  m_reserved1 = other.m_reserved1;
  m_reserved2 = other.m_reserved2;
  m_misalignment1 = other.m_misalignment1;
  m_misalignment2 = other.m_misalignment2;
  m_reservedReal = other.m_reservedReal;
  m_resultBlock = other.m_resultBlock;
}

void CProject::TakeFrom(CProject& other) {
  if (&other == this) return;
  CopyFieldsFrom(other);
  m_slots = std::move(other.m_slots);
  m_imageCount = other.m_imageCount;
  // A moved-from vector has unspecified contents; clearing it matches the zero count.
  other.m_slots.clear();
  other.m_imageCount = 0;
}

// A null source slot still yields a default CImage, so both projects end with the same count; this
// project's stock lens description survives CopyFieldsFrom.
void CProject::Assign(const CProject& other) {
  if (&other == this) return;
  Clear();
  const std::string keptDescription = m_stockLensDescription;
  CopyFieldsFrom(other);
  m_stockLensDescription = keptDescription;
  for (int i = 0; i < other.m_imageCount; ++i) {
    auto copy = std::make_unique<CImage>();
    if (const CImage* src = other.GetImage(i)) copy->Copy(*src);
    StoreAt(m_imageCount, std::move(copy));
  }
}

CImage* CProject::GetImage(int index) const {
  if (index < 0 || index >= m_imageCount || index >= static_cast<int>(m_slots.size())) return nullptr;
  return m_slots[index].get();
}

int CProject::GetImageNumber(int index) const {
  const CImage* img = GetImage(index);
  return img ? img->m_number : 0;
}

// Searches from the end, so the last duplicate wins; the GetImage test keeps a null slot, whose
// number reads as 0, from matching 0.
int CProject::FindImage(int number) const {
  for (int i = m_imageCount - 1; i >= 0; --i)
    if (GetImageNumber(i) == number && GetImage(i)) return i;
  return -1;
}

int CProject::GetLastImageNumber() const { return m_imageCount > 0 ? GetImageNumber(m_imageCount - 1) : 0; }

int CProject::LargestNumber() const {
  int largest = 0;
  for (int i = 0; i < m_imageCount; ++i) largest = std::max(largest, GetImageNumber(i));
  return largest;
}

int CProject::GetRowCount() const {
  // Image Stitching: a largest number of 203 is row 2, so 3 rows. Otherwise a row arrangement has
  // 1 row (0 with no image) and a column as many rows as its last number.
  if (m_type == kTypeImageStitching) return m_imageCount == 0 ? 0 : GridRow(LargestNumber()) + 1;
  if (m_arrangement == 0) return m_imageCount < 2 ? m_imageCount : 1;
  return GetLastImageNumber();
}

// The largest column, not the tile count: tiles 1, 2, 3, 101, 102 give 3.
int CProject::GetColumnCount() const {
  if (m_type == kTypeImageStitching) {
    int largest = 0;
    for (int i = 0; i < m_imageCount; ++i) largest = std::max(largest, GridColumn(GetImageNumber(i)));
    return largest;
  }
  if (m_arrangement == 0) return GetLastImageNumber();
  return m_imageCount < 2 ? m_imageCount : 1;
}

bool CProject::IsSingleColumn() const { return GetColumnCount() == 1; }

// The index after the last number at or below `number`: in 1, 2, 4, number 3 gives 2, and number 2
// gives 2 too, with index 1 holding the duplicate.
int CProject::InsertPosition(int number) const {
  int p = 0;
  for (int i = 0; i < m_imageCount; ++i)
    if (GetImageNumber(i) <= number) p = i + 1;
  return p;
}

// Appending fills the spare slot at m_imageCount, growing only when none is left; other positions
// insert and shift the later slots.
void CProject::StoreAt(int position, std::unique_ptr<CImage> image) {
  if (position == m_imageCount) {
    if (static_cast<int>(m_slots.size()) <= position) m_slots.resize(position + 1);
    m_slots[position] = std::move(image);
  } else {
    m_slots.insert(m_slots.begin() + position, std::move(image));
  }
  ++m_imageCount;
}

void CProject::DeleteAt(int position) {
  m_slots.erase(m_slots.begin() + position);
  --m_imageCount;
}

int CProject::AddImage(std::unique_ptr<CImage> image) {
  if (!image || m_type > kTypeNone) return 0;
  const int p = InsertPosition(image->m_number);
  // A present number is replaced in place and reports 1; a new one is stored in order and reports
  // 0.
  if (p > 0 && GetImageNumber(p - 1) == image->m_number) {
    m_slots[p - 1] = std::move(image);
    return 1;
  }
  if (m_type == kType360Wrapping && p > 1) return 0;
  StoreAt(p, std::move(image));
  return 0;
}

// A taken number pushes the holder and each image that then collides one step on: 1, 2, 3, 5 with
// a new 2 gives 1, 2 (new), 3, 4, 5, stopping because 5 no longer collides.
int CProject::InsertImage(std::unique_ptr<CImage> image) {
  if (!image) return 0;
  const int number = image->m_number;
  const int p = InsertPosition(number);
  if (!(p > 0 && GetImageNumber(p - 1) == number)) {
    StoreAt(p, std::move(image));
    return 0;
  }
  const int holder = p - 1;
  if (m_type == kType360Wrapping) {
    m_slots[holder] = std::move(image);
    return 1;
  }
  const bool singleColumn = m_type == kTypeImageStitching && IsSingleColumn();
  StoreAt(holder, std::move(image));
  // The old holder of the number is now at holder + 1; shift it and the
  // images after it one step each for as long as they collide.
  const bool columnStep = m_type == kTypeImageStitching && singleColumn && m_imageCount > 2;
  int result = 0;
  for (int k = holder + 1; k < m_imageCount; ++k) {
    CImage* img = GetImage(k);
    const int old = img->m_number;
    const int now = old + (columnStep ? kGridRowStep : 1);
    img->m_number = now;
    img->ApplyFlagSwaps(ShiftFlagSwaps(Layout(), old, now));
    if (m_type == kTypeLensWizard2 || m_type == kTypeLensWizard3) result = 1;
    // Image Stitching drops the pushed tile and returns 1 when a step of 100 passes
    // kGridNumberLimit (9901 to 10001) or a step of 1 gives a number ending in 01.
    if (m_type == kTypeImageStitching &&
        ((columnStep && now > kGridNumberLimit) || (!columnStep && StartsGridRow(now)))) {
      DeleteAt(k);
      return 1;
    }
    if (k + 1 >= m_imageCount || GetImageNumber(k + 1) != now) break;
  }
  return result;
}

// Photo Stitching, the Lens Wizards and Cropping move every later image down one; Image Stitching
// moves the rest of the removed number's row left and stops at the next row (101, 102, 103, 201
// without 102 gives 101, 102, 201), or in a single column moves same-column tiles up by 100.
void CProject::RenumberAfterGap(int index, int removedNumber, bool singleColumn) {
  for (int k = index; k < m_imageCount; ++k) {
    CImage* img = GetImage(k);
    const int old = img->m_number;
    int step = 1;
    switch (m_type) {
      case kTypeImageStitching:
        if (!singleColumn) {
          if (GridRow(old) != GridRow(removedNumber)) return;
        } else if (GridColumn(old) == GridColumn(removedNumber)) {
          step = kGridRowStep;
        } else {
          continue;
        }
        break;
      case kTypePhotoStitching:
      case kTypeLensWizard2:
      case kTypeCropping:
      case kTypeLensWizard3: break;
      default: return;
    }
    img->m_number = old - step;
    img->ApplyFlagSwaps(ShiftFlagSwaps(Layout(), old, old - step));
  }
}

int CProject::RemoveImage(int index) {
  if (index < 0 || index >= m_imageCount) return 0;
  const int removedNumber = GetImageNumber(index);
  // Taken before the deletion, which can change the column count.
  const bool singleColumn = IsSingleColumn();
  DeleteAt(index);
  if (index == m_imageCount) return 1;
  RenumberAfterGap(index, removedNumber, singleColumn);
  return 1;
}

// `to` is the position the image goes in front of; a move to its own place (from + 1, or from
// itself above 0) changes nothing.
int CProject::MoveImage(int from, int to) {
  if (m_type == kType360Wrapping || to == from + 1 || (to == from && to != 0)) return 1;
  if (from < 0 || from >= m_imageCount || to < 0) return 0;
  const int oldNumber = GetImageNumber(from);
  int n;
  // Before a first number of 1 it takes 1 and the rest shift; inside the list it takes the number
  // at `to`; past the end it takes the last number plus 1, or plus 100 when at least two Image
  // Stitching tiles all sit in column 1.
  if (to == 0) {
    const int first = GetImageNumber(0);
    n = first == 1 ? 1 : first - 1;
  } else if (to < m_imageCount) {
    n = GetImageNumber(to);
  } else {
    bool allColumnOne = m_imageCount >= 2;
    for (int i = 0; i < m_imageCount && allColumnOne; ++i) allColumnOne = GridColumn(GetImageNumber(i)) == 1;
    n = GetLastImageNumber() + ((m_type == kTypeImageStitching && allColumnOne) ? kGridRowStep : 1);
  }
  const bool singleColumn = IsSingleColumn();
  std::unique_ptr<CImage> image = std::move(m_slots[from]);
  DeleteAt(from);
  // Moving later inserts first: moving 2 of 1..5 in front of 5 makes it 5, old 5 shifts to 6, and
  // closing the gap gives 1, 2, 3, 4 (moved), 5.
  if (to < from) RenumberAfterGap(from, oldNumber, singleColumn);
  image->m_number = n;
  // Swaps for the jump from oldNumber to n; the one-step shifts afterwards add their own.
  RemapFlags(*image, oldNumber, n);
  InsertImage(std::move(image));
  if (to > from) RenumberAfterGap(from, oldNumber, singleColumn);
  return 1;
}

void CProject::RemapFlags(CImage& image, int a, int b) const { image.ApplyFlagSwaps(RemapFlagSwaps(Layout(), a, b)); }

bool CProject::HasImageNumbered(int number) const { return number != kNoNeighbour && FindImage(number) >= 0; }

bool CProject::HasRightNeighbour(int n) const { return HasImageNumbered(NeighbourNumbers(Layout(), n).right); }
bool CProject::HasLeftNeighbour(int n) const { return HasImageNumbered(NeighbourNumbers(Layout(), n).left); }
bool CProject::HasLowerNeighbour(int n) const { return HasImageNumbered(NeighbourNumbers(Layout(), n).below); }
bool CProject::HasUpperNeighbour(int n) const { return HasImageNumbered(NeighbourNumbers(Layout(), n).above); }

// Clamped so GetImage and StoreAt stay within m_slots; slots past the count are spare.
void CProject::SetSlots(std::vector<std::unique_ptr<CImage>> slots, int imageCount) {
  m_slots = std::move(slots);
  m_imageCount = std::clamp(imageCount, 0, static_cast<int>(m_slots.size()));
}

}  // namespace rovane
