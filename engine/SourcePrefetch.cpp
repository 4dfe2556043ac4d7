#include "engine/SourcePrefetch.h"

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

SourcePrefetch::~SourcePrefetch() { Discard(); }

void SourcePrefetch::Run() {
  m_image = std::make_unique<CRasterImage>(&m_recorder);
  m_loaded = LoadSource(m_load, *m_image) == g_errorStatus.SuccessValue();
  // This thread's status is its own: the run's thread takes a copy.
  m_status = g_errorStatus;
}

void SourcePrefetch::Start(const SourceLoad& load) {
  Discard();
  m_load = load;
  m_recorder.m_messages.clear();
  m_started = true;
  try {
    m_thread = std::thread([this] { Run(); });
    m_threaded = true;
  } catch (const std::system_error&) {
    m_threaded = false;
  }
}

std::unique_ptr<CRasterImage> SourcePrefetch::Take(RunSink* sink) {
  if (!m_started) return nullptr;
  if (m_threaded) {
    m_thread.join();
  } else {
    Run();
  }
  m_started = m_threaded = false;
  std::unique_ptr<CRasterImage> image = std::move(m_image);
  std::vector<Recorder::Message> messages = std::move(m_recorder.m_messages);
  m_recorder.m_messages.clear();
  // A load tests for a stop before each progress step; a stop requested
  // since this one ran ends it at that step, as it would have then.
  for (const Recorder::Message& m : messages) {
    if (LoadSaveStopRequested()) return nullptr;
    Notify(sink, m.msg, m.wParam, m.lParam);
  }
  g_errorStatus = m_status;
  if (!m_loaded) return nullptr;
  image->SetOwner(sink);
  return image;
}

void SourcePrefetch::Discard() {
  if (m_started && m_threaded) m_thread.join();
  m_started = m_threaded = false;
  m_image.reset();
  m_recorder.m_messages.clear();
}

}  // namespace rovane
