// Rows of an image processed by all cores while the calling thread keeps the
// progress and the stop test. Each row must be computed from inputs that no
// other row writes, so that the result does not depend on the thread count.
#pragma once

#include <omp.h>

#include <algorithm>
#include <atomic>

namespace rovane {

// Calls row(y, thread) for every y in [first, last), thread being 0 ..
// omp_get_max_threads() - 1. Progress goes by steps: progress(percent) is
// called with the share of rows (0 .. 99) at which each step starts, in
// order, on the calling thread; a step is at least 64 rows per thread and a
// hundredth of the rows when that is more. Progress(0) comes before any row;
// with one thread each step's progress comes before its first row, with more
// as soon as the calling thread sees that its rows have begun to be handed
// out. The rows are handed out one at a time to whichever thread is free, in
// one team for the whole range: a thread that is held up (a busy machine
// takes cores away) delays only its own row, not a step's worth of the
// others, who would otherwise wait for it at the end of every step. When
// progress returns false no further row is started and ForEachRow returns
// false. An empty range calls neither.
template <class Progress, class Row>
bool ForEachRow(int first, int last, Progress&& progress, Row&& row) {
  const long long rows = static_cast<long long>(last) - first;
  if (rows <= 0) return true;
  const int threads = omp_get_max_threads();
  const long long step = std::max((rows + 99) / 100, 64LL * threads);
  if (!progress(0)) return false;
  std::atomic<long long> next{0};
  std::atomic<bool> stopped{false};
  long long reported = 0;  // the start of the last step reported
  auto reportUpTo = [&](long long handed) {
    while (reported + step <= handed && reported + step < rows) {
      reported += step;
      if (!progress(static_cast<int>(reported * 100 / rows))) return false;
    }
    return true;
  };
#pragma omp parallel num_threads(threads)
  {
    const int thread = omp_get_thread_num();
    for (;;) {
      if (thread == 0 && !reportUpTo(next.load(std::memory_order_relaxed))) {
        stopped.store(true, std::memory_order_relaxed);
      }
      if (stopped.load(std::memory_order_relaxed)) break;
      const long long r = next.fetch_add(1, std::memory_order_relaxed);
      if (r >= rows) break;
      row(static_cast<int>(first + r), thread);
    }
  }
  if (stopped.load(std::memory_order_relaxed)) return false;
  // Steps whose rows were all handed out while the calling thread was busy.
  return reportUpTo(rows);
}

}  // namespace rovane
