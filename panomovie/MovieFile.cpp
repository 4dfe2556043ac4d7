#include "panomovie/MovieFile.h"

#include <limits>
#include <new>
#include <string>

#include "panomovie/MovieAtoms.h"

namespace mirvex {

namespace {

// Track header flags.
constexpr uint32_t kTrackEnabled = 0x1, kTrackInMovie = 0x2, kTrackInPreview = 0x4, kTrackInPoster = 0x8;

struct Track {
  uint32_t id = 0;
  uint32_t handler = 0;  // 'qtvr', 'pano', 'vide'
  std::string handlerName;
  bool enabled = true;
  double width = 0, height = 0;
  int16_t volume = 0;
  std::vector<uint8_t> sampleDescription;  // one entry, with its size
  std::vector<const std::vector<uint8_t>*> samples;
  uint32_t sampleDuration = 0;
  // Track references: type and the ids referred to.
  std::vector<std::pair<uint32_t, uint32_t>> references;
  uint32_t chunkOffset = 0;  // all samples in one chunk
};

void UnityMatrix(ByteWriter& w) {
  const int32_t m[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
  for (int32_t v : m) w.I32(v);
}

// The sample description of a track with no description of its own: size,
// format, six reserved bytes, data reference 1, then the format's data.
std::vector<uint8_t> PlainDescription(uint32_t format, const std::vector<uint8_t>& data) {
  ByteWriter w;
  w.U32(static_cast<uint32_t>(16 + data.size()));
  w.U32(format);
  w.Zeros(6);
  w.U16(1);
  w.Bytes(data);
  return w.Take();
}

std::vector<uint8_t> VideoDescription(const TileTrack& t) {
  ByteWriter w;
  w.U32(86);
  w.U32(t.format);
  w.Zeros(6);
  w.U16(1);  // data reference
  w.U16(0);  // version
  w.U16(0);  // revision
  w.U32(0);  // vendor
  w.U32(t.temporalQuality);
  w.U32(t.spatialQuality);
  w.U16(static_cast<uint16_t>(t.width));
  w.U16(static_cast<uint16_t>(t.height));
  w.Fixed16_16(72.0);
  w.Fixed16_16(72.0);
  w.U32(0);  // data size
  w.U16(1);  // frames per sample
  w.FixedPascalString(t.compressorName, 32);
  w.I16(t.depth);
  w.I16(t.colorTableId);
  return w.Take();
}

void WriteTrack(ByteWriter& w, const Track& t, uint32_t now) {
  const uint32_t duration = t.sampleDuration * static_cast<uint32_t>(t.samples.size());
  w.Begin(FourCC("trak"));

  w.Begin(FourCC("tkhd"));
  w.U32(kTrackInMovie | kTrackInPreview | kTrackInPoster | (t.enabled ? kTrackEnabled : 0));
  w.U32(now);
  w.U32(now);
  w.U32(t.id);
  w.U32(0);
  w.U32(duration);
  w.Zeros(8);
  w.U16(0);  // layer
  w.U16(0);  // alternate group
  w.I16(t.volume);
  w.U16(0);
  UnityMatrix(w);
  w.Fixed16_16(t.width);
  w.Fixed16_16(t.height);
  w.End();

  w.Begin(FourCC("edts"));
  w.Begin(FourCC("elst"));
  w.U32(0);
  w.U32(1);
  w.U32(duration);  // in the movie's time scale, which the media share
  w.U32(0);         // media time
  w.U32(0x10000);   // rate 1.0
  w.End();
  w.End();

  if (!t.references.empty()) {
    w.Begin(FourCC("tref"));
    for (const auto& [type, id] : t.references) {
      w.Begin(type);
      w.U32(id);
      w.End();
    }
    w.End();
  }

  w.Begin(FourCC("mdia"));
  w.Begin(FourCC("mdhd"));
  w.U32(0);
  w.U32(now);
  w.U32(now);
  w.U32(kTimeScale);
  w.U32(duration);
  w.U16(0);  // language
  w.U16(0);  // quality
  w.End();

  w.Begin(FourCC("hdlr"));
  w.U32(0);
  w.U32(FourCC("mhlr"));
  w.U32(t.handler);
  w.U32(0);  // manufacturer
  w.U32(0);
  w.U32(0);
  w.PascalString(t.handlerName);
  w.End();

  w.Begin(FourCC("minf"));
  if (t.handler == FourCC("vide")) {
    w.Begin(FourCC("vmhd"));
    w.U32(1);     // flags: no lean ahead
    w.U16(0x40);  // graphics mode: dither copy
    w.Zeros(6);   // opcolor
    w.End();
  } else {
    w.Begin(FourCC("gmhd"));
    w.Begin(FourCC("gmin"));
    w.U32(0);
    w.U16(0x40);
    w.U16(0x8000);
    w.U16(0x8000);
    w.U16(0x8000);
    w.U16(0);  // balance
    w.U16(0);
    w.End();
    w.End();
  }
  w.Begin(FourCC("hdlr"));
  w.U32(0);
  w.U32(FourCC("dhlr"));
  w.U32(FourCC("alis"));
  w.U32(0);
  w.U32(0);
  w.U32(0);
  w.PascalString("Alias Data Handler");
  w.End();
  w.Begin(FourCC("dinf"));
  w.Begin(FourCC("dref"));
  w.U32(0);
  w.U32(1);
  w.Begin(FourCC("alis"));
  w.U32(1);  // self-contained: the data is in this file
  w.End();
  w.End();
  w.End();

  w.Begin(FourCC("stbl"));
  w.Begin(FourCC("stsd"));
  w.U32(0);
  w.U32(1);
  w.Bytes(t.sampleDescription);
  w.End();
  w.Begin(FourCC("stts"));
  w.U32(0);
  w.U32(1);
  w.U32(static_cast<uint32_t>(t.samples.size()));
  w.U32(t.sampleDuration);
  w.End();
  w.Begin(FourCC("stsc"));
  w.U32(0);
  w.U32(1);
  w.U32(1);  // first chunk
  w.U32(static_cast<uint32_t>(t.samples.size()));
  w.U32(1);  // description
  w.End();
  w.Begin(FourCC("stsz"));
  w.U32(0);
  w.U32(0);
  w.U32(static_cast<uint32_t>(t.samples.size()));
  for (const auto* s : t.samples) w.U32(static_cast<uint32_t>(s->size()));
  w.End();
  w.Begin(FourCC("stco"));
  w.U32(0);
  w.U32(1);
  w.U32(t.chunkOffset);
  w.End();
  w.End();  // stbl

  w.End();  // minf
  w.End();  // mdia
  w.End();  // trak
}

void WriteMovie(ByteWriter& w, const std::vector<Track>& tracks, uint32_t now) {
  w.Begin(FourCC("moov"));
  w.Begin(FourCC("mvhd"));
  w.U32(0);
  w.U32(now);
  w.U32(now);
  w.U32(kTimeScale);
  w.U32(kNodeDuration);
  w.U32(0x10000);  // preferred rate
  w.U16(0x100);    // preferred volume
  w.Zeros(10);
  UnityMatrix(w);
  w.Zeros(6 * 4);  // preview, poster, selection and current times
  w.U32(static_cast<uint32_t>(tracks.size() + 1));
  w.End();
  for (const auto& t : tracks) WriteTrack(w, t, now);
  w.Begin(FourCC("udta"));
  w.Begin(FourCC("ctyp"));
  w.U32(FourCC("qtvr"));
  w.End();
  w.End();
  w.End();
}

Track TileTrackEntry(uint32_t id, const TileTrack& tiles) {
  Track t;
  t.id = id;
  t.handler = FourCC("vide");
  t.handlerName = "Video Media Handler";
  t.enabled = false;  // an image store for the pano track, never shown by itself
  t.width = tiles.width;
  t.height = tiles.height;
  t.sampleDescription = VideoDescription(tiles);
  for (const auto& s : tiles.samples) t.samples.push_back(&s);
  t.sampleDuration = kTileDuration;
  return t;
}

}  // namespace

int BuildPanoramaMovieFile(const PanoramaMovieContent& content, std::vector<uint8_t>& file) {
  try {
    const std::vector<uint8_t> vrWorld = BuildVrWorld();
    const std::vector<uint8_t> nodeInfo = BuildNodeInfo();

    constexpr uint32_t kQtvrId = 1, kPanoId = 2, kImageId = 3, kHotSpotId = 4;
    // Each reference is the first of its type: index 1 in 'pdat'.
    const PanoSample sample = ComputePanoSample(content.panoramaWidth, content.startPan, content.image.width,
                                                content.image.height, 1, content.hotSpots ? 1 : 0);
    const std::vector<uint8_t> panoSample = BuildPanoSample(sample);

    std::vector<Track> tracks(2);
    Track& qtvr = tracks[0];
    qtvr.id = kQtvrId;
    qtvr.handler = FourCC("qtvr");
    qtvr.handlerName = "QTVR Media Handler";
    qtvr.width = content.viewWidth;
    qtvr.height = content.viewHeight;
    qtvr.volume = 0x100;
    qtvr.sampleDescription = PlainDescription(FourCC("qtvr"), vrWorld);
    qtvr.samples.push_back(&nodeInfo);
    qtvr.sampleDuration = kNodeDuration;
    qtvr.references.push_back({FourCC("pano"), kPanoId});

    Track& pano = tracks[1];
    pano.id = kPanoId;
    pano.handler = FourCC("pano");
    pano.handlerName = "Panorama Media Handler";
    pano.width = content.viewWidth;
    pano.height = content.viewHeight;
    pano.sampleDescription = PlainDescription(FourCC("pano"), {});
    pano.samples.push_back(&panoSample);
    pano.sampleDuration = kNodeDuration;
    pano.references.push_back({FourCC("imgt"), kImageId});
    if (content.hotSpots) pano.references.push_back({FourCC("hott"), kHotSpotId});

    tracks.push_back(TileTrackEntry(kImageId, content.image));
    if (content.hotSpots) tracks.push_back(TileTrackEntry(kHotSpotId, *content.hotSpots));

    // The movie atom's size does not depend on the offsets it holds: lay it
    // out once to learn where the data starts.
    ByteWriter probe;
    WriteMovie(probe, tracks, content.creationTime);
    const uint64_t dataStart = probe.Size() + 8;
    uint64_t offset = dataStart;
    for (auto& t : tracks) {
      if (offset > std::numeric_limits<uint32_t>::max()) return kIoErr;
      t.chunkOffset = static_cast<uint32_t>(offset);
      for (const auto* s : t.samples) offset += s->size();
    }
    if (offset > std::numeric_limits<uint32_t>::max()) return kIoErr;

    ByteWriter w;
    w.Data().reserve(static_cast<size_t>(offset));
    WriteMovie(w, tracks, content.creationTime);
    w.U32(static_cast<uint32_t>(offset - dataStart + 8));
    w.U32(FourCC("mdat"));
    for (const auto& t : tracks)
      for (const auto* s : t.samples) w.Bytes(*s);
    file = w.Take();
  } catch (const std::bad_alloc&) {
    return kMemFullErr;
  } catch (const std::length_error&) {
    return kMemFullErr;
  }
  return kNoErr;
}

}  // namespace mirvex
