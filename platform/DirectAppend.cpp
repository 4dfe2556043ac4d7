#include "platform/DirectAppend.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace rovane {

namespace {

// Writes all `len` bytes at `offset` through `fd`, retrying short writes;
// false with errno set when a write fails.
bool WriteAll(int fd, const uint8_t* data, size_t len, uint64_t offset) {
  while (len > 0) {
    const ssize_t k = pwrite(fd, data, len, static_cast<off_t>(offset));
    if (k < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (k == 0) {
      errno = ENOSPC;
      return false;
    }
    data += k;
    len -= static_cast<size_t>(k);
    offset += static_cast<uint64_t>(k);
  }
  return true;
}

}  // namespace

void DirectAppend::Aligned::operator()(uint8_t* p) const { std::free(p); }

std::unique_ptr<DirectAppend> DirectAppend::Start(int fd, uint64_t offset) {
  // The same file, its own open description: the writer's descriptor keeps
  // writing through the cache.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const int direct = open(self.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
  if (direct < 0) return nullptr;
  const uint64_t base = offset & ~uint64_t{kAlign - 1};
  std::unique_ptr<DirectAppend> appender(new DirectAppend(fd, direct, base, static_cast<size_t>(offset - base)));
  if (!appender->Allocate()) return nullptr;
  // The first chunk starts on an aligned offset: it carries the bytes already
  // written there, read back, and writes them again unchanged.
  const size_t head = appender->m_fill;
  if (head > 0) {
    uint8_t* chunk = appender->m_chunks[0].get();
    size_t done = 0;
    while (done < head) {
      const ssize_t k = pread(fd, chunk + done, head - done, static_cast<off_t>(base + done));
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) return nullptr;
      done += static_cast<size_t>(k);
    }
  }
  try {
    appender->m_thread = std::thread([p = appender.get()] { p->Run(); });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return appender;
}

DirectAppend::DirectAppend(int fd, int direct, uint64_t base, size_t fill)
    : m_fd(fd), m_direct(direct), m_base(base), m_fill(fill), m_end(base + fill) {}

bool DirectAppend::Allocate() {
  for (auto& chunk : m_chunks) {
    chunk.reset(static_cast<uint8_t*>(std::aligned_alloc(kAlign, kChunkBytes)));
    if (!chunk) return false;
  }
  return true;
}

DirectAppend::~DirectAppend() {
  if (m_thread.joinable()) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }
  close(m_direct);
}

bool DirectAppend::Append(const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    const size_t k = std::min(n, kChunkBytes - m_fill);
    std::memcpy(m_chunks[m_current].get() + m_fill, p, k);
    m_fill += k;
    m_end += k;
    p += k;
    n -= k;
    if (m_fill == kChunkBytes && !Submit()) return false;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_failed) errno = m_error;
  return !m_failed;
}

bool DirectAppend::Submit() {
  if (!WaitIdle()) return false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_job = m_chunks[m_current].get();
    m_jobLength = m_fill;
    m_jobOffset = m_base;
  }
  m_wake.notify_all();
  m_current ^= 1;
  m_base += m_fill;
  m_fill = 0;
  return true;
}

bool DirectAppend::WaitIdle() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_wake.wait(lock, [this] { return m_job == nullptr; });
  if (m_failed) errno = m_error;
  return !m_failed;
}

bool DirectAppend::Finish() {
  if (!WaitIdle()) return false;
  // The aligned part of what is left goes directly, the few bytes after it
  // through the cache: they fill a page of their own.
  const size_t aligned = m_fill & ~(kAlign - 1);
  const uint8_t* chunk = m_chunks[m_current].get();
  if (!WriteOut(chunk, aligned, m_base) || !WriteAll(m_fd, chunk + aligned, m_fill - aligned, m_base + aligned)) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failed = true;
    m_error = errno;
    return false;
  }
  m_base += m_fill;
  m_fill = 0;
  return true;
}

bool DirectAppend::WriteOut(const uint8_t* data, size_t len, uint64_t offset) {
  while (!m_cached && len > 0) {
    const ssize_t k = pwrite(m_direct, data, len, static_cast<off_t>(offset));
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && errno != EINVAL) return false;
    const size_t done = k > 0 ? static_cast<size_t>(k) : 0;
    data += done;
    len -= done;
    offset += done;
    // Refused (this file system wants another alignment) or cut short off
    // the alignment: the rest through the cache, as any other file.
    if (done == 0 || (done & (kAlign - 1)) != 0) m_cached = true;
  }
  return WriteAll(m_fd, data, len, offset);
}

void DirectAppend::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_stop || m_job != nullptr; });
    if (m_job == nullptr) return;  // stopped with nothing in flight
    const uint8_t* data = m_job;
    const size_t len = m_jobLength;
    const uint64_t offset = m_jobOffset;
    const bool failed = m_failed;
    lock.unlock();
    const bool ok = failed || WriteOut(data, len, offset);
    const int error = errno;
    lock.lock();
    if (!ok) {
      m_failed = true;
      m_error = error;
    }
    m_job = nullptr;
    m_wake.notify_all();
  }
}

}  // namespace rovane
