#include "platform/Environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace rovane {
namespace {

// The resident size of this process, in bytes (from /proc/self/statm).
long long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4096;
}

#if defined(__SANITIZE_ADDRESS__)
#define ROVANE_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ROVANE_OWN_ALLOCATOR 1
#endif
#endif

// After a large block was freed, a somewhat smaller working copy, used and
// freed, leaves the process as large as it was before it.
TEST(ReturnLargeBlocksWhenFreed, AWorkingCopyFreedAfterALargerBlockLeavesTheProcess) {
#ifdef ROVANE_OWN_ALLOCATOR
  GTEST_SKIP() << "the sanitizer keeps freed blocks for itself";
#else
  ReturnLargeBlocksWhenFreed();
  constexpr size_t kMB = size_t{1} << 20;
  for (const size_t first : {48 * kMB, 24 * kMB}) {
    for (const size_t copy : {first / 2, first - kMB, 2 * kMB}) {
      SCOPED_TRACE(copy);
      auto* big = static_cast<volatile char*>(std::malloc(first));
      ASSERT_NE(big, nullptr);
      std::memset(const_cast<char*>(big), 1, first);
      std::free(const_cast<char*>(big));
      const long long before = ResidentBytes();
      auto* working = static_cast<char*>(std::malloc(copy));
      ASSERT_NE(working, nullptr);
      std::memset(working, 2, copy);
      EXPECT_GE(ResidentBytes(), before + static_cast<long long>(copy) * 9 / 10);  // it was there
      std::free(working);
      EXPECT_LT(ResidentBytes(), before + static_cast<long long>(kMB) / 2);
    }
  }
#endif
}

}  // namespace
}  // namespace rovane
