#include "imagewin/FileChooser.h"

#include <QAbstractFileIconProvider>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QMimeDatabase>
#include <QTreeView>

#include "imagewin/DialogHelpers.h"

namespace rovane {

FileChooser::~FileChooser() = default;

namespace {

// The 1-based index of `chosen` among the dialog's filters.
int FilterIndexOf(const QFileDialog& dialog, const QString& chosen) {
  const int i = dialog.nameFilters().indexOf(chosen);
  return i < 0 ? 0 : i + 1;
}

// Icons and type names from the file's name and kind alone. Qt's own
// provider asks the MIME database, which opens a file without a known
// extension to look at its first bytes.
class NameOnlyIconProvider : public QAbstractFileIconProvider {
 public:
  QIcon icon(IconType type) const override { return m_stock.icon(type); }
  QIcon icon(const QFileInfo& info) const override {
    if (info.isRoot()) return m_stock.icon(QAbstractFileIconProvider::Drive);
    if (info.isDir()) return m_stock.icon(QAbstractFileIconProvider::Folder);
    return m_stock.icon(QAbstractFileIconProvider::File);
  }
  QString type(const QFileInfo& info) const override {
    if (info.isDir()) return QStringLiteral("Folder");
    const QMimeType mime = m_mimes.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    return mime.isDefault() ? QStringLiteral("File") : mime.comment();
  }

 private:
  QFileIconProvider m_stock;  // its stock icons only: never given a file
  QMimeDatabase m_mimes;
};

// The save dialog that refuses a name whose extension disagrees with the
// chosen type and shows the corrected name instead.
class CheckedFileDialog : public QFileDialog {
 public:
  CheckedFileDialog(QWidget* parent, const FileDialogRequest& request)
      // The root, whose entries are folders, is listed until the icon
      // provider is in place.
      : QFileDialog(parent, request.title, QDir::rootPath()), m_correct(request.correctName) {}

  void accept() override {
    const QStringList files = selectedFiles();
    if (m_correct && acceptMode() == AcceptSave && files.size() == 1 && !QFileInfo(files.first()).isDir()) {
      const QString typed = files.first();
      const QString corrected = m_correct(typed, FilterIndexOf(*this, selectedNameFilter()));
      if (!corrected.isEmpty() && corrected != typed) {
        // The whole path: the folder stays the one the person typed. The
        // name field takes a new name only while it has no focus.
        QWidget* field = focusWidget();
        if (field) field->clearFocus();
        selectFile(corrected);
        if (field) field->setFocus(Qt::OtherFocusReason);
        return;
      }
    }
    QFileDialog::accept();
  }

 private:
  std::function<QString(const QString&, int)> m_correct;
};

FileDialogResult RunDialog(QWidget* parent, const FileDialogRequest& request, QFileDialog::AcceptMode mode,
                           QFileDialog::FileMode fileMode) {
  // The listing's thread may use the provider until the dialog is gone.
  NameOnlyIconProvider icons;
  CheckedFileDialog dialog(parent, request);
  // A desktop's own dialog would list folders its own way and skip the
  // extension check. The provider is in place before the folder asked for
  // is listed.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (request.helpContext) TieHelp(&dialog, request.helpContext);
  dialog.setIconProvider(&icons);
  dialog.setDirectory(request.startFolder.isEmpty() ? QDir::currentPath() : request.startFolder);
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
  // The listing's columns as wide as their titles and the names listed, each
  // time a folder has been read; the person may still drag them.
  auto* listing = dialog.findChild<QTreeView*>("treeView");
  if (auto* model = dialog.findChild<QFileSystemModel*>(); model && listing)
    QObject::connect(model, &QFileSystemModel::directoryLoaded, listing, [listing] {
      for (int column = 0; column < listing->header()->count(); ++column) listing->resizeColumnToContents(column);
    });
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
