// The imaging layer: one small decoder and encoder per file format behind one
// interface, picked by magic bytes (reading) or format code (writing). Codecs
// read and write by bands of rows so that progress and the stop test live in
// one place, and know nothing about the rest of the system.
//
// Results are the imaging library's codes: 1 for success, the negative codes
// below for failures (their texts live with the error status).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/TempRegistry.h"

namespace rovane {

class DirectAppend;
class WritebackAhead;

// The system's names for file formats.
enum ImageFormat : int {
  kFormatPCX = 1,
  kFormatTIFF = 3,
  kFormatTarga = 4,
  kFormatBMP = 6,
  kFormatJPEG = 10,
  kFormatTIFFJPEG = 11,
  kFormatTIFFG4 = 29,
  kFormatSunRaster = 55,
  kFormatPICT = 56,
  kFormatPhotoCD = 57,
  kFormatOS2BMP = 74,
  kFormatPNG = 75,
  kFormatPSD = 76,
  kFormatFlashPix = 80,
  kFormatFlashPixJPEG = 83,
  kFormatTIFF87 = 87,
  kFormatMovie = 1000,
};

enum ImagingResult : int {
  kImgSuccess = 1,
  kImgNoMemory = -1,
  kImgSeekError = -4,
  kImgWriteError = -5,
  kImgReadError = -7,
  kImgInvalidFilename = -8,
  kImgInvalidFormat = -9,
  kImgFileNotFound = -10,
  kImgInvalidSize = -11,
  kImgUnsupportedSubtype = -12,
  kImgInvalidParameter = -13,
  kImgCannotOpen = -14,
  kImgUnknownCompression = -15,
  kImgInvalidQFactor = -21,
  kImgInvalidCompression = -23,
  kImgInvalidBits = -27,
  kImgAborted = -100,  // a progress callback asked to stop; shows no message
  // LZW-compressed TIFF is refused with the system's own status 50.
  kImgLzwRefused = 50,
};

// ------------------------------------------------------------------ streams

class InputStream {
 public:
  virtual ~InputStream();
  // Reads up to n bytes; returns the number read (0 at the end).
  virtual size_t Read(void* buffer, size_t n) = 0;
  virtual bool Seek(uint64_t offset) = 0;
  virtual uint64_t Tell() const = 0;
  virtual uint64_t Size() const = 0;
  // Reads exactly n bytes or fails.
  bool ReadExact(void* buffer, size_t n) { return Read(buffer, n) == n; }
  uint64_t Remaining() const { return Size() - Tell(); }
};

class FileInputStream : public InputStream {
 public:
  // Opens `path`; Ok() tells whether it worked, OpenError() the code (-10 or -14).
  explicit FileInputStream(const std::string& path);
  ~FileInputStream() override;
  bool Ok() const { return m_file != nullptr; }
  int OpenError() const { return m_openError; }
  size_t Read(void* buffer, size_t n) override;
  bool Seek(uint64_t offset) override;
  uint64_t Tell() const override;
  uint64_t Size() const override { return m_size; }

 private:
  std::FILE* m_file = nullptr;
  uint64_t m_size = 0;
  int m_openError = 0;
};

class MemoryInputStream : public InputStream {
 public:
  MemoryInputStream(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  size_t Read(void* buffer, size_t n) override;
  bool Seek(uint64_t offset) override;
  uint64_t Tell() const override { return m_pos; }
  uint64_t Size() const override { return m_size; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

class OutputStream {
 public:
  virtual ~OutputStream();
  virtual bool Write(const void* data, size_t n) = 0;
  virtual bool Seek(uint64_t offset) = 0;
  virtual uint64_t Tell() const = 0;
};

// Writes to a temporary file beside the target and renames it over the target
// on Commit: a failed save never destroys the old file. A symbolic link is
// written through (the file it names is replaced); a target that is no
// regular file, or that the person may not write, is refused (SaveTarget.h).
class AtomicFileOutputStream : public OutputStream {
 public:
  explicit AtomicFileOutputStream(const std::string& path);
  ~AtomicFileOutputStream() override;  // removes the temporary file unless committed
  bool Ok() const { return m_file != nullptr; }
  // Why the file could not be opened: kImgCannotOpen (errno says more), or a
  // refused target (SaveTarget.h); kImgSuccess once open. After a failed
  // Commit, kSaveTargetNotRegular when the name was taken meanwhile.
  int OpenCode() const { return m_openCode; }
  bool Write(const void* data, size_t n) override;
  bool Seek(uint64_t offset) override;
  uint64_t Tell() const override;
  // Flushes, syncs and renames; false (and nothing left behind) on failure.
  bool Commit();
  const std::string& TempPath() const { return m_tempPath; }

 private:
  std::string m_path;
  std::string m_tempPath;
  std::FILE* m_file = nullptr;
  int m_openCode = kImgCannotOpen;
  bool m_failed = false;
  // Large files go on their way to the disk while the rest is written, so
  // that the closing sync waits for the tail only.
  std::unique_ptr<WritebackAhead> m_writeback;
  uint64_t m_sinceWriteback = 0;  // bytes written since it last heard of them
  // Past the first bytes of a long run of appends, the rest of the run goes
  // to the disk directly; a seek elsewhere ends it.
  static constexpr uint64_t kDirectAfterBytes = uint64_t{32} << 20;
  bool StartDirect();
  bool EndDirect();
  std::unique_ptr<DirectAppend> m_direct;
  uint64_t m_appended = 0;       // bytes appended since the last seek
  bool m_directRefused = false;  // the file cannot take direct writes
  // The temporary file, for as long as it exists.
  RegisteredTemporary m_registration;
};

class MemoryOutputStream : public OutputStream {
 public:
  bool Write(const void* data, size_t n) override;
  bool Seek(uint64_t offset) override;
  uint64_t Tell() const override { return m_pos; }
  const std::vector<uint8_t>& Data() const { return m_data; }

 private:
  std::vector<uint8_t> m_data;
  size_t m_pos = 0;
};

// ------------------------------------------------------------------ codecs

// Called after each band with the number of rows done so far and the total;
// returning false aborts the operation, which then returns kImgAborted.
using BandCallback = std::function<bool(int rowsDone, int totalRows)>;

struct ImageInfo {
  int format = 0;
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;  // of the file
  // The pixels are delivered as 8-bit grey (1-bit files, grey files, palettes
  // whose entries are all grey in any order); otherwise as 24-bit B, G, R.
  bool grey = false;
  int xResolution = 0;  // dots per inch, 0 when unknown
  int yResolution = 0;
  // Multi-resolution files: the sizes that can be read, largest first.
  std::vector<std::pair<int, int>> sizes;
};

class ImageDecoder {
 public:
  virtual ~ImageDecoder();
  // Multi-resolution formats read the stored size nearest to this one (the
  // largest when 0); others ignore it. Call before ReadHeader.
  virtual void SetLoadSize(int /*width*/, int /*height*/) {}
  // Reads the header and fills `info`; checks every size against the bytes
  // available and width x height x depth for overflow.
  virtual int ReadHeader(ImageInfo& info) = 0;
  // Decodes into top-down rows of info.width pixels (1 or 3 bytes each) at
  // `stride` bytes apart, calling `band` after each band of rows.
  virtual int Decode(uint8_t* pixels, size_t stride, const BandCallback& band) = 0;
};

// A read-only view of pixels to write: top-down rows, grey or B, G, R.
struct ImageView {
  const uint8_t* pixels = nullptr;
  size_t stride = 0;
  int width = 0;
  int height = 0;
  bool grey = false;
  int xResolution = 0;
  int yResolution = 0;
};

// The JPEG quality factor, from the command line and the save dialog to the
// codecs: 2 is the best, 255 the smallest file, and 1 is taken as 2.
constexpr int kBestQualityFactor = 2;
inline int QualityFactorInUse(int factor) { return factor == 1 ? kBestQualityFactor : factor; }

struct SaveOptions {
  int format = 0;
  int bitsPerPixel = 24;  // 1, 4, 8 or 24; 8 of a grey view is grey
  int qualityFactor = 0;  // 0..255 (2 best; 0 lossless where supported)
  // Dithering method used to reduce colours: 0 none, 1 Floyd-Steinberg, 5 Stevenson-Arce.
  int dithering = 1;
  bool greyTiffFlag = false;  // the options' 0x40 bit for grey TIFF
};

struct CodecEntry {
  // The primary format code of the family (the decoder reports the exact one).
  int format;
  // Looks at the start of the stream (positioned at 0) and says whether the
  // codec reads it; may move the position.
  bool (*probe)(InputStream& in);
  std::unique_ptr<ImageDecoder> (*makeDecoder)(InputStream& in);  // null: cannot read
  // Writes the view in format `options.format`; null: cannot write.
  int (*encode)(OutputStream& out, const ImageView& view, const SaveOptions& options, const BandCallback& band);
  // Whether encode handles this format code.
  bool (*writes)(int format);
};

// All codecs, in probing order.
const std::vector<const CodecEntry*>& AllCodecs();

// Opens a decoder for the file (nullptr and `code` set on failure: -10 missing,
// -14 unreadable, -9 unrecognised). The decoder keeps `in` by reference.
std::unique_ptr<ImageDecoder> OpenDecoder(InputStream& in, int& code);

// Writes `view` to `path` (atomically) in `options.format`. Unknown or
// unwritable formats give -9.
int WriteImageFile(const std::string& path, const ImageView& view, const SaveOptions& options,
                   const BandCallback& band);

// Whether the writer of `format` takes pictures of `bitsPerPixel` bits for a
// grey or colour picture; false when no writer has the format.
bool WriterTakesDepth(int format, int bitsPerPixel, bool grey);

// The largest picture the writer of `format` stores, by its format's own
// fields or its library's limits: sides in pixels, and the format's name for
// messages. 0 for a side without a limit of its own (memory sets it).
struct WriterSizeLimit {
  int maxWidth = 0;
  int maxHeight = 0;
  const char* name = "";
};
WriterSizeLimit WriterSizeLimitOf(int format);

// Fits a file name's extension to a format code: returns 1 when the name
// already ends in the format's extension (any case) or the code is unknown,
// else fixes the name and returns 0. Only the last path component is looked at.
int GetFileTypeExtension(std::string& name, int format);

}  // namespace rovane
