// Starts the disk on the leading part of a file while its writer goes on, on a
// thread of its own. On ext4 the blocks of written data are allocated when
// writeback starts: left to the closing sync, that work makes the save wait
// for the whole file; done by the writer itself, it stalls the writes. Only a
// hint to the kernel: the file's contents and the final sync are untouched.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace rovane {

class WritebackAhead {
 public:
  // Bytes written between two requests to start writeback.
  static constexpr uint64_t kStepBytes = uint64_t{32} << 20;

  explicit WritebackAhead(int fd) : m_fd(fd) {}
  ~WritebackAhead() { Stop(); }
  WritebackAhead(const WritebackAhead&) = delete;
  WritebackAhead& operator=(const WritebackAhead&) = delete;

  // The file holds `bytes` bytes from its start; the thread starts on the
  // first call that leaves a whole step unstarted.
  void Written(uint64_t bytes);
  // Returns once the thread is gone: the descriptor may then be closed.
  void Stop();

 private:
  void Run();

  int m_fd;
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  uint64_t m_written = 0;  // guarded by m_mutex
  uint64_t m_started = 0;  // bytes writeback was started on; the thread's own
  bool m_stop = false;     // guarded by m_mutex
};

}  // namespace rovane
