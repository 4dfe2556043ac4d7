#include "platform/FlashPixCodec.h"

// jpeglib.h needs size_t and FILE declared first.
#include <gsf/gsf-outfile-msole.h>
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "platform/LibraryCodecs.h"
#include "platform/OleCompound.h"

namespace rovane {

namespace {

using ole::GRef;
using ole::Guid;

// ------------------------------------------------------------------ names and identifiers

// All FlashPix identifiers share one suffix; they differ in their first field.
Guid FlashPixId(uint32_t data1) {
  return ole::MakeGuid(data1, 0xC154, 0x11CE, {0x85, 0x53, 0x00, 0xAA, 0x00, 0xA1, 0xF9, 0x5B});
}

constexpr uint32_t kImageViewId = 0x56616700;      // root storage of a file with a view
constexpr uint32_t kImageObjectId = 0x56616000;    // storage of one image (its pyramid)
constexpr uint32_t kResolutionId = 0x56616100;     // storage of one resolution
constexpr uint32_t kImageContentsId = 0x56616400;  // format of the image-contents property set
constexpr uint32_t kGlobalInfoId = 0x56616F00;
constexpr uint32_t kDataObjectId = 0x56616080;  // source and result descriptions
constexpr uint32_t kSubimageHeaderId = 0x00010000;
constexpr uint32_t kSubimageDataId = 0x00010100;

const char kImageContentsName[] = "\005Image Contents";
const char kStoreName[] = "Data Object Store 000001";
const char kHeaderName[] = "Subimage 0000 Header";
const char kDataName[] = "Subimage 0000 Data";

// Image-contents properties; `r` is the resolution number, 0 the smallest.
constexpr uint32_t kPidResolutionCount = 0x01000000;
constexpr uint32_t kPidWidth = 0x01000002;
constexpr uint32_t kPidHeight = 0x01000003;
constexpr uint32_t kPidDisplayHeight = 0x01000004;
constexpr uint32_t kPidDisplayWidth = 0x01000005;
constexpr uint32_t kPidDisplayUnit = 0x01000006;
constexpr uint32_t PidSubimage(uint32_t r, uint32_t field) { return 0x02000000 | (r << 16) | field; }
constexpr uint32_t kSubWidth = 0, kSubHeight = 1, kSubColour = 2, kSubFormat = 3, kSubDecimation = 4;
constexpr uint32_t PidJpegTables(uint32_t index) { return 0x03000001 | (index << 16); }
constexpr uint32_t kPidMaxJpegTable = 0x03000002;

// Tile compressions.
constexpr uint32_t kTileRaw = 0, kTileSingleColour = 1, kTileJpeg = 2;

// Channel colour codes: colour space in the high word, the channel's colour in
// the low word; the top bit marks uncalibrated data, 0x8000 premultiplied
// opacity.
constexpr uint32_t kSpaceMonochrome = 1, kSpacePhotoYcc = 2, kSpaceNifRgb = 3, kSpaceRgb = 8;
constexpr uint32_t kColourOpacity = 0x7FFE;
constexpr uint32_t kPremultipliedBit = 0x8000;

// Every subimage stream starts with a property-set-like header of 28 bytes;
// offsets inside the stream are counted after it.
constexpr size_t kStreamPrefix = 28;
constexpr size_t kSubimageHeaderSize = 36;
constexpr size_t kTileEntrySize = 16;
constexpr int kTileSide = 64;

// Limits that keep damaged files from asking for absurd amounts of work.
constexpr uint32_t kMaxResolutions = 64;
constexpr uint32_t kMaxSide = 0x3FFFFFFF;
constexpr uint32_t kMaxTileSide = 4096;
constexpr size_t kMaxPropertySet = 16u << 20;

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

bool IsFlashPixClassId(const Guid& id) {
  const Guid family = FlashPixId(0);
  if (!std::equal(id.begin() + 4, id.end(), family.begin() + 4)) return false;
  const uint32_t data1 = Le32(id.data());
  return data1 >= 0x56616000 && data1 <= 0x56616FFF;
}

std::string ResolutionName(uint32_t r) {
  char name[32];
  std::snprintf(name, sizeof name, "Resolution %04u", r);
  return name;
}

// The header every subimage stream starts with.
std::vector<uint8_t> StreamPrefix(uint32_t id) {
  std::vector<uint8_t> v = {0xFE, 0xFF, 0, 0};
  Put32(v, 0x00020005);
  const Guid g = FlashPixId(id);
  v.insert(v.end(), g.begin(), g.end());
  Put32(v, 1);
  return v;
}

// ------------------------------------------------------------------ colour

enum class Space { Mono, Rgb, PhotoYcc };

// Where each colour component lives among the stored channels.
struct Layout {
  int channels = 0;
  Space space = Space::Rgb;
  int component[3] = {-1, -1, -1};  // mono; or R, G, B; or Y, C1, C2
  int opacity = -1;
  bool premultiplied = false;
  bool Grey() const { return space == Space::Mono; }
};

// Reads a subimage colour blob: subimage count, channel count, one colour
// code per channel.
int ParseLayout(const uint8_t* blob, size_t size, Layout& layout) {
  if (size < 8) return kImgInvalidFormat;
  const uint32_t channels = Le32(blob + 4);
  if (channels < 1 || channels > 4) return kImgUnsupportedSubtype;
  if (size < 8 + 4 * size_t{channels}) return kImgInvalidFormat;
  layout = Layout{};
  layout.channels = static_cast<int>(channels);
  uint32_t space = 0;
  for (uint32_t i = 0; i < channels; ++i) {
    const uint32_t code = Le32(blob + 8 + 4 * i);
    if (code & kPremultipliedBit) layout.premultiplied = true;
    const uint32_t colour = code & 0x7FFF;
    const uint32_t channelSpace = (code >> 16) & 0x7FFF;
    if (colour == kColourOpacity) {
      if (layout.opacity >= 0) return kImgUnsupportedSubtype;
      layout.opacity = static_cast<int>(i);
      continue;
    }
    if (space == 0) space = channelSpace;
    if (channelSpace != space || colour > 2) return kImgUnsupportedSubtype;
    if (layout.component[colour] >= 0) return kImgUnsupportedSubtype;
    layout.component[colour] = static_cast<int>(i);
  }
  switch (space) {
    case kSpaceMonochrome: layout.space = Space::Mono; break;
    case kSpacePhotoYcc: layout.space = Space::PhotoYcc; break;
    case kSpaceNifRgb:
    case kSpaceRgb: layout.space = Space::Rgb; break;
    default: return kImgUnsupportedSubtype;
  }
  const int needed = layout.Grey() ? 1 : 3;
  for (int c = 0; c < needed; ++c)
    if (layout.component[c] < 0) return kImgUnsupportedSubtype;
  if (layout.Grey() && (layout.component[1] >= 0 || layout.component[2] >= 0)) return kImgUnsupportedSubtype;
  return kImgSuccess;
}

// PhotoYCC to sRGB. The published decoding matrices take 8-bit PhotoYCC to
// PhotoRGB scaled so that reference white is 247.1 and the brightest
// highlights reach 360; Kodak's rendering then folds that extended range into
// 0..255 with a highlight shoulder. We follow the matrices exactly and model
// the rendering curve as 255 * 1.017 * tanh(1.82 * p^1.35), p = value / 247.1,
// which stays within 3 levels of the published conversion over its range.
const std::array<uint8_t, 361>& PhotoYccCurve() {
  static const std::array<uint8_t, 361> curve = [] {
    std::array<uint8_t, 361> c{};
    for (int i = 0; i <= 360; ++i) {
      const double v = 255.0 * 1.017 * std::tanh(1.82 * std::pow(i / 247.1, 1.35));
      c[i] = static_cast<uint8_t>(std::clamp(std::floor(v + 0.5), 0.0, 255.0));
    }
    return c;
  }();
  return curve;
}

uint8_t RenderPhotoRgb(float v) {
  if (!(v > 0.0f)) return 0;
  return PhotoYccCurve()[static_cast<int>(std::min(v, 360.0f))];
}

void PhotoYccToRgb(uint8_t y8, uint8_t c1_8, uint8_t c2_8, uint8_t& r, uint8_t& g, uint8_t& b) {
  constexpr float kScale = 247.1f;
  const float y = 0.005498f * y8;
  const float c1 = 0.008977f * c1_8 - 1.4f;
  const float c2 = 0.007373f * c2_8 - 1.01f;
  r = RenderPhotoRgb(kScale * (y + c2));
  g = RenderPhotoRgb(kScale * (y - 0.194f * c1 - 0.509f * c2));
  b = RenderPhotoRgb(kScale * (y + c1));
}

// Opacity is composited over white, the system's colour for "no data".
uint8_t OverWhite(uint8_t value, uint8_t alpha, bool premultiplied) {
  if (premultiplied) return static_cast<uint8_t>(std::min(255, value + 255 - alpha));
  return static_cast<uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

// ------------------------------------------------------------------ JPEG

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
void JpegQuiet(j_common_ptr) {}
void JpegQuietMessage(j_common_ptr, int) {}

void InstallJpegErrors(JpegError& err) {
  jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.output_message = JpegQuiet;
  err.mgr.emit_message = JpegQuietMessage;
}

// Decodes one JPEG tile (with the shared tables when given) into `out`, rows
// of `tileW` pixels of `channels` bytes. `conversion` is the tile's internal
// colour conversion flag: the codec turned RGB into YCbCr on the way in.
// Kept free of objects with destructors: libjpeg reports errors by longjmp.
int DecodeJpegTile(const uint8_t* tables, size_t tablesSize, const uint8_t* data, size_t size, bool conversion,
                   int channels, int tileW, int tileH, int visibleW, int visibleH, uint8_t* out) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = &err.mgr;
  InstallJpegErrors(err);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return kImgInvalidFormat;
  }
  jpeg_create_decompress(&cinfo);
  if (tables) {
    jpeg_mem_src(&cinfo, tables, static_cast<unsigned long>(tablesSize));
    if (jpeg_read_header(&cinfo, FALSE) != JPEG_HEADER_TABLES_ONLY) {
      jpeg_destroy_decompress(&cinfo);
      return kImgInvalidFormat;
    }
  }
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || cinfo.num_components != channels ||
      static_cast<int>(cinfo.image_width) > tileW || static_cast<int>(cinfo.image_height) > tileH ||
      static_cast<int>(cinfo.image_width) < visibleW || static_cast<int>(cinfo.image_height) < visibleH) {
    jpeg_destroy_decompress(&cinfo);
    return kImgInvalidFormat;
  }
  if (channels == 1) {
    cinfo.jpeg_color_space = cinfo.out_color_space = JCS_GRAYSCALE;
  } else if (conversion && channels == 3) {
    cinfo.jpeg_color_space = JCS_YCbCr;
    cinfo.out_color_space = JCS_RGB;
  } else if (conversion && channels == 4) {
    // Colour with opacity: the codec stored the inverted colours as YCbCr and
    // the opacity as the fourth channel; the YCCK path undoes both.
    cinfo.jpeg_color_space = JCS_YCCK;
    cinfo.out_color_space = JCS_CMYK;
  } else {
    cinfo.jpeg_color_space = cinfo.out_color_space = JCS_UNKNOWN;
  }
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_components != channels) {
    jpeg_destroy_decompress(&cinfo);
    return kImgInvalidFormat;
  }
  const size_t rowBytes = static_cast<size_t>(tileW) * channels;
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out + cinfo.output_scanline * rowBytes;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return kImgSuccess;
}

// Compresses 64 x 64 tiles as abbreviated JPEG streams that share one set of
// tables, written once into the image-contents property set.
class TileJpegEncoder {
 public:
  ~TileJpegEncoder() {
    if (m_created) jpeg_destroy_compress(&m_cinfo);
    std::free(m_buffer);
  }

  int Init(bool grey, int quality, bool fullChroma, std::vector<uint8_t>& tables) {
    m_cinfo.err = &m_err.mgr;
    InstallJpegErrors(m_err);
    if (setjmp(m_err.jump)) return kImgNoMemory;
    jpeg_create_compress(&m_cinfo);
    m_created = true;
    m_cinfo.image_width = kTileSide;
    m_cinfo.image_height = kTileSide;
    m_cinfo.input_components = grey ? 1 : 3;
    m_cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&m_cinfo);
    jpeg_set_quality(&m_cinfo, quality, TRUE);
    if (fullChroma) m_cinfo.comp_info[0].h_samp_factor = m_cinfo.comp_info[0].v_samp_factor = 1;
    m_cinfo.write_JFIF_header = FALSE;
    m_cinfo.write_Adobe_marker = FALSE;
    StartBuffer();
    jpeg_write_tables(&m_cinfo);  // also marks the tables as sent: tiles leave them out
    tables.assign(m_buffer, m_buffer + m_size);
    return kImgSuccess;
  }

  int Encode(const uint8_t* tile, std::vector<uint8_t>& out) {
    if (setjmp(m_err.jump)) return kImgNoMemory;
    StartBuffer();
    jpeg_start_compress(&m_cinfo, FALSE);
    const size_t rowBytes = static_cast<size_t>(kTileSide) * m_cinfo.input_components;
    while (m_cinfo.next_scanline < m_cinfo.image_height) {
      JSAMPROW row = const_cast<uint8_t*>(tile) + m_cinfo.next_scanline * rowBytes;
      jpeg_write_scanlines(&m_cinfo, &row, 1);
    }
    jpeg_finish_compress(&m_cinfo);
    out.assign(m_buffer, m_buffer + m_size);
    return kImgSuccess;
  }

 private:
  void StartBuffer() {
    std::free(m_buffer);
    m_buffer = nullptr;
    m_size = 0;
    jpeg_mem_dest(&m_cinfo, &m_buffer, &m_size);
  }

  jpeg_compress_struct m_cinfo{};
  JpegError m_err{};
  bool m_created = false;
  unsigned char* m_buffer = nullptr;
  unsigned long m_size = 0;
};

// ------------------------------------------------------------------ locating the image

// The storage holding the image: the root itself for a bare image object, else
// the first "Data Object Store" of an image view that holds image contents
// (number 1 is the source image).
GRef<GsfInfile> FindImageObject(GsfInfile* root) {
  if (ole::OpenChild(root, kImageContentsName)) return GRef<GsfInfile>(GSF_INFILE(g_object_ref(root)));
  GRef<GsfInfile> best;
  std::string bestName;
  const int n = gsf_infile_num_children(root);
  for (int i = 0; i < n; ++i) {
    const char* name = gsf_infile_name_by_index(root, i);
    if (!name || std::strncmp(name, "Data Object Store ", 18) != 0) continue;
    if (!best || std::string(name) < bestName) {
      GRef<GsfInfile> store = ole::OpenStorage(root, name);
      if (store && ole::OpenChild(store.get(), kImageContentsName)) {
        best = std::move(store);
        bestName = name;
      }
    }
  }
  return best;
}

bool ReadPropertySet(GsfInfile* storage, const char* name, ole::PropertySetReader& reader, int& code) {
  GRef<GsfInput> stream = ole::OpenChild(storage, name);
  std::vector<uint8_t> bytes;
  if (!stream || gsf_input_size(stream.get()) > static_cast<gsf_off_t>(kMaxPropertySet)) {
    code = kImgInvalidFormat;
    return false;
  }
  if (!ole::ReadAll(stream.get(), kMaxPropertySet, bytes)) {
    code = kImgReadError;
    return false;
  }
  if (!reader.Parse(std::move(bytes))) {
    code = kImgInvalidFormat;
    return false;
  }
  return true;
}

// ------------------------------------------------------------------ decoder

struct TileEntry {
  uint32_t offset;
  uint32_t size;
  uint32_t compression;
  uint32_t subtype;
};

bool ProbeFlashPix(InputStream& in) {
  Guid clsid{};
  bool truncated = false;
  if (!ole::PeekRootClassId(in, clsid, truncated)) return truncated;  // a cut-short file reports its error when read
  if (IsFlashPixClassId(clsid)) return true;
  if (clsid != Guid{}) return false;
  // Some writers leave the class unset: look for the structure itself.
  int code = 0;
  GRef<GsfInfile> file = ole::OpenCompoundFile(in, code);
  return file && FindImageObject(file.get());
}

class FlashPixDecoder final : public ImageDecoder {
 public:
  explicit FlashPixDecoder(InputStream& in) : m_in(in) {}

  void SetLoadSize(int width, int height) override {
    m_askWidth = width;
    m_askHeight = height;
  }

  int ReadHeader(ImageInfo& info) override {
    try {
      m_headerResult = Open(info);
    } catch (const std::bad_alloc&) {
      m_headerResult = kImgNoMemory;
    }
    return m_headerResult;
  }

  int Decode(uint8_t* pixels, size_t stride, const BandCallback& band) override {
    if (m_headerResult != kImgSuccess) return m_headerResult == 0 ? kImgInvalidParameter : m_headerResult;
    try {
      return DecodeTiles(pixels, stride, band);
    } catch (const std::bad_alloc&) {
      return kImgNoMemory;
    }
  }

 private:
  int Open(ImageInfo& info) {
    int code = kImgSuccess;
    m_file = ole::OpenCompoundFile(m_in, code);
    if (!m_file) return code;
    m_image = FindImageObject(m_file.get());
    if (!m_image) return kImgInvalidFormat;
    if (!ReadPropertySet(m_image.get(), kImageContentsName, m_contents, code)) return code;

    // The stored sizes, largest first; resolution 0 is the smallest.
    uint32_t count = 0;
    if (!m_contents.GetUInt(kPidResolutionCount, count) || count < 1 || count > kMaxResolutions)
      return kImgInvalidFormat;
    std::vector<std::pair<int, int>> sizes;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t r = count - 1 - i;
      uint32_t w = 0, h = 0;
      if (!m_contents.GetUInt(PidSubimage(r, kSubWidth), w) || !m_contents.GetUInt(PidSubimage(r, kSubHeight), h) ||
          w < 1 || h < 1 || w > kMaxSide || h > kMaxSide)
        return kImgInvalidFormat;
      sizes.emplace_back(static_cast<int>(w), static_cast<int>(h));
    }
    size_t chosen = 0;  // the largest, unless another size was asked for
    if (m_askWidth > 0 || m_askHeight > 0) {
      int64_t bestDistance = INT64_MAX;
      for (size_t i = 0; i < sizes.size(); ++i) {
        const int64_t d =
            std::abs(int64_t{sizes[i].first} - m_askWidth) + std::abs(int64_t{sizes[i].second} - m_askHeight);
        if (d < bestDistance) {
          bestDistance = d;
          chosen = i;
        }
      }
    }
    const uint32_t r = count - 1 - static_cast<uint32_t>(chosen);
    m_width = sizes[chosen].first;
    m_height = sizes[chosen].second;

    const uint8_t* blob = nullptr;
    size_t blobSize = 0;
    if (!m_contents.GetBlob(PidSubimage(r, kSubColour), blob, blobSize)) return kImgInvalidFormat;
    if ((code = ParseLayout(blob, blobSize, m_layout)) != kImgSuccess) return code;

    GRef<GsfInfile> resolution = ole::OpenStorage(m_image.get(), ResolutionName(r).c_str());
    if (!resolution) return kImgInvalidFormat;
    GRef<GsfInput> header = ole::OpenChild(resolution.get(), kHeaderName);
    m_data = ole::OpenChild(resolution.get(), kDataName);
    if (!header || !m_data || ole::IsStorage(header.get()) || ole::IsStorage(m_data.get())) return kImgInvalidFormat;
    if ((code = ReadTileTable(header.get())) != kImgSuccess) return code;
    const gsf_off_t dataSize = gsf_input_size(m_data.get());
    if (dataSize < static_cast<gsf_off_t>(kStreamPrefix)) return kImgInvalidFormat;
    m_dataSize = static_cast<uint64_t>(dataSize) - kStreamPrefix;

    info = ImageInfo{};
    info.format = kFormatFlashPix;
    info.width = m_width;
    info.height = m_height;
    info.bitsPerPixel = 8 * m_layout.channels;
    info.grey = m_layout.Grey();
    info.sizes = sizes;
    ReadResolution(info);
    return kImgSuccess;
  }

  // The subimage header: its size, the subimage's size, tile count and size,
  // channel count, and where the table of tile entries lies.
  int ReadTileTable(GsfInput* header) {
    uint8_t h[kSubimageHeaderSize];
    if (!ole::ReadAt(header, kStreamPrefix, h, sizeof h)) return kImgReadError;
    const uint32_t width = Le32(h + 4), height = Le32(h + 8), tiles = Le32(h + 12);
    const uint32_t tileW = Le32(h + 16), tileH = Le32(h + 20), channels = Le32(h + 24);
    const uint32_t tableOffset = Le32(h + 28), entrySize = Le32(h + 32);
    if (width != static_cast<uint32_t>(m_width) || height != static_cast<uint32_t>(m_height)) return kImgInvalidFormat;
    if (tileW < 1 || tileH < 1 || tileW > kMaxTileSide || tileH > kMaxTileSide) return kImgInvalidFormat;
    if (channels != static_cast<uint32_t>(m_layout.channels)) return kImgInvalidFormat;
    m_tileW = static_cast<int>(tileW);
    m_tileH = static_cast<int>(tileH);
    m_tilesAcross = (width - 1) / tileW + 1;
    m_tilesDown = (height - 1) / tileH + 1;
    if (uint64_t{m_tilesAcross} * m_tilesDown != tiles) return kImgInvalidFormat;
    if (entrySize < kTileEntrySize || entrySize > 1024) return kImgInvalidFormat;
    // The table must be there before anything is allocated for it.
    const gsf_off_t streamSize = gsf_input_size(header);
    const uint64_t tableStart = kStreamPrefix + uint64_t{tableOffset};
    if (streamSize < 0 || static_cast<uint64_t>(streamSize) > m_in.Size() ||
        tableStart > static_cast<uint64_t>(streamSize) ||
        uint64_t{tiles} * entrySize > static_cast<uint64_t>(streamSize) - tableStart)
      return kImgReadError;
    std::vector<uint8_t> table(static_cast<size_t>(tiles) * entrySize);
    if (!ole::ReadAt(header, tableStart, table.data(), table.size())) return kImgReadError;
    m_tiles.resize(tiles);
    for (uint32_t i = 0; i < tiles; ++i) {
      const uint8_t* e = table.data() + size_t{i} * entrySize;
      m_tiles[i] = TileEntry{Le32(e), Le32(e + 4), Le32(e + 8), Le32(e + 12)};
    }
    return kImgSuccess;
  }

  // Resolution from the default display size, when the file gives one.
  void ReadResolution(ImageInfo& info) const {
    double width = 0, height = 0;
    uint32_t unit = 0;
    if (!m_contents.GetReal(kPidDisplayWidth, width) || !m_contents.GetReal(kPidDisplayHeight, height)) return;
    m_contents.GetUInt(kPidDisplayUnit, unit);
    static const double kPerInch[] = {1.0, 0.0254, 2.54, 25.4};  // inches, metres, cm, mm
    if (unit > 3) return;
    const double inchesW = width / kPerInch[unit], inchesH = height / kPerInch[unit];
    if (!(inchesW > 0) || !(inchesH > 0)) return;
    const double dpiX = info.width / inchesW, dpiY = info.height / inchesH;
    if (dpiX < 1 || dpiY < 1 || dpiX > 1e6 || dpiY > 1e6) return;
    info.xResolution = static_cast<int>(dpiX + 0.5);
    info.yResolution = static_cast<int>(dpiY + 0.5);
  }

  int DecodeTiles(uint8_t* pixels, size_t stride, const BandCallback& band) {
    const int n = m_layout.channels;
    const int outBytes = m_layout.Grey() ? 1 : 3;
    std::vector<uint8_t> tile(static_cast<size_t>(m_tileW) * m_tileH * n);
    for (uint32_t ty = 0; ty < m_tilesDown; ++ty) {
      const int y0 = static_cast<int>(ty) * m_tileH;
      const int rows = std::min(m_tileH, m_height - y0);
      for (uint32_t tx = 0; tx < m_tilesAcross; ++tx) {
        const int x0 = static_cast<int>(tx) * m_tileW;
        const int cols = std::min(m_tileW, m_width - x0);
        const int r = ReadTile(m_tiles[size_t{ty} * m_tilesAcross + tx], cols, rows, tile.data());
        if (r != kImgSuccess) return r;
        for (int y = 0; y < rows; ++y)
          ConvertRow(tile.data() + static_cast<size_t>(y) * m_tileW * n, cols,
                     pixels + static_cast<size_t>(y0 + y) * stride + static_cast<size_t>(x0) * outBytes);
      }
      if (band && !band(y0 + rows, m_height)) return kImgAborted;
    }
    return kImgSuccess;
  }

  int ReadTile(const TileEntry& t, int cols, int rows, uint8_t* tile) {
    const int n = m_layout.channels;
    switch (t.compression) {
      case kTileRaw: {
        const size_t need = static_cast<size_t>(m_tileW) * m_tileH * n;
        if (t.size < need) return kImgInvalidFormat;
        if (uint64_t{t.offset} + need > m_dataSize) return kImgReadError;
        return ole::ReadAt(m_data.get(), kStreamPrefix + uint64_t{t.offset}, tile, need) ? kImgSuccess : kImgReadError;
      }
      case kTileSingleColour: {
        // One byte per channel. The reference writer right-aligns fewer than
        // four channels in the word; a grey value found alone in the low byte
        // is taken from there.
        uint8_t bytes[4];
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(t.subtype >> (8 * i));
        uint8_t value[4];
        for (int c = 0; c < n; ++c) value[c] = n == 4 ? bytes[c] : bytes[3 - n + c];
        if (n == 1 && bytes[2] == 0 && bytes[0] != 0) value[0] = bytes[0];
        const size_t pixelsInTile = static_cast<size_t>(m_tileW) * m_tileH;
        for (size_t p = 0; p < pixelsInTile; ++p) std::memcpy(tile + p * n, value, n);
        return kImgSuccess;
      }
      case kTileJpeg: {
        if (t.size == 0) return kImgInvalidFormat;
        if (uint64_t{t.offset} + t.size > m_dataSize) return kImgReadError;
        m_jpeg.resize(t.size);
        if (!ole::ReadAt(m_data.get(), kStreamPrefix + uint64_t{t.offset}, m_jpeg.data(), m_jpeg.size()))
          return kImgReadError;
        const uint32_t tableIndex = t.subtype >> 24;
        const uint8_t* tables = nullptr;
        size_t tablesSize = 0;
        if (tableIndex != 0 && !m_contents.GetBlob(PidJpegTables(tableIndex), tables, tablesSize))
          return kImgInvalidFormat;
        const bool conversion = ((t.subtype >> 16) & 0xFF) != 0;
        return DecodeJpegTile(tables, tablesSize, m_jpeg.data(), m_jpeg.size(), conversion, n, m_tileW, m_tileH, cols,
                              rows, tile);
      }
      default: return kImgUnknownCompression;
    }
  }

  // Stored channels to grey or B, G, R.
  void ConvertRow(const uint8_t* src, int count, uint8_t* dst) const {
    const Layout& l = m_layout;
    const int n = l.channels;
    for (int x = 0; x < count; ++x, src += n) {
      if (l.Grey()) {
        uint8_t v = src[l.component[0]];
        if (l.opacity >= 0) v = OverWhite(v, src[l.opacity], l.premultiplied);
        *dst++ = v;
        continue;
      }
      uint8_t r, g, b;
      if (l.space == Space::PhotoYcc) {
        PhotoYccToRgb(src[l.component[0]], src[l.component[1]], src[l.component[2]], r, g, b);
      } else {
        r = src[l.component[0]];
        g = src[l.component[1]];
        b = src[l.component[2]];
      }
      if (l.opacity >= 0) {
        const uint8_t a = src[l.opacity];
        r = OverWhite(r, a, l.premultiplied);
        g = OverWhite(g, a, l.premultiplied);
        b = OverWhite(b, a, l.premultiplied);
      }
      *dst++ = b;
      *dst++ = g;
      *dst++ = r;
    }
  }

  InputStream& m_in;
  int m_askWidth = 0, m_askHeight = 0;
  int m_headerResult = 0;
  GRef<GsfInfile> m_file, m_image;
  GRef<GsfInput> m_data;
  ole::PropertySetReader m_contents;
  Layout m_layout;
  int m_width = 0, m_height = 0, m_tileW = 0, m_tileH = 0;
  uint32_t m_tilesAcross = 0, m_tilesDown = 0;
  std::vector<TileEntry> m_tiles;
  uint64_t m_dataSize = 0;
  std::vector<uint8_t> m_jpeg;
};

std::unique_ptr<ImageDecoder> MakeFlashPixDecoder(InputStream& in) { return std::make_unique<FlashPixDecoder>(in); }

// ------------------------------------------------------------------ encoder

// One level of the pyramid, as top-down rows of grey or B, G, R pixels.
struct Plane {
  const uint8_t* pixels = nullptr;
  size_t stride = 0;
  int width = 0;
  int height = 0;
};

// The next level: each pixel the rounded mean of a 2 x 2 block, the last row
// and column repeated where the size is odd.
void Halve(const Plane& src, int channels, std::vector<uint8_t>& dst, Plane& out) {
  out.width = (src.width + 1) / 2;
  out.height = (src.height + 1) / 2;
  out.stride = static_cast<size_t>(out.width) * channels;
  dst.assign(out.stride * out.height, 0);
  for (int y = 0; y < out.height; ++y) {
    const uint8_t* r0 = src.pixels + static_cast<size_t>(2 * y) * src.stride;
    const uint8_t* r1 = src.pixels + static_cast<size_t>(std::min(2 * y + 1, src.height - 1)) * src.stride;
    uint8_t* d = dst.data() + static_cast<size_t>(y) * out.stride;
    for (int x = 0; x < out.width; ++x) {
      const size_t a = static_cast<size_t>(2 * x) * channels;
      const size_t b = static_cast<size_t>(std::min(2 * x + 1, src.width - 1)) * channels;
      for (int c = 0; c < channels; ++c)
        *d++ = static_cast<uint8_t>((r0[a + c] + r0[b + c] + r1[a + c] + r1[b + c] + 2) / 4);
    }
  }
  out.pixels = dst.data();
}

// A 64 x 64 tile in file order (grey, or R, G, B), padded by repeating the
// last column and row as the format asks.
void FillTile(const Plane& p, int channels, int x0, int y0, uint8_t* tile) {
  for (int ty = 0; ty < kTileSide; ++ty) {
    const uint8_t* row = p.pixels + static_cast<size_t>(std::min(y0 + ty, p.height - 1)) * p.stride;
    for (int tx = 0; tx < kTileSide; ++tx) {
      const uint8_t* s = row + static_cast<size_t>(std::min(x0 + tx, p.width - 1)) * channels;
      if (channels == 1) {
        *tile++ = s[0];
      } else {
        *tile++ = s[2];
        *tile++ = s[1];
        *tile++ = s[0];
      }
    }
  }
}

// Closes libgsf outputs in reverse order of opening, whatever happens.
class OutputGuard {
 public:
  ~OutputGuard() {
    for (auto it = m_open.rbegin(); it != m_open.rend(); ++it) gsf_output_close(*it);
  }
  GsfOutput* Track(GsfOutput* o) {
    if (o) m_open.push_back(o);
    return o;
  }
  // Closes the most recently tracked output; false when the close failed.
  bool CloseLast() {
    GsfOutput* o = m_open.back();
    m_open.pop_back();
    return gsf_output_close(o);
  }

 private:
  std::vector<GsfOutput*> m_open;
};

bool WriteStream(GsfOutfile* parent, const char* name, const std::vector<uint8_t>& bytes) {
  GRef<GsfOutput> stream(gsf_outfile_new_child(parent, name, FALSE));
  if (!stream) return false;
  const bool ok = ole::WriteBytes(stream.get(), bytes.data(), bytes.size());
  return gsf_output_close(stream.get()) && ok;
}

GRef<GsfOutfile> NewStorage(GsfOutfile* parent, const char* name, uint32_t classId) {
  GRef<GsfOutfile> storage(GSF_OUTFILE(gsf_outfile_new_child(parent, name, TRUE)));
  if (storage) {
    const Guid id = FlashPixId(classId);
    gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(storage.get()), id.data());
  }
  return storage;
}

Guid RandomGuid() {
  std::random_device rd;
  Guid g{};
  for (size_t i = 0; i < g.size(); i += 4) {
    const uint32_t v = rd();
    for (size_t k = 0; k < 4; ++k) g[i + k] = static_cast<uint8_t>(v >> (8 * k));
  }
  g[7] = static_cast<uint8_t>((g[7] & 0x0F) | 0x40);  // version 4
  g[8] = static_cast<uint8_t>((g[8] & 0x3F) | 0x80);
  return g;
}

class FlashPixEncoder {
 public:
  FlashPixEncoder(OutputStream& out, const ImageView& view, const SaveOptions& options, const BandCallback& band)
      : m_out(out), m_view(view), m_options(options), m_band(band) {}

  int Run() {
    if (m_options.format != kFormatFlashPix && m_options.format != kFormatFlashPixJPEG) return kImgInvalidFormat;
    if (!m_view.pixels || m_view.width < 1 || m_view.height < 1 ||
        m_view.stride < static_cast<size_t>(m_view.width) * (m_view.grey ? 1 : 3))
      return kImgInvalidParameter;
    if (m_options.bitsPerPixel == 24) {
      m_grey = false;
    } else if (m_options.bitsPerPixel == 8 || m_options.bitsPerPixel == 0) {
      m_grey = true;
    } else {
      return kImgInvalidBits;
    }
    m_jpeg = m_options.format == kFormatFlashPixJPEG;
    if (m_jpeg && (m_options.qualityFactor < 0 || m_options.qualityFactor > 255)) return kImgInvalidQFactor;
    m_channels = m_grey ? 1 : 3;

    // The pyramid halves until the image fits one tile.
    int w = m_view.width, h = m_view.height;
    m_sizes.emplace_back(w, h);
    while (w > kTileSide || h > kTileSide) {
      w = (w + 1) / 2;
      h = (h + 1) / 2;
      m_sizes.emplace_back(w, h);
    }
    for (const auto& s : m_sizes) m_totalRows += s.second;

    if (m_jpeg) {
      // The JPEG codec's mapping of the factor; factor 0 (lossless, which
      // JPEG tiles cannot be) keeps full chroma at the best quality, as there.
      const int r = m_encoder.Init(m_grey, JpegQualityFromFactor(m_options.qualityFactor), m_options.qualityFactor == 0,
                                   m_tables);
      if (r != kImgSuccess) return r;
    }
    return Write();
  }

 private:
  int Write() {
    GRef<GsfOutput> sink = ole::NewOutputAdaptor(m_out);
    GRef<GsfOutfile> root(gsf_outfile_msole_new(sink.get()));
    GRef<GsfOutfile> store;
    OutputGuard guard;  // declared after the references: it closes before they go
    if (!root) return kImgWriteError;
    guard.Track(GSF_OUTPUT(root.get()));
    const Guid viewId = FlashPixId(kImageViewId);
    gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(root.get()), viewId.data());

    // The view: summary, global information and the description of its one
    // (source) image, whose data lives in "Data Object Store 000001".
    ole::PropertySetWriter summary;
    ole::PropertySetWriter global;
    global.AddUIntVector(0x00010100, {1});  // visible outputs: data object 1
    global.AddUInt(0x00010101, 1);          // highest image index
    global.AddUInt(0x00010102, 0);          // highest transform index
    global.AddUInt(0x00010103, 0);          // highest operation index
    ole::PropertySetWriter source;
    source.AddClassId(0x00010000, RandomGuid());  // image id
    source.AddUInt(0x00010101, 0);                // created by no transform: a source image
    source.AddUInt(0x10000000, static_cast<uint32_t>(m_view.height));
    source.AddUInt(0x10000001, static_cast<uint32_t>(m_view.width));
    if (!WriteStream(root.get(), "\005SummaryInformation",
                     summary.Build(ole::MakeGuid(0xF29F85E0, 0x4FF9, 0x1068,
                                                 {0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9}))) ||
        !WriteStream(root.get(), "\005Global Info", global.Build(FlashPixId(kGlobalInfoId))) ||
        !WriteStream(root.get(), "\005Data Object 000001", source.Build(FlashPixId(kDataObjectId))))
      return kImgWriteError;

    store = NewStorage(root.get(), kStoreName, kImageObjectId);
    if (!store) return kImgWriteError;
    guard.Track(GSF_OUTPUT(store.get()));
    if (!WriteStream(store.get(), kImageContentsName, ImageContents())) return kImgWriteError;

    // Full resolution first; each level is halved from the one written before.
    Plane plane;
    std::vector<uint8_t> current, next;
    if (!LevelZero(plane, current)) return kImgNoMemory;
    const uint32_t count = static_cast<uint32_t>(m_sizes.size());
    for (uint32_t level = 0; level < count; ++level) {
      const int r = WriteLevel(store.get(), count - 1 - level, plane);
      if (r != kImgSuccess) return r;
      if (level + 1 < count) {
        Plane half;
        Halve(plane, m_channels, next, half);
        current.swap(next);
        half.pixels = current.data();
        plane = half;
      }
    }
    if (!guard.CloseLast()) return kImgWriteError;  // the store
    if (!guard.CloseLast()) return kImgWriteError;  // the file: writes the directory
    return kImgSuccess;
  }

  // The full-resolution level in file colour; converted only when the view's
  // colour differs from the one asked for.
  bool LevelZero(Plane& plane, std::vector<uint8_t>& buffer) {
    plane = Plane{m_view.pixels, m_view.stride, m_view.width, m_view.height};
    if (m_view.grey == m_grey) return true;
    const size_t stride = static_cast<size_t>(m_view.width) * m_channels;
    buffer.assign(stride * m_view.height, 0);
    for (int y = 0; y < m_view.height; ++y) {
      const uint8_t* s = m_view.pixels + static_cast<size_t>(y) * m_view.stride;
      uint8_t* d = buffer.data() + static_cast<size_t>(y) * stride;
      for (int x = 0; x < m_view.width; ++x) {
        if (m_grey) {  // B, G, R to grey with the Rec. 601 weights
          d[x] = codec_detail::GreyOf(s + 3 * x);
        } else {
          d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
        }
      }
    }
    plane = Plane{buffer.data(), stride, m_view.width, m_view.height};
    return true;
  }

  std::vector<uint8_t> ImageContents() const {
    ole::PropertySetWriter p;
    const uint32_t count = static_cast<uint32_t>(m_sizes.size());
    p.AddUInt(kPidResolutionCount, count);
    p.AddUInt(kPidWidth, static_cast<uint32_t>(m_view.width));
    p.AddUInt(kPidHeight, static_cast<uint32_t>(m_view.height));
    if (m_view.xResolution > 0 && m_view.yResolution > 0) {
      p.AddReal(kPidDisplayHeight, static_cast<float>(static_cast<double>(m_view.height) / m_view.yResolution));
      p.AddReal(kPidDisplayWidth, static_cast<float>(static_cast<double>(m_view.width) / m_view.xResolution));
      p.AddUInt(kPidDisplayUnit, 0);  // inches
    }
    std::vector<uint8_t> colour;
    Put32(colour, 1);  // one subimage per resolution
    Put32(colour, static_cast<uint32_t>(m_channels));
    for (int c = 0; c < m_channels; ++c) Put32(colour, ((m_grey ? kSpaceMonochrome : kSpaceNifRgb) << 16) | c);
    for (uint32_t level = 0; level < count; ++level) {
      const uint32_t r = count - 1 - level;
      p.AddUInt(PidSubimage(r, kSubWidth), static_cast<uint32_t>(m_sizes[level].first));
      p.AddUInt(PidSubimage(r, kSubHeight), static_cast<uint32_t>(m_sizes[level].second));
      p.AddBlob(PidSubimage(r, kSubColour), colour.data(), colour.size());
      p.AddUIntVector(PidSubimage(r, kSubFormat), {ole::kVtUI1});
      p.AddInt(PidSubimage(r, kSubDecimation), level == 0 ? 0 : 2);  // 2: 2 x 2 averaging
    }
    if (m_jpeg) {
      p.AddBlob(PidJpegTables(1), m_tables.data(), m_tables.size());
      p.AddUInt(kPidMaxJpegTable, 1);
    }
    return p.Build(FlashPixId(kImageContentsId));
  }

  int WriteLevel(GsfOutfile* store, uint32_t r, const Plane& plane) {
    GRef<GsfOutfile> resolution = NewStorage(store, ResolutionName(r).c_str(), kResolutionId);
    OutputGuard guard;
    if (!resolution) return kImgWriteError;
    guard.Track(GSF_OUTPUT(resolution.get()));
    const int across = (plane.width - 1) / kTileSide + 1;
    const int down = (plane.height - 1) / kTileSide + 1;
    std::vector<TileEntry> entries;
    entries.reserve(static_cast<size_t>(across) * down);

    // JPEG tiles: interleaved, RGB turned into YCbCr by the codec, chroma
    // halved both ways (unless kept whole), tables in set 1.
    const uint32_t chroma = m_options.qualityFactor == 0 || m_grey ? 0x11 : 0x22;
    const uint32_t jpegSubtype = (1u << 24) | ((m_grey ? 0u : 1u) << 16) | (chroma << 8);

    GRef<GsfOutput> data(gsf_outfile_new_child(resolution.get(), kDataName, FALSE));
    if (!data) return kImgWriteError;
    bool ok = ole::WriteBytes(data.get(), StreamPrefix(kSubimageDataId).data(), kStreamPrefix);
    std::vector<uint8_t> tile(static_cast<size_t>(kTileSide) * kTileSide * m_channels), packed;
    uint64_t offset = 0;
    int status = kImgSuccess;
    for (int ty = 0; ty < down && ok && status == kImgSuccess; ++ty) {
      for (int tx = 0; tx < across && ok; ++tx) {
        FillTile(plane, m_channels, tx * kTileSide, ty * kTileSide, tile.data());
        TileEntry e{static_cast<uint32_t>(offset), static_cast<uint32_t>(tile.size()), kTileRaw, 0};
        const std::vector<uint8_t>* bytes = &tile;
        if (m_jpeg) {
          if ((status = m_encoder.Encode(tile.data(), packed)) != kImgSuccess) break;
          e = TileEntry{static_cast<uint32_t>(offset), static_cast<uint32_t>(packed.size()), kTileJpeg, jpegSubtype};
          bytes = &packed;
        }
        if (offset + bytes->size() > 0xFFFFFFFFu) {  // tile offsets are 32-bit
          status = kImgInvalidSize;
          break;
        }
        ok = ole::WriteBytes(data.get(), bytes->data(), bytes->size());
        offset += bytes->size();
        entries.push_back(e);
      }
      m_rowsDone += std::min(kTileSide, plane.height - ty * kTileSide);
      if (ok && status == kImgSuccess && m_band && !m_band(m_rowsDone, m_totalRows)) status = kImgAborted;
    }
    ok = gsf_output_close(data.get()) && ok;
    if (status != kImgSuccess) return status;
    if (!ok) return kImgWriteError;

    std::vector<uint8_t> header = StreamPrefix(kSubimageHeaderId);
    Put32(header, kSubimageHeaderSize);
    Put32(header, static_cast<uint32_t>(plane.width));
    Put32(header, static_cast<uint32_t>(plane.height));
    Put32(header, static_cast<uint32_t>(entries.size()));
    Put32(header, kTileSide);
    Put32(header, kTileSide);
    Put32(header, static_cast<uint32_t>(m_channels));
    Put32(header, kSubimageHeaderSize);  // the tile table follows
    Put32(header, kTileEntrySize);
    for (const TileEntry& e : entries) {
      Put32(header, e.offset);
      Put32(header, e.size);
      Put32(header, e.compression);
      Put32(header, e.subtype);
    }
    if (!WriteStream(resolution.get(), kHeaderName, header)) return kImgWriteError;
    return guard.CloseLast() ? kImgSuccess : kImgWriteError;
  }

  OutputStream& m_out;
  const ImageView& m_view;
  const SaveOptions& m_options;
  const BandCallback& m_band;
  bool m_grey = false;
  bool m_jpeg = false;
  int m_channels = 3;
  std::vector<std::pair<int, int>> m_sizes;
  int m_totalRows = 0;
  int m_rowsDone = 0;
  TileJpegEncoder m_encoder;
  std::vector<uint8_t> m_tables;
};

int EncodeFlashPix(OutputStream& out, const ImageView& view, const SaveOptions& options, const BandCallback& band) {
  try {
    return FlashPixEncoder(out, view, options, band).Run();
  } catch (const std::bad_alloc&) {
    return kImgNoMemory;
  }
}

bool WritesFlashPix(int format) { return format == kFormatFlashPix || format == kFormatFlashPixJPEG; }

}  // namespace

const CodecEntry kFlashPixCodec = {kFormatFlashPix, ProbeFlashPix, MakeFlashPixDecoder, EncodeFlashPix, WritesFlashPix};

}  // namespace rovane
