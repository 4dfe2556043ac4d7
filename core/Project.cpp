#include "core/Project.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace rovane {

CProject g_project;
CProject g_runProject;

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

// ---------------------------------------------------------------- CProject

CProject::CProject() {
  m_creationTime = CurrentTime32();
  m_scheduledTime = TodayAt2359();
}

CProject::~CProject() = default;

void CProject::ResetToDefaults() {
  m_fineTuning = 0;
  m_schedulerOn = 0;
  m_antiAliasing = 1;
  m_reservedFlag = 0;
  m_autoColors = 1;
  m_alignImages = 0;
  m_previousProject = 0;
  m_bPreview = 0;
  m_flagLock = 0;
  m_currentVersion = kCurrentProjectVersion;
  m_versionRead = kCurrentProjectVersion;
  m_projectionType = 1;
  m_imageRotation = 0;
  m_creationTime = CurrentTime32();
  m_autoStitch = 0;
  m_filmFormat = 0;
  m_autoFitLens = 1;
  ApplyDefaultAdvancedOptions();
  m_blending = 0.4;
  m_focalLength = 32.0;
  m_tilt = 0.0;
  m_stockLensName.clear();
  m_resultPath.clear();
  m_resultFolder.clear();
  m_suffix.clear();
  m_scheduledTime = TodayAt2359();
  m_distortion = 0;
  m_misalignment1 = 0.0;
  m_misalignment2 = 0.0;
  m_resultBlock.Set(4, 0);
  m_resultBlock.Set(8, 0);
  m_imageCount = 0;
  switch (m_type) {
    case kTypeImageStitching: m_projectionType = 3; break;
    case kTypePhotoStitching: m_fisheye = 0; break;
    case kTypeLensWizard2:
    case kTypeLensWizard3:
      m_focalLength = 0.0;
      m_autoStitch = 1;
      break;
    case kTypeCropping:
      m_suffix = "Cropped";
      m_arrangement = 0;
      break;
    default: m_arrangement = 0; break;
  }
}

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
  other.m_slots.clear();
  other.m_imageCount = 0;
}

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
  if (m_type == kTypeImageStitching) return m_imageCount == 0 ? 0 : LargestNumber() / 100 + 1;
  if (m_arrangement == 0) return m_imageCount < 2 ? m_imageCount : 1;
  return GetLastImageNumber();
}

int CProject::GetColumnCount() const {
  if (m_type == kTypeImageStitching) {
    int largest = 0;
    for (int i = 0; i < m_imageCount; ++i) largest = std::max(largest, GetImageNumber(i) % 100);
    return largest;
  }
  if (m_arrangement == 0) return GetLastImageNumber();
  return m_imageCount < 2 ? m_imageCount : 1;
}

bool CProject::IsSingleColumn() const { return GetColumnCount() == 1; }

int CProject::InsertPosition(int number) const {
  int p = 0;
  for (int i = 0; i < m_imageCount; ++i)
    if (GetImageNumber(i) <= number) p = i + 1;
  return p;
}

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
  if (p > 0 && GetImageNumber(p - 1) == image->m_number) {
    m_slots[p - 1] = std::move(image);
    return 1;
  }
  if (m_type == kType360Wrapping && p > 1) return 0;
  StoreAt(p, std::move(image));
  return 0;
}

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
    switch (m_type) {
      case kTypeImageStitching:
        if (columnStep) {
          img->m_number = old + 100;
          img->SwapFlags(0, 2);
          img->SwapFlags(1, 3);
        } else {
          img->m_number = old + 1;
          img->SwapFlags(0, 1);
          img->SwapFlags(2, 3);
        }
        break;
      case kTypePhotoStitching:
        img->m_number = old + 1;
        RemapFlags(*img, old, old + 1);
        break;
      case kTypeLensWizard3:
        img->m_number = old + 1;
        for (int f = 0; f < 4; ++f) img->SwapFlags(f, f + 4);
        result = 1;
        break;
      case kTypeLensWizard2:
        img->m_number = old + 1;
        result = 1;
        break;
      default: img->m_number = old + 1; break;
    }
    const int now = img->m_number;
    if (m_type == kTypeImageStitching && ((columnStep && now > 10000) || (!columnStep && now % 100 == 1))) {
      DeleteAt(k);
      return 1;
    }
    if (k + 1 >= m_imageCount || GetImageNumber(k + 1) != now) break;
  }
  return result;
}

void CProject::RenumberAfterGap(int index, int removedNumber, bool singleColumn) {
  for (int k = index; k < m_imageCount; ++k) {
    CImage* img = GetImage(k);
    switch (m_type) {
      case kTypeImageStitching:
        if (!singleColumn) {
          if (img->m_number / 100 != removedNumber / 100) return;
          img->m_number -= 1;
          img->SwapFlags(0, 1);
          img->SwapFlags(2, 3);
        } else if (img->m_number % 100 == removedNumber % 100) {
          img->m_number -= 100;
          img->SwapFlags(0, 2);
          img->SwapFlags(1, 3);
        }
        break;
      case kTypePhotoStitching:
        RemapFlags(*img, img->m_number, img->m_number - 1);
        img->m_number -= 1;
        break;
      case kTypeLensWizard2:
      case kTypeCropping: img->m_number -= 1; break;
      case kTypeLensWizard3:
        img->m_number -= 1;
        for (int f = 0; f < 4; ++f) img->SwapFlags(f, f + 4);
        break;
      default: return;
    }
  }
}

int CProject::RemoveImage(int index) {
  if (index < 0 || index >= m_imageCount) return 0;
  const int removedNumber = GetImageNumber(index);
  const bool singleColumn = IsSingleColumn();
  DeleteAt(index);
  if (index == m_imageCount) return 1;
  RenumberAfterGap(index, removedNumber, singleColumn);
  return 1;
}

int CProject::MoveImage(int from, int to) {
  if (m_type == kType360Wrapping || to == from + 1 || (to == from && to != 0)) return 1;
  if (from < 0 || from >= m_imageCount || to < 0) return 0;
  const int oldNumber = GetImageNumber(from);
  int n;
  if (to == 0) {
    const int first = GetImageNumber(0);
    n = first == 1 ? 1 : first - 1;
  } else if (to < m_imageCount) {
    n = GetImageNumber(to);
  } else {
    bool allColumnOne = m_imageCount >= 2;
    for (int i = 0; i < m_imageCount && allColumnOne; ++i) allColumnOne = GetImageNumber(i) % 100 == 1;
    n = GetLastImageNumber() + ((m_type == kTypeImageStitching && allColumnOne) ? 100 : 1);
  }
  const bool singleColumn = IsSingleColumn();
  std::unique_ptr<CImage> image = std::move(m_slots[from]);
  DeleteAt(from);
  if (to < from) RenumberAfterGap(from, oldNumber, singleColumn);
  image->m_number = n;
  RemapFlags(*image, oldNumber, n);
  InsertImage(std::move(image));
  if (to > from) RenumberAfterGap(from, oldNumber, singleColumn);
  return 1;
}

void CProject::RemapFlags(CImage& image, int a, int b) const {
  const bool sameParity = (a % 2 == 0) == (b % 2 == 0);
  switch (m_type) {
    case kTypeImageStitching:
      if (((a / 100) % 2 == 0) != ((b / 100) % 2 == 0)) {
        image.SwapFlags(0, 2);
        image.SwapFlags(1, 3);
      }
      if (!sameParity) {
        image.SwapFlags(0, 1);
        image.SwapFlags(2, 3);
      }
      break;
    case kTypePhotoStitching:
      if (sameParity) break;
      if (m_arrangement == 1) {
        image.SwapFlags(0, 2);
        image.SwapFlags(1, 3);
      } else {
        image.SwapFlags(0, 1);
        image.SwapFlags(2, 3);
      }
      break;
    case kTypeLensWizard3:
      if (!sameParity)
        for (int f = 0; f < 4; ++f) image.SwapFlags(f, f + 4);
      break;
    default: break;
  }
}

static bool IsPhotoColumn(const CProject& p) {
  return p.m_type >= kTypePhotoStitching && p.m_type <= kTypeLensWizard3 && p.m_arrangement == 1;
}

bool CProject::HasRightNeighbour(int n) const { return !IsPhotoColumn(*this) && FindImage(n + 1) >= 0; }
bool CProject::HasLeftNeighbour(int n) const { return !IsPhotoColumn(*this) && FindImage(n - 1) >= 0; }

bool CProject::HasLowerNeighbour(int n) const {
  if (m_type >= kTypePhotoStitching && m_type <= kTypeLensWizard3) return m_arrangement == 1 && FindImage(n + 1) >= 0;
  return FindImage(n + 100) >= 0;
}

bool CProject::HasUpperNeighbour(int n) const {
  if (m_type >= kTypePhotoStitching && m_type <= kTypeLensWizard3) return m_arrangement == 1 && FindImage(n - 1) >= 0;
  return FindImage(n - 100) >= 0;
}

void CProject::SetSlots(std::vector<std::unique_ptr<CImage>> slots, int imageCount) {
  m_slots = std::move(slots);
  m_imageCount = std::clamp(imageCount, 0, static_cast<int>(m_slots.size()));
}

}  // namespace rovane
