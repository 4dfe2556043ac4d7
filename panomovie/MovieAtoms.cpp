#include "panomovie/MovieAtoms.h"

#include <cmath>
#include <cstring>

namespace mirvex {

void ByteWriter::U16(uint16_t v) {
  m_bytes.push_back(static_cast<uint8_t>(v >> 8));
  m_bytes.push_back(static_cast<uint8_t>(v));
}

void ByteWriter::U32(uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) m_bytes.push_back(static_cast<uint8_t>(v >> shift));
}

void ByteWriter::F32(float v) {
  uint32_t bits;
  static_assert(sizeof bits == sizeof v);
  std::memcpy(&bits, &v, sizeof bits);
  U32(bits);
}

void ByteWriter::Fixed16_16(double v) { I32(static_cast<int32_t>(std::lround(v * 65536.0))); }

void ByteWriter::Bytes(const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  m_bytes.insert(m_bytes.end(), p, p + n);
}

void ByteWriter::PascalString(const std::string& s) {
  const size_t n = s.size() > 255 ? 255 : s.size();
  U8(static_cast<uint8_t>(n));
  Bytes(s.data(), n);
}

void ByteWriter::FixedPascalString(const std::string& s, size_t size) {
  const size_t n = s.size() > size - 1 ? size - 1 : s.size();
  U8(static_cast<uint8_t>(n));
  Bytes(s.data(), n);
  Zeros(size - 1 - n);
}

void ByteWriter::Begin(uint32_t type) {
  m_open.push_back(m_bytes.size());
  U32(0);
  U32(type);
}

void ByteWriter::End() {
  const size_t start = m_open.back();
  m_open.pop_back();
  const uint32_t size = static_cast<uint32_t>(m_bytes.size() - start);
  for (int i = 0; i < 4; ++i) m_bytes[start + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
}

QtAtomContainer::QtAtomContainer() {
  m_root.type = FourCC("sean");
  m_root.id = 1;
}

QtAtom& QtAtomContainer::Insert(QtAtom& parent, uint32_t type, uint32_t id, std::vector<uint8_t> data) {
  if (id == 0) {
    id = 1;
    for (bool taken = true; taken;) {
      taken = false;
      for (const auto& c : parent.children)
        if (c->type == type && c->id == id) {
          taken = true;
          ++id;
          break;
        }
    }
  }
  auto atom = std::make_unique<QtAtom>();
  atom->type = type;
  atom->id = id;
  atom->data = std::move(data);
  parent.children.push_back(std::move(atom));
  return *parent.children.back();
}

namespace {

void WriteAtom(ByteWriter& w, const QtAtom& atom) {
  w.Begin(atom.type);
  w.U32(atom.id);
  w.U16(0);
  w.U16(static_cast<uint16_t>(atom.children.size()));
  w.U32(0);
  if (atom.children.empty()) {
    w.Bytes(atom.data);
  } else {
    for (const auto& c : atom.children) WriteAtom(w, *c);
  }
  w.End();
}

}  // namespace

std::vector<uint8_t> QtAtomContainer::Bytes() const {
  ByteWriter w;
  w.Zeros(10);
  w.U16(0);  // lock count
  WriteAtom(w, m_root);
  return w.Take();
}

}  // namespace mirvex
