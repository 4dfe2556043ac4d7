// The caps lock, num lock and scroll lock indicators at the right end of the
// status bar. They show where the platform tells the keyboard's lock states
// (X11); elsewhere they stay hidden rather than show a state nobody knows.
#pragma once

#include <QObject>
#include <array>
#include <optional>

class QLabel;
class QStatusBar;
class QTimer;

namespace rovane {

struct LockKeyStates {
  bool caps = false;
  bool num = false;
  bool scroll = false;
};

// The keyboard's lock states, when the platform tells them.
std::optional<LockKeyStates> QueryLockKeyStates();

class LockIndicators : public QObject {
 public:
  // Adds the three indicators to `bar` as permanent widgets.
  explicit LockIndicators(QStatusBar& bar);

  // The texts shown now, empty for a lock that is off; all hidden when the
  // states are unknown.
  bool Known() const { return m_known; }
  void Refresh();
  // For a caller that knows the states another way.
  void Show(const std::optional<LockKeyStates>& states);

  static constexpr const char* kTexts[3] = {"CAP", "NUM", "SCRL"};

 private:
  std::array<QLabel*, 3> m_labels{};
  QTimer* m_timer = nullptr;
  bool m_known = false;
};

}  // namespace rovane
