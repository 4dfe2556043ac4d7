#include "engine/SourcePrefetch.h"

#include <algorithm>
#include <system_error>

namespace rovane {

int LoadSource(const SourceLoad& load, CRasterImage& image) {
  const int success = g_errorStatus.SuccessValue();
  if (image.LoadFromFile(load.path, load.number, load.loadWidth, load.loadHeight, 1, false) != success)
    return g_errorStatus.FailureValue();
  if (load.kind == SourceLoad::Kind::Grey && !image.IsGrey()) {
    if (image.ToGrey() != success) return g_errorStatus.FailureValue();
  } else if (load.kind == SourceLoad::Kind::Colour && image.IsGrey()) {
    if (image.To24Bit() != success) return g_errorStatus.FailureValue();
  }
  return image.Rotate(load.rotation);
}

int SourcesAhead(int threads, size_t sourceBytes, size_t canvasBytes) {
  // Sources held ahead are memory the result does not need: a small job
  // keeps them to a share of its canvas, a large one to a fixed budget.
  const size_t budget = canvasBytes > 0 ? std::min(size_t{512} << 20, canvasBytes / 4) : size_t{512} << 20;
  const size_t byMemory = sourceBytes > 0 ? budget / sourceBytes : 4;
  return static_cast<int>(
      std::clamp<size_t>(std::min<size_t>(byMemory, static_cast<size_t>(std::max(threads, 1))), 1, 4));
}

SourcePrefetch::~SourcePrefetch() { Discard(); }

void SourcePrefetch::Slot::Run() {
  if (image) {
    image->SetOwner(&recorder);
  } else {
    image = std::make_unique<CRasterImage>(&recorder);
  }
  loaded = LoadSource(load, *image) == g_errorStatus.SuccessValue();
  // This thread's status is its own: the run's thread takes a copy.
  status = g_errorStatus;
}

void SourcePrefetch::Start(const SourceLoad& load) {
  auto slot = std::make_unique<Slot>();
  slot->load = load;
  slot->image = std::move(m_spare);
  Slot* s = slot.get();
  m_slots.push_back(std::move(slot));
  try {
    s->thread = std::thread([s] { s->Run(); });
    s->threaded = true;
  } catch (const std::system_error&) {
    s->threaded = false;
  }
}

std::unique_ptr<CRasterImage> SourcePrefetch::Take(RunSink* sink) {
  if (m_slots.empty()) return nullptr;
  std::unique_ptr<Slot> slot = std::move(m_slots.front());
  m_slots.pop_front();
  if (slot->threaded) {
    slot->thread.join();
  } else {
    slot->Run();
  }
  // A load tests for a stop before each progress step; a stop requested
  // since this one ran ends it at that step, as it would have then.
  for (const Recorder::Message& m : slot->recorder.m_messages) {
    if (LoadSaveStopRequested()) return nullptr;
    Notify(sink, m.msg, m.wParam, m.lParam);
  }
  g_errorStatus = slot->status;
  if (!slot->loaded) return nullptr;
  slot->image->SetOwner(sink);
  return std::move(slot->image);
}

void SourcePrefetch::Discard() {
  for (std::unique_ptr<Slot>& slot : m_slots)
    if (slot->threaded) slot->thread.join();
  m_slots.clear();
  Release(std::move(m_spare));
  if (m_freeing.joinable()) m_freeing.join();
}

void SourcePrefetch::Recycle(std::unique_ptr<CRasterImage> image) {
  if (!image) return;
  Release(std::move(m_spare));
  m_spare = std::move(image);
}

void SourcePrefetch::Release(std::unique_ptr<CRasterImage> image, std::unique_ptr<CRasterImage> alsoImage) {
  if (!image && !alsoImage) return;
  // One at a time: never more than one source waiting to be freed.
  if (m_freeing.joinable()) m_freeing.join();
  try {
    m_freeing = std::thread([a = std::move(image), b = std::move(alsoImage)]() mutable {
      a.reset();
      b.reset();
    });
  } catch (const std::system_error&) {
    // No thread to be had: the images went with the lambda, freed here.
  }
}

}  // namespace rovane
