// Makes the pages of a buffer that is being filled resident a little ahead of
// its writer, on a thread of its own. Every fresh page of a large buffer costs
// a fault on its first write; when the writer is a read from a pipe, those
// faults would otherwise stand in line with the copy while the other end of
// the pipe waits. Contents are never touched: only page tables are filled.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace rovane {

class PrefaultAhead {
 public:
  PrefaultAhead() = default;
  ~PrefaultAhead() { Stop(); }
  PrefaultAhead(const PrefaultAhead&) = delete;
  PrefaultAhead& operator=(const PrefaultAhead&) = delete;

  // Starts on [begin, begin + size), of which `written` bytes are filled
  // already; pages are made resident at most `ahead` bytes beyond the last
  // mark. Stops a run before.
  void Start(uint8_t* begin, size_t size, size_t written, size_t ahead);
  // The first `bytes` of the buffer are filled.
  void Written(size_t bytes);
  // Returns once the thread is gone: the buffer may then move or be freed.
  void Stop();

 private:
  void Run();

  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  uint8_t* m_begin = nullptr;
  size_t m_size = 0;
  size_t m_written = 0;
  size_t m_ahead = 0;
  bool m_stop = false;
};

}  // namespace rovane
