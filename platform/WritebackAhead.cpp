/*
 * Written raises a mark of bytes written and lazily starts Run, which starts writeback on each new
 * stretch of at least a step; Stop joins it.
 */
#include "platform/WritebackAhead.h"

#include <fcntl.h>

namespace rovane {

void WritebackAhead::Written(uint64_t bytes) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A count at or below the mark is ignored, so the mark never moves back.
    if (bytes <= m_written) return;
    m_written = bytes;
  }
  if (!m_thread.joinable()) {
    if (bytes < kStepBytes) return;
    m_thread = std::thread([this] { Run(); });
  }
  m_wake.notify_one();
}

void WritebackAhead::Stop() {
  if (!m_thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_one();
  m_thread.join();
}

void WritebackAhead::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_stop || m_written >= m_started + kStepBytes; });
    if (m_stop) return;
    const uint64_t from = m_started, to = m_written;
    // Unlocked so that Written never waits on the call below.
    lock.unlock();
    sync_file_range(m_fd, static_cast<off_t>(from), static_cast<off_t>(to - from), SYNC_FILE_RANGE_WRITE);
    m_started = to;
    lock.lock();
  }
}

}  // namespace rovane
