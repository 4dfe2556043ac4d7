// Big-endian byte building for QuickTime movie files: plain atoms (size, type,
// contents) for the movie structure, and QT atom containers (the tree form
// that QuickTime VR keeps its world and node descriptions in).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mirvex {

constexpr uint32_t FourCC(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

// Appends big-endian fields to a byte vector; Begin/End wrap plain atoms whose
// 32-bit size is filled in when the atom is closed.
class ByteWriter {
 public:
  void U8(uint8_t v) { m_bytes.push_back(v); }
  void U16(uint16_t v);
  void U32(uint32_t v);
  void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void F32(float v);          // IEEE-754 single, big-endian
  void Fixed16_16(double v);  // signed 16.16 fixed point
  void Zeros(size_t n) { m_bytes.insert(m_bytes.end(), n, 0); }
  void Bytes(const void* data, size_t n);
  void Bytes(const std::vector<uint8_t>& v) { Bytes(v.data(), v.size()); }
  void PascalString(const std::string& s);                    // length byte + characters
  void FixedPascalString(const std::string& s, size_t size);  // padded to size bytes

  void Begin(uint32_t type);
  void End();

  size_t Size() const { return m_bytes.size(); }
  std::vector<uint8_t>& Data() { return m_bytes; }
  std::vector<uint8_t> Take() { return std::move(m_bytes); }

 private:
  std::vector<uint8_t> m_bytes;
  std::vector<size_t> m_open;
};

// A QT atom: a leaf holds data, a parent holds children, never both.
struct QtAtom {
  uint32_t type = 0;
  uint32_t id = 0;
  std::vector<uint8_t> data;
  std::vector<std::unique_ptr<QtAtom>> children;
};

// A QT atom container: a 12-byte header (ten reserved bytes and a 16-bit lock
// count, all 0) and the root atom 'sean' (id 1), every atom behind a 20-byte
// header (size, type, id, 16 reserved bits, child count, 32 reserved bits).
class QtAtomContainer {
 public:
  QtAtomContainer();
  QtAtom& Root() { return m_root; }
  // Appends a child of parent. An id of 0 takes the first id not yet used by
  // a sibling of the same type, as QuickTime does when asked to choose.
  QtAtom& Insert(QtAtom& parent, uint32_t type, uint32_t id, std::vector<uint8_t> data = {});
  std::vector<uint8_t> Bytes() const;

 private:
  QtAtom m_root;
};

}  // namespace mirvex
