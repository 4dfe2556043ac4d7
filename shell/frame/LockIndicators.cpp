/*
 * Reads the keyboard's caps, num and scroll lock states from XKB named indicators, but only in a
 * build with X11 and xcb, and shows them as three labels in the status bar. The constructor adds
 * the labels, reads the states once, and starts the poll timer only if that first read found
 * states. After that, each Refresh passes a new reading to Show. Show hides or shows all three
 * labels together, and gives a label its text only while its lock is on.
 */
#include "shell/frame/LockIndicators.h"

#include <QGuiApplication>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>

#if defined(ROVANE_HAVE_X11) && QT_CONFIG(xcb)
#include <X11/XKBlib.h>
#define ROVANE_LOCKS_FROM_X11 1
#endif

namespace rovane {

namespace {

// How often the states are read: a lock key pressed in another program
// changes them too, and no event tells this window.
constexpr int kPollMs = 300;

#ifdef ROVANE_LOCKS_FROM_X11
// XInternAtom with only-if-exists set returns None when the server never made this atom, so an
// indicator the server does not know gives no value, not a false one.
std::optional<bool> NamedIndicator(Display* display, const char* name) {
  const Atom atom = XInternAtom(display, name, True);
  if (atom == None) return std::nullopt;
  Bool on = False;
  if (!XkbGetNamedIndicator(display, atom, nullptr, &on, nullptr, nullptr)) return std::nullopt;
  return on != False;
}
#endif

}  // namespace

std::optional<LockKeyStates> QueryLockKeyStates() {
#ifdef ROVANE_LOCKS_FROM_X11
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* display = x11 ? x11->display() : nullptr;
  if (!display) return std::nullopt;
  const std::optional<bool> caps = NamedIndicator(display, "Caps Lock");
  const std::optional<bool> num = NamedIndicator(display, "Num Lock");
  const std::optional<bool> scroll = NamedIndicator(display, "Scroll Lock");
  // The state is unknown only when none of the three could be read; if only some are missing,
  // those count as off.
  if (!caps && !num && !scroll) return std::nullopt;
  return LockKeyStates{caps.value_or(false), num.value_or(false), scroll.value_or(false)};
#else
  return std::nullopt;
#endif
}

LockIndicators::LockIndicators(QStatusBar& bar) : QObject(&bar) {
  for (size_t i = 0; i < m_labels.size(); ++i) {
    auto* label = new QLabel(&bar);
    label->setObjectName(QString("LockIndicator%1").arg(kTexts[i]));
    label->setAlignment(Qt::AlignCenter);
    // As wide as its text, so the bar does not jump when a lock changes.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QString::fromLatin1(kTexts[i])) + 8);
    label->hide();
    bar.addPermanentWidget(label);
    m_labels[i] = label;
  }
  Refresh();
  // If the first read found nothing, no timer is made, so the labels stay hidden until someone
  // calls Show with states.
  if (m_known) {
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &LockIndicators::Refresh);
    m_timer->start(kPollMs);
  }
}

void LockIndicators::Refresh() { Show(QueryLockKeyStates()); }

void LockIndicators::Show(const std::optional<LockKeyStates>& states) {
  m_known = states.has_value();
  // Unknown states give false for all three, so every text is empty as well as hidden.
  const bool on[3] = {states && states->caps, states && states->num, states && states->scroll};
  for (size_t i = 0; i < m_labels.size(); ++i) {
    m_labels[i]->setVisible(m_known);
    m_labels[i]->setText(on[i] ? QString::fromLatin1(kTexts[i]) : QString());
  }
}

}  // namespace rovane
