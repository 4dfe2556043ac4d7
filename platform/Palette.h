// Colour reduction for the palette formats: saving at 1, 4 or 8 bits per
// pixel chooses a palette and maps every pixel to it, with error diffusion.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/ImageCodec.h"

namespace rovane {

struct PaletteImage {
  int width = 0;
  int height = 0;
  int bits = 8;  // 1, 4 or 8
  // One palette index per pixel, top-down rows of `width` bytes.
  std::vector<uint8_t> indices;
  // Entries as R, G, B; at most 2^bits of them.
  std::vector<std::array<uint8_t, 3>> palette;
};

// Reduces `view` to at most 2^bits colours. A grey view gets a grey palette
// (black and white at 1 bit, 16 evenly spaced greys at 4, the 256 greys at 8,
// the last needing no reduction). `dithering` is the method of SaveOptions:
// 0 none, 1 Floyd-Steinberg, 5 Stevenson-Arce. Returns kImgSuccess, or
// kImgNoMemory / kImgInvalidBits.
int ReduceColours(const ImageView& view, int bits, int dithering, PaletteImage& out);

// Row `y` of `image` as a file stores it: one index a byte at 8 bits, else
// packed from the most significant bits, the last byte padded with zeros.
// `row` holds (width x bits + 7) / 8 bytes; nothing beyond is written.
void PackedIndexRow(const PaletteImage& image, int y, uint8_t* row);

}  // namespace rovane
