// Temporary files and private folders that must not outlive the process, not
// even when a termination signal ends it in the middle of a save or a movie.
//
// Whatever makes a temporary registers its path for as long as it exists; a
// signal handler can then remove every registered path with plain system
// calls (no allocation, no locks) before the process dies. The paths are
// copied into fixed slots when registered, so the handler only reads
// prepared C strings.
#pragma once

#include <signal.h>

#include <string>

namespace rovane {

enum class TemporaryKind {
  kFile,
  // A folder made by mkdtemp for this process alone: everything in it is
  // ours, so it is emptied (one level deep) and removed.
  kPrivateFolder,
};

// Registers `path` while the object lives. A path the registry cannot hold
// (too long, or every slot taken) is simply not registered: the temporary is
// still removed on every ordinary exit, only not after a signal.
class RegisteredTemporary {
 public:
  RegisteredTemporary() = default;
  RegisteredTemporary(const std::string& path, TemporaryKind kind);
  ~RegisteredTemporary();
  RegisteredTemporary(RegisteredTemporary&& other) noexcept;
  RegisteredTemporary& operator=(RegisteredTemporary&& other) noexcept;
  RegisteredTemporary(const RegisteredTemporary&) = delete;
  RegisteredTemporary& operator=(const RegisteredTemporary&) = delete;

  bool IsRegistered() const { return m_slot >= 0; }
  // Forgets the path (it was removed, or renamed into place).
  void Release();

 private:
  int m_slot = -1;
};

// Removes every registered temporary: files first, then the private folders.
// Async-signal-safe.
void RemoveRegisteredTemporaries() noexcept;

// Removes the registered temporaries and ends the process by `signal` with its
// default action, so that the parent sees "killed by" that signal.
// Async-signal-safe.
[[noreturn]] void EndProcessBySignal(int signal) noexcept;

// The signals that end a run from outside: SIGINT, SIGTERM and SIGHUP.
inline constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Wraps the making and registering of a temporary, so that a temporary is
// never seen made but not yet registered: the termination signals are blocked
// on the calling thread, and a handler that runs on another thread meanwhile
// waits for the registration before it removes the temporaries.
class TemporaryCreation {
 public:
  TemporaryCreation();
  ~TemporaryCreation();
  TemporaryCreation(const TemporaryCreation&) = delete;
  TemporaryCreation& operator=(const TemporaryCreation&) = delete;

 private:
  sigset_t m_previous;
};

// A private folder made by mkdtemp under `parent` with the name prefix
// `prefix`, registered while it exists and removed with everything in it
// when the object goes.
class PrivateFolder {
 public:
  PrivateFolder(const std::string& parent, const std::string& prefix);
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  bool Ok() const { return !m_path.empty(); }
  const std::string& Path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
  RegisteredTemporary m_registration;
};

}  // namespace rovane
