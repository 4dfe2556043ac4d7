// Decoding the next source image of a run while the current one is placed.
//
// A load sends its progress through the image's owner and records its
// failures in the thread's own error status. The load here runs on a thread
// of its own, so both are kept and handed to the run's thread when it takes
// the image: the progress messages go out then, in the order the load sent
// them, and the run's status becomes the one the load left. A stop requested
// in between ends the load at the step where the load would have seen it. To
// the run, and to whoever watches it, the image was loaded when it was taken.
#pragma once

#include <cstdint>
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

class SourcePrefetch {
 public:
  SourcePrefetch() = default;
  ~SourcePrefetch();
  SourcePrefetch(const SourcePrefetch&) = delete;
  SourcePrefetch& operator=(const SourcePrefetch&) = delete;

  // Starts loading on a thread of its own; when no thread can be started the
  // load waits for Take, which then does it on the calling thread.
  void Start(const SourceLoad& load);
  bool Pending() const { return m_started; }
  // Waits for the load, sends its progress to `sink` and takes over its
  // status; the image, or null after a failure (the status tells why).
  std::unique_ptr<CRasterImage> Take(RunSink* sink);
  // Waits for a load nobody will take and drops it.
  void Discard();

 private:
  // Keeps what the load sends to its owner.
  class Recorder : public RunSink {
   public:
    struct Message {
      unsigned msg;
      uintptr_t wParam;
      intptr_t lParam;
    };
    void notify(unsigned msg, uintptr_t wParam, intptr_t lParam) override { m_messages.push_back({msg, wParam, lParam}); }
    int deliverResult(std::unique_ptr<CRasterImage>) override { return 0; }
    void deliverDerivedFlags(const DerivedFlags&) override {}
    void reportFailure(const std::string&) override {}
    std::vector<Message> m_messages;
  };

  void Run();

  SourceLoad m_load;
  std::thread m_thread;
  bool m_started = false;
  bool m_threaded = false;
  Recorder m_recorder;
  std::unique_ptr<CRasterImage> m_image;
  CErrorStatus m_status;
  bool m_loaded = false;
};

}  // namespace rovane
