#include "platform/TempRegistry.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace rovane {

namespace {

// A slot is claimed (kFilling) before its path is written and published
// (kHeld) after, so a handler never reads a half-written path. The handler
// only reads; registration and release happen in ordinary code.
enum SlotState : int { kFree = 0, kFilling = 1, kHeld = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  TemporaryKind kind = TemporaryKind::kFile;
  char path[PATH_MAX] = {};
};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slot states");

// A save, the movie's work folder, its picture and the movie's own folder are
// the most alive at once; the rest is room for the desktop program's saves.
constexpr int kSlotCount = 64;
Slot g_slots[kSlotCount];

// Threads between making a temporary and registering it.
std::atomic<int> g_creationsUnderway{0};

// Empties a private folder with raw system calls: the directory stream
// functions of the C library allocate, which a signal handler must not do.
void EmptyFolder(const char* path) noexcept {
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  alignas(8) char buffer[4096];
  // Entries removed while the folder is read may shift the rest: read again
  // from the start until a pass removes nothing.
  for (int pass = 0; pass < 8; ++pass) {
    bool removed = false;
    if (lseek(fd, 0, SEEK_SET) != 0) break;
    for (;;) {
      const long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (long offset = 0; offset < n;) {
        // struct linux_dirent64: inode (8), offset (8), record length (2),
        // type (1), then the name with its terminator.
        uint16_t length = 0;
        std::memcpy(&length, buffer + offset + 16, sizeof length);
        if (length == 0) break;
        const char* name = buffer + offset + 19;
        const bool dots = name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
        if (!dots && unlinkat(fd, name, 0) == 0) removed = true;
        offset += length;
      }
    }
    if (!removed) break;
  }
  close(fd);
}

}  // namespace

RegisteredTemporary::RegisteredTemporary(const std::string& path, TemporaryKind kind) {
  if (path.empty() || path.size() >= PATH_MAX) return;
  for (int i = 0; i < kSlotCount; ++i) {
    int expected = kFree;
    if (!g_slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
    g_slots[i].kind = kind;
    g_slots[i].state.store(kHeld, std::memory_order_release);
    m_slot = i;
    return;
  }
}

RegisteredTemporary::~RegisteredTemporary() { Release(); }

RegisteredTemporary::RegisteredTemporary(RegisteredTemporary&& other) noexcept : m_slot(other.m_slot) {
  other.m_slot = -1;
}

RegisteredTemporary& RegisteredTemporary::operator=(RegisteredTemporary&& other) noexcept {
  if (this != &other) {
    Release();
    m_slot = other.m_slot;
    other.m_slot = -1;
  }
  return *this;
}

void RegisteredTemporary::Release() {
  if (m_slot < 0) return;
  g_slots[m_slot].state.store(kFree, std::memory_order_release);
  m_slot = -1;
}

void RemoveRegisteredTemporaries() noexcept {
  // A creation underway runs on another thread (the signal is blocked on its
  // own) and takes microseconds: let it register what it made.
  while (g_creationsUnderway.load() > 0) {
  }
  for (const TemporaryKind kind : {TemporaryKind::kFile, TemporaryKind::kPrivateFolder})
    for (Slot& slot : g_slots) {
      if (slot.state.load(std::memory_order_acquire) != kHeld || slot.kind != kind) continue;
      if (kind == TemporaryKind::kFile) {
        unlink(slot.path);
      } else {
        EmptyFolder(slot.path);
        rmdir(slot.path);
      }
    }
}

void EndProcessBySignal(int signal) noexcept {
  RemoveRegisteredTemporaries();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  // Inside a handler the signal is blocked: let it through, then send it.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);
}

TemporaryCreation::TemporaryCreation() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kTerminationSignals) sigaddset(&set, s);
  pthread_sigmask(SIG_BLOCK, &set, &m_previous);
  g_creationsUnderway.fetch_add(1);
}

TemporaryCreation::~TemporaryCreation() {
  g_creationsUnderway.fetch_sub(1);
  pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

PrivateFolder::PrivateFolder(const std::string& parent, const std::string& prefix) {
  std::string templ = (parent.empty() ? std::string(".") : parent) + "/" + prefix + "XXXXXX";
  const TemporaryCreation creation;
  if (!mkdtemp(templ.data())) return;
  m_path = templ;
  m_registration = RegisteredTemporary(m_path, TemporaryKind::kPrivateFolder);
}

PrivateFolder::~PrivateFolder() {
  if (m_path.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
  m_registration.Release();
}

}  // namespace rovane
