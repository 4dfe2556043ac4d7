#include "imagewin/FileChooser.h"

#include <QFileDialog>

namespace rovane {

FileChooser::~FileChooser() = default;

namespace {

// The 1-based index of `chosen` among the dialog's filters.
int FilterIndexOf(const QFileDialog& dialog, const QString& chosen) {
  const int i = dialog.nameFilters().indexOf(chosen);
  return i < 0 ? 0 : i + 1;
}

FileDialogResult RunDialog(QWidget* parent, const FileDialogRequest& request, QFileDialog::AcceptMode mode,
                           QFileDialog::FileMode fileMode) {
  QFileDialog dialog(parent, request.title, request.startFolder);
  dialog.setAcceptMode(mode);
  dialog.setFileMode(fileMode);
  if (fileMode == QFileDialog::Directory) dialog.setOption(QFileDialog::ShowDirsOnly);
  if (!request.confirmOverwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  if (!request.filter.isEmpty()) {
    dialog.setNameFilter(request.filter);
    const QStringList filters = dialog.nameFilters();
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
      dialog.selectNameFilter(filters[request.filterIndex - 1]);
  }
  if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
  FileDialogResult result;
  if (dialog.exec() != QDialog::Accepted) return result;
  result.accepted = true;
  result.paths = dialog.selectedFiles();
  result.filterIndex = FilterIndexOf(dialog, dialog.selectedNameFilter());
  return result;
}

FileChooser* g_chooser = nullptr;

}  // namespace

FileDialogResult QtFileChooser::OpenFile(QWidget* parent, const FileDialogRequest& request) {
  return RunDialog(parent, request, QFileDialog::AcceptOpen, QFileDialog::ExistingFile);
}

FileDialogResult QtFileChooser::OpenFiles(QWidget* parent, const FileDialogRequest& request) {
  return RunDialog(parent, request, QFileDialog::AcceptOpen, QFileDialog::ExistingFiles);
}

FileDialogResult QtFileChooser::SaveFile(QWidget* parent, const FileDialogRequest& request) {
  return RunDialog(parent, request, QFileDialog::AcceptSave, QFileDialog::AnyFile);
}

FileDialogResult QtFileChooser::ChooseFolder(QWidget* parent, const FileDialogRequest& request) {
  return RunDialog(parent, request, QFileDialog::AcceptOpen, QFileDialog::Directory);
}

FileChooser& GetFileChooser() {
  static QtFileChooser qtChooser;
  return g_chooser ? *g_chooser : qtChooser;
}

void SetFileChooser(FileChooser* chooser) { g_chooser = chooser; }

}  // namespace rovane
