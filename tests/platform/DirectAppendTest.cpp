// Large appends written straight to the disk end up in the file exactly as
// plain writes would have put them, wherever the run of appends starts and
// however its pieces are cut; a save through the atomic stream that goes over
// to them still equals the same save made in memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/DirectAppend.h"
#include "platform/ImageCodec.h"
#include "support/CodecTestTools.h"
#include "support/TestSupport.h"

namespace rovane::test {
namespace {

std::vector<uint8_t> Bytes(size_t n, unsigned seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& b : v) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return v;
}

// Whether files here can be opened for direct writes at all (some file
// systems refuse them, and the appender with them).
bool DirectWritesPossible(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_DIRECT, 0600);
  if (fd < 0) return false;
  close(fd);
  unlink(path.c_str());
  return true;
}

// Descriptors of this process open on `path`.
int OpenCount(const std::string& path) {
  int count = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link;
    if (std::filesystem::read_symlink(entry.path(), link) == path) ++count;
  }
  return count;
}

class DirectAppendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DirectWritesPossible(dir / "probe")) GTEST_SKIP() << "this file system refuses direct writes";
  }
  ScratchDir dir;
};

TEST_F(DirectAppendTest, AppendsEqualPlainWritesWhereverTheyStartAndHoweverTheyAreCut) {
  const size_t total = 9 * DirectAppend::kChunkBytes / 4 + 4099;  // past two chunks, off the alignment
  const std::vector<uint8_t> data = Bytes(total, 1);
  const std::vector<uint8_t> earlier = Bytes(12289, 2);
  struct Cut {
    const char* name;
    std::vector<size_t> pieces;  // repeated until the data is used up
  } cuts[] = {
      {"one piece", {total}},
      {"libtiff strips", {45000}},
      {"bytes then chunks", {1, 2, 3, DirectAppend::kChunkBytes + 1}},
      {"just under an alignment", {DirectAppend::kAlign - 1}},
  };
  for (const size_t start : {size_t{0}, size_t{8}, size_t{4095}, size_t{4096}, size_t{12289}}) {
    for (const Cut& cut : cuts) {
      SCOPED_TRACE(std::string(cut.name) + ", from byte " + std::to_string(start));
      const std::string path = dir / "out.bin";
      const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(pwrite(fd, earlier.data(), start, 0), static_cast<ssize_t>(start));
      std::unique_ptr<DirectAppend> appender = DirectAppend::Start(fd, start);
      ASSERT_NE(appender, nullptr);
      size_t at = 0;
      for (size_t i = 0; at < total; ++i) {
        const size_t n = std::min(cut.pieces[i % cut.pieces.size()], total - at);
        ASSERT_TRUE(appender->Append(data.data() + at, n));
        at += n;
      }
      EXPECT_EQ(appender->End(), start + total);
      EXPECT_TRUE(appender->Finish());
      appender.reset();
      close(fd);
      std::vector<uint8_t> expected(earlier.begin(), earlier.begin() + static_cast<std::ptrdiff_t>(start));
      expected.insert(expected.end(), data.begin(), data.end());
      EXPECT_TRUE(ReadBytes(path) == expected);
    }
  }
}

TEST_F(DirectAppendTest, AFullDiskFailsTheAppendsWithItsReason) {
  const std::string path = dir / "full.bin";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const std::vector<uint8_t> data = Bytes(3 * DirectAppend::kChunkBytes, 3);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = saved;
  limit.rlim_cur = DirectAppend::kChunkBytes + 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  std::unique_ptr<DirectAppend> appender = DirectAppend::Start(fd, 0);
  bool ok = appender != nullptr;
  for (size_t at = 0; ok && at < data.size(); at += 100000)
    ok = appender->Append(data.data() + at, std::min<size_t>(100000, data.size() - at));
  if (ok) ok = appender->Finish();
  const int error = errno;
  appender.reset();
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  close(fd);
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, EFBIG);
}

// The atomic stream driven as libtiff drives it: a seek to where it is before
// each strip, the header patched at the end, a directory appended after it.
void WriteLikeLibtiff(OutputStream& out, const std::vector<uint8_t>& strips, const std::function<void()>& nearTheEnd) {
  const std::vector<uint8_t> header = {'I', 'I', 42, 0, 0, 0, 0, 0};
  ASSERT_TRUE(out.Write(header.data(), header.size()));
  for (size_t at = 0; at < strips.size(); at += 45000) {
    ASSERT_TRUE(out.Seek(out.Tell()));
    ASSERT_TRUE(out.Write(strips.data() + at, std::min<size_t>(45000, strips.size() - at)));
    if (at == strips.size() / 45000 * 45000) nearTheEnd();
  }
  const uint64_t directory = out.Tell();
  const std::vector<uint8_t> entries = Bytes(202, 5);
  ASSERT_TRUE(out.Write(entries.data(), entries.size()));
  ASSERT_TRUE(out.Seek(4));
  const uint8_t offset[4] = {uint8_t(directory), uint8_t(directory >> 8), uint8_t(directory >> 16),
                             uint8_t(directory >> 24)};
  ASSERT_TRUE(out.Write(offset, 4));
  ASSERT_TRUE(out.Seek(directory + entries.size()));
  ASSERT_TRUE(out.Write("tail", 4));
}

TEST_F(DirectAppendTest, ALargeAtomicSaveEqualsTheSameSaveInMemory) {
  const std::vector<uint8_t> strips = Bytes((40u << 20) + 777, 4);
  const std::string path = dir / "large.tif";
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  WriteBytes(path, old);

  MemoryOutputStream memory;
  WriteLikeLibtiff(memory, strips, [] {});

  int openedTwice = 0;
  {
    // Dropped before its commit, with writes in flight: the old file stays.
    AtomicFileOutputStream dropped(path);
    ASSERT_TRUE(dropped.Ok());
    for (size_t at = 0; at < strips.size(); at += 1u << 20)
      ASSERT_TRUE(dropped.Write(strips.data() + at, std::min<size_t>(1u << 20, strips.size() - at)));
  }
  EXPECT_EQ(ReadBytes(path), old);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  {
    // The disk fills after 36 MiB, past the start of the direct writes: the
    // save fails and the old file stays.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    limit.rlim_cur = 36u << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    bool written = true, committed = false;
    {
      AtomicFileOutputStream full(path);
      for (size_t at = 0; written && at < strips.size(); at += 1u << 20)
        written = full.Write(strips.data() + at, std::min<size_t>(1u << 20, strips.size() - at));
      if (written) committed = full.Commit();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written && committed);
    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  }

  AtomicFileOutputStream file(path);
  ASSERT_TRUE(file.Ok());
  WriteLikeLibtiff(file, strips, [&] { openedTwice = OpenCount(file.TempPath()); });
  EXPECT_EQ(openedTwice, 2) << "the long run of appends never went over to direct writes";
  ASSERT_TRUE(file.Commit());
  EXPECT_TRUE(ReadBytes(path) == memory.Data());
}

}  // namespace
}  // namespace rovane::test
