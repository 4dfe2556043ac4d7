// The project model: the project with its type, options, lens settings,
// scheduler state, the facts of its last saved result and the ordered list of
// its source images, each with its number, file path and flags.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/ImageGrid.h"
#include "core/LensParameters.h"
#include "core/OptionTable.h"
#include "core/ProjectTypes.h"

namespace rovane {

constexpr int kMaxFlags = 12;
constexpr int kInitialImageSlots = 15;
constexpr int kCurrentProjectVersion = 19;

// A 40-byte block of which a few 32-bit fields are used; the other bytes are
// kept and stored as they stand.
struct InfoBlock {
  // The size fields of an image's (or the result's) block: the size loaded
  // (before loading: requested from a multi-resolution file), the bits per
  // pixel (16-bit) and the size displayed (swapped at rotation 90 and 270).
  static constexpr size_t kLoadWidth = 4;
  static constexpr size_t kLoadHeight = 8;
  static constexpr size_t kBitsPerPixel = 14;
  static constexpr size_t kWidth = 24;
  static constexpr size_t kHeight = 28;

  std::array<uint8_t, 40> bytes{};
  int32_t Get(size_t offset) const;
  void Set(size_t offset, int32_t value);
  int16_t Get16(size_t offset) const;
  void Set16(size_t offset, int16_t value);

  int32_t LoadWidth() const { return Get(kLoadWidth); }
  int32_t LoadHeight() const { return Get(kLoadHeight); }
  int32_t Width() const { return Get(kWidth); }
  int32_t Height() const { return Get(kHeight); }
  void SetLoadSize(int32_t w, int32_t h) {
    Set(kLoadWidth, w);
    Set(kLoadHeight, h);
  }
  void SetSize(int32_t w, int32_t h) {
    Set(kWidth, w);
    Set(kHeight, h);
  }
  int BitsPerPixel() const { return Get16(kBitsPerPixel); }
  void SetBitsPerPixel(int bits) { Set16(kBitsPerPixel, static_cast<int16_t>(bits)); }
};

class CImage {
 public:
  CImage() = default;
  virtual ~CImage();

  // Point i of a set; indexes outside 0..11 give the 13th point.
  CDPointValue GetFlagA(int index) const;
  CDPointValue GetFlagB(int index) const;
  // Stores point i and returns 1; returns 0 and changes nothing outside 0..11.
  int SetFlagA(int index, CDPointValue point);
  int SetFlagB(int index, CDPointValue point);

  // Copies number, flag count, the first flag-count points of both sets, both
  // strings, the image block and the byte flag.
  void Copy(const CImage& other);

  // The number of flag points that loops over flags visit: the stored count
  // (which a file may hold up to 65535) capped to the 12 points that exist.
  int FlagsInUse() const;
  void SwapFlags(int a, int b);  // in both sets
  // FlagSwap bits, in both sets.
  void ApplyFlagSwaps(unsigned swaps);

  // Image block: the size at which a multi-resolution file is read, and the
  // image's size in pixels.
  int32_t LoadWidth() const { return m_block.LoadWidth(); }
  int32_t LoadHeight() const { return m_block.LoadHeight(); }
  int32_t Width() const { return m_block.Width(); }
  int32_t Height() const { return m_block.Height(); }
  void SetLoadSize(int32_t w, int32_t h) { m_block.SetLoadSize(w, h); }
  void SetSize(int32_t w, int32_t h) { m_block.SetSize(w, h); }
  int BitsPerPixel() const { return m_block.BitsPerPixel(); }
  void SetBitsPerPixel(int bits) { m_block.SetBitsPerPixel(bits); }

  std::array<CDPointValue, kMaxFlags> m_flagsA{};
  std::array<CDPointValue, kMaxFlags> m_flagsB{};
  CDPointValue m_point13{};
  int32_t m_number = 0;
  std::string m_path;
  std::string m_name;
  int32_t m_runtimeValue = 0;
  uint8_t m_byteFlag = 0;
  int32_t m_flagCount = 0;
  InfoBlock m_block;
};

class CProject {
 public:
  CProject();
  virtual ~CProject();
  CProject(const CProject&) = delete;
  CProject& operator=(const CProject&) = delete;

  void ResetToDefaults();
  void Clear();
  void Assign(const CProject& other);
  // Copies every field but the images (the stock lens description included).
  void CopyFieldsFrom(const CProject& other);
  // Takes every field and the image slots of `other`, which is left empty.
  void TakeFrom(CProject& other);

  // Options kept between projects in the settings store, per project type.
  void LoadOptions();
  void SaveOptions() const;
  void SaveAllOptions() const;
  void ResetOptions();
  // Writes the built-in options of every type (first run). Works on a scratch
  // project: resetting this one would empty the project just opened.
  static void ResetAllTypeDefaults();
  void SaveAdvancedOptions() const;
  void LoadAdvancedOptions();
  void ResetAdvancedOptions();
  // Takes the lens values of the active stock lens, or the default lens (with
  // a notice when the lens file is missing or unreadable).
  void LoadActiveStockLens();
  // Writes these of the project's lens values (and the lens choice and the
  // active stock lens) to the Photo Stitching section, in one replace.
  void SavePhotoLensOptions(std::initializer_list<Option> options) const;
  // The custom lens last kept in the Photo Stitching section: focal length,
  // tilt, distortion, film format and fisheye, the project's where a value is
  // missing; misalignments 0.
  LensParameters LastCustomLens() const;
  // Writes the lens file `name` in the user's stock-lens folder and makes it
  // the project's lens; 1, or 0 (with a notice unless the name is empty).
  int SaveStockLens(const LensParameters& lens, const std::string& name, const std::string& description);
  // The lens values (misalignment 1 and 2 are the horizontal and vertical
  // misalignment).
  LensParameters Lens() const;
  void SetLens(const LensParameters& lens);
  void ApplyDefaultLens();
  // The built-in advanced options (not stored).
  void ApplyDefaultAdvancedOptions();

  int GetImageCount() const { return m_imageCount; }
  CImage* GetImage(int index) const;
  int GetImageNumber(int index) const;
  int FindImage(int number) const;
  int GetLastImageNumber() const;
  int GetRowCount() const;
  int GetColumnCount() const;

  // Ownership passes to the project in every case; a refused image is freed.
  int AddImage(std::unique_ptr<CImage> image);
  int InsertImage(std::unique_ptr<CImage> image);
  int RemoveImage(int index);
  int MoveImage(int from, int to);
  void RemapFlags(CImage& image, int oldNumber, int newNumber) const;

  GridLayout Layout() const { return GridLayout{m_type, m_arrangement}; }
  bool HasRightNeighbour(int number) const;
  bool HasLeftNeighbour(int number) const;
  bool HasLowerNeighbour(int number) const;
  bool HasUpperNeighbour(int number) const;

  // The image slots as they stand (the project file stores them): at least
  // the image count, nulls after the images.
  const std::vector<std::unique_ptr<CImage>>& Slots() const { return m_slots; }
  // Replaces the slots and the count (the file reader's use).
  void SetSlots(std::vector<std::unique_ptr<CImage>> slots, int imageCount);

  // Result block: saved and shown size of the resulting image.
  int32_t ResultSavedWidth() const { return m_resultBlock.LoadWidth(); }
  int32_t ResultSavedHeight() const { return m_resultBlock.LoadHeight(); }
  int32_t ResultShownWidth() const { return m_resultBlock.Width(); }
  int32_t ResultShownHeight() const { return m_resultBlock.Height(); }
  void SetResultSavedSize(int32_t w, int32_t h) { m_resultBlock.SetLoadSize(w, h); }
  void SetResultShownSize(int32_t w, int32_t h) { m_resultBlock.SetSize(w, h); }

  // Fields, in the order of the project record.
  int32_t m_fisheye = IntOptionDefault(Option::kFisheye);
  int32_t m_fineTuning = IntOptionDefault(Option::kFineTuning);
  int32_t m_schedulerOn = 0;
  int32_t m_antiAliasing = IntOptionDefault(Option::kAntiAliasing);
  int32_t m_reservedFlag = 0;
  int32_t m_autoColors = IntOptionDefault(Option::kAutoColors);
  int32_t m_alignImages = IntOptionDefault(Option::kAlignImages);
  int32_t m_previousProject = IntOptionDefault(Option::kPreviousProject);
  int32_t m_bPreview = 0;
  int32_t m_flagLock = IntOptionDefault(Option::kFlagLock);
  int32_t m_type = kTypeNone;
  int32_t m_currentVersion = kCurrentProjectVersion;
  int32_t m_versionRead = kCurrentProjectVersion;
  int32_t m_arrangement = 0;
  int32_t m_projectionType = IntOptionDefault(Option::kProjectionType);
  int32_t m_imageRotation = 0;
  uint32_t m_creationTime = 0;
  int32_t m_autoStitch = IntOptionDefault(Option::kAutoStitch);
  int32_t m_filmFormat = IntOptionDefault(Option::kFilmFormat);
  int32_t m_autoFitLens = IntOptionDefault(Option::kAutoFitLens);
  int32_t m_resolution = IntOptionDefault(Option::kResolution);
  int32_t m_overlapFrom = IntOptionDefault(Option::kOverlapFrom);
  int32_t m_overlapTo = IntOptionDefault(Option::kOverlapTo);
  int32_t m_perpendicular = IntOptionDefault(Option::kPerpendicular);
  int32_t m_perpendicularPhoto = IntOptionDefault(Option::kPerpendicularPhoto);
  double m_blending = RealOptionDefault(Option::kBlending);
  double m_focalLength = RealOptionDefault(Option::kFocalLength);
  double m_tilt = RealOptionDefault(Option::kTilt);
  double m_rotationLimit = RealOptionDefault(Option::kRotationLimit);
  std::string m_stockLensName;
  std::string m_stockLensDescription;
  std::string m_resultPath;
  std::string m_resultFolder;
  std::string m_suffix;
  uint32_t m_scheduledTime = 0;
  int32_t m_reservedByte1 = 0;
  int32_t m_reservedByte2 = 0;
  int32_t m_distortion = IntOptionDefault(Option::kDistortion);
  int32_t m_reserved1 = 0;
  int32_t m_reserved2 = 0;
  double m_misalignment1 = 0.0;
  double m_misalignment2 = 0.0;
  double m_reservedReal = 0.0;
  InfoBlock m_resultBlock;

 private:
  int InsertPosition(int number) const;
  bool HasImageNumbered(int number) const;
  int LargestNumber() const;
  bool IsSingleColumn() const;
  void StoreAt(int position, std::unique_ptr<CImage> image);
  void DeleteAt(int position);
  void RenumberAfterGap(int index, int removedNumber, bool singleColumn);

  int32_t m_imageCount = 0;
  std::vector<std::unique_ptr<CImage>> m_slots;
};

// Seconds since 1970 as the project files hold them (unsigned 32-bit).
uint32_t CurrentTime32();
// Today at 23:59:00 local time.
uint32_t TodayAt2359();

// The current project that the user edits, and the working copy a run reads.
extern CProject g_project;
extern CProject g_runProject;

}  // namespace rovane
