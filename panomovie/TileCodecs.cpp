#include "panomovie/TileCodecs.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
#include <jpeglib.h>
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "panomovie/MovieAtoms.h"

namespace mirvex {

namespace {

struct QualityLevel {
  uint32_t quality;
  int jpegQuality;
  bool fullChroma;
  int qscale;
};

// The table documented in the header, by QuickTime quality.
constexpr QualityLevel kLevels[] = {
    {0x000, 25, false, 31}, {0x100, 50, false, 16}, {0x200, 75, false, 8},
    {0x300, 90, false, 4},  {0x3FF, 95, true, 2},   {0x400, 100, true, 1},
};

const QualityLevel& LevelFor(uint32_t quality) {
  const QualityLevel* best = &kLevels[0];
  for (const auto& l : kLevels)
    if (l.quality <= quality) best = &l;
  return *best;
}

// ---------------------------------------------------------------- Photo-JPEG

struct JpegErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void JpegErrorExit(j_common_ptr info) {
  auto* err = reinterpret_cast<JpegErrorManager*>(info->err);
  std::longjmp(err->jump, 1);
}

void JpegSilence(j_common_ptr, int) {}

// Kept free of objects with destructors: the library's errors arrive by
// longjmp.
int CompressJpegTile(const uint8_t* bgr, size_t stride, int width, int height, const QualityLevel& level,
                     unsigned char** data, unsigned long* size) {
  jpeg_compress_struct cinfo;
  JpegErrorManager jerr;
  cinfo.err = jpeg_std_error(&jerr.base);
  jerr.base.error_exit = JpegErrorExit;
  jerr.base.emit_message = JpegSilence;
  *data = nullptr;
  *size = 0;
  if (setjmp(jerr.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(*data);
    *data = nullptr;
    return kCodecErr;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, data, size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, level.jpegQuality, TRUE);
  const int h = level.fullChroma ? 1 : 2;
  cinfo.comp_info[0].h_samp_factor = h;
  cinfo.comp_info[0].v_samp_factor = h;
  cinfo.comp_info[1].h_samp_factor = cinfo.comp_info[1].v_samp_factor = 1;
  cinfo.comp_info[2].h_samp_factor = cinfo.comp_info[2].v_samp_factor = 1;
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(bgr + size_t(cinfo.next_scanline) * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return kNoErr;
}

int EncodeJpegTiles(const Picture& pic, int tileHeight, const QualityLevel& level, TileTrack& out) {
  for (int i = 0; i < kTileCount; ++i) {
    unsigned char* data = nullptr;
    unsigned long size = 0;
    const int r = CompressJpegTile(pic.Row(i * tileHeight), pic.Stride(), pic.width, tileHeight, level, &data, &size);
    if (r != kNoErr) return r;
    try {
      out.samples.emplace_back(data, data + size);
    } catch (const std::bad_alloc&) {
      std::free(data);
      return kMemFullErr;
    }
    std::free(data);
  }
  return kNoErr;
}

// ---------------------------------------------------------------- libavcodec

struct AvEncoder {
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  ~AvEncoder() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
  }
};

struct SwsHolder {
  SwsContext* context = nullptr;
  ~SwsHolder() { sws_freeContext(context); }
};

int AvErrorCode(int err) { return err == AVERROR(ENOMEM) ? kMemFullErr : kCodecErr; }

// Fills frame with tile i of pic in the encoder's pixel format.
int FillFrame(const Picture& pic, int tileHeight, int i, AVFrame* frame, SwsContext* sws) {
  const uint8_t* src = pic.Row(i * tileHeight);
  const size_t stride = pic.Stride();
  switch (frame->format) {
    case AV_PIX_FMT_RGB24:
      for (int y = 0; y < tileHeight; ++y) {
        const uint8_t* s = src + size_t(y) * stride;
        uint8_t* d = frame->data[0] + size_t(y) * size_t(frame->linesize[0]);
        for (int x = 0; x < pic.width; ++x) {
          d[3 * x] = s[3 * x + 2];
          d[3 * x + 1] = s[3 * x + 1];
          d[3 * x + 2] = s[3 * x];
        }
      }
      return kNoErr;
    case AV_PIX_FMT_PAL8: {
      for (int y = 0; y < tileHeight; ++y)
        std::memcpy(frame->data[0] + size_t(y) * size_t(frame->linesize[0]), src + size_t(y) * stride,
                    size_t(pic.width));
      const auto& pal = MacStandardPalette();
      auto* entries = reinterpret_cast<uint32_t*>(frame->data[1]);
      for (int k = 0; k < 256; ++k)
        entries[k] = 0xFF000000u | (uint32_t(pal[3 * k]) << 16) | (uint32_t(pal[3 * k + 1]) << 8) | pal[3 * k + 2];
      return kNoErr;
    }
    default: {
      const uint8_t* planes[1] = {src};
      const int strides[1] = {static_cast<int>(stride)};
      if (sws_scale(sws, planes, strides, 0, tileHeight, frame->data, frame->linesize) != tileHeight) return kCodecErr;
      return kNoErr;
    }
  }
}

int EncodeAvTiles(const Picture& pic, int tileHeight, TileCodec codec, const QualityLevel& level, TileTrack& out) {
  AVCodecID id;
  AVPixelFormat format;
  switch (codec) {
    case TileCodec::kCinepak: id = AV_CODEC_ID_CINEPAK, format = AV_PIX_FMT_RGB24; break;
    case TileCodec::kGraphics: id = AV_CODEC_ID_SMC, format = AV_PIX_FMT_PAL8; break;
    default: id = AV_CODEC_ID_SVQ1, format = AV_PIX_FMT_YUV410P; break;
  }
  const AVCodec* encoder = avcodec_find_encoder(id);
  if (!encoder) return kNoCodecErr;

  SwsHolder sws;
  if (format == AV_PIX_FMT_YUV410P) {
    sws.context = sws_getContext(pic.width, tileHeight, AV_PIX_FMT_BGR24, pic.width, tileHeight, format,
                                 SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
    if (!sws.context) return kCodecErr;
  }

  const int lambda = level.qscale * FF_QP2LAMBDA;
  for (int i = 0; i < kTileCount; ++i) {
    // A fresh encoder per tile: every tile is a key frame that owes nothing to
    // the tile before it.
    AvEncoder enc;
    enc.context = avcodec_alloc_context3(encoder);
    enc.frame = av_frame_alloc();
    enc.packet = av_packet_alloc();
    if (!enc.context || !enc.frame || !enc.packet) return kMemFullErr;
    enc.context->width = pic.width;
    enc.context->height = tileHeight;
    enc.context->pix_fmt = format;
    enc.context->time_base = AVRational{1, 3600};
    enc.context->gop_size = 1;
    if (int err = avcodec_open2(enc.context, encoder, nullptr); err < 0) return AvErrorCode(err);

    enc.frame->format = format;
    enc.frame->width = pic.width;
    enc.frame->height = tileHeight;
    if (int err = av_frame_get_buffer(enc.frame, 0); err < 0) return AvErrorCode(err);
    if (int r = FillFrame(pic, tileHeight, i, enc.frame, sws.context); r != kNoErr) return r;
    enc.frame->pts = 0;
    enc.frame->pict_type = AV_PICTURE_TYPE_I;
    // Cinepak reads its lambda as quality - 1, Sorenson as quality itself.
    enc.frame->quality = codec == TileCodec::kCinepak ? lambda + 1 : lambda;

    if (int err = avcodec_send_frame(enc.context, enc.frame); err < 0) return AvErrorCode(err);
    if (int err = avcodec_send_frame(enc.context, nullptr); err < 0) return AvErrorCode(err);
    int err = avcodec_receive_packet(enc.context, enc.packet);
    if (err < 0) return AvErrorCode(err);
    if (!(enc.packet->flags & AV_PKT_FLAG_KEY) || enc.packet->size <= 0) return kCodecErr;
    try {
      out.samples.emplace_back(enc.packet->data, enc.packet->data + enc.packet->size);
    } catch (const std::bad_alloc&) {
      return kMemFullErr;
    }
  }
  return kNoErr;
}

std::vector<uint8_t> BuildMacPalette() {
  std::vector<uint8_t> p;
  p.reserve(256 * 3);
  static const uint8_t cube[6] = {0xFF, 0xCC, 0x99, 0x66, 0x33, 0x00};
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) {
        if (r == 5 && g == 5 && b == 5) continue;  // black comes last
        p.insert(p.end(), {cube[r], cube[g], cube[b]});
      }
  static const uint8_t ramp[10] = {0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11};
  for (int channel = 0; channel < 4; ++channel)  // red, green, blue, grey
    for (uint8_t v : ramp) {
      if (channel == 3) {
        p.insert(p.end(), {v, v, v});
      } else {
        uint8_t c[3] = {0, 0, 0};
        c[channel] = v;
        p.insert(p.end(), {c[0], c[1], c[2]});
      }
    }
  p.insert(p.end(), {0, 0, 0});
  return p;
}

}  // namespace

uint32_t QualityForStep(int step) {
  switch (step) {
    case 1: return 0x000;
    case 2: return 0x100;
    case 3: return 0x200;
    case 4: return 0x300;
    case 5: return 0x3FF;
    case 6: return 0x400;
    default: return 0x300;
  }
}

TileCodec CodecForNumber(int codec) {
  switch (codec) {
    case 1: return TileCodec::kCinepak;
    case 2: return TileCodec::kPhotoJpeg;
    default: return TileCodec::kSorenson;
  }
}

CodecSizeRule SizeRuleFor(TileCodec codec) {
  switch (codec) {
    case TileCodec::kCinepak: return {4, 65532};
    case TileCodec::kSorenson: return {1, 4095};
    case TileCodec::kPhotoJpeg: return {1, 65500};
    case TileCodec::kGraphics: return {1, 65535};
  }
  return {};
}

int EncodeTiles(const Picture& picture, TileCodec codec, uint32_t quality, TileTrack& out) {
  const int tileHeight = picture.height / kTileCount;
  if (tileHeight <= 0 || picture.width <= 0) return kParamErr;
  const QualityLevel& level = LevelFor(quality);
  out = TileTrack{};
  out.width = picture.width;
  out.height = tileHeight;
  out.spatialQuality = quality;
  switch (codec) {
    case TileCodec::kPhotoJpeg:
      out.format = FourCC("jpeg");
      out.compressorName = "Photo - JPEG";
      break;
    case TileCodec::kCinepak:
      out.format = FourCC("cvid");
      out.compressorName = "Cinepak";
      break;
    case TileCodec::kSorenson:
      out.format = FourCC("SVQ1");
      out.compressorName = "Sorenson Video";
      break;
    case TileCodec::kGraphics:
      out.format = FourCC("smc ");
      out.compressorName = "Graphics";
      out.depth = 8;
      break;
  }
  try {
    out.samples.reserve(kTileCount);
  } catch (const std::bad_alloc&) {
    return kMemFullErr;
  }
  if (codec == TileCodec::kPhotoJpeg) return EncodeJpegTiles(picture, tileHeight, level, out);
  return EncodeAvTiles(picture, tileHeight, codec, level, out);
}

const std::vector<uint8_t>& MacStandardPalette() {
  static const std::vector<uint8_t> palette = BuildMacPalette();
  return palette;
}

int MatchToMacPalette(const Picture& bgr, Picture& indices) {
  if (int r = indices.Allocate(bgr.width, bgr.height, 1); r != kNoErr) return r;
  const auto& pal = MacStandardPalette();
  // Hot-spot pictures hold few colours: remember the last match.
  uint32_t lastColour = 0xFFFFFFFFu;
  uint8_t lastIndex = 0;
  for (int y = 0; y < bgr.height; ++y) {
    const uint8_t* s = bgr.Row(y);
    uint8_t* d = indices.Row(y);
    for (int x = 0; x < bgr.width; ++x, s += 3) {
      const uint32_t colour = (uint32_t(s[2]) << 16) | (uint32_t(s[1]) << 8) | s[0];
      if (colour != lastColour) {
        int best = 0;
        long bestDistance = -1;
        for (int k = 0; k < 256; ++k) {
          const long dr = long(pal[3 * k]) - s[2], dg = long(pal[3 * k + 1]) - s[1], db = long(pal[3 * k + 2]) - s[0];
          const long distance = dr * dr + dg * dg + db * db;
          if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = k;
          }
        }
        lastColour = colour;
        lastIndex = static_cast<uint8_t>(best);
      }
      d[x] = lastIndex;
    }
  }
  return kNoErr;
}

}  // namespace mirvex
