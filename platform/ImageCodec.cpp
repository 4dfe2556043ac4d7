#include "platform/ImageCodec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>

#include "platform/DirectAppend.h"
#include "platform/SaveTarget.h"
#include "platform/TempRegistry.h"
#include "platform/WritebackAhead.h"

namespace rovane {

InputStream::~InputStream() = default;
OutputStream::~OutputStream() = default;
ImageDecoder::~ImageDecoder() = default;

// ------------------------------------------------------------------ file input

FileInputStream::FileInputStream(const std::string& path) {
  m_file = std::fopen(path.c_str(), "rb");
  if (!m_file) {
    m_openError = (errno == ENOENT || errno == ENOTDIR) ? kImgFileNotFound : kImgCannotOpen;
    return;
  }
  struct stat st {};
  if (fstat(fileno(m_file), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(m_file);
    m_file = nullptr;
    m_openError = kImgCannotOpen;
    return;
  }
  m_size = static_cast<uint64_t>(st.st_size);
}

FileInputStream::~FileInputStream() {
  if (m_file) std::fclose(m_file);
}

size_t FileInputStream::Read(void* buffer, size_t n) { return m_file ? std::fread(buffer, 1, n, m_file) : 0; }

bool FileInputStream::Seek(uint64_t offset) {
  return m_file && offset <= m_size && fseeko(m_file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

uint64_t FileInputStream::Tell() const {
  if (!m_file) return 0;
  const off_t pos = ftello(m_file);
  return pos < 0 ? 0 : static_cast<uint64_t>(pos);
}

// ------------------------------------------------------------------ memory input

size_t MemoryInputStream::Read(void* buffer, size_t n) {
  const size_t k = std::min(n, m_size - m_pos);
  if (k) std::memcpy(buffer, m_data + m_pos, k);
  m_pos += k;
  return k;
}

bool MemoryInputStream::Seek(uint64_t offset) {
  if (offset > m_size) return false;
  m_pos = static_cast<size_t>(offset);
  return true;
}

// ------------------------------------------------------------------ atomic file output

AtomicFileOutputStream::AtomicFileOutputStream(const std::string& path) {
  // A link is written through: the file it names is replaced beside itself
  // and the link stays a link. A target the person could not write in place,
  // or that is no regular file (a pipe, a device), is left alone.
  const SaveTargetCheck checked = ResolveSaveTarget(path);
  if (checked.code != kSaveTargetOk) {
    m_openCode = checked.code;
    errno = checked.code == kSaveTargetNotWritable ? EACCES : EISDIR;
    return;
  }
  m_path = checked.path;
  const std::filesystem::path target(m_path);
  const std::filesystem::path dir = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) about a
  // literal + string concatenation.
  std::string name(1, '.');
  name.append(target.filename().string()).append(1, '.');
  const std::string prefix = (dir / name).string();
  // Copies left beside the target by a save that died (killed, crashed) go
  // before this one adds its own.
  RemoveOrphanedTemporaries(dir.string(), name);
  // Registered before it exists: a signal then removes it instead of leaving
  // a half-written copy of the result beside it. Made private, and opened up
  // to the user's usual permissions only once it is ours.
  std::string templ;
  const int fd = CreateTemporaryFile(prefix, templ, m_registration);
  if (fd < 0) return;
  // A file saved over keeps its permissions (and owner, where this process
  // may give it); a new one gets the usual permissions.
  if (!TakeOverPermissions(fd, m_path)) fchmod(fd, 0666 & ~ProcessUmask());
  m_file = fdopen(fd, "w+b");
  if (!m_file) {
    close(fd);
    unlink(templ.c_str());
    m_registration.Release();
    return;
  }
  m_tempPath = templ;
  m_openCode = kImgSuccess;
}

AtomicFileOutputStream::~AtomicFileOutputStream() {
  m_direct.reset();  // both before their descriptor closes
  if (m_writeback) m_writeback->Stop();
  if (m_file) {
    std::fclose(m_file);
    unlink(m_tempPath.c_str());
  }
}

bool AtomicFileOutputStream::Write(const void* data, size_t n) {
  if (!m_file || m_failed) return false;
  if (m_direct) {
    if (!m_direct->Append(data, n)) m_failed = true;
    return !m_failed;
  }
  if (n && std::fwrite(data, 1, n, m_file) != n) m_failed = true;
  m_sinceWriteback += n;
  m_appended += n;
  if (!m_failed && m_appended >= kDirectAfterBytes && !m_directRefused && StartDirect()) return !m_failed;
  if (!m_failed && m_sinceWriteback >= WritebackAhead::kStepBytes) {
    m_sinceWriteback = 0;
    // Only what has reached the kernel: stdio may still hold a little.
    struct stat st {};
    if (fstat(fileno(m_file), &st) == 0) {
      try {
        if (!m_writeback) m_writeback = std::make_unique<WritebackAhead>(fileno(m_file));
        m_writeback->Written(static_cast<uint64_t>(st.st_size));
      } catch (const std::exception&) {
        // No memory or no thread for it: the closing sync still does it all.
      }
    }
  }
  return !m_failed;
}

bool AtomicFileOutputStream::StartDirect() {
  if (std::fflush(m_file) != 0) {
    m_failed = true;
    return false;
  }
  // Only a run of appends at the very end of the file qualifies; rewriting
  // the middle is counted again from here.
  struct stat st {};
  const off_t pos = ftello(m_file);
  if (pos < 0 || fstat(fileno(m_file), &st) != 0 || st.st_size != pos) {
    m_appended = 0;
    return false;
  }
  m_direct = DirectAppend::Start(fileno(m_file), static_cast<uint64_t>(pos));
  if (!m_direct) m_directRefused = true;
  return m_direct != nullptr;
}

bool AtomicFileOutputStream::EndDirect() {
  if (!m_direct) return true;
  const uint64_t end = m_direct->End();
  const bool ok = m_direct->Finish();
  m_direct.reset();
  // stdio still has the position it had when the direct writes began.
  if (!ok || fseeko(m_file, static_cast<off_t>(end), SEEK_SET) != 0) m_failed = true;
  return !m_failed;
}

bool AtomicFileOutputStream::Seek(uint64_t offset) {
  if (!m_file || m_failed) return false;
  // Writers seek to where they already are before each piece (libtiff before
  // each strip): that keeps a run of appends going.
  if (offset == Tell()) return true;
  if (!EndDirect()) return false;
  m_appended = 0;
  if (fseeko(m_file, static_cast<off_t>(offset), SEEK_SET) != 0) m_failed = true;
  return !m_failed;
}

uint64_t AtomicFileOutputStream::Tell() const {
  if (!m_file) return 0;
  if (m_direct) return m_direct->End();
  const off_t pos = ftello(m_file);
  return pos < 0 ? 0 : static_cast<uint64_t>(pos);
}

bool AtomicFileOutputStream::Commit() {
  if (!m_file) return false;
  if (!m_failed) EndDirect();
  m_direct.reset();
  if (m_writeback) m_writeback->Stop();
  bool ok = !m_failed && std::fflush(m_file) == 0 && fsync(fileno(m_file)) == 0;
  ok = (std::fclose(m_file) == 0) && ok;
  m_file = nullptr;
  // The name may have been given to a pipe or a device while the file was
  // written: that is still not replaced.
  struct stat now {};
  if (ok && lstat(m_path.c_str(), &now) == 0 && !S_ISREG(now.st_mode)) {
    ok = false;
    m_openCode = kSaveTargetNotRegular;
  }
  if (ok) ok = std::rename(m_tempPath.c_str(), m_path.c_str()) == 0;
  if (!ok) unlink(m_tempPath.c_str());
  m_registration.Release();
  return ok;
}

// ------------------------------------------------------------------ memory output

bool MemoryOutputStream::Write(const void* data, size_t n) {
  if (m_pos + n > m_data.size()) m_data.resize(m_pos + n);
  if (n) std::memcpy(m_data.data() + m_pos, data, n);
  m_pos += n;
  return true;
}

bool MemoryOutputStream::Seek(uint64_t offset) {
  if (offset > m_data.size()) m_data.resize(static_cast<size_t>(offset));
  m_pos = static_cast<size_t>(offset);
  return true;
}

// ------------------------------------------------------------------ registry use

std::unique_ptr<ImageDecoder> OpenDecoder(InputStream& in, int& code) {
  for (const CodecEntry* codec : AllCodecs()) {
    if (!codec->makeDecoder || !in.Seek(0)) continue;
    const bool match = codec->probe(in);
    if (!in.Seek(0)) break;
    if (match) {
      code = kImgSuccess;
      return codec->makeDecoder(in);
    }
  }
  code = kImgInvalidFormat;
  return nullptr;
}

namespace {
const CodecEntry* WriterFor(int format) {
  const CodecEntry* chosen = nullptr;
  for (const CodecEntry* codec : AllCodecs())
    if (codec->encode && codec->writes && codec->writes(format)) chosen = codec;
  return chosen;
}
}  // namespace

int WriteImageFile(const std::string& path, const ImageView& view, const SaveOptions& options,
                   const BandCallback& band) {
  const CodecEntry* chosen = WriterFor(options.format);
  if (!chosen) return kImgInvalidFormat;
  if (path.empty()) return kImgInvalidFilename;
  AtomicFileOutputStream out(path);
  if (!out.Ok()) return out.OpenCode() == kImgSuccess ? kImgCannotOpen : out.OpenCode();
  const int r = chosen->encode(out, view, options, band);
  if (r != kImgSuccess) return r;
  if (out.Commit()) return kImgSuccess;
  return out.OpenCode() == kSaveTargetNotRegular ? int{kSaveTargetNotRegular} : int{kImgWriteError};
}

WriterSizeLimit WriterSizeLimitOf(int format) {
  switch (format) {
    case kFormatJPEG: return {65500, 65500, "JPEG"};  // libjpeg's largest side
    // libtiff hands each strip, as wide as the picture, to libjpeg.
    case kFormatTIFFJPEG: return {65500, 0, "JPEG-compressed TIFF"};
    case kFormatPCX: return {65535, 65535, "PCX"};     // 16-bit header fields
    case kFormatTarga: return {65535, 65535, "Targa"};
    case kFormatOS2BMP: return {65535, 65535, "OS/2 BMP"};
    case kFormatPICT: return {32767, 32767, "PICT"};   // 16-bit signed coordinates
    case kFormatPSD: return {30000, 30000, "Photoshop"};  // version 1 files
    case kFormatPNG: return {1000000, 1000000, "PNG"};    // libpng's limit when writing
    default: return {};
  }
}

bool WriterTakesDepth(int format, int bitsPerPixel, bool grey) {
  const CodecEntry* writer = WriterFor(format);
  if (!writer) return false;
  // The writer itself is asked, on a small picture written to memory.
  const uint8_t pixels[4 * 4 * 3] = {0, 64, 128, 255, 32, 96, 160, 224};
  ImageView view;
  view.pixels = pixels;
  view.width = 4;
  view.height = 4;
  view.grey = grey;
  view.stride = grey ? 4 : 12;
  SaveOptions options;
  options.format = format;
  options.bitsPerPixel = bitsPerPixel;
  options.qualityFactor = 2;
  MemoryOutputStream out;
  return writer->encode(out, view, options, nullptr) != kImgInvalidBits;
}

// ------------------------------------------------------------------ extensions

namespace {
const char* ExtensionFor(int format) {
  switch (format) {
    case kFormatPCX: return ".pcx";
    case kFormatTIFF: case kFormatTIFFJPEG: case kFormatTIFFG4: case kFormatTIFF87: return ".tif";
    case kFormatTarga: return ".tga";
    case kFormatBMP: case kFormatOS2BMP: return ".bmp";
    case kFormatJPEG: return ".jpg";
    case kFormatSunRaster: return ".ras";
    case kFormatPICT: return ".pct";
    case kFormatPNG: return ".png";
    case kFormatPSD: return ".psd";
    case kFormatFlashPix: case kFormatFlashPixJPEG: return ".fpx";
    case kFormatMovie: return ".mov";
    default: return nullptr;
  }
}

bool EqualsIgnoreCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}
}  // namespace

int GetFileTypeExtension(std::string& name, int format) {
  const char* ext = ExtensionFor(format);
  if (!ext) return 1;
  const size_t slash = name.find_last_of('/');
  const size_t componentStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot >= componentStart && name.size() - dot - 1 == 3) {
    if (EqualsIgnoreCase(name.substr(dot), ext)) return 1;
    name.erase(dot);
  }
  name += ext;
  return 0;
}

}  // namespace rovane
