// Decoding the next source images of a run while the current one is placed.
//
// A load sends its progress through the image's owner and records its
// failures in the thread's own error status. The loads here run on threads
// of their own, several at a time, so both are kept and handed to the run's
// thread when it takes the image, in the order the loads were started: the
// progress messages go out then, in the order the load sent them, and the
// run's status becomes the one the load left. A stop requested in between
// ends the load at the step where the load would have seen it. To the run,
// and to whoever watches it, each image was loaded when it was taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/ErrorStatus.h"
#include "core/RasterImage.h"
#include "core/RunState.h"

namespace rovane {

// What a run does to a source right after loading it: the colour kind of
// the first image and the project's turn.
struct SourceLoad {
  std::string path;
  uint32_t number = 0;
  int loadWidth = 0;
  int loadHeight = 0;
  enum class Kind { AsLoaded, Grey, Colour } kind = Kind::AsLoaded;
  int rotation = 0;  // degrees, positive clockwise on screen
};

// Loads `load` into `image` (owned by the caller, its owner receiving the
// progress) on the calling thread; the success or failure value.
int LoadSource(const SourceLoad& load, CRasterImage& image);

// How many sources a run keeps loading ahead of the one it places: one per
// worker thread, at most four, and no more than about 512 MB of sources of
// `sourceBytes` each nor, when the run expects a canvas of `canvasBytes`
// (0: not known), more than a quarter of that (at least one).
int SourcesAhead(int threads, size_t sourceBytes, size_t canvasBytes = 0);

class SourcePrefetch {
 public:
  SourcePrefetch() = default;
  ~SourcePrefetch();
  SourcePrefetch(const SourcePrefetch&) = delete;
  SourcePrefetch& operator=(const SourcePrefetch&) = delete;

  // Starts loading on a thread of its own, behind the loads already started;
  // when no thread can be started the load waits for its Take, which then
  // does it on the calling thread.
  void Start(const SourceLoad& load);
  // Loads started and not yet taken.
  int Pending() const { return static_cast<int>(m_slots.size()); }
  // Waits for the earliest load started, sends its progress to `sink` and
  // takes over its status; the image, or null after a failure (the status
  // tells why).
  std::unique_ptr<CRasterImage> Take(RunSink* sink);
  // Waits for the loads nobody will take and drops them.
  void Discard();
  // Keeps a source the run is done with for the next load started, which
  // decodes into its memory when the sizes agree (and frees it otherwise).
  void Recycle(std::unique_ptr<CRasterImage> image);
  // Frees images the run is done with on a thread of its own: giving a
  // large image's memory back stops the thread doing it for a few
  // milliseconds, which the run's thread would spend with the team idle.
  void Release(std::unique_ptr<CRasterImage> image, std::unique_ptr<CRasterImage> alsoImage = nullptr);

 private:
  // Keeps what a load sends to its owner.
  class Recorder : public RunSink {
   public:
    struct Message {
      unsigned msg;
      uintptr_t wParam;
      intptr_t lParam;
    };
    void notify(unsigned msg, uintptr_t wParam, intptr_t lParam) override {
      m_messages.push_back({msg, wParam, lParam});
    }
    int deliverResult(std::unique_ptr<CRasterImage>) override { return 0; }
    void deliverDerivedFlags(const DerivedFlags&) override {}
    void reportFailure(const std::string&) override {}
    std::vector<Message> m_messages;
  };

  // One load: everything its thread writes, read by the run's thread only
  // after joining it.
  struct Slot {
    SourceLoad load;
    std::thread thread;
    bool threaded = false;
    Recorder recorder;
    std::unique_ptr<CRasterImage> image;
    CErrorStatus status;
    bool loaded = false;
    void Run();
  };

  std::deque<std::unique_ptr<Slot>> m_slots;
  std::unique_ptr<CRasterImage> m_spare;  // the last Recycle's
  std::thread m_freeing;                  // the last Release's
};

}  // namespace rovane
