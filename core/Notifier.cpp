/*
 * Default answers for Notifier questions and the process-wide notifier slot: each question is
 * shown as a plain message and answered No or Cancel, and GetNotifier uses a file-level
 * StderrNotifier while none is installed.
 */
#include "core/Notifier.h"

#include <atomic>
#include <cstdio>

namespace rovane {

Notifier::~Notifier() = default;

bool Notifier::AskYesNo(const std::string& text) {
  ShowMessage(text, Icon::Question);
  return false;
}

Notifier::Answer Notifier::AskYesNoCancel(const std::string& text, Icon icon) {
  ShowMessage(text, icon);
  return Answer::Cancel;
}

void StderrNotifier::ShowMessage(const std::string& text, Icon) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

namespace {
StderrNotifier g_defaultNotifier;
// Atomic so that installing and looking up the notifier may happen on different threads.
std::atomic<Notifier*> g_notifier{nullptr};
}  // namespace

Notifier& GetNotifier() {
  Notifier* n = g_notifier.load();
  return n ? *n : g_defaultNotifier;
}

void SetNotifier(Notifier* notifier) { g_notifier.store(notifier); }

}  // namespace rovane
