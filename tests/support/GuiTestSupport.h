// Helpers of the GUI test programs: a main that runs the tests inside a
// QApplication (offscreen unless QT_QPA_PLATFORM says otherwise) with a
// private profile, a scripted notifier and file chooser, answers for modal
// dialogs, and a guard that fails a test on any modal nobody expected.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QString>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/Notifier.h"
#include "imagewin/FileChooser.h"

class QDialog;

namespace rovane::test {

// Answers questions from a queue and writes down everything shown; installs
// itself for its lifetime. A question without a queued answer fails the test
// and is answered Cancel (No for a Yes/No question).
class ScriptedNotifier : public Notifier {
 public:
  ScriptedNotifier();
  ~ScriptedNotifier() override;
  void ShowMessage(const std::string& text, Icon icon) override;
  bool AskYesNo(const std::string& text) override;
  Answer AskYesNoCancel(const std::string& text, Icon icon) override;

  void Queue(Answer answer) { answers.push_back(answer); }

  struct Entry {
    std::string text;
    Icon icon;
    bool question;
  };
  std::vector<Entry> log;
  std::deque<Answer> answers;
  // The texts shown or asked, in order.
  std::vector<std::string> Texts() const;
  std::vector<std::string> Questions() const;
  std::vector<std::string> Messages() const;

 private:
  Answer Next(const std::string& text, Icon icon, Answer unanswered);
};

// Answers file dialogs from a queue and writes down each request; installs
// itself for its lifetime. A request without a queued answer fails the test
// and is answered as a cancelled dialog.
class ScriptedFileChooser : public FileChooser {
 public:
  enum class Kind { OpenFile, OpenFiles, SaveFile, ChooseFolder };
  ScriptedFileChooser();
  ~ScriptedFileChooser() override;
  FileDialogResult OpenFile(QWidget* parent, const FileDialogRequest& request) override;
  FileDialogResult OpenFiles(QWidget* parent, const FileDialogRequest& request) override;
  FileDialogResult SaveFile(QWidget* parent, const FileDialogRequest& request) override;
  FileDialogResult ChooseFolder(QWidget* parent, const FileDialogRequest& request) override;

  // Queues an accepted answer with these paths (and filter index), or a cancel.
  void QueuePaths(const QStringList& paths, int filterIndex = 1);
  void QueueCancel();

  struct Request {
    Kind kind;
    FileDialogRequest request;
  };
  std::vector<Request> requests;
  std::deque<FileDialogResult> answers;

 private:
  FileDialogResult Next(Kind kind, const FileDialogRequest& request);
};

// Answers the next modal dialog or message box once it is open: a message
// box by its button, any dialog by a function that fills it in and accepts or
// rejects it.
void AnswerNextModal(QMessageBox::StandardButton button);
void AnswerNextModal(std::function<void(QDialog&)> answer);
// Answers still waiting for their modal.
int PendingModalAnswers();
void ClearModalAnswers();
// Title and text of every modal seen so far ("title: text" for message boxes).
std::vector<QString> SeenModals();

// A fixture for GUI tests: each test ends with every queued modal answer used
// and the windows it deleted gone.
class GuiTest : public ::testing::Test {
 protected:
  void TearDown() override;
};

// Types `text` over the whole content of `edit`, as a user would.
void TypeOver(QLineEdit* edit, const QString& text);

// The settings file as it stands on disk.
std::string ReadProfileText();

// Processes events for `ms` milliseconds (or until `done` holds).
void ProcessEventsFor(int ms, const std::function<bool()>& done = {});

}  // namespace rovane::test
