// Faulting a buffer's pages in ahead of its writer never touches what the
// writer has put there, whichever of the two reaches a page first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/PrefaultAhead.h"

namespace rovane {
namespace {

TEST(PrefaultAhead, WrittenBytesSurvive) {
  const size_t size = (40u << 20) + 123;
  auto* buffer = static_cast<uint8_t*>(std::malloc(size));
  ASSERT_NE(buffer, nullptr);
  auto value = [](size_t i) { return static_cast<uint8_t>((i * 2654435761u) >> 11); };
  {
    PrefaultAhead prefault;
    prefault.Start(buffer, size, 0, 4u << 20);
    const size_t step = 100000;
    for (size_t at = 0; at < size; at += step) {
      const size_t end = std::min(size, at + step);
      for (size_t i = at; i < end; ++i) buffer[i] = value(i);
      prefault.Written(end);
    }
    // The owner's destructor stops the thread too; Stop is the explicit form.
    prefault.Stop();
    prefault.Stop();
  }
  size_t wrong = 0;
  for (size_t i = 0; i < size; ++i) wrong += buffer[i] != value(i);
  EXPECT_EQ(wrong, 0u);
  std::free(buffer);
}

}  // namespace
}  // namespace rovane
