// Appends the bulk of a large file straight to the disk (direct I/O), from a
// thread of its own, while its writer produces the next part.
//
// Through the page cache, every byte of a large result is copied once more by
// the kernel on the writer's thread, each page allocated and later written
// back, and the closing sync still waits for the disk: the save costs the
// copy and the disk one after the other, and pushes everything else out of
// the cache. Here the writer's bytes are gathered into aligned chunks and a
// second thread hands each one to the disk while the next one fills, so the
// save costs about what the disk takes.
//
// Only ever appends, at the end of the file. Where the file system refuses
// direct I/O, Start gives nothing and the caller writes as before; where it
// refuses one chunk's alignment, that chunk and the rest go through the cache.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace rovane {

class DirectAppend {
 public:
  // Bytes gathered before they go to the disk in one write.
  static constexpr size_t kChunkBytes = size_t{4} << 20;
  // File offsets and memory of direct writes are aligned to this; it suits
  // disks of 512-byte and 4 KiB sectors alike.
  static constexpr size_t kAlign = 4096;

  // Appending to `fd`'s file from `offset`, its end; everything before it must
  // already be written to `fd`. Null when the file cannot take direct writes
  // or no thread or memory is to be had.
  static std::unique_ptr<DirectAppend> Start(int fd, uint64_t offset);
  ~DirectAppend();  // waits for the write in flight; writes out nothing more
  DirectAppend(const DirectAppend&) = delete;
  DirectAppend& operator=(const DirectAppend&) = delete;

  // Appends `n` bytes; false once a write has failed (errno tells why).
  bool Append(const void* data, size_t n);
  // Where the file ends once everything appended is written.
  uint64_t End() const { return m_end; }
  // Writes out everything still held and waits for it: the file then ends at
  // End(). False when any write failed.
  bool Finish();

 private:
  DirectAppend(int fd, int direct, uint64_t base, size_t fill);
  bool Allocate();
  // Hands the full chunk to the writing thread and takes the other one.
  bool Submit();
  // Waits until nothing is in flight; false after a failed write.
  bool WaitIdle();
  // Writes `len` bytes at `offset`: directly while that works, else through
  // the cache. The writing thread's part.
  bool WriteOut(const uint8_t* data, size_t len, uint64_t offset);
  void Run();

  int m_fd;      // the file as its writer opened it
  int m_direct;  // the same file, opened for direct writes
  struct Aligned {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t, Aligned> m_chunks[2];
  int m_current = 0;  // the chunk being filled
  uint64_t m_base;    // file offset of the current chunk's first byte
  size_t m_fill;      // bytes in the current chunk
  uint64_t m_end;     // file offset after the last byte appended

  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  // Guarded by m_mutex: the chunk in flight, if any.
  const uint8_t* m_job = nullptr;
  size_t m_jobLength = 0;
  uint64_t m_jobOffset = 0;
  bool m_failed = false;
  int m_error = 0;
  bool m_stop = false;
  bool m_cached = false;  // the file system refused a direct write: the rest goes through the cache
};

}  // namespace rovane
