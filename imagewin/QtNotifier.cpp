/*
 * Shows the Notifier's message boxes for the desktop program, each with the program caption and a
 * help link. OnUiThread runs a box directly on the user-interface thread, or from any other thread
 * queues it there and blocks until it returns. Without a QCoreApplication no box opens, and the
 * fallback answers are used: nothing shown, No, Cancel.
 */
#include "imagewin/QtNotifier.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include "imagewin/DialogHelpers.h"

namespace rovane {

QString ProgramCaption() { return QStringLiteral("Orvanta Kelvaro"); }

namespace {

QMessageBox::Icon BoxIcon(Notifier::Icon icon) {
  switch (icon) {
    case Notifier::Icon::Exclamation: return QMessageBox::Warning;
    case Notifier::Icon::Information: return QMessageBox::Information;
    case Notifier::Icon::Question: return QMessageBox::Question;
    case Notifier::Icon::None: return QMessageBox::NoIcon;
  }
  // Reached only for a value outside the four enumerators.
  return QMessageBox::NoIcon;
}

// Runs `ask` on the user-interface thread and returns its answer; another
// thread waits for it. Without an application nobody can be asked.
template <typename F>
auto OnUiThread(F ask, decltype(ask()) unanswered) -> decltype(ask()) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return unanswered;
  // A blocking queued call from the application's own thread would wait on itself, so that case
  // runs directly.
  if (QThread::currentThread() == app->thread()) return ask();
  decltype(ask()) answer = unanswered;
  // Capturing by reference holds because the calling thread is blocked until the lambda has run.
  QMetaObject::invokeMethod(app, [&] { answer = ask(); }, Qt::BlockingQueuedConnection);
  return answer;
}

int RunBox(QWidget* parent, const std::string& text, Notifier::Icon icon, QMessageBox::StandardButtons buttons) {
  // m_parent is a QPointer, so a destroyed parent reads as null and the box opens without a
  // parent.
  QMessageBox box(BoxIcon(icon), ProgramCaption(), QString::fromStdString(text), buttons, parent);
  TieHelp(&box, kHelpMessageBox);
  return box.exec();
}

}  // namespace

void QtNotifier::ShowMessage(const std::string& text, Icon icon) {
  OnUiThread([&] { return RunBox(m_parent, text, icon, QMessageBox::Ok); }, 0);
}

bool QtNotifier::AskYesNo(const std::string& text) {
  return OnUiThread(
      [&] { return RunBox(m_parent, text, Icon::Question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes; },
      false);
}

Notifier::Answer QtNotifier::AskYesNoCancel(const std::string& text, Icon icon) {
  return OnUiThread(
      [&] {
        const int b = RunBox(m_parent, text, icon, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // Any other result, such as Cancel or closing the box, counts as Cancel.
        return b == QMessageBox::Yes ? Answer::Yes : b == QMessageBox::No ? Answer::No : Answer::Cancel;
      },
      Answer::Cancel);
}

}  // namespace rovane
