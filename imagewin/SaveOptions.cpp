#include "imagewin/SaveOptions.h"

#include <algorithm>

#include "core/Numbers.h"
#include "platform/ImageCodec.h"

namespace rovane {

SaveSettings& SaveImageSettings() {
  static SaveSettings settings;
  return settings;
}

int FormatCodeFromFilterIndex(int index, int compression) {
  switch (index) {
    case 2: return kFormatOS2BMP;
    case 3: return kFormatJPEG;
    case 4: return compression ? kFormatTIFFJPEG : kFormatTIFF;
    case 5: return kFormatPNG;
    case 6: return kFormatTarga;
    case 7: return kFormatPCX;
    case 8: return kFormatPSD;
    case 9: return kFormatSunRaster;
    case 10: return compression ? kFormatFlashPixJPEG : kFormatFlashPix;
    case 11: return kFormatPICT;
    case 12: return kFormatTIFFG4;
    case 13: return kFormatMovie;
    default: return kFormatBMP;
  }
}

int FormatCodeFromFilterIndex(int index) { return FormatCodeFromFilterIndex(index, SaveImageSettings().compression); }

int SetFileNameExtension(int typeIndex, std::string& name) {
  if (typeIndex < 0 || typeIndex > 12) return 1;
  return GetFileTypeExtension(name, FormatCodeFromFilterIndex(typeIndex + 1, 0)) ? 1 : 0;
}

SaveOptionsModel::SaveOptionsModel(const SaveSettings& settings, int type) : m_settings(settings), m_type(type) {}

int SaveOptionsModel::AllowedBits(int type, int bits, int compression) {
  const int greyOrColour = (bits == 0 || bits == 1) ? kBitsGrey : kBitsTrueColour;
  switch (type) {
    case kSaveJpeg:
    case kSaveFlashPix: return greyOrColour;
    case kSaveTiff: return compression ? greyOrColour : bits;
    case kSaveTarga: return (bits == 0 || bits == 1) ? kBitsGrey : bits == 8 ? 8 : kBitsTrueColour;
    case kSavePhotoshop: return bits == 4 ? kBitsTrueColour : bits;
    case kSaveTiffG4: return 1;
    case kSaveQuickTimeVR: return kBitsTrueColour;
    default: return bits;
  }
}

void SaveOptionsModel::ChangeType(int type) {
  m_type = type;
  m_settings.quality = 1;
  m_settings.bits = AllowedBits(type, m_settings.bits, m_settings.compression);
  m_settings.compression = 0;
}

bool SaveOptionsModel::QualityMustBePositive() const {
  return m_type == kSaveTiff || (m_type == kSaveJpeg && m_settings.bits == kBitsGrey);
}

void SaveOptionsModel::Clamp() {
  int& q = m_settings.quality;
  q = std::clamp(q, 0, 255);
  if (QualityMustBePositive() && q <= 0) q = 1;
}

void SaveOptionsModel::EditQuality(const std::string& text) {
  bool isNumber = false;
  const long value = LeadingInteger(text, &isNumber);
  m_settings.quality = isNumber ? static_cast<int>(std::clamp(value, -1000000L, 1000000L)) : 1;
}

void SaveOptionsModel::LeaveQuality() { Clamp(); }

void SaveOptionsModel::MoveSlider(int position) {
  m_settings.quality = position;
  Clamp();
}

void SaveOptionsModel::ChooseBits(int bits) {
  m_settings.bits = bits;
  if (bits == kBitsGrey && (m_type == kSaveTiff || m_type == kSaveJpeg) && m_settings.quality <= 0)
    m_settings.quality = 1;
}

void SaveOptionsModel::SetCompression(bool on) {
  m_settings.compression = on ? 1 : 0;
  if (!on) return;
  if (m_settings.bits == 1) m_settings.bits = kBitsGrey;
  if (m_settings.bits == 4 || m_settings.bits == 8) m_settings.bits = kBitsTrueColour;
}

int SaveOptionsModel::CheckedBits() const {
  const int b = m_settings.bits;
  return (b == 0 || b == 8 || b == 4 || b == 1) ? b : kBitsTrueColour;
}

bool SaveOptionsModel::RadioEnabled(int bits) const {
  const bool greyOrColour = bits == kBitsTrueColour || bits == kBitsGrey;
  switch (m_type) {
    case kSaveJpeg:
    case kSaveFlashPix: return greyOrColour;
    case kSaveTiff: return greyOrColour || !m_settings.compression;
    case kSaveTarga: return greyOrColour || bits == 8;
    case kSavePhotoshop: return bits != 4;
    case kSaveTiffG4: return bits == 1;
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
