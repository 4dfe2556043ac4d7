#include "platform/TempRegistry.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace rovane {

namespace {

// A slot is claimed (kFilling) before its path is written and published
// (kHeld) after. The path is written under a sequence count (odd while it is
// being written), so that a reader that raced with a release and a new claim
// of the slot sees the count move and leaves the torn copy alone. Only
// atomics, so that a handler may read the table at any moment.
enum SlotState : int { kFree = 0, kFilling = 1, kHeld = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  std::atomic<unsigned> sequence{0};
  std::atomic<int> kind{static_cast<int>(TemporaryKind::kFile)};
  std::atomic<char> path[PATH_MAX] = {};
};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slot states");
static_assert(std::atomic<char>::is_always_lock_free, "the signal handler reads the slot paths");

// A save, the movie's work folder, its picture and the movie's own folder are
// the most alive at once; the rest is room for the desktop program's saves.
constexpr int kSlotCount = 64;
Slot g_slots[kSlotCount];

// Threads inside a creation window: between the system call that makes a
// registered temporary and its return. The windows hold nothing but that
// call, so waiting for them never waits for a lock.
std::atomic<int> g_creationsUnderway{0};
// Set once the process has begun to end: no temporary is made after it.
std::atomic<int> g_ending{0};

// Empties a private folder with raw system calls: the directory stream
// functions of the C library allocate, which a signal handler must not do.
// Folders inside it (a help engine's index) are emptied and removed too, a
// few levels deep; links are removed, never followed.
void EmptyFolderAt(int parent, const char* path, int depth) noexcept {
  const int fd = openat(parent, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  alignas(8) char buffer[2048];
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
        if (!dots) {
          if (unlinkat(fd, name, 0) == 0) {
            removed = true;
          } else if ((errno == EISDIR || errno == EPERM) && depth > 0) {
            EmptyFolderAt(fd, name, depth - 1);
            if (unlinkat(fd, name, AT_REMOVEDIR) == 0) removed = true;
          }
        }
        offset += length;
      }
    }
    if (!removed) break;
  }
  close(fd);
}

void EmptyFolder(const char* path) noexcept { EmptyFolderAt(AT_FDCWD, path, 4); }

void SleepMilliseconds(int ms) noexcept {
  struct timespec t {};
  t.tv_sec = ms / 1000;
  t.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// From here on no temporary is made; a creation already underway on another
// thread is let finish (a tenth of a second at most), so that what it makes is
// in the table when the table is emptied.
void BeginEnding() noexcept {
  g_ending.store(1);
  for (int waited = 0; waited < 100 && g_creationsUnderway.load() > 0; ++waited) SleepMilliseconds(1);
}

// The termination signals are blocked on the calling thread inside the
// window, so that the handler never runs on a thread it would wait for.
class CreationWindow {
 public:
  CreationWindow() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kTerminationSignals) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &m_previous);
    g_creationsUnderway.fetch_add(1);
  }
  ~CreationWindow() {
    g_creationsUnderway.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
  }
  CreationWindow(const CreationWindow&) = delete;
  CreationWindow& operator=(const CreationWindow&) = delete;
  // False once the process has begun to end.
  bool Open() const { return g_ending.load() == 0; }

 private:
  sigset_t m_previous;
};

// Makes a temporary under a fresh registered name: `make` is the one system
// call, run inside a creation window. Returns its result (>= 0 on success).
template <typename Make>
int CreateRegistered(const std::string& prefix, TemporaryKind kind, std::string& path,
                     RegisteredTemporary& registration, Make make) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = TemporaryName(prefix);
    registration = RegisteredTemporary(path, kind);
    int result = -1;
    int error = 0;
    {
      const CreationWindow window;
      if (window.Open()) {
        result = make(path.c_str());
        error = errno;
      } else {
        error = EINTR;
      }
    }
    if (result >= 0) return result;
    registration.Release();
    path.clear();
    errno = error;
    if (error != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// ------------------------------------------------------------ signals

std::atomic<int> g_signal{0};
std::atomic<int> g_guardRunning{0};
std::atomic<TerminationCallback> g_callback{nullptr};
int g_guardPipe[2] = {-1, -1};
int g_notifyPipe[2] = {-1, -1};

// Records the signal and wakes the guard thread and the owner's watcher;
// nothing else, and never a wait. A second signal, or one that no guard
// thread would hear, ends the process here with the table's names.
void OnTerminationSignal(int signal) {
  const int savedErrno = errno;
  int expected = 0;
  if (g_signal.compare_exchange_strong(expected, signal) && g_guardRunning.load()) {
    const char byte = static_cast<char>(signal);
    if (write(g_guardPipe[1], &byte, 1) < 0) {
    }
    if (write(g_notifyPipe[1], &byte, 1) < 0) {
    }
    errno = savedErrno;
    return;
  }
  EndProcessBySignal(expected ? expected : signal);
}

void* GuardThread(void*) {
  char byte = 0;
  while (read(g_guardPipe[0], &byte, 1) != 1) {
  }
  const int signal = g_signal.load();
  const TerminationCallback callback = g_callback.load();
  if (callback && callback(signal)) SleepMilliseconds(kTerminationGraceMs);
  EndProcessBySignal(signal);
}

bool MakePipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  return true;
}

// This machine's mark in a temporary's name: eight hexadecimal digits from
// its host name, so that a folder shared by several machines (a network
// folder) tells their temporaries apart.
std::string HostMark() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  uint32_t hash = 2166136261u;  // FNV-1a
  for (const char* c = host; *c; ++c) hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
  char mark[9];
  std::snprintf(mark, sizeof mark, "%08x", hash);
  return mark;
}

const std::string& ThisHostMark() {
  static const std::string mark = HostMark();
  return mark;
}

// The process id in a temporary's name after `prefix`, when the rest of the
// name is a process id, a point, this machine's mark, a point and six
// letters or digits; 0 for any other name, another machine's included (its
// processes cannot be asked).
pid_t OwnerOf(const std::string& name, const std::string& prefix) {
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return 0;
  const std::string rest = name.substr(prefix.size());
  const size_t point = rest.find('.');
  const std::string& host = ThisHostMark();
  if (point == 0 || point == std::string::npos || point > 10 || rest.size() != point + 1 + host.size() + 7) return 0;
  if (rest.compare(point + 1, host.size(), host) != 0 || rest[point + 1 + host.size()] != '.') return 0;
  long pid = 0;
  for (size_t i = 0; i < point; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return 0;
    pid = pid * 10 + (rest[i] - '0');
  }
  for (size_t i = point + 2 + host.size(); i < rest.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(rest[i]))) return 0;
  return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

bool ProcessExists(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

mode_t ReadProcessUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) != 0) continue;
    const unsigned long mask = std::strtoul(line.c_str() + 6, nullptr, 8);
    return static_cast<mode_t>(mask & 0777);
  }
  // No /proc: the mask the kernel applies to a folder made with every bit.
  std::string probe = TemporaryName("/tmp/.rovane-umask.");
  if (mkdir(probe.c_str(), 0777) == 0) {
    struct stat st {};
    const bool ok = stat(probe.c_str(), &st) == 0;
    rmdir(probe.c_str());
    if (ok) return static_cast<mode_t>(~st.st_mode & 0777);
  }
  // Nothing to go by: new files are kept private rather than opened up.
  return 077;
}

}  // namespace

// ------------------------------------------------------------ registration

RegisteredTemporary::RegisteredTemporary(const std::string& path, TemporaryKind kind) {
  if (path.empty() || path.size() >= PATH_MAX) return;
  for (int i = 0; i < kSlotCount; ++i) {
    Slot& slot = g_slots[i];
    int expected = kFree;
    if (!slot.state.compare_exchange_strong(expected, kFilling)) continue;
    slot.sequence.fetch_add(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (size_t k = 0; k <= path.size(); ++k) slot.path[k].store(path.c_str()[k], std::memory_order_relaxed);
    slot.kind.store(static_cast<int>(kind), std::memory_order_relaxed);
    slot.sequence.fetch_add(1, std::memory_order_release);
    slot.state.store(kHeld, std::memory_order_release);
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

std::string TemporaryName(const std::string& prefix) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[6] = {};
  if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    static std::atomic<unsigned> counter{0};
    struct timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    uint64_t v = static_cast<uint64_t>(t.tv_nsec) * 2654435761u + counter.fetch_add(1) * 40503u;
    for (unsigned char& c : random) {
      c = static_cast<unsigned char>(v);
      v = v >> 8 | v << 56;
    }
  }
  std::string name = prefix + std::to_string(getpid()) + "." + ThisHostMark() + ".";
  for (unsigned char c : random) name += kLetters[c % (sizeof kLetters - 1)];
  return name;
}

int CreateTemporaryFile(const std::string& prefix, std::string& path, RegisteredTemporary& registration) {
  return CreateRegistered(prefix, TemporaryKind::kFile, path, registration,
                          [](const char* name) { return open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600); });
}

bool CreateTemporaryFolder(const std::string& prefix, std::string& path, RegisteredTemporary& registration) {
  return CreateRegistered(prefix, TemporaryKind::kPrivateFolder, path, registration,
                          [](const char* name) { return mkdir(name, 0700); }) >= 0;
}

int RemoveOrphanedTemporaries(const std::string& folder, const std::string& prefix) {
  std::error_code ec;
  int removed = 0;
  std::filesystem::directory_iterator it(folder.empty() ? std::string(".") : folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const pid_t owner = OwnerOf(it->path().filename().string(), prefix);
    if (owner == 0 || owner == getpid() || ProcessExists(owner)) continue;
    std::error_code removeError;
    if (it->is_symlink(removeError) || !it->is_directory(removeError)) {
      if (std::filesystem::remove(it->path(), removeError)) ++removed;
    } else if (std::filesystem::remove_all(it->path(), removeError) > 0) {
      ++removed;
    }
  }
  return removed;
}

void RemoveRegisteredTemporaries() noexcept {
  char path[PATH_MAX];
  for (const TemporaryKind kind : {TemporaryKind::kFile, TemporaryKind::kPrivateFolder})
    for (Slot& slot : g_slots) {
      const unsigned before = slot.sequence.load(std::memory_order_acquire);
      if ((before & 1) != 0 || slot.state.load(std::memory_order_acquire) != kHeld) continue;
      if (slot.kind.load(std::memory_order_relaxed) != static_cast<int>(kind)) continue;
      size_t k = 0;
      for (; k + 1 < sizeof path; ++k) {
        path[k] = slot.path[k].load(std::memory_order_relaxed);
        if (path[k] == '\0') break;
      }
      path[k] = '\0';
      std::atomic_thread_fence(std::memory_order_acquire);
      if (slot.sequence.load(std::memory_order_relaxed) != before) continue;
      if (kind == TemporaryKind::kFile) {
        unlink(path);
      } else {
        EmptyFolder(path);
        rmdir(path);
      }
    }
}

void EndProcessBySignal(int signal) noexcept {
  BeginEnding();
  RemoveRegisteredTemporaries();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  // Inside a handler the signal is blocked: let it through, then send it.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);
}

bool CatchTerminationSignals(TerminationCallback callback) {
  g_callback.store(callback);
  static const bool guardStarted = [] {
    if (!MakePipe(g_guardPipe) || !MakePipe(g_notifyPipe)) return false;
    fcntl(g_notifyPipe[0], F_SETFL, fcntl(g_notifyPipe[0], F_GETFL) | O_NONBLOCK);
    // The guard thread never runs the handler itself.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    pthread_t thread;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    const bool started = pthread_create(&thread, &attributes, GuardThread, nullptr) == 0;
    pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    g_guardRunning.store(started ? 1 : 0);
    return started;
  }();
  for (const int signal : kTerminationSignals) {
    struct sigaction previous {};
    // A signal ignored from the start (nohup, a background job) stays ignored.
    if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    for (const int other : kTerminationSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
  }
  return guardStarted;
}

int TerminationNotifyFd() { return g_notifyPipe[0]; }

int TerminationSignal() { return g_signal.load(); }

// ------------------------------------------------------------ private folders

PrivateFolder::PrivateFolder(const std::string& parent, const std::string& prefix) {
  std::string path;
  if (CreateTemporaryFolder((parent.empty() ? std::string(".") : parent) + "/" + prefix, path, m_registration))
    m_path = path;
}

PrivateFolder::~PrivateFolder() {
  if (m_path.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
  m_registration.Release();
}

mode_t ProcessUmask() {
  // Kept with the process it was read in: a child made by fork() reads its
  // own (it may have set another before its first save).
  static std::atomic<uint64_t> cached{0};
  const uint64_t pid = static_cast<uint32_t>(getpid());
  const uint64_t held = cached.load(std::memory_order_acquire);
  if (held >> 32 == pid) return static_cast<mode_t>(held & 0777);
  const mode_t mask = ReadProcessUmask();
  cached.store(pid << 32 | mask, std::memory_order_release);
  return mask;
}

}  // namespace rovane
