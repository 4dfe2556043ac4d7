#include "panomovie/VrAtoms.h"

#include <cmath>
#include <cstdio>

#include "panomovie/MovieAtoms.h"

namespace mirvex {

const char kHotSpotAddress[] = "about:blank";

namespace {

constexpr uint16_t kMajorVersion = 2;
constexpr uint16_t kMinorVersion = 0;

std::vector<uint8_t> ImagingPayload(uint32_t mode, uint32_t quality, uint32_t directDraw) {
  ByteWriter w;
  w.U16(kMajorVersion);
  w.U16(kMinorVersion);
  w.U32(mode);
  w.U32(7);  // valid flags: correction, quality and direct draw
  w.U32(2);  // correction
  w.U32(quality);
  w.U32(directDraw);
  w.Zeros(6 * 4);  // imaging properties
  w.Zeros(2 * 4);  // reserved
  return w.Take();
}

// A string atom: usage 1, length, the characters and a zero byte. An empty
// string makes no atom; its id is then 0.
uint32_t AddStringAtom(QtAtomContainer& c, QtAtom& parent, const std::string& text) {
  if (text.empty()) return 0;
  ByteWriter w;
  w.U16(1);
  w.U16(static_cast<uint16_t>(text.size()));
  w.Bytes(text.data(), text.size());
  w.U8(0);
  return c.Insert(parent, FourCC("vrsg"), 0, w.Take()).id;
}

void AddUrlHotSpot(QtAtomContainer& c, QtAtom& hotSpotParent, int index) {
  QtAtom& spot = c.Insert(hotSpotParent, FourCC("hots"), static_cast<uint32_t>(index));
  char name[32];
  std::snprintf(name, sizeof name, "Hot Spot Index %d", index);
  const uint32_t nameId = AddStringAtom(c, spot, name);

  ByteWriter info;
  info.U16(kMajorVersion);
  info.U16(kMinorVersion);
  info.U32(FourCC("url "));
  info.U32(nameId);
  info.U32(0);        // comment atom id
  info.Zeros(3 * 4);  // cursor ids
  info.F32(0.0f);     // best pan
  info.F32(0.0f);     // best tilt
  info.F32(0.0f);     // best field of view
  info.F32(0.0f);     // best view centre x
  info.F32(0.0f);     // best view centre y
  info.Zeros(8);      // hot-spot rectangle
  info.U32(0);        // flags
  info.Zeros(2 * 4);  // reserved
  c.Insert(spot, FourCC("hsin"), 1, info.Take());

  const std::string address = kHotSpotAddress;
  c.Insert(spot, FourCC("url "), 1, std::vector<uint8_t>(address.begin(), address.end()));
}

}  // namespace

std::vector<uint8_t> BuildVrWorld() {
  QtAtomContainer c;
  ByteWriter header;
  header.U16(kMajorVersion);
  header.U16(kMinorVersion);
  header.U32(0);  // name atom id
  header.U32(1);  // default node id
  header.U32(0);  // world flags
  header.Zeros(2 * 4);
  c.Insert(c.Root(), FourCC("vrsc"), 1, header.Take());

  QtAtom& imaging = c.Insert(c.Root(), FourCC("imgp"), 1);
  c.Insert(imaging, FourCC("impn"), 0, ImagingPayload(2, 0x100, 1));
  c.Insert(imaging, FourCC("impn"), 0, ImagingPayload(1, 0x300, 0));

  QtAtom& nodes = c.Insert(c.Root(), FourCC("vrnp"), 1);
  QtAtom& node = c.Insert(nodes, FourCC("vrni"), 1);
  ByteWriter location;
  location.U16(kMajorVersion);
  location.U16(kMinorVersion);
  location.U32(FourCC("pano"));
  location.U32(0);  // location flags
  location.U32(0);  // location data
  location.Zeros(2 * 4);
  c.Insert(node, FourCC("nloc"), 1, location.Take());
  return c.Bytes();
}

std::vector<uint8_t> BuildNodeInfo() {
  QtAtomContainer c;
  ByteWriter header;
  header.U16(kMajorVersion);
  header.U16(kMinorVersion);
  header.U32(FourCC("pano"));
  header.U32(1);  // node id
  header.U32(0);  // name atom id
  header.U32(0);  // comment atom id
  header.Zeros(2 * 4);
  c.Insert(c.Root(), FourCC("ndhd"), 1, header.Take());

  QtAtom& spots = c.Insert(c.Root(), FourCC("hspa"), 1);
  for (int k = 1; k <= kHotSpotCount; ++k) AddUrlHotSpot(c, spots, k);
  return c.Bytes();
}

PanoSample ComputePanoSample(double panoramaWidth, double startPan, int tileWidth, int tileHeight,
                             uint32_t imageRefIndex, uint32_t hotSpotRefIndex) {
  const double p = panoramaWidth < 0.0 ? 0.0 : (panoramaWidth > 360.0 ? 360.0 : panoramaWidth);
  // The two constants are pi/360 and 180/pi as the format's tools round them.
  const double t = std::atan(p * 0.00872663888888889 * tileWidth / (24.0 * tileHeight)) * 57.29582790879778;
  PanoSample s;
  s.imageRefIndex = imageRefIndex;
  s.hotSpotRefIndex = hotSpotRefIndex;
  s.minPan = 0.0f;
  s.maxPan = static_cast<float>(p);
  s.minTilt = static_cast<float>(-t);
  s.maxTilt = static_cast<float>(t);
  s.minFieldOfView = 0.0f;
  s.maxFieldOfView = static_cast<float>(2.0 * t);
  s.defaultPan = static_cast<float>(startPan > p ? p : startPan);
  s.defaultTilt = 0.0f;
  s.defaultFieldOfView = static_cast<float>(0.8 * (2.0 * t));
  s.imageSizeX = s.hotSpotSizeX = static_cast<uint32_t>(tileWidth);
  s.imageSizeY = s.hotSpotSizeY = static_cast<uint32_t>(24) * static_cast<uint32_t>(tileHeight);
  return s;
}

std::vector<uint8_t> BuildPanoSample(const PanoSample& s) {
  ByteWriter w;
  w.U16(kMajorVersion);
  w.U16(kMinorVersion);
  w.U32(s.imageRefIndex);
  w.U32(s.hotSpotRefIndex);
  for (float f : {s.minPan, s.maxPan, s.minTilt, s.maxTilt, s.minFieldOfView, s.maxFieldOfView, s.defaultPan,
                  s.defaultTilt, s.defaultFieldOfView})
    w.F32(f);
  w.U32(s.imageSizeX);
  w.U32(s.imageSizeY);
  w.U16(s.imageFramesX);
  w.U16(s.imageFramesY);
  w.U32(s.hotSpotSizeX);
  w.U32(s.hotSpotSizeY);
  w.U16(s.hotSpotFramesX);
  w.U16(s.hotSpotFramesY);
  w.U32(0);  // flags
  w.U32(0);  // panorama type
  w.U32(0);  // reserved

  QtAtomContainer c;
  c.Insert(c.Root(), FourCC("pdat"), 1, w.Take());
  return c.Bytes();
}

}  // namespace mirvex
