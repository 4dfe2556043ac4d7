// Message boxes for the desktop program. Boxes always open on the
// user-interface thread; a caller on another thread waits for the answer.
#pragma once

#include <QPointer>
#include <QWidget>

#include "core/Notifier.h"

namespace rovane {

// The caption of every box the program shows.
QString ProgramCaption();

class QtNotifier : public Notifier {
 public:
  explicit QtNotifier(QWidget* parent = nullptr) : m_parent(parent) {}
  void SetParent(QWidget* parent) { m_parent = parent; }

  void ShowMessage(const std::string& text, Icon icon) override;
  bool AskYesNo(const std::string& text) override;
  Answer AskYesNoCancel(const std::string& text, Icon icon) override;

 private:
  QPointer<QWidget> m_parent;
};

}  // namespace rovane
