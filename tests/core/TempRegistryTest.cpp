#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ImageCodec.h"
#include "platform/TempRegistry.h"
#include "support/TestSupport.h"

namespace rovane {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void Touch(const std::string& path) { std::ofstream(path) << "bytes"; }

TEST(TempRegistry, RegisteredFilesAndPrivateFoldersAreRemovedAndNothingElse) {
  test::ScratchDir dir;
  Touch(dir / "kept.txt");
  Touch(dir / "registered.tmp");
  Touch(dir / "released.tmp");
  RegisteredTemporary file(dir / "registered.tmp", TemporaryKind::kFile);
  RegisteredTemporary released(dir / "released.tmp", TemporaryKind::kFile);
  released.Release();
  EXPECT_TRUE(file.IsRegistered());
  EXPECT_FALSE(released.IsRegistered());
  // A private folder with more entries than one read of the folder returns.
  PrivateFolder folder(dir.path().string(), "work_");
  ASSERT_TRUE(folder.Ok());
  EXPECT_EQ(fs::path(folder.Path()).parent_path(), dir.path());
  for (int i = 0; i < 300; ++i) Touch(folder / ("picture-with-a-long-name-" + std::to_string(i) + ".bmp"));

  RemoveRegisteredTemporaries();
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"kept.txt", "released.tmp"}));
}

TEST(TempRegistry, PrivateFolderGoesWithItsContents) {
  test::ScratchDir dir;
  std::string path;
  {
    PrivateFolder folder(dir.path().string(), ".KX_");
    ASSERT_TRUE(folder.Ok());
    path = folder.Path();
    EXPECT_EQ(fs::path(path).filename().string().rfind(".KX_", 0), 0u);
    Touch(folder / "movie");
  }
  EXPECT_FALSE(fs::exists(path));
  // A parent that does not exist gives no folder and no registration.
  PrivateFolder missing(dir / "none", "KX_");
  EXPECT_FALSE(missing.Ok());
}

TEST(TempRegistry, SavesRegisterTheirTemporaryUntilCommitted) {
  test::ScratchDir dir;
  const std::string target = dir / "result.bmp";
  Touch(target);
  {
    AtomicFileOutputStream out(target);
    ASSERT_TRUE(out.Ok());
    ASSERT_TRUE(fs::exists(out.TempPath()));
    // What a signal handler does in the middle of a save.
    RemoveRegisteredTemporaries();
    EXPECT_FALSE(fs::exists(out.TempPath()));
  }
  // The old file is intact.
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"result.bmp"});
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "bytes");

  // Once committed the name is the result's and is no longer registered.
  AtomicFileOutputStream out(target);
  ASSERT_TRUE(out.Write("new", 3));
  ASSERT_TRUE(out.Commit());
  RemoveRegisteredTemporaries();
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"result.bmp"});
}

TEST(TempRegistry, LargeSavesKeepEveryByteAndADroppedOneLeavesNothing) {
  // Large enough for the disk to be started on the leading part of the file
  // while the rest is still being written.
  test::ScratchDir dir;
  const std::string target = dir / "large.tif";
  Touch(target);
  constexpr int kChunks = 80;
  std::vector<uint8_t> chunk(size_t{1} << 20);
  const auto fill = [&](int k) {
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<uint8_t>(i * 31 + i / 4096 + k * 7);
  };
  const auto writeAll = [&](AtomicFileOutputStream& out) {
    for (int k = 0; k < kChunks; ++k) {
      fill(k);
      ASSERT_TRUE(out.Write(chunk.data(), chunk.size()));
    }
  };
  {
    AtomicFileOutputStream dropped(target);
    writeAll(dropped);
  }
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"large.tif"});
  {
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "bytes");
  }

  AtomicFileOutputStream out(target);
  writeAll(out);
  ASSERT_TRUE(out.Commit());
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"large.tif"});
  std::ifstream in(target, std::ios::binary);
  std::vector<uint8_t> back(chunk.size());
  for (int k = 0; k < kChunks; ++k) {
    fill(k);
    ASSERT_TRUE(in.read(reinterpret_cast<char*>(back.data()), static_cast<std::streamsize>(back.size())));
    ASSERT_TRUE(back == chunk) << "chunk " << k;
  }
  EXPECT_EQ(in.peek(), std::char_traits<char>::eof());
}

TEST(TempRegistry, EndingBySignalRemovesTheTemporariesAndReportsTheSignal) {
  for (const int signal : kTerminationSignals) {
    SCOPED_TRACE(signal);
    test::ScratchDir dir;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child makes its temporaries and ends as the handler would; its
      // objects are never destroyed.
      auto* folder = new PrivateFolder(dir.path().string(), "KX_");
      Touch(*folder / "KX_pano.bmp");
      Touch(dir / "partial.tmp");
      new RegisteredTemporary(dir / "partial.tmp", TemporaryKind::kFile);
      // The signal is blocked, as inside its own handler.
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, signal);
      sigprocmask(SIG_BLOCK, &set, nullptr);
      EndProcessBySignal(signal);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

}  // namespace
}  // namespace rovane
