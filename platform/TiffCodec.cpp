// TIFF through libtiff, over our own streams (TIFFClientOpen).
//
// libtiff's messages go to handlers of ours that keep quiet: nothing is
// printed. Only the first page (directory) is read.
//
// Reading: bilevel (any compression, CCITT Group 3 and 4 among them) and grey
// files of 1 to 16 bits come out grey, palettes whose entries are all grey
// too; palette, RGB (8 or 16 bits, contiguous or separate planes) and CMYK
// files come out as B, G, R; strips and tiles alike; JPEG-in-TIFF through the
// codec's own colour conversion. Other photometric kinds go through libtiff's
// RGBA reader. Pixels stay in stored order: the Orientation tag is ignored, as
// flags are placed in stored pixel coordinates. LZW-compressed files are
// refused with status 50, as the system has always done.
//
// Writing: format 3 (and 87, written alike) uncompressed: 24-bit RGB, 8-bit
// grey, and 1-, 4- or 8-bit palettes; format 11 JPEG-compressed RGB or grey at
// the quality factor; format 29 bilevel with CCITT Group 4.
#include <omp.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/LibraryCodecs.h"
#include "platform/Palette.h"
#include "platform/RowBlocks.h"

namespace rovane {

using codec_detail::kBandRows;

namespace {

// ------------------------------------------------------------------ client procs

struct TiffClient {
  InputStream* in = nullptr;
  OutputStream* out = nullptr;
  uint64_t outEnd = 0;  // bytes written so far (the output's size)
  bool errorSeen = false;
  bool writeFailed = false;
};

tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t n) {
  auto* c = static_cast<TiffClient*>(h);
  if (!c->in || n < 0) return 0;
  return static_cast<tmsize_t>(c->in->Read(buffer, static_cast<size_t>(n)));
}

tmsize_t WriteProc(thandle_t h, void* buffer, tmsize_t n) {
  auto* c = static_cast<TiffClient*>(h);
  if (!c->out || n < 0 || !c->out->Write(buffer, static_cast<size_t>(n))) {
    c->writeFailed = true;
    return -1;
  }
  c->outEnd = std::max(c->outEnd, c->out->Tell());
  return n;
}

toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
  auto* c = static_cast<TiffClient*>(h);
  const uint64_t here = c->in ? c->in->Tell() : c->out->Tell();
  const uint64_t end = c->in ? c->in->Size() : c->outEnd;
  uint64_t target = offset;
  if (whence == SEEK_CUR) target = here + offset;
  if (whence == SEEK_END) target = end + offset;
  const bool ok = c->in ? c->in->Seek(target) : c->out->Seek(target);
  return ok ? target : static_cast<toff_t>(-1);
}

int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t h) {
  auto* c = static_cast<TiffClient*>(h);
  return c->in ? c->in->Size() : c->outEnd;
}

int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

int ErrorHandler(TIFF*, void* user, const char*, const char*, va_list) {
  static_cast<TiffClient*>(user)->errorSeen = true;
  return 1;  // handled: nothing reaches libtiff's printing handlers
}

int WarningHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Messages sent through libtiff's process-wide handlers (older code paths)
// are dropped as well.
void SilenceGlobalHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

TIFF* OpenClient(TiffClient& client, const char* mode) {
  SilenceGlobalHandlers();
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (!opts) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(opts, ErrorHandler, &client);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, WarningHandler, &client);
  TIFF* tif = TIFFClientOpenExt("image", mode, &client, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                                UnmapProc, opts);
  TIFFOpenOptionsFree(opts);
  return tif;
}

// ------------------------------------------------------------------ samples

// Where a channel's samples lie in a decoded row.
struct SampleSource {
  const uint8_t* data = nullptr;
  uint32_t step = 1;    // samples from one pixel to the next
  uint32_t offset = 0;  // sample index of the row's first pixel
};

// Sample `index` of a packed row (MSB first for less than 8 bits; 16-bit
// samples are in native order, libtiff swaps them on reading).
inline uint32_t RawSample(const uint8_t* data, size_t index, int bps) {
  if (bps == 8) return data[index];
  if (bps == 16) {
    uint16_t v;
    std::memcpy(&v, data + 2 * index, 2);
    return v;
  }
  size_t bit = index * static_cast<size_t>(bps);
  uint32_t v = 0;
  for (int k = 0; k < bps; ++k, ++bit) v = (v << 1) | ((data[bit >> 3] >> (7 - (bit & 7))) & 1u);
  return v;
}

// A sample of `bps` bits scaled to 0..255, rounded.
inline uint8_t ScaleTo8(uint32_t v, int bps) {
  if (bps == 8) return static_cast<uint8_t>(v);
  if (bps == 16) return static_cast<uint8_t>((v + 128) / 257);
  const uint32_t max = (1u << bps) - 1;
  return static_cast<uint8_t>((v * 255 + max / 2) / max);
}

// A colormap entry to 8 bits. Some writers store 8-bit values in the 16-bit
// colormap; such a map (every entry below 256) is taken as it stands.
inline uint8_t ColormapTo8(uint16_t v, bool eightBitMap) {
  return eightBitMap ? static_cast<uint8_t>(v) : static_cast<uint8_t>((v + 128u) / 257u);
}

// How far the data of a compression scheme can expand: a header that asks for
// more pixels than the file's bytes could hold at this ratio is refused.
uint64_t MaxExpansion(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;  // two bytes make at most 128
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1032;
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG: return 1024;  // 64 samples a block, at least a bit a block
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4: return 16384;  // blank fax rows cost a bit or two
    default: return 65536;
  }
}

// ------------------------------------------------------------------ reading

class TiffDecoder final : public codec_detail::LibraryDecoder {
 public:
  explicit TiffDecoder(InputStream& in) { m_client.in = &in; }
  ~TiffDecoder() override {
    if (m_tif) TIFFClose(m_tif);
  }

 private:
  enum class Kind { kGrey, kPalette, kRgb, kCmyk, kRgba };

  int ReadHeaderOnce() override;
  int DecodeOnce(uint8_t* pixels, size_t stride, const BandCallback& band) override;
  int DecodeStripsContig(uint8_t* pixels, size_t stride, const BandCallback& band);
  int DecodeStripsSeparate(uint8_t* pixels, size_t stride, const BandCallback& band);
  int DecodeTiles(uint8_t* pixels, size_t stride, const BandCallback& band);
  int DecodeRgba(uint8_t* pixels, size_t stride, const BandCallback& band);
  void ConvertPixels(const SampleSource* src, uint32_t count, uint8_t* out) const;
  // Sources for a contiguous row, or for the rows of separate planes.
  void ContigSources(const uint8_t* row, SampleSource* src) const;
  int ReadFailure() const { return kImgReadError; }

  TiffClient m_client;
  TIFF* m_tif = nullptr;
  Kind m_kind = Kind::kGrey;
  int m_bps = 8;
  int m_spp = 1;
  int m_channels = 1;  // samples used: 1 grey or palette, 3 RGB, 4 CMYK
  bool m_separate = false;
  bool m_minIsWhite = false;
  std::array<uint8_t, 256> m_mapR{}, m_mapG{}, m_mapB{};
};

int TiffDecoder::ReadHeaderOnce() {
  m_tif = OpenClient(m_client, "rm");
  if (!m_tif) return kImgInvalidFormat;

  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(m_tif, TIFFTAG_COMPRESSION, &compression);
  if (compression == COMPRESSION_LZW) return kImgLzwRefused;
  if (!TIFFIsCODECConfigured(compression)) return kImgUnknownCompression;

  uint32_t width = 0, height = 0;
  if (!TIFFGetField(m_tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(m_tif, TIFFTAG_IMAGELENGTH, &height))
    return kImgInvalidFormat;
  if (!codec_detail::SaneDimensions(width, height)) return kImgInvalidSize;

  uint16_t bps = 1, spp = 1, planar = PLANARCONFIG_CONTIG, sampleFormat = SAMPLEFORMAT_UINT, photometric = 0;
  TIFFGetFieldDefaulted(m_tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(m_tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(m_tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(m_tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
  if (!TIFFGetField(m_tif, TIFFTAG_PHOTOMETRIC, &photometric))
    photometric = spp >= 3 ? PHOTOMETRIC_RGB : (bps == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
  if (spp == 0 || bps == 0) return kImgInvalidFormat;
  m_bps = bps;
  m_spp = spp;
  m_separate = planar == PLANARCONFIG_SEPARATE && spp > 1;

  if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
    // The JPEG codec converts to RGB itself, subsampled or not.
    TIFFSetField(m_tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    photometric = PHOTOMETRIC_RGB;
  }
  const bool plainSamples = sampleFormat == SAMPLEFORMAT_UINT || sampleFormat == SAMPLEFORMAT_VOID;
  const bool depthOk = plainSamples && bps <= 16;
  uint16_t inkSet = INKSET_CMYK;
  TIFFGetFieldDefaulted(m_tif, TIFFTAG_INKSET, &inkSet);
  uint16_t *mapR = nullptr, *mapG = nullptr, *mapB = nullptr;

  ImageInfo info;
  info.width = static_cast<int>(width);
  info.height = static_cast<int>(height);
  // Both are 16-bit fields: their product needs 32 unsigned bits, more than
  // an int holds, and no picture this reader takes has that many.
  const uint32_t bitsPerPixel = uint32_t{bps} * spp;
  if (bitsPerPixel > 1024) return kImgUnsupportedSubtype;
  info.bitsPerPixel = static_cast<int>(bitsPerPixel);
  if (depthOk && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)) {
    m_kind = Kind::kGrey;
    m_channels = 1;
    m_minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
    info.grey = true;
  } else if (depthOk && photometric == PHOTOMETRIC_PALETTE && bps <= 8 &&
             TIFFGetField(m_tif, TIFFTAG_COLORMAP, &mapR, &mapG, &mapB)) {
    m_kind = Kind::kPalette;
    m_channels = 1;
    info.bitsPerPixel = bps;
    const int entries = 1 << bps;
    bool eightBitMap = true;
    for (int i = 0; i < entries; ++i)
      if (mapR[i] > 255 || mapG[i] > 255 || mapB[i] > 255) eightBitMap = false;
    bool allGrey = true;
    for (int i = 0; i < entries; ++i) {
      m_mapR[i] = ColormapTo8(mapR[i], eightBitMap);
      m_mapG[i] = ColormapTo8(mapG[i], eightBitMap);
      m_mapB[i] = ColormapTo8(mapB[i], eightBitMap);
      if (m_mapR[i] != m_mapG[i] || m_mapR[i] != m_mapB[i]) allGrey = false;
    }
    info.grey = allGrey;
  } else if (depthOk && photometric == PHOTOMETRIC_RGB && spp >= 3) {
    m_kind = Kind::kRgb;
    m_channels = 3;
  } else if (photometric == PHOTOMETRIC_SEPARATED && inkSet == INKSET_CMYK && spp >= 4 && bps == 8 && plainSamples) {
    m_kind = Kind::kCmyk;
    m_channels = 4;
  } else {
    char message[1024];
    if (!TIFFRGBAImageOK(m_tif, message)) return kImgUnsupportedSubtype;
    m_kind = Kind::kRgba;
  }

  // The bytes the first page's pixels take before compression, against what
  // the file can hold.
  // A size past 64 bits is past any file.
  const uint64_t rowBytes = (static_cast<uint64_t>(width) * bitsPerPixel + 7) / 8;
  uint64_t rawBytes = 0;
  if (__builtin_mul_overflow(rowBytes, uint64_t{height}, &rawBytes) ||
      rawBytes / MaxExpansion(compression) > m_client.in->Size())
    return kImgReadError;

  switch (compression) {
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG: info.format = kFormatTIFFJPEG; break;
    case COMPRESSION_CCITTFAX4: info.format = kFormatTIFFG4; break;
    default: info.format = kFormatTIFF; break;
  }
  float resX = 0, resY = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(m_tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (TIFFGetField(m_tif, TIFFTAG_XRESOLUTION, &resX) && TIFFGetField(m_tif, TIFFTAG_YRESOLUTION, &resY) &&
      std::isfinite(resX) && std::isfinite(resY) && resX > 0 && resY > 0 && resX < 1e6f && resY < 1e6f) {
    if (unit == RESUNIT_INCH) {
      info.xResolution = static_cast<int>(resX + 0.5f);
      info.yResolution = static_cast<int>(resY + 0.5f);
    } else if (unit == RESUNIT_CENTIMETER) {
      info.xResolution = codec_detail::DpiFromPerCentimetre(resX);
      info.yResolution = codec_detail::DpiFromPerCentimetre(resY);
    }
  }
  m_info = info;
  return kImgSuccess;
}

int TiffDecoder::DecodeOnce(uint8_t* pixels, size_t stride, const BandCallback& band) {
  try {
    if (m_kind == Kind::kRgba) return DecodeRgba(pixels, stride, band);
    if (TIFFIsTiled(m_tif)) return DecodeTiles(pixels, stride, band);
    if (m_separate) return DecodeStripsSeparate(pixels, stride, band);
    return DecodeStripsContig(pixels, stride, band);
  } catch (const std::bad_alloc&) {
    return kImgNoMemory;
  }
}

void TiffDecoder::ContigSources(const uint8_t* row, SampleSource* src) const {
  for (int c = 0; c < m_channels; ++c)
    src[c] = SampleSource{row, static_cast<uint32_t>(m_spp), static_cast<uint32_t>(c)};
}

int TiffDecoder::DecodeStripsContig(uint8_t* pixels, size_t stride, const BandCallback& band) {
  const tmsize_t lineBytes = TIFFScanlineSize(m_tif);
  const uint64_t needed = (static_cast<uint64_t>(m_info.width) * m_spp * m_bps + 7) / 8;
  if (lineBytes <= 0 || static_cast<uint64_t>(lineBytes) < needed) return kImgInvalidFormat;
  std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
  SampleSource src[4];
  ContigSources(line.data(), src);
  const int height = m_info.height;
  for (int y = 0; y < height; ++y) {
    if (TIFFReadScanline(m_tif, line.data(), static_cast<uint32_t>(y), 0) < 0) return ReadFailure();
    ConvertPixels(src, static_cast<uint32_t>(m_info.width), pixels + static_cast<size_t>(y) * stride);
    if (((y + 1) % kBandRows == 0 || y + 1 == height) && !codec_detail::ReportBand(band, y + 1, height))
      return kImgAborted;
  }
  return kImgSuccess;
}

int TiffDecoder::DecodeStripsSeparate(uint8_t* pixels, size_t stride, const BandCallback& band) {
  uint32_t rowsPerStrip = 0;
  TIFFGetFieldDefaulted(m_tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  const uint32_t height = static_cast<uint32_t>(m_info.height);
  rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, height);
  const tmsize_t lineBytes = TIFFScanlineSize(m_tif);  // of one plane
  const uint64_t needed = (static_cast<uint64_t>(m_info.width) * m_bps + 7) / 8;
  if (lineBytes <= 0 || static_cast<uint64_t>(lineBytes) < needed) return kImgInvalidFormat;
  const size_t stripBytes = static_cast<size_t>(lineBytes) * rowsPerStrip;
  std::vector<std::vector<uint8_t>> planes(static_cast<size_t>(m_channels));
  for (auto& plane : planes) plane.resize(stripBytes);

  for (uint32_t y0 = 0; y0 < height; y0 += rowsPerStrip) {
    const uint32_t rows = std::min(rowsPerStrip, height - y0);
    const tmsize_t want = static_cast<tmsize_t>(lineBytes) * rows;
    for (int c = 0; c < m_channels; ++c) {
      const uint32_t strip = TIFFComputeStrip(m_tif, y0, static_cast<uint16_t>(c));
      if (TIFFReadEncodedStrip(m_tif, strip, planes[c].data(), want) < want) return ReadFailure();
    }
    for (uint32_t r = 0; r < rows; ++r) {
      SampleSource src[4];
      for (int c = 0; c < m_channels; ++c) src[c] = SampleSource{planes[c].data() + r * lineBytes, 1, 0};
      ConvertPixels(src, static_cast<uint32_t>(m_info.width), pixels + static_cast<size_t>(y0 + r) * stride);
    }
    if (!codec_detail::ReportBand(band, static_cast<int>(y0 + rows), static_cast<int>(height))) return kImgAborted;
  }
  return kImgSuccess;
}

int TiffDecoder::DecodeTiles(uint8_t* pixels, size_t stride, const BandCallback& band) {
  uint32_t tileWidth = 0, tileHeight = 0;
  if (!TIFFGetField(m_tif, TIFFTAG_TILEWIDTH, &tileWidth) || !TIFFGetField(m_tif, TIFFTAG_TILELENGTH, &tileHeight) ||
      tileWidth == 0 || tileHeight == 0)
    return kImgInvalidFormat;
  const tmsize_t tileBytes = TIFFTileSize(m_tif);
  const tmsize_t tileRowBytes = TIFFTileRowSize(m_tif);
  const uint64_t samplesPerTileRow = m_separate ? 1 : m_spp;
  const uint64_t needed = (static_cast<uint64_t>(tileWidth) * samplesPerTileRow * m_bps + 7) / 8;
  if (tileBytes <= 0 || tileRowBytes <= 0 || static_cast<uint64_t>(tileRowBytes) < needed ||
      static_cast<uint64_t>(tileBytes) < static_cast<uint64_t>(tileRowBytes) * tileHeight)
    return kImgInvalidFormat;
  const int planeCount = m_separate ? m_channels : 1;
  std::vector<std::vector<uint8_t>> tiles(static_cast<size_t>(planeCount));
  for (auto& tile : tiles) tile.resize(static_cast<size_t>(tileBytes));

  const uint32_t width = static_cast<uint32_t>(m_info.width);
  const uint32_t height = static_cast<uint32_t>(m_info.height);
  for (uint32_t ty = 0; ty < height; ty += tileHeight) {
    const uint32_t rows = std::min(tileHeight, height - ty);
    for (uint32_t tx = 0; tx < width; tx += tileWidth) {
      const uint32_t cols = std::min(tileWidth, width - tx);
      for (int p = 0; p < planeCount; ++p) {
        const uint32_t tile = TIFFComputeTile(m_tif, tx, ty, 0, static_cast<uint16_t>(p));
        if (TIFFReadEncodedTile(m_tif, tile, tiles[p].data(), tileBytes) < 0) return ReadFailure();
      }
      for (uint32_t r = 0; r < rows; ++r) {
        SampleSource src[4];
        if (m_separate) {
          for (int c = 0; c < m_channels; ++c) src[c] = SampleSource{tiles[c].data() + r * tileRowBytes, 1, 0};
        } else {
          ContigSources(tiles[0].data() + r * tileRowBytes, src);
        }
        uint8_t* out = pixels + static_cast<size_t>(ty + r) * stride + static_cast<size_t>(tx) * (m_info.grey ? 1 : 3);
        ConvertPixels(src, cols, out);
      }
    }
    if (!codec_detail::ReportBand(band, static_cast<int>(ty + rows), static_cast<int>(height))) return kImgAborted;
  }
  return kImgSuccess;
}

int TiffDecoder::DecodeRgba(uint8_t* pixels, size_t stride, const BandCallback& band) {
  char message[1024];
  TIFFRGBAImage img;
  if (!TIFFRGBAImageBegin(&img, m_tif, 1, message)) return kImgUnsupportedSubtype;
  img.req_orientation = img.orientation;  // stored order
  const uint32_t width = static_cast<uint32_t>(m_info.width);
  const uint32_t height = static_cast<uint32_t>(m_info.height);
  // Whole strips or rows of tiles at a time, so that none is decoded twice.
  uint32_t bandRows = 0;
  if (TIFFIsTiled(m_tif))
    TIFFGetField(m_tif, TIFFTAG_TILELENGTH, &bandRows);
  else
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_ROWSPERSTRIP, &bandRows);
  bandRows = std::clamp<uint32_t>(bandRows, 1, height);
  int result = kImgSuccess;
  try {
    std::vector<uint32_t> raster(static_cast<size_t>(width) * bandRows);
    for (uint32_t y = 0; y < height && result == kImgSuccess; y += bandRows) {
      const uint32_t rows = std::min(bandRows, height - y);
      img.row_offset = static_cast<int>(y);
      img.col_offset = 0;
      if (!TIFFRGBAImageGet(&img, raster.data(), width, rows)) {
        result = ReadFailure();
        break;
      }
      for (uint32_t r = 0; r < rows; ++r) {
        const uint32_t* in = raster.data() + static_cast<size_t>(r) * width;
        uint8_t* out = pixels + static_cast<size_t>(y + r) * stride;
        for (uint32_t x = 0; x < width; ++x, out += 3) {
          out[0] = static_cast<uint8_t>(TIFFGetB(in[x]));
          out[1] = static_cast<uint8_t>(TIFFGetG(in[x]));
          out[2] = static_cast<uint8_t>(TIFFGetR(in[x]));
        }
      }
      if (!codec_detail::ReportBand(band, static_cast<int>(y + rows), static_cast<int>(height))) result = kImgAborted;
    }
  } catch (const std::bad_alloc&) {
    result = kImgNoMemory;
  }
  TIFFRGBAImageEnd(&img);
  return result;
}

void TiffDecoder::ConvertPixels(const SampleSource* src, uint32_t count, uint8_t* out) const {
  const int bps = m_bps;
  switch (m_kind) {
    case Kind::kGrey: {
      const SampleSource& s = src[0];
      const uint8_t flip = m_minIsWhite ? 255 : 0;
      for (uint32_t x = 0; x < count; ++x)
        out[x] = static_cast<uint8_t>(ScaleTo8(RawSample(s.data, s.offset + size_t{x} * s.step, bps), bps) ^ flip);
      break;
    }
    case Kind::kPalette: {
      const SampleSource& s = src[0];
      for (uint32_t x = 0; x < count; ++x) {
        const uint32_t index = RawSample(s.data, s.offset + size_t{x} * s.step, bps);
        if (m_info.grey) {
          out[x] = m_mapR[index];
        } else {
          out[3 * x] = m_mapB[index];
          out[3 * x + 1] = m_mapG[index];
          out[3 * x + 2] = m_mapR[index];
        }
      }
      break;
    }
    case Kind::kRgb:
      for (int c = 0; c < 3; ++c) {
        const SampleSource& s = src[c];
        uint8_t* o = out + (2 - c);
        for (uint32_t x = 0; x < count; ++x)
          o[3 * x] = ScaleTo8(RawSample(s.data, s.offset + size_t{x} * s.step, bps), bps);
      }
      break;
    case Kind::kCmyk:
      for (uint32_t x = 0; x < count; ++x) {
        const unsigned k = 255u - src[3].data[src[3].offset + size_t{x} * src[3].step];
        for (int c = 0; c < 3; ++c) {
          const unsigned ink = 255u - src[c].data[src[c].offset + size_t{x} * src[c].step];
          out[3 * x + (2 - c)] = static_cast<uint8_t>((ink * k + 127) / 255);
        }
      }
      break;
    case Kind::kRgba: break;
  }
}

// ------------------------------------------------------------------ writing

class TiffEncoder {
 public:
  TiffEncoder(OutputStream& out, const ImageView& view) : m_view(view) { m_client.out = &out; }
  ~TiffEncoder() {
    if (m_tif) TIFFClose(m_tif);
  }
  int Encode(const SaveOptions& options, const BandCallback& band);

 private:
  enum class Source { kColour, kGrey, kIndices };
  int Prepare(const SaveOptions& options);
  int Reduce(int bits, int dithering, bool fromGrey);
  void FillRow(int y, uint8_t* row) const;
  void SetTags(TIFF* tif, const SaveOptions& options, uint32_t height) const;
  int CompressStrip(const SaveOptions& options, const uint8_t* rows, int count, uint64_t rowBytes,
                    std::vector<uint8_t>& out) const;

  // Below this many bytes of file rows, compressed strips are coded one
  // after another on the calling thread: waking the team would cost more.
  static constexpr uint64_t kSideBySideBytes = uint64_t{128} << 10;
  // A block of strips coded side by side holds about this many bytes of file
  // rows, and between these many strips for each thread: every block ends
  // with threads waiting for the last strips, and on a busy machine for a
  // thread that lost its processor, so blocks of many strips pay; their
  // memory stays small beside the picture's own.
  static constexpr uint64_t kSideBySideBlockBytes = uint64_t{64} << 20;
  static constexpr int kFewestStripsPerThread = 2;
  static constexpr int kMostStripsPerThread = 16;

  TiffClient m_client;
  const ImageView& m_view;
  TIFF* m_tif = nullptr;
  // What goes into the file.
  uint16_t m_compression = COMPRESSION_NONE;
  uint16_t m_photometric = PHOTOMETRIC_RGB;
  int m_bits = 8;  // per sample
  int m_samples = 3;
  Source m_source = Source::kColour;
  bool m_greyFromColour = false;  // grey samples computed from a colour view
  bool m_invertIndices = false;   // bilevel: index of white is 0, and the file's 0 is white
  PaletteImage m_reduced;
  std::vector<uint8_t> m_greyView;  // a colour view turned grey before reduction
  std::vector<uint16_t> m_map[3];
};

// The grey of a colour view, for the formats that can only hold grey.
int GreyCopy(const ImageView& view, std::vector<uint8_t>& grey) {
  try {
    grey.resize(static_cast<size_t>(view.width) * view.height);
  } catch (const std::bad_alloc&) {
    return kImgNoMemory;
  }
  for (int y = 0; y < view.height; ++y) {
    const uint8_t* in = view.pixels + static_cast<size_t>(y) * view.stride;
    uint8_t* out = grey.data() + static_cast<size_t>(y) * view.width;
    for (int x = 0; x < view.width; ++x) out[x] = codec_detail::GreyOf(in + 3 * x);
  }
  return kImgSuccess;
}

int TiffEncoder::Reduce(int bits, int dithering, bool fromGrey) {
  ImageView source = m_view;
  if (fromGrey && !m_view.grey) {
    const int r = GreyCopy(m_view, m_greyView);
    if (r != kImgSuccess) return r;
    source.pixels = m_greyView.data();
    source.stride = static_cast<size_t>(m_view.width);
    source.grey = true;
  }
  try {
    return ReduceColours(source, bits, dithering, m_reduced);
  } catch (const std::bad_alloc&) {
    return kImgNoMemory;
  }
}

int TiffEncoder::Prepare(const SaveOptions& options) {
  const int bits = options.bitsPerPixel == 0 ? 8 : options.bitsPerPixel;
  switch (options.format) {
    case kFormatTIFFG4: {
      const int r = Reduce(1, options.dithering, true);
      if (r != kImgSuccess) return r;
      m_compression = COMPRESSION_CCITTFAX4;
      m_photometric = PHOTOMETRIC_MINISWHITE;
      m_bits = 1;
      m_samples = 1;
      m_source = Source::kIndices;
      // Fax convention: a set bit is black. The grey palette puts black first.
      m_invertIndices = !m_reduced.palette.empty() && m_reduced.palette[0][0] < 128;
      return kImgSuccess;
    }
    case kFormatTIFFJPEG:
      if (JpegQualityFromFactor(options.qualityFactor) == 0) return kImgInvalidQFactor;
      m_compression = COMPRESSION_JPEG;
      if (bits == 24) {
        m_photometric = PHOTOMETRIC_YCBCR;
        m_samples = 3;
        m_source = Source::kColour;
      } else if (bits == 8) {
        m_photometric = PHOTOMETRIC_MINISBLACK;
        m_samples = 1;
        m_source = Source::kGrey;
        m_greyFromColour = !m_view.grey;
      } else {
        return kImgInvalidBits;
      }
      return kImgSuccess;
    case kFormatTIFF:
    case kFormatTIFF87: break;
    default: return kImgInvalidFormat;
  }
  if (bits == 24) {
    m_photometric = PHOTOMETRIC_RGB;
    m_samples = 3;
    m_source = Source::kColour;
    return kImgSuccess;
  }
  if (bits != 1 && bits != 4 && bits != 8) return kImgInvalidBits;
  m_samples = 1;
  m_bits = bits;
  if (bits == 8 && m_view.grey) {
    // The grey levels serve as they are: as grey samples when the grey flag
    // asks for a grey file, else as indices into a map of the 256 greys.
    m_source = Source::kGrey;
    m_photometric = options.greyTiffFlag ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_PALETTE;
    if (m_photometric == PHOTOMETRIC_PALETTE)
      for (auto& map : m_map)
        for (int i = 0; i < 256; ++i) map.push_back(static_cast<uint16_t>(i * 257));
    return kImgSuccess;
  }
  const int r = Reduce(bits, options.dithering, false);
  if (r != kImgSuccess) return r;
  m_source = Source::kIndices;
  // A grey view reduces to evenly spaced greys in order: with the grey flag
  // they are written as grey samples of that depth instead of a palette.
  const int levels = 1 << bits;
  bool evenGreys = m_view.grey && options.greyTiffFlag && m_reduced.palette.size() <= static_cast<size_t>(levels);
  for (size_t i = 0; evenGreys && i < m_reduced.palette.size(); ++i) {
    const int want = static_cast<int>(i) * 255 / (levels - 1);
    const auto& e = m_reduced.palette[i];
    evenGreys = e[0] == want && e[1] == want && e[2] == want;
  }
  if (evenGreys) {
    m_photometric = PHOTOMETRIC_MINISBLACK;
    return kImgSuccess;
  }
  m_photometric = PHOTOMETRIC_PALETTE;
  for (int c = 0; c < 3; ++c) {
    m_map[c].assign(static_cast<size_t>(levels), 0);
    for (size_t i = 0; i < m_reduced.palette.size() && i < static_cast<size_t>(levels); ++i)
      m_map[c][i] = static_cast<uint16_t>(m_reduced.palette[i][c] * 257);
  }
  return kImgSuccess;
}

void TiffEncoder::FillRow(int y, uint8_t* row) const {
  const int width = m_view.width;
  const uint8_t* in = m_view.pixels + static_cast<size_t>(y) * m_view.stride;
  switch (m_source) {
    case Source::kColour:
      for (int x = 0; x < width; ++x) {
        if (m_view.grey) {
          row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = in[x];
        } else {
          row[3 * x] = in[3 * x + 2];
          row[3 * x + 1] = in[3 * x + 1];
          row[3 * x + 2] = in[3 * x];
        }
      }
      break;
    case Source::kGrey:
      if (m_greyFromColour)
        for (int x = 0; x < width; ++x) row[x] = codec_detail::GreyOf(in + 3 * x);
      else
        std::memcpy(row, in, static_cast<size_t>(width));
      break;
    case Source::kIndices: {
      const uint8_t* idx = m_reduced.indices.data() + static_cast<size_t>(y) * width;
      if (m_bits == 8) {
        std::memcpy(row, idx, static_cast<size_t>(width));
        break;
      }
      const size_t rowBytes = (static_cast<size_t>(width) * m_bits + 7) / 8;
      std::memset(row, 0, rowBytes);
      for (int x = 0; x < width; ++x) {
        unsigned v = idx[x];
        if (m_bits == 1 && m_invertIndices) v ^= 1u;
        const size_t bit = static_cast<size_t>(x) * m_bits;
        row[bit >> 3] |= static_cast<uint8_t>(v << (8 - m_bits - (bit & 7)));
      }
      break;
    }
  }
}

void TiffEncoder::SetTags(TIFF* tif, const SaveOptions& options, uint32_t height) const {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(m_view.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(m_bits));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(m_samples));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, m_compression);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, m_photometric);
  if (m_photometric == PHOTOMETRIC_PALETTE)
    TIFFSetField(tif, TIFFTAG_COLORMAP, m_map[0].data(), m_map[1].data(), m_map[2].data());
  if (m_compression == COMPRESSION_JPEG) {
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, JpegQualityFromFactor(options.qualityFactor));
    if (m_photometric == PHOTOMETRIC_YCBCR) {
      // Factor 0 asks for the best this codec can do: full chroma resolution.
      const uint16_t sub = options.qualityFactor == 0 ? 1 : 2;
      TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, sub, sub);
      TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
  }
  if (m_compression == COMPRESSION_CCITTFAX4) TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  if (m_view.xResolution > 0 || m_view.yResolution > 0) {
    const int x = m_view.xResolution > 0 ? m_view.xResolution : m_view.yResolution;
    const int y = m_view.yResolution > 0 ? m_view.yResolution : m_view.xResolution;
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(x));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(y));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
}

// A strip compressed alone: a TIFF in memory whose whole picture is the
// strip's rows, tagged as the file is. libtiff codes a strip from its own rows
// and the tags only (a JPEG strip is an abbreviated stream whose tables go to
// the file's JPEGTABLES, a Group 4 strip starts from a white reference row),
// so the bytes it leaves there are the bytes the file's own handle would
// write for that strip.
int TiffEncoder::CompressStrip(const SaveOptions& options, const uint8_t* rows, int count, uint64_t rowBytes,
                               std::vector<uint8_t>& out) const {
  MemoryOutputStream memory;
  TiffClient client;
  client.out = &memory;
  TIFF* tif = OpenClient(client, "wm");
  if (!tif) return kImgWriteError;
  SetTags(tif, options, static_cast<uint32_t>(count));
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(count));
  const tmsize_t bytes = static_cast<tmsize_t>(static_cast<uint64_t>(count) * rowBytes);
  int result = kImgWriteError;
  if (!client.errorSeen && TIFFWriteEncodedStrip(tif, 0, const_cast<uint8_t*>(rows), bytes) >= 0 &&
      !client.errorSeen && !client.writeFailed) {
    const uint64_t offset = TIFFGetStrileOffset(tif, 0);
    const uint64_t length = TIFFGetStrileByteCount(tif, 0);
    const auto& data = memory.Data();
    if (offset <= data.size() && length <= data.size() - offset) {
      out.assign(data.begin() + static_cast<std::ptrdiff_t>(offset),
                 data.begin() + static_cast<std::ptrdiff_t>(offset + length));
      result = kImgSuccess;
    }
  }
  TIFFCleanup(tif);  // the strip is all that was wanted: no directory
  return result;
}

int TiffEncoder::Encode(const SaveOptions& options, const BandCallback& band) {
  if (!m_view.pixels || m_view.width <= 0 || m_view.height <= 0) return kImgInvalidParameter;
  int r = Prepare(options);
  if (r != kImgSuccess) return r;

  const uint64_t rowBytes = (static_cast<uint64_t>(m_view.width) * m_samples * m_bits + 7) / 8;
  // Classic TIFF addresses 4 GiB; larger pictures go into a BigTIFF.
  const bool big = rowBytes * static_cast<uint64_t>(m_view.height) > 0xF0000000ull;
  m_tif = OpenClient(m_client, big ? "w8m" : "wm");
  if (!m_tif) return kImgWriteError;
  TIFF* tif = m_tif;
  SetTags(tif, options, static_cast<uint32_t>(m_view.height));
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  if (m_client.errorSeen) return kImgWriteError;
  uint32_t rowsPerStrip = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  // Strips are cut from a block by our idea of a row's bytes: libtiff must share it.
  if (static_cast<uint64_t>(TIFFScanlineSize64(tif)) != rowBytes) return kImgWriteError;

  const int height = m_view.height;
  const int strip = static_cast<int>(std::clamp<uint32_t>(rowsPerStrip, 1, static_cast<uint32_t>(height)));
  int blockRows = codec_detail::RowsPerBlock(static_cast<size_t>(rowBytes), strip, height);
  // Compressed strips are coded side by side, a block's strips at a time: a
  // block holds several strips for every thread, and its coded strips go to
  // the file in order once all are done.
  const int threads = omp_get_max_threads();
  const bool sideBySide = m_compression != COMPRESSION_NONE && threads > 1 && strip < height &&
                          rowBytes * static_cast<uint64_t>(height) >= kSideBySideBytes;
  if (sideBySide) {
    const uint64_t stripBytes = rowBytes * static_cast<uint64_t>(strip);
    const auto strips = static_cast<int64_t>(std::clamp<uint64_t>(kSideBySideBlockBytes / stripBytes,
                                                                   uint64_t{kFewestStripsPerThread} * threads,
                                                                   uint64_t{kMostStripsPerThread} * threads));
    blockRows = static_cast<int>(std::min<int64_t>(height, std::max<int64_t>(blockRows, strips * strip)));
  }
  std::vector<uint8_t> block;
  std::vector<std::vector<uint8_t>> coded;
  try {
    block.resize(static_cast<size_t>(blockRows) * rowBytes);
    if (sideBySide) coded.resize(static_cast<size_t>((blockRows + strip - 1) / strip));
  } catch (const std::bad_alloc&) {
    return kImgNoMemory;
  }
  // libtiff lays whole strips out one after the other, exactly as it lays out
  // strips written a row at a time.
  for (int y = 0; y < height; y += blockRows) {
    const int rows = std::min(blockRows, height - y);
    const int strips = (rows + strip - 1) / strip;
    if (sideBySide) {
      // Each strip's rows are filled and coded by one thread. The file's
      // first strip is coded by the file's own handle below: that sets up
      // its codec, which fills the tags it owns (JPEGTABLES and the like)
      // just as a strip-by-strip write does.
      std::vector<int> status(static_cast<size_t>(strips), kImgSuccess);
#pragma omp parallel for schedule(dynamic, 1)
      for (int k = 0; k < strips; ++k) {
        const int first = y + k * strip;
        const int count = std::min(strip, height - first);
        uint8_t* data = block.data() + static_cast<size_t>(k) * strip * rowBytes;
        for (int i = 0; i < count; ++i) FillRow(first + i, data + static_cast<size_t>(i) * rowBytes);
        if (first == 0) continue;
        try {
          status[k] = CompressStrip(options, data, count, rowBytes, coded[k]);
        } catch (const std::bad_alloc&) {
          status[k] = kImgNoMemory;
        }
      }
      for (int k = 0; k < strips; ++k) {
        const int first = y + k * strip;
        const int count = std::min(strip, height - first);
        const uint32_t index = static_cast<uint32_t>(first / strip);
        if (status[k] != kImgSuccess) return status[k];
        tmsize_t written;
        if (first == 0) {
          written = TIFFWriteEncodedStrip(tif, index, block.data(), static_cast<tmsize_t>(count * rowBytes));
        } else {
          written = TIFFWriteRawStrip(tif, index, coded[k].data(), static_cast<tmsize_t>(coded[k].size()));
          std::vector<uint8_t>().swap(coded[k]);
        }
        if (written < 0) return kImgWriteError;
      }
    } else {
      codec_detail::FillRowBlock(block.data(), static_cast<size_t>(rowBytes), y, rows,
                                 [this](int row, uint8_t* out) { FillRow(row, out); });
      for (int s = 0; s < rows; s += strip) {
        const int stripRows = std::min(strip, rows - s);
        const uint32_t index = static_cast<uint32_t>((y + s) / strip);
        uint8_t* data = block.data() + static_cast<size_t>(s) * rowBytes;
        const tmsize_t bytes = static_cast<tmsize_t>(stripRows * rowBytes);
        // An uncompressed strip is its rows as they stand: handed over raw,
        // they go to the file without a pass through libtiff's own buffer on
        // this thread, and land as the encoding call would lay them out.
        const tmsize_t written = m_compression == COMPRESSION_NONE ? TIFFWriteRawStrip(tif, index, data, bytes)
                                                                   : TIFFWriteEncodedStrip(tif, index, data, bytes);
        if (written < 0) return kImgWriteError;
      }
    }
    if (!codec_detail::ReportBandsThrough(band, y, y + rows, height, kBandRows)) return kImgAborted;
  }
  if (!TIFFFlush(tif) || m_client.writeFailed) return kImgWriteError;
  m_tif = nullptr;
  TIFFClose(tif);
  return m_client.writeFailed || m_client.errorSeen ? kImgWriteError : kImgSuccess;
}

// ------------------------------------------------------------------ entry

bool ProbeTiff(InputStream& in) {
  uint8_t magic[4];
  if (!in.ReadExact(magic, 4)) return false;
  const bool little = magic[0] == 'I' && magic[1] == 'I' && (magic[2] == 42 || magic[2] == 43) && magic[3] == 0;
  const bool bigEndian = magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && (magic[3] == 42 || magic[3] == 43);
  return little || bigEndian;
}

std::unique_ptr<ImageDecoder> MakeTiffDecoder(InputStream& in) { return std::make_unique<TiffDecoder>(in); }

int EncodeTiff(OutputStream& out, const ImageView& view, const SaveOptions& options, const BandCallback& band) {
  TiffEncoder encoder(out, view);
  return encoder.Encode(options, band);
}

bool WritesTiff(int format) {
  return format == kFormatTIFF || format == kFormatTIFFJPEG || format == kFormatTIFFG4 || format == kFormatTIFF87;
}

}  // namespace

const CodecEntry kTiffCodec = {kFormatTIFF, ProbeTiff, MakeTiffDecoder, EncodeTiff, WritesTiff};

}  // namespace rovane
