// The scanner helper seen from the program: pages, outcomes, and cancels that
// never leave a helper behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "shell/scan/ScanSession.h"
#include "support/ScannerTestConfig.h"

namespace rovane {
namespace {

using test::ScannerConfig;

// The helper inherits the scanner configuration from the test's environment.
class ScanSessionTest : public ::testing::Test {
 protected:
  void Use(const ScannerConfig& config) { qputenv("SANE_CONFIG_DIR", config.Dir().c_str()); }
  void TearDown() override { qunsetenv("SANE_CONFIG_DIR"); }

  static bool Gone(qint64 pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }
};

// A session on the built helper that counts and drops the pages it gets.
struct CountingSession {
  CountingSession() {
    session.SetHelperPath(QString::fromStdString(test::ScanHelperPath()));
    session.SetPageHandler([this](ScanFrame& f) {
      ++pages;
      FreeScanFrame(&f);
    });
  }
  ScanSession session;
  int pages = 0;
};

TEST_F(ScanSessionTest, ColourPageArrivesAsBlueGreenRed) {
  ScannerConfig config("test-picture \"Color pattern\"\n");
  Use(config);
  ScanSession session;
  session.SetHelperPath(QString::fromStdString(test::ScanHelperPath()));
  int pages = 0;
  int lastProgress = -1;
  QObject::connect(&session, &ScanSession::progress, [&](int p) { lastProgress = p; });
  session.SetPageHandler([&](ScanFrame& f) {
    ++pages;
    EXPECT_EQ(f.width, 236);
    EXPECT_EQ(f.height, 295);
    EXPECT_FALSE(f.grey);
    FreeScanFrame(&f);
  });
  EXPECT_EQ(session.Run({"--scan", "--mode", "Color", "--resolution", "75"}), kScanSuccess);
  EXPECT_EQ(pages, 1);
  EXPECT_EQ(lastProgress, 100);
  EXPECT_TRUE(Gone(session.HelperPid()));
}

TEST_F(ScanSessionTest, ListGivesTheDevices) {
  ScannerConfig config("");
  Use(config);
  ScanSession session;
  session.SetHelperPath(QString::fromStdString(test::ScanHelperPath()));
  QByteArray out;
  EXPECT_EQ(session.Run({"--list"}, &out), kScanSuccess);
  EXPECT_TRUE(out.startsWith("test:0\t"));
  EXPECT_TRUE(out.contains("\ntest:1\t"));
}

TEST_F(ScanSessionTest, MissingHelperCannotStart) {
  ScanSession session;
  session.SetHelperPath("/nonexistent/rovane-scan");
  EXPECT_EQ(session.Run({"--list"}), kScanNoHelper);
}

TEST_F(ScanSessionTest, HelperWithoutStatusFailed) {
  // /bin/true ends at once and says nothing.
  ScanSession session;
  session.SetHelperPath("/bin/true");
  EXPECT_EQ(session.Run({"--list"}), kScanHelperFailed);
}

TEST_F(ScanSessionTest, CancelDuringSlowScansLeavesNothing) {
  ScannerConfig config("test-picture \"Color pattern\"\nread-delay true\nread-delay-duration 200000\n");
  Use(config);
  for (int i = 0; i < 20; ++i) {
    CountingSession counting;
    ScanSession& session = counting.session;
    // Cancel once the first data is on its way, at a different moment each time.
    QObject::connect(&session, &ScanSession::progress, &session, [&session, i](int) {
      QTimer::singleShot(i * 10, &session, [&session] { session.Cancel(); });
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(session.Run({"--scan", "--mode", "Color", "--resolution", "75"}), kScanUserCancelled);
    // A hang guard, not a speed test: a cancel that waited on the scanner
    // library would block for the whole page.
    EXPECT_LT(clock.elapsed(), 5000) << i;
    EXPECT_EQ(counting.pages, 0);
    EXPECT_FALSE(session.IsRunning());
    EXPECT_TRUE(Gone(session.HelperPid())) << i;
  }
}

TEST_F(ScanSessionTest, CancelDuringAFastLargePageLetsTheHelperEndItself) {
  // The program is busy elsewhere while several megabytes come: the helper
  // is writing into a full pipe when the cancel comes, and must still get to
  // its own end (its status, then closing the scanner) rather than be killed
  // stuck in that write.
  ScannerConfig config("test-picture \"Color pattern\"\n");
  Use(config);
  for (int i = 0; i < 5; ++i) {
    CountingSession counting;
    ScanSession& session = counting.session;
    bool busy = false;
    QObject::connect(&session, &ScanSession::progress, &session, [&session, &busy](int) {
      if (busy) return;
      busy = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      session.Cancel();
    });
    // 13 MB: a page of 3 MB could be read whole before the first progress
    // line was seen on a loaded machine.
    EXPECT_EQ(session.Run({"--scan", "--mode", "Color", "--resolution", "600"}), kScanUserCancelled);
    EXPECT_EQ(counting.pages, 0);
    EXPECT_EQ(session.HelperStatus(), kScanUserCancelled) << i;
    EXPECT_TRUE(Gone(session.HelperPid())) << i;
  }
}

TEST_F(ScanSessionTest, JammedScansEndWithTheirStatus) {
  ScannerConfig config("read-status-code \"SANE_STATUS_JAMMED\"\n");
  Use(config);
  for (int i = 0; i < 100; ++i) {
    CountingSession counting;
    ScanSession& session = counting.session;
    ASSERT_EQ(session.Run({"--scan", "--mode", "Gray", "--resolution", "10"}), kScanTransferFailed) << i;
    EXPECT_EQ(counting.pages, 0);
    ASSERT_TRUE(Gone(session.HelperPid())) << i;
  }
}

// A stand-in helper: a shell script in `dir` with this body.
std::string FakeHelper(const test::ScratchDir& dir, const std::string& body) {
  const std::string script = dir / "fake-scan";
  QFile f(QString::fromStdString(script));
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(("#!/bin/sh\n" + body).c_str());
  f.close();
  QFile::setPermissions(QString::fromStdString(script), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return script;
}

TEST_F(ScanSessionTest, TruncatedPageIsATransferFailure) {
  // A stand-in helper that announces a page longer than it sends.
  test::ScratchDir dir;
  const std::string script = FakeHelper(dir, "printf 'P5\\n4 4\\n255\\nabcd'\necho 'status 1' >&2\n");
  CountingSession counting;
  counting.session.SetHelperPath(QString::fromStdString(script));
  EXPECT_EQ(counting.session.Run({"--scan"}), kScanTransferFailed);
  EXPECT_EQ(counting.pages, 0);
}

TEST_F(ScanSessionTest, PageCutShortKeepsTheHelpersStatus) {
  // Pages stream while they are scanned: a scanner that fails part-way
  // leaves part of a page behind its status.
  for (int status : {kScanNoMemory, kScanDeviceCancelled, kScanTransferFailed}) {
    test::ScratchDir dir;
    const std::string script =
        FakeHelper(dir, "printf 'P6\\n4 4\\n255\\nabcdef'\necho 'status " + std::to_string(status) + "' >&2\n");
    CountingSession counting;
    counting.session.SetHelperPath(QString::fromStdString(script));
    EXPECT_EQ(counting.session.Run({"--scan"}), status);
    EXPECT_EQ(counting.pages, 0);
  }
}

TEST_F(ScanSessionTest, PageInPiecesArrivesWhole) {
  test::ScratchDir dir;
  const std::string script = FakeHelper(dir,
                                        "printf 'P6\\n2 1'; sleep 0.1; printf '\\n255\\nRG'; sleep 0.1\n"
                                        "printf 'BrgbP5 1 1 255\\n'; read next; printf 'z'; read next\n"
                                        "echo 'status 1' >&2\n");
  ScanSession session;
  session.SetHelperPath(QString::fromStdString(script));
  std::vector<std::string> pages;
  session.SetPageHandler([&](ScanFrame& f) {
    const size_t n = static_cast<size_t>(f.width) * static_cast<size_t>(f.height) * (f.grey ? 1 : 3);
    pages.emplace_back(reinterpret_cast<const char*>(f.pixels), n);
    FreeScanFrame(&f);
  });
  EXPECT_EQ(session.Run({"--scan"}), kScanSuccess);
  EXPECT_EQ(pages, (std::vector<std::string>{"BGRbgr", "z"}));
}

}  // namespace
}  // namespace rovane
