/*
 * Sizes the row blocks that writers fill and report progress for in the same bands a row-by-row
 * writer would.
 */
#include "platform/RowBlocks.h"

#include <algorithm>

namespace rovane::codec_detail {

int RowsPerBlock(size_t rowBytes, int unit, int height) {
  unit = std::max(unit, 1);
  const size_t unitBytes = std::max<size_t>(rowBytes, 1) * static_cast<size_t>(unit);
  // Example: with 3000-byte rows and a unit of 16, a unit is 48000 bytes, giving 87 units and 1392
  // rows, unless the height is smaller.
  const size_t units = std::max<size_t>(kRowBlockBytes / unitBytes, 1);
  const size_t rows = units * static_cast<size_t>(unit);
  return static_cast<int>(std::min(rows, static_cast<size_t>(std::max(height, 1))));
}

bool ReportBandsThrough(const BandCallback& band, int before, int after, int total, int bandRows) {
  if (!band) return true;
  // Starts at the first band boundary above `before`: with before 100 and bands of 64 it reports
  // 128, 192 and 256.
  for (int done = (before / bandRows + 1) * bandRows; done < after; done += bandRows)
    if (!band(done, total)) return false;
  // The block's last row: a band boundary, or the picture's last row.
  if (after % bandRows == 0 || after == total) return band(after, total);
  return true;
}

}  // namespace rovane::codec_detail
