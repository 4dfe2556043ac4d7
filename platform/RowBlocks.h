// Writers that turn a picture's rows into a file's rows (swapping colour
// order, spreading grey to colour, packing indices) do it a block of rows at a
// time: the rows of one block are filled on the whole thread team, then the
// block goes to the file in one piece. One block is in memory at a time, never
// a second copy of the picture, and each row is filled alone by one thread,
// so the bytes written are the same for any number of threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ImageCodec.h"

namespace rovane::codec_detail {

// A block holds about this many bytes of file rows: writes large enough to
// cost little each, and small beside the pictures that need them.
constexpr size_t kRowBlockBytes = size_t{4} << 20;

// Rows per block for file rows of `rowBytes`: a whole number of `unit` rows
// (a TIFF strip, say), about kRowBlockBytes, never fewer than one unit and
// never more than the picture's `height` rows need.
int RowsPerBlock(size_t rowBytes, int unit, int height);

// Below this many bytes a block is filled on the calling thread alone: waking
// the team would cost more than it saves.
constexpr size_t kParallelFillBytes = size_t{256} << 10;

// Fills `count` file rows, `rowBytes` apart from `block`, with
// fill(y, row) for y = first, first + 1, ...; `fill` must only compute.
template <class Fill>
void FillRowBlock(uint8_t* block, size_t rowBytes, int first, int count, const Fill& fill) {
  const bool team = static_cast<size_t>(count) * rowBytes >= kParallelFillBytes;
#pragma omp parallel for schedule(static) if (team)
  for (int i = 0; i < count; ++i) fill(first + i, block + static_cast<size_t>(i) * rowBytes);
}

// Reports progress for rows (before, after] of `total` as a row-by-row
// writer would: after every `bandRows`-th row and after the last. False as
// soon as the callback asks to stop.
bool ReportBandsThrough(const BandCallback& band, int before, int after, int total, int bandRows);

}  // namespace rovane::codec_detail
