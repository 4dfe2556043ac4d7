// Temporary files and private folders that must not outlive the process, not
// even when a termination signal ends it in the middle of a save or a movie,
// and the handling of the termination signals themselves.
//
// Whatever makes a temporary registers its name before the file or folder
// exists and for as long as it exists, in a fixed table updated with atomics
// only; the table can then be emptied with plain system calls (no
// allocation, no locks) from anywhere, a signal handler included.
//
// Every temporary's name carries its creator's process id and a mark of its
// machine, so that the temporaries of a process that died without cleaning up
// (SIGKILL, a crash) can be told from those of a process still working, here
// or on another machine sharing the folder, and removed later.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>

namespace rovane {

enum class TemporaryKind {
  kFile,
  // A folder made for this process alone: everything in it is ours, so it is
  // emptied (with the folders in it, a few levels deep) and removed.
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

// The name of a new temporary: `prefix`, this process's id, a point, eight
// hexadecimal digits marking this machine (from its host name), a point and
// six random letters or digits ("/out/.r.jpg." gives
// "/out/.r.jpg.4711.9c0e12f4.k3Zq9a").
std::string TemporaryName(const std::string& prefix);

// Makes a file under a new temporary name (see TemporaryName) with mode 0600,
// registered before it exists. Returns its descriptor (close-on-exec) and the
// name in `path`, or -1 with errno set. Once the termination has begun no
// temporary is made any more (errno EINTR).
int CreateTemporaryFile(const std::string& prefix, std::string& path, RegisteredTemporary& registration);

// The same for a private folder (mode 0700); false with errno set.
bool CreateTemporaryFolder(const std::string& prefix, std::string& path, RegisteredTemporary& registration);

// Removes, in `folder`, the temporaries named as TemporaryName names them
// after `prefix` that were made on this machine by a process that no longer
// exists (files, and folders with everything in them). Another machine's are
// left alone (whether their process lives cannot be known here), and another
// user's process counts as alive. Returns how many were removed.
int RemoveOrphanedTemporaries(const std::string& folder, const std::string& prefix);

// Removes every registered temporary: files first, then the private folders.
// Async-signal-safe.
void RemoveRegisteredTemporaries() noexcept;

// Refuses new temporaries from here on, lets a creation underway on another
// thread finish (a tenth of a second at most), removes the registered
// temporaries and ends the process by `signal` with its default action, so
// that the parent sees "killed by" that signal. Async-signal-safe.
[[noreturn]] void EndProcessBySignal(int signal) noexcept;

// The signals that end the program from outside: SIGINT, SIGTERM and SIGHUP.
inline constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};

// How long the owner of the process may take to wind down after the first
// termination signal before the process is ended for it.
inline constexpr int kTerminationGraceMs = 700;

// Called on an ordinary thread (never in the handler) at the first
// termination signal. Returns true when the owner winds down and ends the
// process itself (a run asked to stop, the desktop program closing), which
// it then has kTerminationGraceMs to do; false to end the process at once.
using TerminationCallback = bool (*)(int signal);

// Catches SIGINT, SIGTERM and SIGHUP (a signal ignored from the start stays
// ignored). The handler only records the signal and writes to two pipes:
// a guard thread's, which calls `callback` and ends the process when the
// owner does not, and the one behind TerminationNotifyFd. A second signal
// ends the process from the handler itself. Either way the registered
// temporaries are removed and the process ends by the signal within a second.
// Call once, early; false when the guard thread could not be started (the
// handler then ends the process at the first signal).
bool CatchTerminationSignals(TerminationCallback callback);

// A descriptor that becomes readable at the first termination signal (one
// byte per signal): for an event loop's watcher. -1 before
// CatchTerminationSignals.
int TerminationNotifyFd();

// The first termination signal caught, 0 while none.
int TerminationSignal();

// A private folder made under `parent` with the name prefix `prefix`,
// registered while it exists and removed with everything in it when the
// object goes.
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

// The mask of permission bits this process's new files drop, read (from
// /proc/self/status) without changing it: setting it to read it would change
// it for every thread for a moment. Read once per process: a child made by
// fork() reads its own again.
mode_t ProcessUmask();

}  // namespace rovane
