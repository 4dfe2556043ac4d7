// Faults around temporaries, injected in child processes: termination signals
// at random moments while other threads make temporaries and allocate, saves
// on two threads at once under a known umask, and temporaries left by a
// process that was killed. Every child is watched by a watchdog that kills it
// when it hangs; nothing here measures time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ImageCodec.h"
#include "platform/TempRegistry.h"
#include "support/TestSupport.h"

namespace rovane {
namespace {

namespace fs = std::filesystem;

struct ChildEnd {
  bool hung = false;
  int status = 0;
};

// Waits for `child`; a child still alive after `watchdogSeconds` is killed
// and reported as hung.
ChildEnd Watch(pid_t child, int watchdogSeconds = 20) {
  ChildEnd end;
  for (int tick = 0; tick < watchdogSeconds * 200; ++tick) {
    const pid_t r = waitpid(child, &end.status, WNOHANG);
    if (r == child) return end;
    usleep(5000);
  }
  kill(child, SIGKILL);
  waitpid(child, &end.status, 0);
  end.hung = true;
  return end;
}

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// "<letter><id>_<i><ext>", built without string concatenation (GCC 12 warns
// falsely about it at -O3).
std::string NumberedName(char letter, int id, int i, const char* ext) {
  char name[64];
  std::snprintf(name, sizeof name, "%c%d_%d%s", letter, id, i, ext);
  return name;
}

// The Umask line of /proc/self/status.
mode_t UmaskNow() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  return 0777;
}

enum class SignalRoad {
  kOneSignal,       // the guard thread ends the process
  kTwoSignals,      // the handler itself ends it at the second
  kOwnerNeverEnds,  // the owner asked for time and never used it
};

bool OwnerWindsDown(int) { return true; }

// The child: one thread saves the same result again and again, another opens
// and reads files and allocates, the main thread allocates; all of them
// forever. It writes one byte to `ready` once every thread has gone round.
[[noreturn]] void BusyChild(const fs::path& dir, SignalRoad road, int ready) {
  CatchTerminationSignals(road == SignalRoad::kOwnerNeverEnds ? OwnerWindsDown : nullptr);
  std::atomic<int> rounds{0};
  std::thread saver([&] {
    std::vector<uint8_t> bytes(1 << 16, 7);
    for (int i = 0;; ++i) {
      AtomicFileOutputStream out((dir / "result.bmp").string());
      if (out.Ok() && out.Write(bytes.data(), bytes.size() - static_cast<size_t>(i % 100))) out.Commit();
      if (i == 0) rounds.fetch_add(1);
    }
  });
  std::thread opener([&] {
    { std::ofstream(dir / "source.txt") << "source"; }
    for (int i = 0;; ++i) {
      if (std::FILE* f = std::fopen((dir / "source.txt").c_str(), "rb")) {
        char buffer[64];
        if (std::fread(buffer, 1, sizeof buffer, f) == 0) std::abort();
        std::fclose(f);
      }
      std::vector<std::string> churn(50, std::string(200, 'x'));
      if (i == 0) rounds.fetch_add(1);
    }
  });
  while (rounds.load() < 2) std::this_thread::yield();
  const char byte = 'r';
  if (write(ready, &byte, 1) != 1) std::abort();
  for (;;) {
    std::vector<std::string> churn(100, std::string(100, 'y'));
    churn.emplace_back(1000, 'z');
  }
}

TEST(TempRegistryFault, SignalWhileOtherThreadsMakeTemporariesAndAllocateEndsTheProcessAndLeavesNothing) {
  struct Case {
    SignalRoad road;
    int repeats;
  };
  for (const Case c :
       {Case{SignalRoad::kOneSignal, 50}, Case{SignalRoad::kTwoSignals, 50}, Case{SignalRoad::kOwnerNeverEnds, 8}}) {
    for (int repeat = 0; repeat < c.repeats; ++repeat) {
      SCOPED_TRACE(::testing::Message() << "road " << static_cast<int>(c.road) << " repeat " << repeat);
      test::ScratchDir dir;
      int pipeFds[2];
      ASSERT_EQ(pipe(pipeFds), 0);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        close(pipeFds[0]);
        BusyChild(dir.path(), c.road, pipeFds[1]);
      }
      close(pipeFds[1]);
      char byte = 0;
      ASSERT_EQ(read(pipeFds[0], &byte, 1), 1);
      close(pipeFds[0]);
      // Somewhere in the middle of the work, never at the same moment twice.
      usleep(static_cast<useconds_t>((repeat * 7919) % 3000));
      kill(child, SIGTERM);
      if (c.road == SignalRoad::kTwoSignals) kill(child, SIGTERM);
      const ChildEnd end = Watch(child);
      ASSERT_FALSE(end.hung) << "the process did not end after the signal";
      ASSERT_TRUE(WIFSIGNALED(end.status)) << end.status;
      EXPECT_EQ(WTERMSIG(end.status), SIGTERM);
      const std::vector<std::string> left = Entries(dir.path());
      EXPECT_TRUE(left == (std::vector<std::string>{"result.bmp", "source.txt"})) << ::testing::PrintToString(left);
    }
  }
}

// Runs `body` in a child process that starts with the umask `mask`; the
// child's exit code is the number of faults it found.
int InChildWithUmask(mode_t mask, const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    umask(mask);
    _exit(std::min(body(), 100));
  }
  const ChildEnd end = Watch(child, 120);
  if (end.hung || !WIFEXITED(end.status)) return -1;
  return WEXITSTATUS(end.status);
}

TEST(TempRegistryFault, TwoThreadsSavingNeverLoosenATemporaryNorTheProcessUmask) {
  test::ScratchDir dir;
  const int faults = InChildWithUmask(022, [&] {
    ProcessUmask();
    std::atomic<bool> done{false};
    std::atomic<int> faults{0};
    // Anything the kernel sees of the mask while the saves run.
    std::thread watcher([&] {
      while (!done.load())
        if (UmaskNow() != 022) faults.fetch_add(1);
    });
    const auto saver = [&](int id) {
      for (int i = 0; i < 2000; ++i) {
        AtomicFileOutputStream out(dir / NumberedName('t', id, i, ".bmp"));
        struct stat st {};
        if (!out.Ok() || stat(out.TempPath().c_str(), &st) != 0 || (st.st_mode & 0777) != 0644) faults.fetch_add(1);
        // A file made plainly meanwhile gets the mask as it stands.
        const std::string plain = dir / NumberedName('p', id, i, "");
        const int fd = open(plain.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
        if (fd < 0 || fstat(fd, &st) != 0 || (st.st_mode & 0777) != 0644) faults.fetch_add(1);
        if (fd >= 0) close(fd);
        unlink(plain.c_str());
      }
    };
    std::thread a(saver, 0), b(saver, 1);
    a.join();
    b.join();
    done.store(true);
    watcher.join();
    if (UmaskNow() != 022) faults.fetch_add(1);
    return faults.load();
  });
  EXPECT_EQ(faults, 0);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The mask read in a process is not carried into a child made by fork()
// that sets another before its first save, whichever the parent had.
TEST(TempRegistryFault, AForkedChildSavesWithItsOwnUmask) {
  test::ScratchDir dir;
  for (const mode_t parentMask : {mode_t{022}, mode_t{077}}) {
    for (const mode_t childMask : {mode_t{002}, mode_t{077}, mode_t{027}}) {
      SCOPED_TRACE(::testing::Message() << std::oct << "parent " << parentMask << " child " << childMask);
      const int faults = InChildWithUmask(parentMask, [&] {
        // The parent has saved (and so read its mask) before it forks.
        if (ProcessUmask() != parentMask) return 10;
        const pid_t grandchild = fork();
        if (grandchild == 0) {
          umask(childMask);
          const std::string target = dir / "child.bmp";
          AtomicFileOutputStream out(target);
          struct stat st {};
          const bool ok = ProcessUmask() == childMask && out.Ok() && out.Write("x", 1) && out.Commit() &&
                          stat(target.c_str(), &st) == 0 && (st.st_mode & 0777) == (0666 & ~childMask);
          unlink(target.c_str());
          _exit(ok ? 0 : 1);
        }
        const ChildEnd end = Watch(grandchild);
        const int childFaults = !end.hung && WIFEXITED(end.status) ? WEXITSTATUS(end.status) : 1;
        // And the parent's own stays what it read.
        return childFaults + (ProcessUmask() != parentMask ? 1 : 0);
      });
      EXPECT_EQ(faults, 0);
    }
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A private folder ended by a signal goes with the folders inside it (a help
// engine keeps its index in one), links in it removed and never followed.
TEST(TempRegistryFault, APrivateFolderEndedByASignalGoesWithTheFoldersInIt) {
  test::ScratchDir dir;
  const std::string outside = dir / "outside";
  fs::create_directories(fs::path(outside) / "kept");
  std::ofstream(fs::path(outside) / "kept" / "file") << "not ours";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto* folder = new PrivateFolder(dir.path().string(), "rovane-help-");
    fs::create_directories(fs::path(folder->Path()) / ".rovane" / "fts" / "deeper");
    std::ofstream(fs::path(folder->Path()) / ".rovane" / "fts" / "index") << "index";
    std::ofstream(fs::path(folder->Path()) / ".rovane" / "fts" / "deeper" / "page") << "page";
    std::ofstream(fs::path(folder->Path()) / "rovane.qhc") << "collection";
    fs::create_directory_symlink(outside, fs::path(folder->Path()) / ".rovane" / "link");
    EndProcessBySignal(SIGTERM);
  }
  const ChildEnd end = Watch(child);
  ASSERT_TRUE(WIFSIGNALED(end.status));
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"outside"});
  EXPECT_TRUE(fs::exists(fs::path(outside) / "kept" / "file"));
}

// On a folder several machines share, a temporary's process id says nothing
// of another machine's processes: only this machine's temporaries of dead
// processes go, and names without a machine's mark are left as well.
TEST(TempRegistryFault, OnlyThisMachinesTemporariesOfDeadProcessesAreRemoved) {
  test::ScratchDir dir;
  const pid_t dead = fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) _exit(0);
  ASSERT_FALSE(Watch(dead).hung);
  const std::string self = TemporaryName("x.");
  // "x." pid "." mark "." six letters.
  const size_t first = self.find('.', 2), second = self.find('.', first + 1);
  ASSERT_NE(second, std::string::npos) << self;
  const std::string mark = self.substr(first + 1, second - first - 1);
  ASSERT_EQ(mark.size(), 8u) << self;
  ASSERT_EQ(self.size(), second + 7) << self;
  const std::string other = mark == "0badc0de" ? "0badc0df" : "0badc0de";
  const std::string pid = std::to_string(dead);
  const std::string gone = ".r.jpg." + pid + "." + mark + ".abc123";
  const std::vector<std::string> kept = {
      ".r.jpg." + pid + "." + other + ".abc123",                    // another machine's
      ".r.jpg." + pid + ".abc123",                                  // no machine's mark
      ".r.jpg." + std::to_string(getpid()) + "." + mark + ".abc123",  // alive
  };
  std::ofstream(dir / gone) << "left by a killed save";
  for (const std::string& name : kept) std::ofstream(dir / name) << "keep";
  fs::create_directory(dir / ("KX_" + pid + "." + other + ".xyz789"));
  fs::create_directories(dir.path() / ("KX_" + pid + "." + mark + ".xyz789") / "inner");
  EXPECT_EQ(RemoveOrphanedTemporaries(dir.path().string(), ".r.jpg."), 1);
  EXPECT_EQ(RemoveOrphanedTemporaries(dir.path().string(), "KX_"), 1);
  std::vector<std::string> expected = kept;
  expected.push_back("KX_" + pid + "." + other + ".xyz789");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(dir.path()), expected);
}

TEST(TempRegistryFault, ASaveGivesTheUsualPermissionsAndKeepsThoseOfTheFileItReplaces) {
  struct Case {
    mode_t mask;
    int existingMode;  // -1: no file yet
    int expected;
  };
  for (const Case c :
       {Case{022, -1, 0644}, Case{077, -1, 0600}, Case{002, -1, 0664}, Case{022, 0600, 0600}, Case{077, 0664, 0664}}) {
    SCOPED_TRACE(::testing::Message() << std::oct << "mask " << c.mask << " existing " << c.existingMode);
    test::ScratchDir dir;
    const std::string target = dir / "result.jpg";
    if (c.existingMode >= 0) {
      std::ofstream(target) << "old";
      ASSERT_EQ(chmod(target.c_str(), static_cast<mode_t>(c.existingMode)), 0);
    }
    const int code = InChildWithUmask(c.mask, [&] {
      AtomicFileOutputStream out(target);
      return out.Ok() && out.Write("new", 3) && out.Commit() ? 0 : 1;
    });
    ASSERT_EQ(code, 0);
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, static_cast<mode_t>(c.expected));
  }
}

TEST(TempRegistryFault, TemporariesOfAKilledProcessGoAtTheNextSaveAndNothingElseDoes) {
  test::ScratchDir dir;
  const std::string target = dir / "result.jpg";
  // A process killed in the middle of a save and of a movie.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto* out = new AtomicFileOutputStream(target);
    std::vector<char> bytes(1 << 20, 'x');
    if (!out->Write(bytes.data(), bytes.size())) _exit(1);
    auto* folder = new PrivateFolder(dir.path().string(), "KX_");
    std::ofstream(*folder / "KX_pano.bmp") << "picture";
    raise(SIGKILL);
  }
  const ChildEnd end = Watch(child);
  ASSERT_TRUE(WIFSIGNALED(end.status));
  const std::string pid = std::to_string(child);
  std::vector<std::string> left = Entries(dir.path());
  ASSERT_EQ(left.size(), 2u) << ::testing::PrintToString(left);
  EXPECT_EQ(left[0].rfind(".result.jpg." + pid + ".", 0), 0u);
  EXPECT_EQ(left[1].rfind("KX_" + pid + ".", 0), 0u);
  const std::string movieFolder = left[1];

  // Names that only look alike, and the temporary of a process still alive.
  const std::vector<std::string> kept = {".result.jpg.bak", ".result.jpg." + std::to_string(getpid()) + ".abcdef",
                                         ".result.jpg.12.abc", ".other.jpg." + pid + ".abcdef", "result.jpg." + pid};
  for (const std::string& name : kept) std::ofstream(dir / name) << "keep";

  AtomicFileOutputStream out(target);
  ASSERT_TRUE(out.Write("new", 3));
  ASSERT_TRUE(out.Commit());
  std::vector<std::string> expected = kept;
  expected.push_back("result.jpg");
  expected.push_back(movieFolder);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(dir.path()), expected);

  // The movie's work folders go the same way (the program does it at its start).
  EXPECT_EQ(RemoveOrphanedTemporaries(dir.path().string(), "KX_"), 1);
  EXPECT_FALSE(fs::exists(dir / movieFolder));
}

}  // namespace
}  // namespace rovane
