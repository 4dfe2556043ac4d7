/*
 * Implements the helpers declared in TestSupport.h. The sink keeps messages and failures under a
 * mutex, and its readers return copies, though deliverResult and deliverDerivedFlags take no lock.
 * ScratchDir gives each test its own temporary folder, and EnvironmentWithout and
 * SpawnWithOutputIn let a test start a child with a trimmed environment and its output in files.
 */
#include "support/TestSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace rovane::test {

void RecordingSink::notify(unsigned msg, uintptr_t wParam, intptr_t lParam) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_messages.push_back({msg, wParam, lParam});
}

int RecordingSink::deliverResult(std::unique_ptr<CRasterImage> image) {
  // When refuseResult is set, the image is dropped with the parameter and 0 is returned.
  if (refuseResult) return 0;
  result = std::move(image);
  return 1;
}

void RecordingSink::deliverDerivedFlags(const DerivedFlags& flags) { derived.push_back(flags); }

void RecordingSink::reportFailure(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_failures.push_back(text);
}

std::vector<RecordedMessage> RecordingSink::Messages() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_messages;
}

std::vector<unsigned> RecordingSink::Ids() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<unsigned> ids;
  for (const auto& m : m_messages) ids.push_back(m.msg);
  return ids;
}

std::vector<std::string> RecordingSink::Failures() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_failures;
}

void RecordingNotifier::ShowMessage(const std::string& text, Icon icon) {
  shown.push_back(text);
  icons.push_back(icon);
}

ScratchDir::ScratchDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "rovane-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so the template must be a writable string; throwing
  // means no object exists without its folder.
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  m_path = templ;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing if removal fails.
  std::filesystem::remove_all(m_path, ec);
}

std::string TestDataPath(const std::string& name) { return std::string(ROVANE_TEST_DATA) + "/" + name; }

std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& prefixes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // rfind(prefix, 0) matches only at the start, so "TMPDIR=" drops "TMPDIR=/x" but keeps
    // "MY_TMPDIR=/x".
    if (std::none_of(prefixes.begin(), prefixes.end(),
                     [&](const std::string& prefix) { return entry.rfind(prefix, 0) == 0; }))
      env.push_back(entry);
  }
  return env;
}

pid_t SpawnWithOutputIn(const std::filesystem::path& folder, std::vector<std::string> args,
                        std::vector<std::string> env) {
  if (args.empty()) return -1;
  std::vector<char*> argv, envp;
  // args and env are by-value copies whose buffers stay writable and alive until posix_spawnp
  // returns.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, (folder / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (folder / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = -1;
  // A nonzero spawn result becomes -1, so callers only check the id.
  if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) child = -1;
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

}  // namespace rovane::test
