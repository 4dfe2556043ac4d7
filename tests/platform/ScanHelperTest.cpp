// The scanner helper against the scanner library's test backend, checked
// against scanimage's own PNM of the same options.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ScanFrame.h"
#include "support/ScannerTestConfig.h"

namespace rovane {
namespace {

using test::ScannerConfig;
const std::string kHelper = test::ScanHelperPath();

struct HelperResult {
  std::vector<std::vector<uint8_t>> pages;  // each page's PNM as written
  std::string out;                          // standard output of --list/--options
  std::string err;
  int status = 0;  // the code of the "status" line; 0 when none came
};

// Runs the helper; after each whole page it answers "next" while `pagesToTake`
// lasts, then "cancel".
// SANE's test backend can stop for good inside sane_start on a loaded
// machine (a reader thread of its own cancelled while holding the loader's
// lock); the program kills such a helper, and here a run that hangs is
// ended and tried once more, so that the backend's fault does not stop the
// suite.
HelperResult RunHelperOnce(const std::vector<std::string>& args, const std::string& configDir, int pagesToTake,
                           bool* hung) {
  int in[2], out[2], err[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    setenv("SANE_CONFIG_DIR", configDir.c_str(), 1);
    unsetenv("SANE_DEFAULT_DEVICE");
    std::vector<char*> argv{const_cast<char*>(kHelper.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(kHelper.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  HelperResult r;
  std::mutex watch;
  std::condition_variable ended;
  bool finished = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(watch);
    if (!ended.wait_for(lock, std::chrono::seconds(60), [&] { return finished; })) {
      *hung = true;
      kill(pid, SIGKILL);
    }
  });
  std::thread errReader([&] {
    char buf[4096];
    ssize_t n;
    while ((n = read(err[0], buf, sizeof buf)) > 0) r.err.append(buf, static_cast<size_t>(n));
  });
  std::vector<uint8_t> pending;
  char buf[65536];
  ssize_t n;
  bool scan = args[0] == "--scan";
  while ((n = read(out[0], buf, sizeof buf)) > 0) {
    if (!scan) {
      r.out.append(buf, static_cast<size_t>(n));
      continue;
    }
    pending.insert(pending.end(), buf, buf + n);
    for (;;) {
      ScanFrame frame;
      size_t used = 0;
      if (ParseScanFrame(pending.data(), pending.size(), &used, &frame) != FrameParse::kDone) break;
      FreeScanFrame(&frame);
      r.pages.emplace_back(pending.begin(), pending.begin() + static_cast<long>(used));
      pending.erase(pending.begin(), pending.begin() + static_cast<long>(used));
      const char* answer = static_cast<int>(r.pages.size()) <= pagesToTake ? "next\n" : "cancel\n";
      EXPECT_GT(write(in[1], answer, std::strlen(answer)), 0);
    }
  }
  close(in[1]);
  close(out[0]);
  errReader.join();
  close(err[0]);
  int ws = 0;
  waitpid(pid, &ws, 0);
  {
    std::lock_guard<std::mutex> lock(watch);
    finished = true;
  }
  ended.notify_all();
  watchdog.join();
  if (!*hung) {
    EXPECT_TRUE(pending.empty());
  }
  const size_t at = r.err.rfind("status ");
  if (at != std::string::npos) r.status = std::atoi(r.err.c_str() + at + 7);
  return r;
}

HelperResult RunHelper(const std::vector<std::string>& args, const std::string& configDir, int pagesToTake = 100) {
  bool hung = false;
  HelperResult r = RunHelperOnce(args, configDir, pagesToTake, &hung);
  if (!hung) return r;
  hung = false;
  r = RunHelperOnce(args, configDir, pagesToTake, &hung);
  EXPECT_FALSE(hung) << "the helper hung twice";
  return r;
}

// The PNM body (pixels) after the header, and the header's numbers.
struct Pnm {
  std::string magic;
  std::vector<long> numbers;
  std::vector<uint8_t> body;
};

Pnm SplitPnm(const std::vector<uint8_t>& bytes) {
  Pnm p;
  size_t i = 0;
  auto token = [&] {
    std::string t;
    for (;;) {
      while (i < bytes.size() && std::isspace(bytes[i])) ++i;
      if (i < bytes.size() && bytes[i] == '#') {
        while (i < bytes.size() && bytes[i] != '\n') ++i;
        continue;
      }
      break;
    }
    while (i < bytes.size() && !std::isspace(bytes[i])) t += static_cast<char>(bytes[i++]);
    return t;
  };
  p.magic = token();
  const int count = p.magic == "P4" ? 2 : 3;
  for (int k = 0; k < count; ++k) p.numbers.push_back(std::stol(token()));
  ++i;
  p.body.assign(bytes.begin() + static_cast<long>(i), bytes.end());
  return p;
}

// Our page against scanimage's: the same header numbers, and the same rows.
void ExpectSamePage(const std::vector<uint8_t>& ourBytes, const std::vector<uint8_t>& theirBytes) {
  const Pnm ours = SplitPnm(ourBytes);
  const Pnm theirs = SplitPnm(theirBytes);
  EXPECT_EQ(ours.magic, theirs.magic);
  EXPECT_EQ(ours.numbers, theirs.numbers);
  // scanimage writes whole lines of bytes_per_line even when the device
  // loses pixels at their ends; the helper cuts them to the header's width.
  const size_t height = static_cast<size_t>(ours.numbers[1]);
  ASSERT_GT(ours.body.size(), 0u);
  ASSERT_EQ(ours.body.size() % height, 0u);
  ASSERT_EQ(theirs.body.size() % height, 0u);
  const size_t ourRow = ours.body.size() / height;
  const size_t theirRow = theirs.body.size() / height;
  ASSERT_LE(ourRow, theirRow);
  // The bits after a 1-bit row's last pixel carry no picture, and the test
  // backend leaves them as they happen to be.
  const size_t spareBits = ours.magic == "P4" ? static_cast<size_t>(ourRow * 8 - ours.numbers[0]) : 0;
  const uint8_t lastMask = static_cast<uint8_t>(0xff << spareBits);
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* a = ours.body.data() + y * ourRow;
    const uint8_t* b = theirs.body.data() + y * theirRow;
    ASSERT_EQ(0, std::memcmp(a, b, ourRow - 1)) << "row " << y;
    ASSERT_EQ(a[ourRow - 1] & lastMask, b[ourRow - 1] & lastMask) << "row " << y;
  }
}

using test::FrameCase;

class HelperFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(HelperFrames, PageEqualsScanimage) {
  const FrameCase& c = GetParam();
  ScannerConfig config(c.conf);
  HelperResult r = RunHelper({"--scan", "--mode", c.mode, "--resolution", "75"}, config.Dir());
  ASSERT_EQ(r.status, kScanSuccess) << r.err;
  ASSERT_EQ(r.pages.size(), 1u);
  ExpectSamePage(r.pages[0], test::Scanimage(config.Dir(), std::string("--mode ") + c.mode + " --resolution 75"));
}

INSTANTIATE_TEST_SUITE_P(TestBackend, HelperFrames, ::testing::ValuesIn(test::FrameCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Pages of several megabytes go out line by line while they are read, in
// many writes, lines split across the scanner's reads.
TEST(ScanHelper, LargePagesEqualScanimage) {
  for (const FrameCase& c : test::FrameCases()) {
    const std::string name = c.name;
    if (name != "PplLoss7" && name != "Gray16") continue;
    ScannerConfig config(c.conf);
    HelperResult r = RunHelper({"--scan", "--mode", c.mode, "--resolution", "300"}, config.Dir());
    ASSERT_EQ(r.status, kScanSuccess) << r.err;
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_GT(r.pages[0].size(), 2u << 20) << name;
    ExpectSamePage(r.pages[0], test::Scanimage(config.Dir(), std::string("--mode ") + c.mode + " --resolution 300"));
  }
}

// scanimage refuses 1-bit colour frames: the page must still come out as
// full-intensity 8-bit samples, from one packed frame or three planes.
TEST(ScanHelper, ColourOneBitBecomesFullIntensity) {
  ScannerConfig single("test-picture \"Color pattern\"\ndepth 1\n");
  ScannerConfig planes("test-picture \"Color pattern\"\ndepth 1\nthree-pass true\nthree-pass-order BRG\n");
  const std::vector<std::string> args{"--scan", "--mode", "Color", "--resolution", "75"};
  HelperResult a = RunHelper(args, single.Dir());
  HelperResult b = RunHelper(args, planes.Dir());
  ASSERT_EQ(a.status, kScanSuccess) << a.err;
  ASSERT_EQ(b.status, kScanSuccess) << b.err;
  ASSERT_EQ(a.pages.size(), 1u);
  ASSERT_EQ(b.pages.size(), 1u);
  const Pnm ours = SplitPnm(a.pages[0]);
  EXPECT_EQ(ours.magic, "P6");
  EXPECT_EQ(ours.numbers, (std::vector<long>{236, 295, 255}));
  ASSERT_EQ(ours.body.size(), 236u * 295u * 3u);
  size_t full = 0;
  for (uint8_t v : ours.body) {
    ASSERT_TRUE(v == 0 || v == 255);
    full += v == 255;
  }
  EXPECT_GT(full, 0u);
  EXPECT_LT(full, ours.body.size());
  EXPECT_EQ(b.pages[0].size(), a.pages[0].size());
}

TEST(ScanHelper, ListsTheTestDevices) {
  ScannerConfig config("");
  HelperResult r = RunHelper({"--list"}, config.Dir());
  EXPECT_EQ(r.status, kScanSuccess);
  EXPECT_EQ(r.out,
            "test:0\tNoname\tfrontend-tester\tvirtual device\n"
            "test:1\tNoname\tfrontend-tester\tvirtual device\n");
}

TEST(ScanHelper, OptionsOfferModesAndSources) {
  ScannerConfig config("mode Color\n");
  HelperResult r = RunHelper({"--options", "test:1"}, config.Dir());
  EXPECT_EQ(r.status, kScanSuccess);
  EXPECT_NE(r.out.find("mode\tColor\tGray\tColor\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("resolution\t"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("source\tFlatbed\tFlatbed\tAutomatic Document Feeder\n"), std::string::npos) << r.out;
}

TEST(ScanHelper, NoBackendMeansNoDevice) {
  ScannerConfig config("", "");
  for (const char* command : {"--list", "--scan"}) {
    HelperResult r = RunHelper({command}, config.Dir());
    EXPECT_EQ(r.status, kScanNoDevice) << command;
    EXPECT_TRUE(r.out.empty());
  }
}

TEST(ScanHelper, FeederScansUntilNoDocuments) {
  ScannerConfig config("test-picture \"Grid\"\n");
  HelperResult r = RunHelper({"--scan", "test:1", "--mode", "Gray", "--resolution", "10", "--source",
                              "Automatic Document Feeder"},
                             config.Dir());
  EXPECT_EQ(r.status, kScanSuccess) << r.err;
  EXPECT_EQ(r.pages.size(), 10u);
}

TEST(ScanHelper, CancelAfterAPageEndsTheFeeder) {
  ScannerConfig config("test-picture \"Grid\"\n");
  HelperResult r = RunHelper({"--scan", "--mode", "Gray", "--resolution", "10", "--source", "Automatic Document Feeder"},
                             config.Dir(), 2);
  EXPECT_EQ(r.status, kScanUserCancelled);
  EXPECT_EQ(r.pages.size(), 3u);
}

struct FailureCase {
  const char* name;
  const char* conf;
  std::vector<std::string> args;
  int status;
};

class HelperFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(HelperFailures, GiveTheirStatus) {
  const FailureCase& c = GetParam();
  ScannerConfig config(c.conf);
  HelperResult r = RunHelper(c.args, config.Dir());
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_TRUE(r.pages.empty());
  // Exactly one status line, and it is the last line.
  EXPECT_EQ(r.err.find("status "), r.err.rfind("status "));
  EXPECT_EQ(r.err.back(), '\n');
}

const std::vector<std::string> kScan{"--scan", "--mode", "Gray", "--resolution", "10"};

INSTANTIATE_TEST_SUITE_P(
    TestBackend, HelperFailures,
    ::testing::Values(FailureCase{"Jammed", "read-status-code \"SANE_STATUS_JAMMED\"\n", kScan, kScanTransferFailed},
                      FailureCase{"CoverOpen", "read-status-code \"SANE_STATUS_COVER_OPEN\"\n", kScan,
                                  kScanTransferFailed},
                      FailureCase{"IoError", "read-status-code \"SANE_STATUS_IO_ERROR\"\n", kScan, kScanTransferFailed},
                      FailureCase{"NoDocsFirstPage", "read-status-code \"SANE_STATUS_NO_DOCS\"\n", kScan,
                                  kScanTransferFailed},
                      FailureCase{"NoMemory", "read-status-code \"SANE_STATUS_NO_MEM\"\n", kScan, kScanNoMemory},
                      FailureCase{"DeviceBusy", "read-status-code \"SANE_STATUS_DEVICE_BUSY\"\n", kScan,
                                  kScanDeviceBusy},
                      FailureCase{"CancelledByDevice", "read-status-code \"SANE_STATUS_CANCELLED\"\n", kScan,
                                  kScanDeviceCancelled},
                      FailureCase{"UnknownDevice", "", {"--scan", "test:9", "--mode", "Gray"}, kScanNoDevice},
                      FailureCase{"RefusedMode", "", {"--scan", "--mode", "Lineart"}, kScanBadValue},
                      FailureCase{"RefusedModeWithoutCommand", "", {"--mode", "Lineart"}, kScanBadValue},
                      FailureCase{"RefusedResolution", "", {"--scan", "--mode", "Gray", "--resolution", "x"},
                                  kScanBadValue}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rovane
