#include "engine/ParallelRows.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <vector>

namespace rovane {
namespace {

// Sets the thread count for a scope.
class Threads {
 public:
  explicit Threads(int n) : m_previous(omp_get_max_threads()) { omp_set_num_threads(n); }
  ~Threads() { omp_set_num_threads(m_previous); }

 private:
  int m_previous;
};

struct Range {
  int first, last, threads;
};

const Range kRanges[] = {{0, 1, 1},     {5, 6, 8},        {-40, 23, 2},      {0, 64, 1},  {0, 65, 1},
                         {3, 1003, 3},  {0, 511, 8},      {0, 513, 8},       {7, 7, 4},   {0, 6400, 1},
                         {0, 12345, 8}, {100, 30101, 2},  {-5000, 5000, 7}};

// The percents a step of `step` rows gives over `rows` rows, worked out by
// counting the steps' starts one by one.
std::vector<int> ExpectedPercents(long long rows, long long step) {
  std::vector<int> want;
  for (long long start = 0; start < rows; start += step) want.push_back(static_cast<int>(start * 100 / rows));
  return want;
}

TEST(ParallelRows, EveryRowOnceAndEveryStepReportedInOrder) {
  for (const Range& r : kRanges) {
    Threads scope(r.threads);
    const long long rows = static_cast<long long>(r.last) - r.first;
    std::vector<std::atomic<int>> calls(static_cast<size_t>(std::max(rows, 1LL)));
    std::atomic<int> badThread{0};
    std::vector<int> percents;
    const bool done = ForEachRow(
        r.first, r.last,
        [&](int percent) {
          // Always on the calling thread, the only one outside a team.
          EXPECT_EQ(omp_get_thread_num(), 0);
          percents.push_back(percent);
          return true;
        },
        [&](int y, int thread) {
          if (thread < 0 || thread >= r.threads || thread != omp_get_thread_num()) ++badThread;
          ++calls[static_cast<size_t>(y - r.first)];
        });
    EXPECT_TRUE(done);
    EXPECT_EQ(badThread.load(), 0);
    for (long long k = 0; k < rows; ++k) ASSERT_EQ(calls[static_cast<size_t>(k)].load(), 1) << r.first + k;
    const long long step = std::max((rows + 99) / 100, 64LL * r.threads);
    EXPECT_EQ(percents, rows > 0 ? ExpectedPercents(rows, step) : std::vector<int>{})
        << r.first << ".." << r.last << " on " << r.threads;
  }
}

TEST(ParallelRows, AStopEndsTheRowsAtTheStepItComesAt) {
  struct Case {
    int rows, threads, stopAt;  // stopAt: the report (0 = the first) that answers false
  };
  for (const Case c : {Case{1000, 1, 0}, Case{1000, 1, 1}, Case{1000, 1, 9}, Case{20000, 1, 57}, Case{1000, 4, 0},
                       Case{5000, 4, 3}, Case{20000, 8, 12}}) {
    Threads scope(c.threads);
    std::atomic<int> drawn{0};
    std::atomic<bool> afterStop{false};
    std::atomic<bool> stopped{false};
    int reports = 0;
    const bool done = ForEachRow(
        0, c.rows,
        [&](int) {
          EXPECT_FALSE(stopped.load()) << "a report after the stop";
          if (reports++ == c.stopAt) {
            stopped = true;
            return false;
          }
          return true;
        },
        [&](int y, int) {
          ++drawn;
          // On one thread every row after the stop's step start is left.
          if (stopped.load() && c.threads == 1) afterStop = true;
          (void)y;
        });
    EXPECT_FALSE(done) << c.rows << " rows on " << c.threads;
    EXPECT_EQ(reports, c.stopAt + 1);
    EXPECT_FALSE(afterStop.load());
    const long long step = std::max((c.rows + 99LL) / 100, 64LL * c.threads);
    // With more threads the rows already handed out when the stop is seen
    // are finished: how many depends on the timing.
    if (c.threads == 1) {
      EXPECT_EQ(drawn.load(), c.stopAt * step) << c.rows << " rows, stop at report " << c.stopAt;
    }
  }
}

}  // namespace
}  // namespace rovane
