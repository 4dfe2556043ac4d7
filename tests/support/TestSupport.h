// Helpers shared by the tests: a sink that records what a run says, a
// notifier that records what the user would have been shown, scratch
// folders, and a fixture for code that works inside a run.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/ErrorStatus.h"
#include "core/Notifier.h"
#include "core/RasterImage.h"
#include "core/RunState.h"

namespace rovane::test {

struct RecordedMessage {
  unsigned msg;
  uintptr_t wParam;
  intptr_t lParam;
  bool operator==(const RecordedMessage&) const = default;
};

class RecordingSink : public RunSink {
 public:
  void notify(unsigned msg, uintptr_t wParam, intptr_t lParam) override;
  int deliverResult(std::unique_ptr<CRasterImage> result) override;
  void deliverDerivedFlags(const DerivedFlags& flags) override;
  void reportFailure(const std::string& text) override;

  std::vector<RecordedMessage> Messages() const;
  // Only the message ids, in order.
  std::vector<unsigned> Ids() const;
  std::vector<std::string> Failures() const;

  bool refuseResult = false;  // deliverResult answers with the failure value
  std::unique_ptr<CRasterImage> result;
  std::vector<DerivedFlags> derived;

 private:
  mutable std::mutex m_mutex;
  std::vector<RecordedMessage> m_messages;
  std::vector<std::string> m_failures;
};

class RecordingNotifier : public Notifier {
 public:
  RecordingNotifier() { SetNotifier(this); }
  ~RecordingNotifier() override { SetNotifier(nullptr); }
  void ShowMessage(const std::string& text, Icon icon) override;
  std::vector<std::string> shown;
  std::vector<Icon> icons;
};

// A fresh empty folder, removed with the object.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::filesystem::path& path() const { return m_path; }
  std::string operator/(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

std::string TestDataPath(const std::string& name);

// This process's environment, less the entries that start with any of
// `prefixes` (such as "TMPDIR=").
std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& prefixes);

// Starts `args[0]` (found on PATH unless it names a path) with `args` and
// `env`, its standard output and error in `folder`/stdout.txt and
// stderr.txt; the child's id, or -1 when it could not be started.
pid_t SpawnWithOutputIn(const std::filesystem::path& folder, std::vector<std::string> args,
                        std::vector<std::string> env);

// Each test runs inside a run, with a clean error status: code that reports
// progress reads the idle state as a stop request.
class InsideRun : public ::testing::Test {
 protected:
  void SetUp() override {
    g_errorStatus.Succeed();
    SetRunStateRunning();
  }
  void TearDown() override {
    SetRunStateIdle();
    g_errorStatus.Succeed();
  }
};

}  // namespace rovane::test
