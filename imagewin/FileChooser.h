// File and folder choices. The desktop program asks through this interface,
// so that the tests can answer from a script instead of a file dialog.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace rovane {

struct FileDialogRequest {
  QString title;
  // Qt's form: "Description (*.a *.b);;Other (*.c)".
  QString filter;
  int filterIndex = 1;  // 1-based, the entry selected when the dialog opens
  QString startFolder;
  QString fileName;  // preset name of a save dialog
  // A save dialog asks before replacing an existing file unless the caller
  // asks itself, once the final name is known.
  bool confirmOverwrite = true;
  // A save dialog's rule for the typed name: given the full path and the
  // 1-based filter chosen, the name as it will be written. When that differs
  // from what was typed, OK is refused and the dialog shows the corrected
  // name, so the person sees what will be written.
  std::function<QString(const QString& path, int filterIndex)> correctName;
  // The help topic F1 opens in the dialog; 0: the topic of the window it
  // opens over.
  int helpContext = 0;
};

struct FileDialogResult {
  bool accepted = false;
  QStringList paths;     // absolute paths, in the order the dialog gave them
  int filterIndex = 0;   // 1-based, the entry chosen
  QString path() const { return paths.value(0); }
};

class FileChooser {
 public:
  virtual ~FileChooser();
  virtual FileDialogResult OpenFile(QWidget* parent, const FileDialogRequest& request) = 0;
  virtual FileDialogResult OpenFiles(QWidget* parent, const FileDialogRequest& request) = 0;
  // Asks before replacing an existing file.
  virtual FileDialogResult SaveFile(QWidget* parent, const FileDialogRequest& request) = 0;
  virtual FileDialogResult ChooseFolder(QWidget* parent, const FileDialogRequest& request) = 0;
};

// The file dialogs of Qt: their own widgets on every desktop, with icons
// chosen by name only. A folder listing never reads a file: a person may type
// /proc, /sys, /dev or a folder holding a FIFO, where reading blocks forever.
class QtFileChooser : public FileChooser {
 public:
  FileDialogResult OpenFile(QWidget* parent, const FileDialogRequest& request) override;
  FileDialogResult OpenFiles(QWidget* parent, const FileDialogRequest& request) override;
  FileDialogResult SaveFile(QWidget* parent, const FileDialogRequest& request) override;
  FileDialogResult ChooseFolder(QWidget* parent, const FileDialogRequest& request) override;
};

// The installed chooser; a QtFileChooser until one is installed.
FileChooser& GetFileChooser();
// Installs `chooser` (not owned; must outlive its use); null restores the default.
void SetFileChooser(FileChooser* chooser);

}  // namespace rovane
