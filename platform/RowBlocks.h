// Writers that turn a picture's rows into a file's rows (swapping colour
// order, spreading grey to colour, packing indices) do it a block of rows at a
// time: the rows of one block are filled by a few threads side by side, then the
// block goes to the file in one piece. One block is in memory at a time, never
// a second copy of the picture, and each row is filled alone by one thread,
// so the bytes written are the same for any number of threads.
#pragma once

#include <omp.h>

#include <algorithm>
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

// Threads that fill a block at most. Filling rows (swapping colour order,
// packing indices) is bound by memory, and two threads already take most of
// what it can gain; a larger team only waits longer at the end of every
// block, for whichever member lost its processor on a busy machine, and keeps
// its idle members spinning while the block goes to the file (a 418 MP BMP
// or TIFF saved at 8 threads on a loaded machine: 3.2-5.4 s with the whole
// team, 0.8-1.1 s with two, about what one thread takes).
constexpr int kFillThreads = 2;

// Fills `count` file rows, `rowBytes` apart from `block`, with
// fill(y, row) for y = first, first + 1, ...; `fill` must only compute.
template <class Fill>
void FillRowBlock(uint8_t* block, size_t rowBytes, int first, int count, const Fill& fill) {
  const bool team = static_cast<size_t>(count) * rowBytes >= kParallelFillBytes;
  const int threads = team ? std::min(omp_get_max_threads(), kFillThreads) : 1;
#pragma omp parallel for schedule(static) num_threads(threads) if (threads > 1)
  for (int i = 0; i < count; ++i) fill(first + i, block + static_cast<size_t>(i) * rowBytes);
}

// Reports progress for rows (before, after] of `total` as a row-by-row
// writer would: after every `bandRows`-th row and after the last. False as
// soon as the callback asks to stop.
bool ReportBandsThrough(const BandCallback& band, int before, int after, int total, int bandRows);

}  // namespace rovane::codec_detail
