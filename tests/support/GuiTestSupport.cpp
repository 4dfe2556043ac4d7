#include "support/GuiTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/ProfileStore.h"

namespace rovane::test {

// --- Scripted notifier ---------------------------------------------------

ScriptedNotifier::ScriptedNotifier() { SetNotifier(this); }
ScriptedNotifier::~ScriptedNotifier() { SetNotifier(nullptr); }

void ScriptedNotifier::ShowMessage(const std::string& text, Icon icon) { log.push_back({text, icon, false}); }

Notifier::Answer ScriptedNotifier::Next(const std::string& text, Icon icon, Answer unanswered) {
  log.push_back({text, icon, true});
  if (answers.empty()) {
    ADD_FAILURE() << "question without a scripted answer: " << text;
    return unanswered;
  }
  const Answer a = answers.front();
  answers.pop_front();
  return a;
}

bool ScriptedNotifier::AskYesNo(const std::string& text) {
  return Next(text, Icon::Question, Answer::No) == Answer::Yes;
}

Notifier::Answer ScriptedNotifier::AskYesNoCancel(const std::string& text, Icon icon) {
  return Next(text, icon, Answer::Cancel);
}

std::vector<std::string> ScriptedNotifier::Texts() const {
  std::vector<std::string> out;
  for (const Entry& e : log) out.push_back(e.text);
  return out;
}

std::vector<std::string> ScriptedNotifier::Questions() const {
  std::vector<std::string> out;
  for (const Entry& e : log)
    if (e.question) out.push_back(e.text);
  return out;
}

std::vector<std::string> ScriptedNotifier::Messages() const {
  std::vector<std::string> out;
  for (const Entry& e : log)
    if (!e.question) out.push_back(e.text);
  return out;
}

// --- Scripted file chooser -------------------------------------------------

ScriptedFileChooser::ScriptedFileChooser() { SetFileChooser(this); }
ScriptedFileChooser::~ScriptedFileChooser() { SetFileChooser(nullptr); }

void ScriptedFileChooser::QueuePaths(const QStringList& paths, int filterIndex) {
  FileDialogResult r;
  r.accepted = true;
  r.paths = paths;
  r.filterIndex = filterIndex;
  answers.push_back(r);
}

void ScriptedFileChooser::QueueCancel() { answers.push_back(FileDialogResult{}); }

FileDialogResult ScriptedFileChooser::Next(Kind kind, const FileDialogRequest& request) {
  requests.push_back({kind, request});
  if (answers.empty()) {
    ADD_FAILURE() << "file dialog without a scripted answer: " << request.title.toStdString();
    return {};
  }
  FileDialogResult r = answers.front();
  answers.pop_front();
  return r;
}

FileDialogResult ScriptedFileChooser::OpenFile(QWidget*, const FileDialogRequest& request) {
  return Next(Kind::OpenFile, request);
}
FileDialogResult ScriptedFileChooser::OpenFiles(QWidget*, const FileDialogRequest& request) {
  return Next(Kind::OpenFiles, request);
}
FileDialogResult ScriptedFileChooser::SaveFile(QWidget*, const FileDialogRequest& request) {
  return Next(Kind::SaveFile, request);
}
FileDialogResult ScriptedFileChooser::ChooseFolder(QWidget*, const FileDialogRequest& request) {
  return Next(Kind::ChooseFolder, request);
}

// --- Modal dialogs -----------------------------------------------------------

namespace {

std::deque<std::function<void(QDialog&)>>& ModalAnswers() {
  static std::deque<std::function<void(QDialog&)>> answers;
  return answers;
}

std::vector<QString>& Seen() {
  static std::vector<QString> seen;
  return seen;
}

QString Describe(QWidget& w) {
  if (auto* box = qobject_cast<QMessageBox*>(&w)) return box->windowTitle() + QStringLiteral(": ") + box->text();
  return w.windowTitle();
}

// Every modal window that opens is answered from the queue, or, when nobody
// expected it, fails the running test and is closed so the test goes on.
class ModalGuard : public QObject {
 public:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Show && object->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(object);
      if (widget->isWindow() && widget->isModal()) {
        QPointer<QWidget> modal(widget);
        QTimer::singleShot(0, widget, [modal] {
          if (modal && modal->isVisible()) Answer(*modal);
        });
      }
    }
    return false;
  }

 private:
  static void Answer(QWidget& widget) {
    Seen().push_back(Describe(widget));
    auto* dialog = qobject_cast<QDialog*>(&widget);
    if (ModalAnswers().empty() || !dialog) {
      ADD_FAILURE() << "unexpected modal window: " << Describe(widget).toStdString();
      if (dialog)
        dialog->reject();
      else
        widget.close();
      return;
    }
    auto answer = std::move(ModalAnswers().front());
    ModalAnswers().pop_front();
    answer(*dialog);
  }
};

// Settings, stock lenses and help pages of this test program live in a
// private folder, removed at exit.
class PrivateProfile {
 public:
  PrivateProfile() {
    std::string templ = (std::filesystem::temp_directory_path() / "rovane-gui-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    m_dir = templ;
    std::filesystem::create_directories(m_dir / "lenses");
    std::filesystem::create_directories(m_dir / "help");
    setenv("ROVANE_PROFILE", (m_dir / "Orvanta Kelvaro.ini").c_str(), 1);
    setenv("ROVANE_LENS_DIR", (m_dir / "lenses").c_str(), 1);
    setenv("ROVANE_HELP_DIR", (m_dir / "help").c_str(), 1);
  }
  ~PrivateProfile() {
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }

 private:
  std::filesystem::path m_dir;
};

}  // namespace

void AnswerNextModal(QMessageBox::StandardButton button) {
  AnswerNextModal([button](QDialog& dialog) {
    auto* box = qobject_cast<QMessageBox*>(&dialog);
    QAbstractButton* b = box ? box->button(button) : nullptr;
    if (!b) {
      ADD_FAILURE() << "modal has no such button: " << Describe(dialog).toStdString();
      dialog.reject();
      return;
    }
    b->click();
  });
}

void AnswerNextModal(std::function<void(QDialog&)> answer) { ModalAnswers().push_back(std::move(answer)); }

int PendingModalAnswers() { return static_cast<int>(ModalAnswers().size()); }

void ClearModalAnswers() { ModalAnswers().clear(); }

std::vector<QString> SeenModals() { return Seen(); }

void GuiTest::TearDown() {
  EXPECT_EQ(PendingModalAnswers(), 0) << "a modal answer was never used";
  ClearModalAnswers();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

void ProcessEventsFor(int ms, const std::function<bool()>& done) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) {
    if (done && done()) return;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

void TypeOver(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, text);
}

std::string ReadProfileText() {
  std::ifstream in(ProfilePath());
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace rovane::test

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  rovane::test::PrivateProfile profile;
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  rovane::test::ModalGuard guard;
  app.installEventFilter(&guard);
  const int status = RUN_ALL_TESTS();
  app.removeEventFilter(&guard);
  return status;
}
