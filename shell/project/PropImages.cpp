/*
 * Builds the Images page: a thumbnail list whose rows are the project's source images in order,
 * plus one result row at index GetImageCount() when the project has a result path, beside an info
 * box and four buttons. The list is filled lazily on first show, and Refresh ignores changes until
 * then. After that, each refresh the main window sends edits the matching row, renumbers the
 * labels and ends in Reselect, which keeps a row selected and updates the info. Buttons and keys
 * act on the selection in ascending order, with a bound for each command, and carry out their
 * changes through ProjectWindowHost calls.
 */
#include "shell/project/PropImages.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "core/ErrorStatus.h"
#include "core/Notifier.h"
#include "core/Project.h"
#include "core/RasterImage.h"
#include "imagewin/ImageChildFrame.h"
#include "imagewin/ImageDoc.h"
#include "shell/project/ProjectWindowHost.h"

namespace rovane {

namespace {

const char* const kResultLabel = "Resulting Image ";

// Our default picture as a raster image, for items whose image has no window.
std::unique_ptr<CRasterImage> DefaultThumbnail() {
  auto image = std::make_unique<CRasterImage>();
  // The picture is converted to BGR888 so that each scan line can be copied into a raster row
  // below, RowBytes() bytes at a time.
  const QImage picture = QImage(":/rovane/icons/default-thumbnail.png").convertToFormat(QImage::Format_BGR888);
  // If the resource cannot be loaded or the raster cannot be created, the unfilled image is still
  // returned and the global error status is set back to success, so the failure is not left for a
  // later check to report.
  if (picture.isNull() || image->Create(picture.width(), picture.height(), true) != g_errorStatus.SuccessValue()) {
    g_errorStatus.Succeed();
    return image;
  }
  for (int y = 0; y < picture.height(); ++y)
    std::copy_n(picture.constScanLine(y), image->RowBytes(), image->Row(y));
  return image;
}

// A path the label may break after each folder.
QString Breakable(const std::string& path) {
  QString text = QString::fromStdString(path);
  text.replace('/', QString("/") + QChar(0x200B));
  return text;
}

QPushButton* MakeButton(const QString& text, const char* icon, QWidget* parent) {
  auto* button = new QPushButton(QIcon(QString(":/rovane/icons/%1.png").arg(icon)), text, parent);
  button->setObjectName(text + "Button");
  return button;
}

}  // namespace

CPropImages::CPropImages(CProjectView& view, const PageEntry& entry)
    : CProjectPage(view, entry),
      m_list(new CSourceImageListBox(view.Frame(), this)),
      m_fileText(new QLabel(this)),
      m_sizeText(new QLabel(this)),
      m_rotationText(new QLabel(this)),
      m_open(MakeButton("Open", "images-open", this)),
      m_close(MakeButton("Close", "images-close", this)),
      m_add(MakeButton("Add", "add-images", this)),
      m_remove(MakeButton("Remove", "remove-image", this)),
      m_default(DefaultThumbnail()) {
  m_list->setObjectName("SourceImageList");
  // Rows are 400 by 82 pixels with a 120 by 80 box for each thumbnail; SetCellSize refuses a box
  // larger than the row.
  m_list->SetCellSize(400, 82, 120, 80);
  m_list->SetDefaultThumbnail(m_default.get());
  // Wide enough for a thumbnail and the longest label beside it, as the
  // delegate draws them, and tall enough for three and a half rows, so a
  // person sees there is more below; both grow with the font.
  {
    const QFontMetrics metrics = m_list->fontMetrics();
    const int frame = 2 * m_list->frameWidth();
    // The label column is sized for the wider of the result label and a four-digit image label.
    const int label = std::max(metrics.horizontalAdvance(kResultLabel), metrics.horizontalAdvance("image #9999"));
    const int scrollBar = m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list);
    const int row = std::max(m_list->ItemHeight(), 2 * metrics.lineSpacing());
    // The width adds the thumbnail box, the 12-pixel gap where the delegate starts its text, the
    // label, one spare character, the always-on scroll bar and both frame edges. For the height, a
    // row of 82 gives 82 * 7 / 2 = 287, plus the frame.
    m_list->setMinimumSize(m_list->ThumbWidth() + 12 + label + metrics.averageCharWidth() + scrollBar + frame,
                           row * 7 / 2 + frame);
  }
  // Key presses on the list pass through eventFilter first, so HandleKey can take Insert, Delete
  // and the Ctrl cut, copy and paste keys before the list view does.
  m_list->installEventFilter(this);

  auto* caption = new QLabel("Source Images:", this);
  auto* left = new QVBoxLayout;
  left->addWidget(caption);
  left->addWidget(m_list, 1);

  auto* info = new QGroupBox("Image Info", this);
  auto* infoLayout = new QVBoxLayout(info);
  for (QLabel* l : {m_fileText, m_sizeText, m_rotationText}) {
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    infoLayout->addWidget(l);
  }
  // Eight lines leave room for a long path that wraps at each folder.
  m_fileText->setMinimumHeight(m_fileText->fontMetrics().lineSpacing() * 8);
  m_fileText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  infoLayout->addStretch(1);
  auto* buttons = new QGridLayout;
  buttons->addWidget(m_open, 0, 0);
  buttons->addWidget(m_close, 0, 1);
  buttons->addWidget(m_add, 1, 0);
  buttons->addWidget(m_remove, 1, 1);
  auto* right = new QVBoxLayout;
  right->addWidget(info, 1);
  right->addLayout(buttons);
  // Its size line breaks after a whole "W = 99999 ," at the narrowest.
  {
    const QMargins margins = infoLayout->contentsMargins();
    info->setMinimumWidth(m_sizeText->fontMetrics().horizontalAdvance("Size: W = 99999 , H =") + margins.left() +
                          margins.right() + 2 * info->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, info));
  }

  auto* layout = new QHBoxLayout(this);
  // The list gets three parts of the width and the info column two.
  layout->addLayout(left, 3);
  layout->addLayout(right, 2);

  connect(m_open, &QPushButton::clicked, this, &CPropImages::OnOpen);
  connect(m_close, &QPushButton::clicked, this, &CPropImages::OnClose);
  connect(m_add, &QPushButton::clicked, this, &CPropImages::OnAdd);
  connect(m_remove, &QPushButton::clicked, this, &CPropImages::OnRemove);
  connect(m_list, &QListView::doubleClicked, this, [this] { OnOpen(); });
  // Both signals update the info, because with several rows selected the info follows the caret
  // row, and the caret can move without the selection changing.
  connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateInfo(); });
  connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateInfo(); });
  // The list is still empty here, so only Add ends up enabled.
  UpdateInfo();
}

// The list is a child that the base destructor deletes later; removing the filter first keeps
// events during that deletion from reaching this page after its own part is gone.
CPropImages::~CPropImages() { m_list->removeEventFilter(this); }

// The number shown comes from the project for that index, not from the index itself.
QString CPropImages::Label(int index) { return QString("image #%1").arg(g_project.GetImageNumber(index)); }

void CPropImages::showEvent(QShowEvent* event) {
  CProjectPage::showEvent(event);
  // Filling waits for the first show; Refresh calls before then are ignored, since Fill reads the
  // whole project as it stands.
  if (!m_filled) Fill();
}

void CPropImages::Fill() {
  m_filled = true;
  ProjectWindowHost& frame = View().Frame();
  const int count = g_project.GetImageCount();
  for (int i = 0; i < count; ++i) {
    const CImage* record = g_project.GetImage(i);
    // This page reads a nonzero m_runtimeValue as the image having a window, and AnySelectedOpen
    // does the same. Only then is the document's bitmap used; otherwise the row gets the default
    // thumbnail.
    const CImageDoc* doc = record && record->m_runtimeValue ? frame.DocumentFor(record) : nullptr;
    m_list->AddThumbnail(doc ? &doc->Bitmap() : nullptr, Label(i));
  }
  // The result row exists only when the project has a result path, and it comes after every source
  // row, at index count.
  if (!g_project.m_resultPath.empty()) {
    const CImageChildFrame* result = frame.ResultFrame();
    m_resultWindowOpen = result != nullptr;
    m_list->AddThumbnail(result ? &result->Document().Bitmap() : nullptr, kResultLabel);
  }
  if (m_list->Count() > 0) m_list->SelectOnly({0});
  UpdateInfo();
}

void CPropImages::ReplaceItem(int index, const CRasterImage* image) {
  const int count = g_project.GetImageCount();
  // Two cases pass: a source index that already has a row, or index count for the result row even
  // when the list has none yet. With 5 images and 5 rows, index 5 appends a result row and index 6
  // returns; with 5 images but only 3 rows, source index 3 also returns.
  if (index < 0 || index > count || (index < count && index >= m_list->Count())) return;
  // A new thumbnail does not take the selection away from its row.
  const std::vector<int> selected = m_list->SelectedItems();
  const bool wasSelected = std::binary_search(selected.begin(), selected.end(), index);
  if (index < count) {
    // In place: opening several images at once must leave the current item
    // (and so Image Info) on the entry the person clicked last.
    m_list->ReplaceThumbnail(image, Label(index), index);
    return;
  } else {
    // The resulting image's row; appended when the list has none yet.
    if (m_list->Count() > count) m_list->RemoveItem(count);
    m_list->InsertThumbnail(image, kResultLabel, count);
    m_resultWindowOpen = image != nullptr;
  }
  if (wasSelected) m_list->SelectItem(index);
}

void CPropImages::Renumber() {
  // The bound uses both counts, so the result row keeps its own label and a list shorter than the
  // project is not overrun.
  const int n = std::min(m_list->Count(), g_project.GetImageCount());
  for (int i = 0; i < n; ++i) m_list->SetItemText(i, Label(i));
  m_list->viewport()->update();
}

void CPropImages::Refresh(RefreshCode code, int index, int arg, const CRasterImage* image) {
  // The list is filled from the project when the page is first shown.
  if (!m_filled) return;
  // The count is read from the project when the refresh arrives, and each case compares `index`
  // against it.
  const int count = g_project.GetImageCount();
  switch (code) {
    case RefreshCode::WindowClosed: ReplaceItem(index, nullptr); break;
    case RefreshCode::ImageRemoved:
      // An index equal to the image count is the result row, so its window is no longer counted as
      // open.
      if (index == count) m_resultWindowOpen = false;
      m_list->RemoveItem(index);
      Renumber();
      break;
    case RefreshCode::WindowOpened: ReplaceItem(index, image); break;
    case RefreshCode::ImageAdded:
      // A new source row is labelled and inserted at its place, and a new result row gets the
      // result label; an index past count inserts nothing.
      if (index < count)
        m_list->InsertThumbnail(image, Label(index), index);
      else if (index == count)
        m_list->InsertThumbnail(image, kResultLabel, index);
      Renumber();
      break;
    case RefreshCode::AllWindowsClosed:
      m_resultWindowOpen = false;
      // Every source row goes back to the default picture. The result row follows only when the
      // project has a result path, is not a cropping project and the list has that row.
      for (int i = 0; i < std::min(count, m_list->Count()); ++i) ReplaceItem(i, nullptr);
      if (!g_project.m_resultPath.empty() && g_project.m_type != kTypeCropping && m_list->Count() > count)
        ReplaceItem(count, nullptr);
      break;
    case RefreshCode::ImageMoved:
      // `index` is the row's old place and `arg` its new one, and the row is labelled for its new
      // place; Renumber then relabels every row the move shifted.
      m_list->MoveItem(index, arg, Label(arg));
      Renumber();
      break;
    case RefreshCode::Options:
    case RefreshCode::Reselect: break;
  }
  Reselect();
}

void CPropImages::Reselect() {
  const int n = m_list->Count();
  // An empty list has nothing to select.
  if (n > 0) {
    const std::vector<int> selected = m_list->SelectedItems();
    // The first selected row is kept, clamped to the last row, or row 0 is chosen when nothing is
    // selected; a selection {7} in a list of 5 rows selects row 4. SelectItem adds to the
    // selection and does not replace it.
    m_list->SelectItem(std::min(selected.empty() ? 0 : selected.front(), n - 1));
  }
  UpdateInfo();
}

void CPropImages::UpdateInfo() {
  const std::vector<int> selected = m_list->SelectedItems();
  m_add->setEnabled(true);
  if (selected.empty()) {
    m_fileText->clear();
    m_sizeText->clear();
    m_rotationText->clear();
    m_open->setEnabled(false);
    m_close->setEnabled(false);
    m_remove->setEnabled(false);
    return;
  }
  // A single selected row is shown itself; with several, the caret row, the one last clicked, is
  // shown.
  const int current = selected.size() == 1 ? selected.front() : m_list->CaretItem();
  const int count = g_project.GetImageCount();
  if (current >= 0 && current < count) {
    const CImage* record = g_project.GetImage(current);
    m_fileText->setText("File:\n" + Breakable(record->m_path));
    m_sizeText->setText(QString("Size: W = %1 , H = %2 (pixels)").arg(record->Width()).arg(record->Height()));
    QString angle = "0", direction;
    // Rotations of 90 and 270 both read as 90 degrees, counter-clockwise and clockwise
    // respectively; any value other than 90, 180 or 270 reads as 0.
    switch (g_project.m_imageRotation) {
      case 90: angle = "90", direction = "CCW"; break;
      case 180: angle = "180"; break;
      case 270: angle = "90", direction = "CW"; break;
      default: break;
    }
    m_rotationText->setText(QString::fromUtf8("Rotation: %1° %2").arg(angle, direction));
    m_open->setEnabled(true);
    m_remove->setEnabled(true);
    m_close->setEnabled(AnySelectedOpen(selected));
  } else if (current == count && current < m_list->Count()) {
    m_fileText->setText("File:\n" + Breakable(g_project.m_resultPath));
    m_sizeText->setText(
        QString("Size: W = %1 , H = %2 (pixels)").arg(g_project.ResultShownWidth()).arg(g_project.ResultShownHeight()));
    m_rotationText->setText("No rotation");
    m_open->setEnabled(true);
    m_remove->setEnabled(true);
    m_close->setEnabled(AnySelectedOpen(selected));
  } else {
    m_open->setEnabled(false);
    m_close->setEnabled(false);
    m_remove->setEnabled(false);
  }
}

bool CPropImages::AnySelectedOpen(const std::vector<int>& selected) const {
  // Close closes every selected window, so any open one among them is enough.
  const int count = g_project.GetImageCount();
  // For example, a selection {1, count} with no source window open but the result window open
  // returns true.
  for (int i : selected) {
    if (i < count) {
      if (g_project.GetImage(i)->m_runtimeValue != 0) return true;
    } else if (i == count && m_resultWindowOpen) {
      return true;
    }
  }
  return false;
}

std::vector<int> CPropImages::Selection(int bound) const {
  std::vector<int> selected = m_list->SelectedItems();
  // This keeps the lowest `bound` selected rows; with 30 rows selected, Close acts on the lowest
  // 25.
  if (static_cast<int>(selected.size()) > bound) selected.resize(static_cast<size_t>(bound));
  return selected;
}

void CPropImages::OnOpen() {
  ProjectWindowHost& frame = View().Frame();
  // Rows come in ascending order, so source rows come first. The count is reread on each pass, and
  // the first row at or past it ends the loop once the result is handled.
  for (int i : Selection(kMaxOpen)) {
    const int count = g_project.GetImageCount();
    if (i < count) {
      frame.OpenImageWindow(i);
      continue;
    }
    if (i == count && !g_project.m_resultPath.empty()) {
      // The result is not opened while a run is active or while its worker still unwinds.
      if (!frame.RunIdle())
        GetNotifier().ShowMessage("Cannot open resulting image while project is running.", Notifier::Icon::None);
      else
        frame.ActivateResult();
    }
    break;
  }
}

void CPropImages::OnClose() {
  ProjectWindowHost& frame = View().Frame();
  for (int i : Selection(kMaxClose)) {
    const int count = g_project.GetImageCount();
    if (i < count) {
      frame.CloseImageWindowFor(g_project.GetImage(i));
      continue;
    }
    // Only the result row's window is closed here, and any row past it ends the loop.
    if (i == count) frame.CloseResultWindow();
    break;
  }
}

void CPropImages::OnAdd() { View().Frame().OnAddImages(); }

void CPropImages::OnRemove() {
  std::vector<int> selected = Selection(kMaxRemoveOrMove);
  if (selected.empty()) return;
  // One confirmation covers the whole selection.
  if (!GetNotifier().AskYesNo("Are you sure you want to remove the selected image(s) from the project?")) return;
  ProjectWindowHost& frame = View().Frame();
  // The count is reread on each pass because every removal shrinks it, and the later entries are
  // shifted down to follow; {2, 5} becomes {2, 4} once row 2 is gone.
  for (size_t k = 0; k < selected.size(); ++k) {
    const int i = selected[k];
    const int count = g_project.GetImageCount();
    if (i < count) {
      CImage* record = g_project.GetImage(i);
      // An image with a window has that window brought forward and closed through
      // CloseActiveImage, which removes the image without a further question; an image without a
      // window is removed directly.
      if (frame.RestoreImageWindow(record))
        frame.CloseActiveImage();
      else
        frame.RemoveSourceImage(record);
      // The images after it moved up one place.
      for (size_t j = k + 1; j < selected.size(); ++j)
        if (selected[j] > i) --selected[j];
      continue;
    }
    // The result is removed only when the project has one, and the loop ends at this row either
    // way.
    if (i == count && !g_project.m_resultPath.empty()) frame.RemoveResultImage();
    break;
  }
}

bool CPropImages::HandleKey(QKeyEvent* key) {
  const bool ctrl = key->modifiers() & Qt::ControlModifier;
  switch (key->key()) {
    case Qt::Key_Insert:
      // Insert and Delete end any pending cut or copy, so a later Ctrl+V pastes nothing.
      m_cutMode = 0;
      OnAdd();
      return true;
    case Qt::Key_Delete:
      m_cutMode = 0;
      OnRemove();
      return true;
    case Qt::Key_X:
    case Qt::Key_C:
      if (!ctrl) return false;
      // Ctrl+X and Ctrl+C only remember the selected rows; nothing moves until Ctrl+V.
      m_cutBuffer = Selection(kMaxRemoveOrMove);
      m_cutMode = key->key() == Qt::Key_X ? 1 : 2;
      return true;
    case Qt::Key_V: {
      if (!ctrl) return false;
      // A paste with nothing remembered still consumes the key.
      if (m_cutMode == 0 || m_cutBuffer.empty()) return true;
      const std::vector<int> selected = Selection(kMaxRemoveOrMove);
      if (selected.empty()) return true;
      // Both cut modes move the images; the buffer stays for another paste.
      View().Frame().MoveImages(std::min(selected.back(), g_project.GetImageCount()), m_cutBuffer);
      return true;
    }
    default: return false;
  }
}

bool CPropImages::eventFilter(QObject* watched, QEvent* event) {
  // Only key presses on the list that HandleKey takes are swallowed; everything else goes on to
  // the base filter.
  if (watched == m_list && event->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent*>(event))) return true;
  return CProjectPage::eventFilter(watched, event);
}

}  // namespace rovane
