/*
 * Turns the save dialog's type choices into the imaging library's format codes and file
 * extensions. It also keeps a SaveOptionsModel's bits, quality and compression consistent as the
 * options dialog reports each change. The remembered settings live in one function-local static
 * that every save shares. The model's mutators change only its own copy of the settings, and the
 * Enabled and Checked queries read that copy back for the dialog to render.
 */
#include "imagewin/SaveOptions.h"

#include <algorithm>

#include "core/Numbers.h"
#include "platform/ImageCodec.h"

namespace rovane {

SaveSettings& SaveImageSettings() {
  // Built on the first call and kept until the program ends, so the choices carry from one save to
  // the next.
  static SaveSettings settings;
  return settings;
}

// Index 1 is kSaveBmp, which reaches the default, as do 0 and any unknown index; index 4 gives
// kSaveTiff, and kFormatTIFFJPEG when compression is nonzero.
int FormatCodeFromFilterIndex(int index, int compression) {
  // The filter index counts the save types from 1.
  switch (index - 1) {
    case kSaveOs2Bmp: return kFormatOS2BMP;
    case kSaveJpeg: return kFormatJPEG;
    case kSaveTiff: return compression ? kFormatTIFFJPEG : kFormatTIFF;
    case kSavePng: return kFormatPNG;
    case kSaveTarga: return kFormatTarga;
    case kSavePcx: return kFormatPCX;
    case kSavePhotoshop: return kFormatPSD;
    case kSaveSunRaster: return kFormatSunRaster;
    case kSaveFlashPix: return compression ? kFormatFlashPixJPEG : kFormatFlashPix;
    case kSavePict: return kFormatPICT;
    case kSaveTiffG4: return kFormatTIFFG4;
    case kSaveQuickTimeVR: return kFormatMovie;
    default: return kFormatBMP;
  }
}

int FormatCodeFromFilterIndex(int index) { return FormatCodeFromFilterIndex(index, SaveImageSettings().compression); }

int SetFileNameExtension(int typeIndex, std::string& name) {
  if (typeIndex < kSaveBmp || typeIndex > kSaveQuickTimeVR) return 1;
  // The type index is made 1-based for the lookup and compression is passed as 0, so TIFF and
  // FlashPix take their uncompressed codes here; an index outside the enum returns 1 without
  // touching the name.
  return GetFileTypeExtension(name, FormatCodeFromFilterIndex(typeIndex + 1, 0)) ? 1 : 0;
}

SaveOptionsModel::SaveOptionsModel(const SaveSettings& settings, int type) : m_settings(settings), m_type(type) {}

int SaveOptionsModel::AllowedBits(int type, int bits, int compression) {
  // JPEG and FlashPix take only greyscale or true colour: bitonal falls to grey and any other
  // value to 24, so 8 bits on JPEG gives 24.
  const int greyOrColour = (bits == kBitsGrey || bits == kBitsBitonal) ? kBitsGrey : kBitsTrueColour;
  switch (type) {
    case kSaveJpeg:
    case kSaveFlashPix: return greyOrColour;
    case kSaveTiff: return compression ? greyOrColour : bits;
    case kSaveTarga:
      return (bits == kBitsGrey || bits == kBitsBitonal) ? kBitsGrey
             : bits == kBits256Colours                 ? kBits256Colours
                                                       : kBitsTrueColour;
    case kSavePhotoshop: return bits == kBits16Colours ? kBitsTrueColour : bits;
    case kSaveTiffG4: return kBitsBitonal;
    case kSaveQuickTimeVR: return kBitsTrueColour;
    default: return bits;
  }
}

void SaveOptionsModel::ChangeType(int type) {
  m_type = type;
  m_settings.quality = 1;
  // AllowedBits runs before compression is cleared, so it sees the previous type's compression; a
  // compressed FlashPix switched to TIFF still narrows to grey or true colour.
  m_settings.bits = AllowedBits(type, m_settings.bits, m_settings.compression);
  m_settings.compression = 0;
}

bool SaveOptionsModel::QualityMustBePositive() const {
  return m_type == kSaveTiff || (m_type == kSaveJpeg && m_settings.bits == kBitsGrey);
}

void SaveOptionsModel::Clamp() {
  int& q = m_settings.quality;
  q = std::clamp(q, 0, 255);
  // Example: TIFF with a typed -5 becomes 0 after the clamp and then 1.
  if (QualityMustBePositive() && q <= 0) q = 1;
}

void SaveOptionsModel::EditQuality(const std::string& text) {
  bool isNumber = false;
  const long value = LeadingInteger(text, &isNumber);
  // The value is only bounded here, not held to 0..255; LeaveQuality or the slider does that
  // later.
  m_settings.quality = isNumber ? static_cast<int>(std::clamp(value, -1000000L, 1000000L)) : 1;
}

void SaveOptionsModel::LeaveQuality() { Clamp(); }

void SaveOptionsModel::MoveSlider(int position) {
  m_settings.quality = position;
  Clamp();
}

void SaveOptionsModel::ChooseBits(int bits) {
  m_settings.bits = bits;
  // Only the greyscale choice raises a quality of 0 or less to 1 here.
  if (bits == kBitsGrey && (m_type == kSaveTiff || m_type == kSaveJpeg) && m_settings.quality <= 0)
    m_settings.quality = 1;
}

void SaveOptionsModel::SetCompression(bool on) {
  m_settings.compression = on ? 1 : 0;
  if (!on) return;
  // Turning compression on narrows the bits the way AllowedBits does for compressed TIFF; turning
  // it off leaves them as they are.
  if (m_settings.bits == kBitsBitonal) m_settings.bits = kBitsGrey;
  if (m_settings.bits == kBits16Colours || m_settings.bits == kBits256Colours) m_settings.bits = kBitsTrueColour;
}

int SaveOptionsModel::CheckedBits() const {
  const int b = m_settings.bits;
  return (b == kBitsGrey || b == kBits256Colours || b == kBits16Colours || b == kBitsBitonal) ? b : kBitsTrueColour;
}

bool SaveOptionsModel::RadioEnabled(int bits) const {
  const bool greyOrColour = bits == kBitsTrueColour || bits == kBitsGrey;
  switch (m_type) {
    case kSaveJpeg:
    case kSaveFlashPix: return greyOrColour;
    case kSaveTiff: return greyOrColour || !m_settings.compression;
    case kSaveTarga: return greyOrColour || bits == kBits256Colours;
    case kSavePhotoshop: return bits != kBits16Colours;
    case kSaveTiffG4: return bits == kBitsBitonal;
    case kSaveQuickTimeVR: return bits == kBitsTrueColour;
    default: return true;
  }
}

bool SaveOptionsModel::QualityEnabled() const {
  return m_type == kSaveJpeg || ((m_type == kSaveTiff || m_type == kSaveFlashPix) && m_settings.compression);
}

bool SaveOptionsModel::CompressionEnabled() const { return m_type == kSaveTiff || m_type == kSaveFlashPix; }

std::string SaveOptionsModel::QualityText() const {
  return QualityEnabled() ? FormatInteger(m_settings.quality) : std::string();
}

}  // namespace rovane
