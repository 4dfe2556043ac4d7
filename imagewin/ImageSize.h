// Image Size: the new size of an image with its proportions kept, in pixels
// or percent, and the memory it will take.
#pragma once

#include <QDialog>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;

namespace rovane {

enum class SizeUnit { Pixels = 0, Percent = 1 };

// Free of the GUI toolkit; the dialog renders it.
class ImageSizeModel {
 public:
  void SetSize(int width, int height, bool grey);
  // A typed width or height in its row's unit: the other side follows.
  void EditWidth(double value, SizeUnit unit);
  void EditHeight(double value, SizeUnit unit);
  // A side as its row shows it (pixels or percent, rounded).
  int Shown(bool width, SizeUnit unit) const;
  double NewWidth() const { return m_newWidth; }
  double NewHeight() const { return m_newHeight; }
  int StartWidth() const { return m_width; }
  int StartHeight() const { return m_height; }
  bool Grey() const { return m_grey; }
  // "1.2 M (was 300 K)" and the like.
  std::string MemoryText() const;
  // Percent 1..1000, pixels 1..100000.
  static bool Valid(long value, SizeUnit unit);

 private:
  void Edit(double value, SizeUnit unit, bool width);

  int m_width = 1;
  int m_height = 1;
  bool m_grey = false;
  double m_newWidth = 1;
  double m_newHeight = 1;
};

class CImageSizeDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CImageSizeDlg(QWidget* parent = nullptr);
  void SetSize(int width, int height, bool grey);
  void UpdateMemorySize();
  const ImageSizeModel& Model() const { return m_model; }

  QLineEdit* WidthEdit() const { return m_width; }
  QLineEdit* HeightEdit() const { return m_height; }
  QComboBox* WidthUnit() const { return m_widthUnit; }
  QComboBox* HeightUnit() const { return m_heightUnit; }
  QLabel* MemoryLine() const { return m_memory; }
  QLabel* ColourLine() const { return m_colour; }

  void accept() override;

 private:
  void ShowRow(bool width);

  ImageSizeModel m_model;
  QLineEdit* m_width = nullptr;
  QLineEdit* m_height = nullptr;
  QComboBox* m_widthUnit = nullptr;
  QComboBox* m_heightUnit = nullptr;
  QLabel* m_memory = nullptr;
  QLabel* m_colour = nullptr;
  bool m_showing = false;
};

}  // namespace rovane
