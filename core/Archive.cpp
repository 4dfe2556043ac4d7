#include "core/Archive.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "core/ErrorStatus.h"
#include "platform/ImageCodec.h"

namespace rovane {

namespace {

constexpr uint16_t kNullTag = 0;
constexpr uint16_t kNewClassTag = 0xFFFF;
constexpr uint16_t kClassTag = 0x8000;
constexpr uint16_t kBigObjectTag = 0x7FFF;
constexpr uint32_t kBigClassTag = 0x80000000u;
constexpr uint16_t kWideStringMark = 0xFFFE;
constexpr size_t kMaxClassName = 63;

// Windows-1252 0x80..0x9F; the undefined bytes keep their C1 value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char32_t Cp1252Char(uint8_t b) { return (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : b; }

bool Cp1252Byte(char32_t c, uint8_t& b) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
    b = static_cast<uint8_t>(c);
    return true;
  }
  for (int i = 0; i < 32; ++i) {
    if (kCp1252High[i] == c) {
      b = static_cast<uint8_t>(0x80 + i);
      return true;
    }
  }
  return false;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes the character at s[i] and advances i. A byte that does not start a
// valid sequence (overlong forms and surrogates included) is taken as one
// Windows-1252 character.
char32_t NextChar(std::string_view s, size_t& i) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  int len = 0;
  char32_t c = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  }
  bool ok = len > 0 && i + len <= s.size();
  for (int k = 1; ok && k < len; ++k) {
    const auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) ok = false;
    c = (c << 6) | (b & 0x3F);
  }
  if (ok && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
  if (!ok) {
    ++i;
    return Cp1252Char(b0);
  }
  i += len;
  return c;
}

}  // namespace

// ------------------------------------------------------------------ errors

std::string ArchiveErrorText(ArchiveErrorKind kind, const std::string& fileName) {
  const char* pattern = nullptr;
  switch (kind) {
    case ArchiveErrorKind::kNone: return {};
    case ArchiveErrorKind::kEndOfFile: pattern = "An attempt was made to access %1 past its end."; break;
    case ArchiveErrorKind::kBadFormat: pattern = "%1 has a bad format."; break;
    case ArchiveErrorKind::kUnexpectedObject: pattern = "%1 contained an unexpected object."; break;
    case ArchiveErrorKind::kBadSchema: pattern = "%1 contains an incorrect schema."; break;
    case ArchiveErrorKind::kNotFound: pattern = "%1 was not found."; break;
    case ArchiveErrorKind::kAccessDenied: pattern = "%1 could not be accessed."; break;
    case ArchiveErrorKind::kWriteFailed: pattern = "An unexpected error occurred while writing %1."; break;
  }
  std::string text = pattern;
  const size_t at = text.find("%1");
  text.replace(at, 2, fileName);
  return text;
}

ArchiveError MakeArchiveError(ArchiveErrorKind kind, const std::string& fileName) {
  return {kind, ArchiveErrorText(kind, fileName)};
}

ArchiveError OpenForReadError(int openCode, const std::string& fileName) {
  return MakeArchiveError(openCode == kImgFileNotFound ? ArchiveErrorKind::kNotFound : ArchiveErrorKind::kAccessDenied,
                          fileName);
}

ArchiveError OpenForWriteError(int errnoValue, const std::string& fileName) {
  ArchiveErrorKind kind = ArchiveErrorKind::kAccessDenied;
  if (errnoValue == ENOENT || errnoValue == ENOTDIR) kind = ArchiveErrorKind::kNotFound;
  if (errnoValue == ENOSPC || errnoValue == EIO) kind = ArchiveErrorKind::kWriteFailed;
  return MakeArchiveError(kind, fileName);
}

// ------------------------------------------------------------------ text

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) AppendUtf8(out, Cp1252Char(static_cast<uint8_t>(ch)));
  return out;
}

bool Utf8ToCp1252(std::string_view utf8, std::string& out) {
  out.clear();
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    uint8_t b;
    if (!Cp1252Byte(NextChar(utf8, i), b)) return false;
    out += static_cast<char>(b);
  }
  return true;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const char32_t c = NextChar(utf8, i);
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

// ------------------------------------------------------------------ reader

ArchiveReader::ArchiveReader(InputStream& in) : m_in(in) {
  const uint64_t size = in.Size();
  const uint64_t pos = in.Tell();
  m_remaining = pos <= size ? size - pos : 0;
  m_loaded.emplace_back();  // number 0: the null reference
}

void ArchiveReader::Need(uint64_t n) const {
  if (n > m_remaining) throw ArchiveException{ArchiveErrorKind::kEndOfFile};
}

void ArchiveReader::ReadBytes(void* buffer, size_t n) {
  Need(n);
  if (n && !m_in.ReadExact(buffer, n)) throw ArchiveException{ArchiveErrorKind::kEndOfFile};
  m_remaining -= n;
}

void ArchiveReader::Skip(size_t n) {
  uint8_t scratch[256];
  Need(n);
  while (n > 0) {
    const size_t k = n < sizeof scratch ? n : sizeof scratch;
    ReadBytes(scratch, k);
    n -= k;
  }
}

uint8_t ArchiveReader::ReadByte() {
  uint8_t b;
  ReadBytes(&b, 1);
  return b;
}

uint16_t ArchiveReader::ReadWord() {
  uint8_t b[2];
  ReadBytes(b, 2);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t ArchiveReader::ReadDword() {
  uint8_t b[4];
  ReadBytes(b, 4);
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
         (static_cast<uint32_t>(b[3]) << 24);
}

int32_t ArchiveReader::ReadInt() { return static_cast<int32_t>(ReadDword()); }

double ArchiveReader::ReadDouble() {
  uint8_t b[8];
  ReadBytes(b, 8);
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | b[i];
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

uint32_t ArchiveReader::ReadStringLength(bool& wide) {
  wide = false;
  uint8_t b = ReadByte();
  if (b < 0xFF) return b;
  uint16_t w = ReadWord();
  if (w == kWideStringMark) {
    wide = true;
    b = ReadByte();
    if (b < 0xFF) return b;
    w = ReadWord();
    if (w == kWideStringMark) throw ArchiveException{ArchiveErrorKind::kBadFormat};
  }
  if (w < 0xFFFF) return w;
  return ReadDword();
}

std::string ArchiveReader::ReadString() {
  bool wide;
  const uint32_t length = ReadStringLength(wide);
  if (!wide) {
    Need(length);
    std::string bytes(length, '\0');
    ReadBytes(bytes.data(), length);
    return Cp1252ToUtf8(bytes);
  }
  Need(uint64_t{length} * 2);
  std::u16string chars(length, u'\0');
  for (uint32_t i = 0; i < length; ++i) chars[i] = ReadWord();
  return Utf16ToUtf8(chars);
}

uint32_t ArchiveReader::ReadCount(size_t minBytesEach) {
  uint32_t count = ReadWord();
  if (count == 0xFFFF) count = ReadDword();
  Need(uint64_t{count} * minBytesEach);
  return count;
}

ArchiveReader::Ref ArchiveReader::ReadObjectTag(std::string_view className) {
  const uint16_t w = ReadWord();
  if (w == kNullTag) return Ref::kNull;
  if (w == kNewClassTag) {
    const uint16_t schema = ReadWord();
    const uint16_t length = ReadWord();
    if (length > kMaxClassName) throw ArchiveException{ArchiveErrorKind::kUnexpectedObject};
    std::string name(length, '\0');
    ReadBytes(name.data(), length);
    if (name != className) throw ArchiveException{ArchiveErrorKind::kUnexpectedObject};
    if (schema != 0) throw ArchiveException{ArchiveErrorKind::kBadSchema};
    m_loaded.push_back(std::move(name));
    m_loaded.emplace_back();
    return Ref::kNewObject;
  }
  uint32_t tag;
  if (w == kBigObjectTag)
    tag = ReadDword();
  else if (w & kClassTag)
    tag = kBigClassTag | (w & ~kClassTag);
  else
    tag = w;
  if (tag & kBigClassTag) {
    const uint32_t index = tag & ~kBigClassTag;
    if (index == 0 || index >= m_loaded.size() || m_loaded[index].empty())
      throw ArchiveException{ArchiveErrorKind::kBadFormat};
    if (m_loaded[index] != className) throw ArchiveException{ArchiveErrorKind::kUnexpectedObject};
    m_loaded.emplace_back();
    return Ref::kNewObject;
  }
  if (tag == 0 || tag >= m_loaded.size() || !m_loaded[tag].empty())
    throw ArchiveException{ArchiveErrorKind::kBadFormat};
  return Ref::kBackReference;
}

// ------------------------------------------------------------------ writer

void ArchiveWriter::WriteBytes(const void* data, size_t n) {
  if (m_failed || n == 0) return;
  if (!m_out.Write(data, n)) m_failed = true;
}

void ArchiveWriter::WriteByte(uint8_t v) { WriteBytes(&v, 1); }

void ArchiveWriter::WriteWord(uint16_t v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  WriteBytes(b, 2);
}

void ArchiveWriter::WriteDword(uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
  WriteBytes(b, 4);
}

void ArchiveWriter::WriteInt(int32_t v) { WriteDword(static_cast<uint32_t>(v)); }

void ArchiveWriter::WriteDouble(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(bits >> (8 * i));
  WriteBytes(b, 8);
}

namespace {
void WriteLength(ArchiveWriter& w, size_t n) {
  if (n < 0xFF) {
    w.WriteByte(static_cast<uint8_t>(n));
  } else if (n < kWideStringMark) {
    w.WriteByte(0xFF);
    w.WriteWord(static_cast<uint16_t>(n));
  } else {
    w.WriteByte(0xFF);
    w.WriteWord(0xFFFF);
    w.WriteDword(static_cast<uint32_t>(n));
  }
}
}  // namespace

void ArchiveWriter::WriteString(std::string_view utf8) {
  std::string narrow;
  if (Utf8ToCp1252(utf8, narrow)) {
    WriteLength(*this, narrow.size());
    WriteBytes(narrow.data(), narrow.size());
    return;
  }
  const std::u16string wide = Utf8ToUtf16(utf8);
  WriteByte(0xFF);
  WriteWord(kWideStringMark);
  WriteLength(*this, wide.size());
  for (char16_t c : wide) WriteWord(c);
}

void ArchiveWriter::WriteCount(uint32_t count) {
  if (count < 0xFFFF) {
    WriteWord(static_cast<uint16_t>(count));
  } else {
    WriteWord(0xFFFF);
    WriteDword(count);
  }
}

void ArchiveWriter::WriteIndex(uint32_t index) {
  if (index < kBigObjectTag) {
    WriteWord(static_cast<uint16_t>(index));
  } else {
    WriteWord(kBigObjectTag);
    WriteDword(index);
  }
}

bool ArchiveWriter::WriteObjectTag(const void* object, std::string_view className) {
  if (!object) {
    WriteWord(kNullTag);
    return false;
  }
  if (const auto it = m_objects.find(object); it != m_objects.end()) {
    WriteIndex(it->second);
    return false;
  }
  if (const auto c = m_classes.find(className); c != m_classes.end()) {
    if (c->second < kBigObjectTag) {
      WriteWord(static_cast<uint16_t>(kClassTag | c->second));
    } else {
      WriteWord(kBigObjectTag);
      WriteDword(kBigClassTag | c->second);
    }
  } else {
    WriteWord(kNewClassTag);
    WriteWord(0);  // schema
    WriteWord(static_cast<uint16_t>(className.size()));
    WriteBytes(className.data(), className.size());
    m_classes.emplace(std::string(className), m_nextIndex++);
  }
  m_objects.emplace(object, m_nextIndex++);
  return true;
}

int ReadArchiveFile(const std::string& path, ArchiveError& error, const std::function<int(InputStream&)>& read) {
  FileInputStream in(path);
  if (!in.Ok()) {
    error = OpenForReadError(in.OpenError(), path);
    return g_errorStatus.FailureValue();
  }
  return read(in);
}

int CatchArchiveErrors(const std::string& fileName, ArchiveError& error, const std::function<int()>& read) {
  error = {};
  try {
    return read();
  } catch (const ArchiveException& e) {
    error = MakeArchiveError(e.kind, fileName);
  } catch (const std::bad_alloc&) {
    return g_errorStatus.Fail(kStatusNoMemory);
  }
  return g_errorStatus.FailureValue();
}

int WriteArchiveFile(const std::string& path, ArchiveError& error, const std::function<void(ArchiveWriter&)>& write) {
  error = {};
  AtomicFileOutputStream out(path);
  if (!out.Ok()) {
    // A target the save may not replace (a pipe, a device, a file this person
    // may not write) is refused as one that cannot be accessed, by its name.
    error = out.OpenCode() == kImgCannotOpen ? OpenForWriteError(errno, path)
                                              : MakeArchiveError(ArchiveErrorKind::kAccessDenied, path);
    return g_errorStatus.FailureValue();
  }
  ArchiveWriter ar(out);
  write(ar);
  if (ar.Failed() || !out.Commit()) {
    error = MakeArchiveError(ArchiveErrorKind::kWriteFailed, path);
    return g_errorStatus.FailureValue();
  }
  return g_errorStatus.SuccessValue();
}

}  // namespace rovane
