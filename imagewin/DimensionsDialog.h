// The choice of a resolution when a Kodak PhotoCD or FlashPix file, which
// stores several, is added to a project.
#pragma once

#include <QDialog>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;

namespace rovane {

class CDimensionsDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CDimensionsDlg(QWidget* parent = nullptr);

  // The sizes to offer (largest first, as the file lists them) and the bits
  // per pixel of the file, for the file size shown.
  void SetChoices(const std::vector<std::pair<int, int>>& sizes, int bitsPerPixel);
  void SetFileName(const QString& name);
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }

  QComboBox* SizeList() const { return m_list; }
  QString FileSizeText() const;

 private:
  void OnSelection(int index);

  std::vector<std::pair<int, int>> m_sizes;
  int m_bits = 24;
  int m_width = 0;
  int m_height = 0;
  QLabel* m_fileName;
  QComboBox* m_list;
  QLabel* m_fileSize;
};

// "File Size : n K" of a width x height image of `bitsPerPixel`, counted in 64 bits.
QString DimensionsFileSizeText(int width, int height, int bitsPerPixel);

// Shows the dialog for `fileName`; on OK the chosen size, false on Cancel.
bool ChooseDimensions(QWidget* parent, const QString& fileName, const std::vector<std::pair<int, int>>& sizes,
                      int bitsPerPixel, int& width, int& height);

}  // namespace rovane
