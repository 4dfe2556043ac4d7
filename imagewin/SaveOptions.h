// The file types Save Image As offers and the rules that keep the colour and
// compression choices consistent with the chosen type. Free of the GUI
// toolkit: the format options dialog only renders this model.
#pragma once

#include <string>

#include "platform/ImageCodec.h"

namespace rovane {

// 0-based entries of the save dialog's type list.
enum SaveType {
  kSaveBmp = 0,
  kSaveOs2Bmp,
  kSaveJpeg,
  kSaveTiff,
  kSavePng,
  kSaveTarga,
  kSavePcx,
  kSavePhotoshop,
  kSaveSunRaster,
  kSaveFlashPix,
  kSavePict,
  kSaveTiffG4,
  kSaveQuickTimeVR,
};

// Bits choices, as the save functions take them.
constexpr int kBitsTrueColour = 24;
constexpr int kBitsGrey = 0;  // 8-bit greyscale
constexpr int kBits256Colours = 8;
constexpr int kBits16Colours = 4;
constexpr int kBitsBitonal = 1;

// What Save Image As remembers between saves while the program runs.
struct SaveSettings {
  int filterIndex = 0;  // 1-based; 0 means the first entry
  int compression = 0;
  int quality = 0;  // 0..255
  int bits = kBitsTrueColour;
  int dithering = 0;  // 0 Floyd-Steinberg, 1 Stevenson-Arce, 2 none
};
SaveSettings& SaveImageSettings();

// One save of a bitmap.
struct SaveRequest {
  std::string path;
  int format = kFormatBMP;
  int bits = kBitsTrueColour;
  int quality = 0;
  int dithering = 0;
};

// The imaging library's format code of a 1-based filter index, with the
// given compression setting (TIFF and FlashPix depend on it); an unknown
// index gives Windows BMP.
int FormatCodeFromFilterIndex(int index, int compression);
// The same with the remembered compression setting.
int FormatCodeFromFilterIndex(int index);

// Gives `name` the extension of the 0-based type index: 1 when it already
// ends in it (any case) or the index is above the list, else 0 after fixing.
int SetFileNameExtension(int typeIndex, std::string& name);

// The colour and compression choices of one save, kept consistent with the
// type as the user changes it.
class SaveOptionsModel {
 public:
  SaveOptionsModel(const SaveSettings& settings, int type);

  const SaveSettings& Settings() const { return m_settings; }
  int Type() const { return m_type; }

  // A new type: quality 1, the bits allowed for it, compression off.
  void ChangeType(int type);
  // The quality text as typed; an empty text or one that is no number gives 1.
  void EditQuality(const std::string& text);
  // Leaving the quality edit: the value held to the type's range.
  void LeaveQuality();
  // The slider moved to `position` (0 top, 255 bottom).
  void MoveSlider(int position);
  // A colour radio button: 24, 0, 8, 4 or 1.
  void ChooseBits(int bits);
  void SetCompression(bool on);

  // The bits a type takes when it is chosen with bits `bits` selected.
  static int AllowedBits(int type, int bits, int compression);

  // The radio button shown checked (any unknown value shows true colour).
  int CheckedBits() const;
  bool RadioEnabled(int bits) const;
  bool QualityEnabled() const;
  bool CompressionEnabled() const;
  // The quality edit's text: empty where the type takes no quality.
  std::string QualityText() const;

 private:
  // TIFF, or JPEG in greyscale, cannot take a lossless quality of 0.
  bool QualityMustBePositive() const;
  void Clamp();

  SaveSettings m_settings;
  int m_type;
};

}  // namespace rovane
