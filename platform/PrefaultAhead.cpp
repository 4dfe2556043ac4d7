#include "platform/PrefaultAhead.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace rovane {

void PrefaultAhead::Start(uint8_t* begin, size_t size, size_t written, size_t ahead) {
  Stop();
  m_begin = begin;
  m_size = size;
  m_written = written;
  m_ahead = ahead;
  m_stop = false;
  m_thread = std::thread([this] { Run(); });
}

void PrefaultAhead::Written(size_t bytes) {
  if (!m_thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_written = bytes;
  }
  m_wake.notify_one();
}

void PrefaultAhead::Stop() {
  if (!m_thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_one();
  m_thread.join();
}

void PrefaultAhead::Run() {
  // Whole pages inside the buffer only: a page shared with other memory is
  // left to its first write.
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t first = (reinterpret_cast<uintptr_t>(m_begin) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(m_begin) + m_size) & ~(page - 1);
  constexpr uintptr_t kStep = 2u << 20;
  uintptr_t done = first;
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    if (m_stop) return;
    // Pages the writer has reached are resident already.
    const uintptr_t reached = reinterpret_cast<uintptr_t>(m_begin) + m_written;
    done = std::max(done, reached & ~(page - 1));
    if (done >= end) return;
    const uintptr_t target = std::min<uintptr_t>(end, reached + m_ahead);
    if (done + kStep > target && target < end) {
      m_wake.wait(lock);
      continue;
    }
    const uintptr_t to = std::min(target, done + kStep) & ~(page - 1);
    lock.unlock();
    // A kernel without this advice refuses it: the writer then takes the
    // faults itself, as it would have.
    const bool populated = to <= done || ::madvise(reinterpret_cast<void*>(done), to - done, MADV_POPULATE_WRITE) == 0;
    lock.lock();
    if (!populated) return;
    done = std::max(done, to);
  }
}

}  // namespace rovane
