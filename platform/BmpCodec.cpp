// Windows and OS/2 bitmaps.
//
// Reads Windows BMP (info headers of 40, 52, 56, 108 and 124 bytes) at 1, 4,
// 8, 16, 24 and 32 bits per pixel, uncompressed, RLE8, RLE4 and bit fields,
// stored bottom-up or top-down; and OS/2 BMP (the 12-byte header of OS/2 1.x
// and the 16- to 64-byte headers of OS/2 2.x), reported as format 74.
// Writes Windows BMP (format 6) with a 40-byte header and OS/2 1.x BMP
// (format 74) at 1, 4, 8 and 24 bits per pixel, uncompressed and bottom-up,
// the layout every reader knows.
//
// Every size in the file is checked against the bytes the file holds before
// anything is allocated or read: a short file is a read error (-7), a
// header that makes no sense an invalid format (-9).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "platform/GreyLevel.h"
#include "platform/ImageCodec.h"
#include "platform/Palette.h"
#include "platform/RowBlocks.h"

namespace rovane {

namespace {

constexpr int kBandRows = 16;  // rows between two progress calls

enum BmpCompression : uint32_t {
  kBiRgb = 0,
  kBiRle8 = 1,
  kBiRle4 = 2,
  kBiBitfields = 3,
  kBiJpeg = 4,
  kBiPng = 5,
  kBiAlphaBitfields = 6,
};

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

// Pixels per metre to dots per inch, 0 when unknown.
int DotsPerInch(int32_t perMetre) {
  if (perMetre <= 0) return 0;
  return static_cast<int>(std::lround(perMetre * 0.0254));
}

// One channel of a bit-field pixel: where it sits and how to widen it to 8 bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  uint8_t Get(uint32_t pixel) const {
    if (!bits) return 0;
    const uint32_t v = (pixel & mask) >> shift;
    if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
    const uint32_t max = (1u << bits) - 1;
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
};

// False for a mask whose bits are not one contiguous run.
bool MakeChannel(uint32_t mask, Channel& c) {
  c = Channel{};
  c.mask = mask;
  if (!mask) return true;
  while (!((mask >> c.shift) & 1u)) ++c.shift;
  const uint32_t run = mask >> c.shift;
  while (c.bits < 32 && ((run >> c.bits) & 1u)) ++c.bits;
  return c.bits == 32 || (run >> c.bits) == 0;
}

// Reads a stream byte by byte through a buffer, never past `end`.
class ByteReader {
 public:
  ByteReader(InputStream& in, uint64_t end) : m_in(in), m_end(end) {}
  bool Get(uint8_t& b) {
    if (m_pos == m_len && !Fill()) return false;
    b = m_buffer[m_pos++];
    return true;
  }

 private:
  bool Fill() {
    const uint64_t here = m_in.Tell();
    if (here >= m_end) return false;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof(m_buffer), m_end - here));
    m_len = m_in.Read(m_buffer, want);
    m_pos = 0;
    return m_len > 0;
  }
  InputStream& m_in;
  uint64_t m_end;
  uint8_t m_buffer[65536];
  size_t m_len = 0;
  size_t m_pos = 0;
};

class BmpDecoder : public ImageDecoder {
 public:
  explicit BmpDecoder(InputStream& in) : m_in(in) {}
  int ReadHeader(ImageInfo& info) override;
  int Decode(uint8_t* pixels, size_t stride, const BandCallback& band) override;

 private:
  int DecodeRows(uint8_t* pixels, size_t stride, const BandCallback& band);
  int DecodeRle(uint8_t* pixels, size_t stride, const BandCallback& band);
  // Writes one file row (in file layout) as output pixels.
  void ConvertRow(const uint8_t* src, uint8_t* dst) const;
  void PutIndex(uint8_t* row, int x, int index) const {
    if (m_grey) {
      row[x] = m_greyOf[index];
    } else {
      std::memcpy(row + 3 * static_cast<size_t>(x), m_palette[index].data(), 3);
    }
  }
  uint8_t* OutputRow(uint8_t* pixels, size_t stride, int fileRow) const {
    const int y = m_topDown ? fileRow : m_height - 1 - fileRow;
    return pixels + static_cast<size_t>(y) * stride;
  }

  InputStream& m_in;
  bool m_headerRead = false;
  int m_headerResult = 0;
  ImageInfo m_info;
  int m_width = 0;
  int m_height = 0;
  bool m_topDown = false;
  int m_bits = 0;
  uint32_t m_compression = kBiRgb;
  uint64_t m_offset = 0;     // of the pixel data
  uint64_t m_dataEnd = 0;    // end of the pixel data
  uint64_t m_rowBytes = 0;   // bytes of one row, padding included
  uint64_t m_rowPixels = 0;  // bytes of one row that hold pixels
  bool m_grey = false;
  std::array<std::array<uint8_t, 3>, 256> m_palette{};  // B, G, R
  std::array<uint8_t, 256> m_greyOf{};
  Channel m_channel[3];  // R, G, B
};

int BmpDecoder::ReadHeader(ImageInfo& info) {
  if (m_headerRead) {
    info = m_info;
    return m_headerResult;
  }
  m_headerRead = true;
  m_headerResult = [&]() -> int {
    const uint64_t fileSize = m_in.Size();
    uint8_t fileHeader[18];
    if (!m_in.Seek(0) || !m_in.ReadExact(fileHeader, sizeof(fileHeader))) return kImgReadError;
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M') return kImgInvalidFormat;
    const uint32_t offBits = Le32(fileHeader + 10);
    const uint32_t headerSize = Le32(fileHeader + 14);

    // The info header, read into a zeroed block so that short headers leave
    // their missing fields 0.
    uint8_t h[124] = {};
    bool os2 = false, os2v1 = false;
    if (headerSize == 12) {
      os2 = os2v1 = true;
    } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize >= 108) {
      os2 = false;
    } else if (headerSize >= 16 && headerSize <= 64) {
      os2 = true;
    } else {
      return kImgInvalidFormat;
    }
    if (fileSize < 14 + static_cast<uint64_t>(headerSize)) return kImgReadError;
    const size_t toRead = std::min<size_t>(headerSize, sizeof(h)) - 4;
    if (!m_in.ReadExact(h + 4, toRead)) return kImgReadError;

    int64_t width, height;
    uint32_t compression = kBiRgb, colours = 0;
    int32_t xppm = 0, yppm = 0;
    if (os2v1) {
      width = Le16(h + 4);
      height = Le16(h + 6);
      m_bits = Le16(h + 10);
    } else {
      width = static_cast<int32_t>(Le32(h + 4));
      height = static_cast<int32_t>(Le32(h + 8));
      m_bits = Le16(h + 14);
      compression = Le32(h + 16);
      xppm = static_cast<int32_t>(Le32(h + 24));
      yppm = static_cast<int32_t>(Le32(h + 28));
      colours = Le32(h + 32);
    }
    if (width <= 0 || height == 0 || height == std::numeric_limits<int32_t>::min()) return kImgInvalidFormat;
    m_topDown = height < 0;
    height = height < 0 ? -height : height;
    m_width = static_cast<int>(width);
    m_height = static_cast<int>(height);

    switch (m_bits) {
      case 1:
      case 4:
      case 8:
      case 24: break;
      case 16:
      case 32:
        if (os2v1) return kImgInvalidFormat;
        break;
      case 0:
      case 2:
      case 64: return kImgUnsupportedSubtype;
      default: return kImgInvalidFormat;
    }
    if (os2 && compression > kBiRle4) return kImgUnsupportedSubtype;  // Huffman 1D, RLE24
    switch (compression) {
      case kBiRgb: break;
      case kBiRle8:
        if (m_bits != 8) return kImgInvalidFormat;
        break;
      case kBiRle4:
        if (m_bits != 4) return kImgInvalidFormat;
        break;
      case kBiBitfields:
      case kBiAlphaBitfields:
        if (m_bits != 16 && m_bits != 32) return kImgInvalidFormat;
        break;
      case kBiJpeg:
      case kBiPng: return kImgUnsupportedSubtype;
      default: return kImgInvalidFormat;
    }
    m_compression = compression;

    // Bit fields: inside the larger headers, or just after a 40-byte one.
    uint64_t paletteStart = 14 + static_cast<uint64_t>(headerSize);
    if (m_bits == 16 || m_bits == 32) {
      uint32_t masks[3];
      if (m_compression == kBiRgb) {
        masks[0] = m_bits == 16 ? 0x7C00u : 0xFF0000u;
        masks[1] = m_bits == 16 ? 0x03E0u : 0x00FF00u;
        masks[2] = m_bits == 16 ? 0x001Fu : 0x0000FFu;
      } else if (headerSize >= 52) {
        for (int c = 0; c < 3; ++c) masks[c] = Le32(h + 40 + 4 * c);
      } else {
        const size_t n = m_compression == kBiAlphaBitfields ? 16 : 12;
        uint8_t m[16];
        if (!m_in.ReadExact(m, n)) return kImgReadError;
        for (int c = 0; c < 3; ++c) masks[c] = Le32(m + 4 * c);
        paletteStart += n;
      }
      for (int c = 0; c < 3; ++c) {
        if (m_bits == 16 && masks[c] > 0xFFFFu) return kImgInvalidFormat;
        if (!MakeChannel(masks[c], m_channel[c])) return kImgInvalidFormat;
      }
    }

    // The colour table: 3-byte entries for OS/2 1.x, 4-byte ones otherwise,
    // never reaching into the pixel data when the offset says where that is.
    int entries = 0;
    if (m_bits <= 8) {
      const int full = 1 << m_bits;
      entries = (colours == 0 || colours > static_cast<uint32_t>(full)) ? full : static_cast<int>(colours);
      const int entrySize = os2v1 ? 3 : 4;
      if (offBits >= paletteStart)
        entries = static_cast<int>(std::min<uint64_t>(entries, (offBits - paletteStart) / entrySize));
      if (paletteStart + static_cast<uint64_t>(entries) * entrySize > fileSize) return kImgReadError;
      uint8_t table[256 * 4];
      if (!m_in.Seek(paletteStart) || !m_in.ReadExact(table, static_cast<size_t>(entries) * entrySize))
        return kImgReadError;
      m_grey = true;
      for (int i = 0; i < entries; ++i) {
        const uint8_t* e = table + static_cast<size_t>(i) * entrySize;  // B, G, R
        m_palette[i] = {e[0], e[1], e[2]};
        m_greyOf[i] = GreyLevel(e[2], e[1], e[0]);
        if (e[0] != e[1] || e[1] != e[2]) m_grey = false;
      }
      // A 1-bit picture is always shown in grey.
      if (m_bits == 1) m_grey = true;
      m_offset = offBits >= paletteStart ? offBits : paletteStart + static_cast<uint64_t>(entries) * entrySize;
    } else {
      m_offset = offBits >= paletteStart ? offBits : paletteStart;
    }
    if (m_offset > fileSize) return kImgReadError;

    // The pixels need this many bytes; an uncompressed file must hold them all
    // (the last row's padding may be missing).
    m_rowPixels = (static_cast<uint64_t>(m_width) * m_bits + 7) / 8;
    m_rowBytes = (static_cast<uint64_t>(m_width) * m_bits + 31) / 32 * 4;
    const uint64_t pixelBytes = static_cast<uint64_t>(m_width) * static_cast<uint64_t>(m_height) * (m_grey ? 1 : 3);
    if (pixelBytes / static_cast<uint64_t>(m_height) / (m_grey ? 1 : 3) != static_cast<uint64_t>(m_width) ||
        pixelBytes > std::numeric_limits<size_t>::max())
      return kImgNoMemory;
    if (m_compression == kBiRle8 || m_compression == kBiRle4) {
      const uint32_t dataSize = Le32(h + 20);
      m_dataEnd = (dataSize != 0 && m_offset + dataSize <= fileSize) ? m_offset + dataSize : fileSize;
      if (m_dataEnd - m_offset < 2) return kImgReadError;
    } else {
      const uint64_t need = m_rowBytes * static_cast<uint64_t>(m_height - 1) + m_rowPixels;
      if (fileSize - m_offset < need) return kImgReadError;
      m_dataEnd = m_offset + need;
    }

    m_info.format = os2 ? kFormatOS2BMP : kFormatBMP;
    m_info.width = m_width;
    m_info.height = m_height;
    m_info.bitsPerPixel = m_bits;
    m_info.grey = m_grey;
    m_info.xResolution = DotsPerInch(xppm);
    m_info.yResolution = DotsPerInch(yppm);
    return kImgSuccess;
  }();
  info = m_info;
  return m_headerResult;
}

void BmpDecoder::ConvertRow(const uint8_t* src, uint8_t* dst) const {
  const int w = m_width;
  switch (m_bits) {
    case 1:
      for (int x = 0; x < w; ++x) PutIndex(dst, x, (src[x >> 3] >> (7 - (x & 7))) & 1);
      break;
    case 4:
      for (int x = 0; x < w; ++x) PutIndex(dst, x, (x & 1) ? (src[x >> 1] & 15) : (src[x >> 1] >> 4));
      break;
    case 8:
      for (int x = 0; x < w; ++x) PutIndex(dst, x, src[x]);
      break;
    case 24: std::memcpy(dst, src, static_cast<size_t>(w) * 3); break;
    case 16:
    case 32:
      for (int x = 0; x < w; ++x) {
        const uint32_t p =
            m_bits == 16 ? Le16(src + 2 * static_cast<size_t>(x)) : Le32(src + 4 * static_cast<size_t>(x));
        uint8_t* q = dst + 3 * static_cast<size_t>(x);
        q[0] = m_channel[2].Get(p);
        q[1] = m_channel[1].Get(p);
        q[2] = m_channel[0].Get(p);
      }
      break;
    default: break;
  }
}

int BmpDecoder::Decode(uint8_t* pixels, size_t stride, const BandCallback& band) {
  ImageInfo info;
  const int r = ReadHeader(info);
  if (r != kImgSuccess) return r;
  try {
    if (m_compression == kBiRle8 || m_compression == kBiRle4) return DecodeRle(pixels, stride, band);
    return DecodeRows(pixels, stride, band);
  } catch (const std::bad_alloc&) {
    return kImgNoMemory;
  }
}

int BmpDecoder::DecodeRows(uint8_t* pixels, size_t stride, const BandCallback& band) {
  std::vector<uint8_t> row(static_cast<size_t>(m_rowBytes));
  if (!m_in.Seek(m_offset)) return kImgReadError;
  for (int i = 0; i < m_height; ++i) {
    const size_t n = static_cast<size_t>(i + 1 < m_height ? m_rowBytes : m_rowPixels);
    if (!m_in.ReadExact(row.data(), n)) return kImgReadError;
    ConvertRow(row.data(), OutputRow(pixels, stride, i));
    if (((i + 1) % kBandRows == 0 || i + 1 == m_height) && band && !band(i + 1, m_height)) return kImgAborted;
  }
  return kImgSuccess;
}

// Run-length data: pairs (count, value) for runs; (0, 0) ends a row, (0, 1)
// the picture, (0, 2, dx, dy) moves on; (0, n >= 3) is followed by n literal
// pixels padded to a 16-bit boundary. Pixels the data never reaches keep the
// colour of entry 0.
int BmpDecoder::DecodeRle(uint8_t* pixels, size_t stride, const BandCallback& band) {
  const bool four = m_compression == kBiRle4;
  const size_t pixelSize = m_grey ? 1 : 3;
  for (int y = 0; y < m_height; ++y) {
    uint8_t* row = pixels + static_cast<size_t>(y) * stride;
    if (m_grey) {
      std::memset(row, m_greyOf[0], static_cast<size_t>(m_width));
    } else {
      for (int x = 0; x < m_width; ++x) std::memcpy(row + x * pixelSize, m_palette[0].data(), 3);
    }
  }
  if (!m_in.Seek(m_offset)) return kImgReadError;
  ByteReader data(m_in, m_dataEnd);
  int64_t x = 0, fileRow = 0;
  int reported = 0;
  auto put = [&](int index) {
    if (x < m_width && fileRow < m_height)
      PutIndex(OutputRow(pixels, stride, static_cast<int>(fileRow)), static_cast<int>(x), index);
    ++x;
  };
  // Progress for rows finished so far; false when asked to stop.
  auto progress = [&]() {
    const int done = static_cast<int>(std::min<int64_t>(fileRow, m_height));
    if (done - reported >= kBandRows || (done == m_height && reported < m_height)) {
      reported = done;
      if (band && !band(done, m_height)) return false;
    }
    return true;
  };
  while (fileRow < m_height) {
    uint8_t count, value;
    if (!data.Get(count) || !data.Get(value)) {
      // Data that stops without its end mark is complete only when the last row is.
      if (fileRow == m_height - 1 && x >= m_width) break;
      return kImgReadError;
    }
    if (count > 0) {
      for (int i = 0; i < count; ++i) put(four ? ((i & 1) ? (value & 15) : (value >> 4)) : value);
      continue;
    }
    if (value == 0) {  // end of row
      x = 0;
      ++fileRow;
      if (!progress()) return kImgAborted;
    } else if (value == 1) {  // end of picture
      break;
    } else if (value == 2) {  // move right and up
      uint8_t dx, dy;
      if (!data.Get(dx) || !data.Get(dy)) return kImgReadError;
      x += dx;
      fileRow += dy;
      if (dy && !progress()) return kImgAborted;
    } else {  // literal pixels
      const int n = value;
      const int bytes = four ? (n + 1) / 2 : n;
      uint8_t b = 0;
      for (int i = 0; i < bytes; ++i) {
        if (!data.Get(b)) return kImgReadError;
        if (four) {
          put(b >> 4);
          if (2 * i + 1 < n) put(b & 15);
        } else {
          put(b);
        }
      }
      if (bytes & 1) {
        if (!data.Get(b)) return kImgReadError;
      }
    }
  }
  fileRow = m_height;
  if (!progress()) return kImgAborted;
  return kImgSuccess;
}

// ------------------------------------------------------------------ writing

int EncodeBmp(OutputStream& out, const ImageView& view, const SaveOptions& options, const BandCallback& band) {
  const bool os2 = options.format == kFormatOS2BMP;
  if (!os2 && options.format != kFormatBMP) return kImgInvalidFormat;
  const int bits = options.bitsPerPixel;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return kImgInvalidBits;
  if (!view.pixels || view.width <= 0 || view.height <= 0) return kImgInvalidSize;
  if (os2 && (view.width > 0xFFFF || view.height > 0xFFFF)) return kImgInvalidSize;

  try {
    // The colour table and one index per pixel; a grey view at 8 bits is its
    // own index.
    PaletteImage reduced;
    const bool direct = bits == 24 || (bits == 8 && view.grey);
    if (!direct) {
      const int r = ReduceColours(view, bits, options.dithering, reduced);
      if (r != kImgSuccess) return r;
    }
    const int entries = bits == 24 ? 0 : 1 << bits;
    const int entrySize = os2 ? 3 : 4;
    const uint64_t rowBytes = (static_cast<uint64_t>(view.width) * bits + 31) / 32 * 4;
    const uint64_t headerSize = os2 ? 12 : 40;
    const uint64_t offset = 14 + headerSize + static_cast<uint64_t>(entries) * entrySize;
    const uint64_t imageBytes = rowBytes * static_cast<uint64_t>(view.height);
    const uint64_t fileSize = offset + imageBytes;
    // Sizes past 4 GiB cannot be stated; 0 is allowed there for uncompressed data.
    const bool fits = fileSize <= 0xFFFFFFFFu;

    std::vector<uint8_t> head(static_cast<size_t>(offset), 0);
    head[0] = 'B';
    head[1] = 'M';
    Put32(&head[2], fits ? static_cast<uint32_t>(fileSize) : 0);
    Put32(&head[10], static_cast<uint32_t>(offset));
    Put32(&head[14], static_cast<uint32_t>(headerSize));
    if (os2) {
      Put16(&head[18], static_cast<uint32_t>(view.width));
      Put16(&head[20], static_cast<uint32_t>(view.height));
      Put16(&head[22], 1);
      Put16(&head[24], static_cast<uint32_t>(bits));
    } else {
      Put32(&head[18], static_cast<uint32_t>(view.width));
      Put32(&head[22], static_cast<uint32_t>(view.height));
      Put16(&head[26], 1);
      Put16(&head[28], static_cast<uint32_t>(bits));
      Put32(&head[30], kBiRgb);
      Put32(&head[34], fits ? static_cast<uint32_t>(imageBytes) : 0);
      Put32(&head[38], static_cast<uint32_t>(std::lround(view.xResolution / 0.0254)));
      Put32(&head[42], static_cast<uint32_t>(std::lround(view.yResolution / 0.0254)));
    }
    uint8_t* table = head.data() + 14 + headerSize;
    for (int i = 0; i < entries; ++i) {
      uint8_t* e = table + static_cast<size_t>(i) * entrySize;  // B, G, R
      if (direct) {
        e[0] = e[1] = e[2] = static_cast<uint8_t>(i);
      } else if (static_cast<size_t>(i) < reduced.palette.size()) {
        e[0] = reduced.palette[i][2];
        e[1] = reduced.palette[i][1];
        e[2] = reduced.palette[i][0];
      }
    }
    if (!out.Write(head.data(), head.size())) return kImgWriteError;

    // File rows run bottom-up: file row i holds the view's row height - 1 - i.
    const size_t w = static_cast<size_t>(view.width);
    const auto fill = [&](int i, uint8_t* row) {
      const int y = view.height - 1 - i;
      const uint8_t* src = view.pixels + static_cast<size_t>(y) * view.stride;
      if (bits == 24) {
        if (view.grey) {
          for (size_t x = 0; x < w; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = src[x];
        } else {
          std::memcpy(row, src, 3 * w);
        }
      } else if (direct) {
        std::memcpy(row, src, w);
      } else {
        PackedIndexRow(reduced, y, row);
      }
    };
    const int blockRows = codec_detail::RowsPerBlock(static_cast<size_t>(rowBytes), 1, view.height);
    // Zeros stay in each row's padding: the fill never writes there.
    std::vector<uint8_t> block(static_cast<size_t>(blockRows) * rowBytes, 0);
    for (int i = 0; i < view.height; i += blockRows) {
      const int rows = std::min(blockRows, view.height - i);
      codec_detail::FillRowBlock(block.data(), static_cast<size_t>(rowBytes), i, rows, fill);
      if (!out.Write(block.data(), static_cast<size_t>(rows) * rowBytes)) return kImgWriteError;
      if (!codec_detail::ReportBandsThrough(band, i, i + rows, view.height, kBandRows)) return kImgAborted;
    }
    return kImgSuccess;
  } catch (const std::bad_alloc&) {
    return kImgNoMemory;
  }
}

bool ProbeBmp(InputStream& in) {
  uint8_t magic[2];
  return in.ReadExact(magic, 2) && magic[0] == 'B' && magic[1] == 'M';
}

std::unique_ptr<ImageDecoder> MakeBmpDecoder(InputStream& in) { return std::make_unique<BmpDecoder>(in); }

bool WritesBmp(int format) { return format == kFormatBMP || format == kFormatOS2BMP; }

}  // namespace

extern const CodecEntry kBmpCodec = {kFormatBMP, ProbeBmp, MakeBmpDecoder, EncodeBmp, WritesBmp};

}  // namespace rovane
