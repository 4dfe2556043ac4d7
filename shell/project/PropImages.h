// The Images page of the project window: the project's images as thumbnails
// in list order, the resulting image after them, what the selected one is,
// and the buttons and keys that open, close, add, remove and reorder them.
// The page changes nothing itself: the main window's operations do, and the
// page's list follows the refreshes they send.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <memory>
#include <vector>

#include "shell/project/ProjectWindow.h"
#include "shell/project/ThumbnailList.h"

namespace rovane {

class CRasterImage;

class CPropImages : public CProjectPage {
  Q_OBJECT
 public:
  // Bounds of one command's loop over the selection.
  static constexpr int kMaxOpen = 300;
  static constexpr int kMaxClose = 25;
  static constexpr int kMaxRemoveOrMove = 100;

  CPropImages(CProjectView& view, const PageEntry& entry);
  ~CPropImages() override;

  void Refresh(RefreshCode code, int index, int arg, const CRasterImage* image) override;

  void OnOpen();
  void OnClose();
  void OnAdd();
  void OnRemove();

  // Whether the list was filled (the page was shown once).
  bool Filled() const { return m_filled; }
  CSourceImageListBox& List() const { return *m_list; }
  QString FileText() const { return m_fileText->text(); }
  QString SizeText() const { return m_sizeText->text(); }
  QString RotationText() const { return m_rotationText->text(); }
  QPushButton& OpenButton() const { return *m_open; }
  QPushButton& CloseButton() const { return *m_close; }
  QPushButton& AddButton() const { return *m_add; }
  QPushButton& RemoveButton() const { return *m_remove; }
  int CutMode() const { return m_cutMode; }

  // The label of image `index`: "image #" and its number.
  static QString Label(int index);

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Fill();
  void ReplaceItem(int index, const CRasterImage* image);
  void Renumber();
  void Reselect();
  void UpdateInfo();
  // Whether a window is open for any of `selected`.
  bool AnySelectedOpen(const std::vector<int>& selected) const;
  std::vector<int> Selection(int bound) const;
  bool HandleKey(QKeyEvent* key);

  CSourceImageListBox* m_list;
  QLabel* m_fileText;
  QLabel* m_sizeText;
  QLabel* m_rotationText;
  QPushButton* m_open;
  QPushButton* m_close;
  QPushButton* m_add;
  QPushButton* m_remove;
  std::unique_ptr<CRasterImage> m_default;
  bool m_filled = false;
  // The resulting image's window, as the refreshes tell it.
  bool m_resultWindowOpen = false;
  std::vector<int> m_cutBuffer;
  int m_cutMode = 0;  // 0 none, 1 after Ctrl+X, 2 after Ctrl+C
};

}  // namespace rovane
