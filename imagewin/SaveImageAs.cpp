/*
 * Runs Save Image As for an image window. AskSaveTarget cycles through a file chooser, a format
 * options dialog driven by a SaveOptionsModel and an overwrite question until a path and settings
 * are confirmed or the user gives up. SaveImageAsUnguarded then either hands a QuickTime VR movie
 * to the movie saver, or asks for dithering where a palette depth needs it, writes the bitmap
 * through WriteBitmap and makes the source image's record or the project's result fields follow
 * the new file. State shared across calls is the remembered SaveImageSettings, g_project,
 * g_errorStatus and the movie library set by SetSaveMovieLibrary.
 */
#include "imagewin/SaveImageAs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>
#include <memory>
#include <new>

#include "core/ErrorStatus.h"
#include "core/Notifier.h"
#include "core/Project.h"
#include "engine/PanoMovie.h"
#include "imagewin/DialogHelpers.h"
#include "imagewin/FileChooser.h"
#include "imagewin/Globals.h"
#include "imagewin/ImageDoc.h"
#include "imagewin/ImageView.h"
#include "imagewin/ImageWindowHost.h"
#include "imagewin/MovieDialogs.h"
#include "imagewin/NumberField.h"
#include "imagewin/StatusBar.h"
#include "imagewin/WaitCursor.h"
#include "platform/ImageCodec.h"

namespace rovane {

namespace {

// Entry order is the filter index, starting at 1; index minus 1 is the type passed to
// SetFileNameExtension, and the movie entry is last so it can be left out.
constexpr const char* kTypeEntries[] = {"Windows Bitmap (*.bmp)",
                                        "OS/2 Bitmap (*.bmp)",
                                        "JPEG (*.jpg)",
                                        "TIFF (*.tif)",
                                        "Portable Network Graphics (*.png)",
                                        "Targa (*.tga)",
                                        "ZSoft PCX (*.pcx)",
                                        "Photoshop 3.0 (*.psd)",
                                        "Sun Raster (*.ras)",
                                        "Kodak FlashPix (*.fpx)",
                                        "Macintosh PICT (*.pct)",
                                        "TIFF with CCITT Group 4 compression (*.tif)",
                                        "QuickTime VR Panorama (*.mov)"};
// Entries offered without the movie; with it the count is 13.
constexpr int kImageEntries = 12;
constexpr size_t kMaxNameLength = 499;

// Each radio's button id is its bits value, so idClicked and button() work in bits directly.
constexpr struct {
  int bits;
  const char* text;
} kBitsRadios[] = {{kBitsTrueColour, "&True color (24 bit)"},
                   {kBitsGrey, "&Grayscale (8 bit)"},
                   {kBits256Colours, "256 colors (8 bit)"},
                   {kBits16Colours, "16 colors (4 bit)"},
                   {kBitsBitonal, "Bitonal (1 bit)"}};

// Null until SetSaveMovieLibrary is called; passed unchanged to the movie saver.
const CPanoMovieLibrary* g_saveMovieLibrary = nullptr;

QString TypeFilter(bool withMovie) {
  QStringList entries;
  for (int i = 0; i < (withMovie ? kImageEntries + 1 : kImageEntries); ++i) entries << kTypeEntries[i];
  // ";;" separates filter entries in a Qt file dialog filter.
  return entries.join(";;");
}

}  // namespace

// ------------------------------------------------------------ format options

CFormatOptionsDlg::CFormatOptionsDlg(const SaveOptionsModel& model, const QString& fileName, QWidget* parent)
    : QDialog(parent), m_model(model) {
  // Each control change goes to the model, and ShowModel then redraws every control from it, so
  // the model alone decides what is enabled and checked.
  setWindowTitle("Save Image As");
  TieHelp(this, kHelpSaveOptions);
  auto* layout = new QVBoxLayout(this);
  auto* name = new QLabel(fileName, this);
  name->setObjectName("fileName");
  layout->addWidget(name);

  auto* colours = new QGroupBox("Color resolution", this);
  auto* colourLayout = new QVBoxLayout(colours);
  m_bits = new QButtonGroup(this);
  for (const auto& radio : kBitsRadios) {
    auto* button = new QRadioButton(radio.text, colours);
    m_bits->addButton(button, radio.bits);
    colourLayout->addWidget(button);
  }
  layout->addWidget(colours);

  auto* quality = new QGroupBox("JPEG compression factor", this);
  auto* qualityLayout = new QVBoxLayout(quality);
  qualityLayout->addWidget(new QLabel(
      "0 = best quality, every color sample kept\n1 = minimum lossy compression\n255 = maximum lossy compression",
      quality));
  m_quality = new QLineEdit(quality);
  m_quality->installEventFilter(this);
  FitLineEdit(m_quality, "000");
  qualityLayout->addWidget(m_quality);
  m_slider = new QSlider(Qt::Horizontal, quality);
  m_slider->setRange(0, 255);
  qualityLayout->addWidget(m_slider);
  m_compression = new QCheckBox("Use JPEG compression", quality);
  qualityLayout->addWidget(m_compression);
  layout->addWidget(quality);
  auto* important = new QLabel(
      "Important: Do not use compression on a resulting image when it is used as a source image in another Kelvaro "
      "Project",
      this);
  important->setWordWrap(true);
  layout->addWidget(important);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  connect(m_bits, &QButtonGroup::idClicked, this, [this](int bits) {
    m_model.ChooseBits(bits);
    ShowModel();
  });
  // While typing only the slider follows; rewriting the edit would disturb the text being typed,
  // and a full redraw waits for the focus-out.
  connect(m_quality, &QLineEdit::textEdited, this, [this](const QString& text) {
    m_model.EditQuality(text.toStdString());
    m_showing = true;
    m_slider->setValue(m_model.Settings().quality);
    m_showing = false;
  });
  connect(m_slider, &QSlider::valueChanged, this, [this](int position) {
    // setValue in ShowModel and in the quality handler emits valueChanged too, so without this
    // guard the model would be fed its own value back.
    if (m_showing) return;
    m_model.MoveSlider(position);
    ShowModel();
  });
  connect(m_compression, &QCheckBox::toggled, this, [this](bool on) {
    // setChecked in ShowModel emits toggled, which this guard ignores.
    if (m_showing) return;
    m_model.SetCompression(on);
    ShowModel();
  });
  ShowModel();
}

QRadioButton* CFormatOptionsDlg::Radio(int bits) const { return qobject_cast<QRadioButton*>(m_bits->button(bits)); }

bool CFormatOptionsDlg::eventFilter(QObject* watched, QEvent* event) {
  // Leaving the quality edit lets the model settle the typed text before every control is redrawn.
  if (watched == m_quality && event->type() == QEvent::FocusOut) {
    m_model.LeaveQuality();
    ShowModel();
  }
  return QDialog::eventFilter(watched, event);
}

void CFormatOptionsDlg::ShowModel() {
  m_showing = true;
  for (const auto& radio : kBitsRadios) Radio(radio.bits)->setEnabled(m_model.RadioEnabled(radio.bits));
  // The model's checked bits must be one of the five radio ids for a button to be found.
  Radio(m_model.CheckedBits())->setChecked(true);
  const bool quality = m_model.QualityEnabled();
  m_quality->setEnabled(quality);
  m_slider->setEnabled(quality);
  const QString text = QString::fromStdString(m_model.QualityText());
  // Setting equal text would only reset the edit's cursor.
  if (m_quality->text() != text) m_quality->setText(text);
  m_slider->setValue(m_model.Settings().quality);
  m_compression->setEnabled(m_model.CompressionEnabled());
  m_compression->setChecked(m_model.Settings().compression != 0);
  m_showing = false;
}

// ------------------------------------------------------------------ dithering

CDitheringDlg::CDitheringDlg(int choice, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Dithering");
  TieHelp(this, kHelpDithering);
  auto* layout = new QVBoxLayout(this);
  m_group = new QButtonGroup(this);
  const char* texts[] = {"Floyd-Steinberg dithering", "Stevenson-Arce dithering", "No dithering"};
  for (int i = 0; i < 3; ++i) {
    auto* button = new QRadioButton(texts[i], this);
    m_group->addButton(button, i);
    layout->addWidget(button);
  }
  // A remembered choice outside 0 to 2 falls back to Floyd-Steinberg.
  if (choice < 0 || choice > 2) choice = 0;
  m_group->button(choice)->setChecked(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
}

// The group is exclusive and the constructor checks one button, so an id from 0 to 2 is returned.
int CDitheringDlg::Choice() const { return m_group->checkedId(); }

QRadioButton* CDitheringDlg::Radio(int choice) const {
  return qobject_cast<QRadioButton*>(m_group->button(choice));
}

// ---------------------------------------------------------------- the target

SaveTarget AskSaveTarget(QWidget* parent, const std::string& defaultName, const SaveSettings& settings,
                         bool withMovie, const QString& startFolder) {
  SaveTarget target;
  target.settings = settings;
  const int entries = withMovie ? kImageEntries + 1 : kImageEntries;
  // The remembered index counts from 1; one beyond the offered entries, such as 13 when the movie
  // entry is left out, becomes 1.
  int remembered = settings.filterIndex < 1 || settings.filterIndex > entries ? 1 : settings.filterIndex;
  std::string name = defaultName;
  // The default name gets the extension of the remembered type before the chooser shows it.
  SetFileNameExtension(remembered - 1, name);
  if (name.size() > kMaxNameLength) name.resize(kMaxNameLength);

  // Repeats only when the user declines to overwrite, reopening the chooser with the chosen path
  // and type.
  for (;;) {
    FileDialogRequest request;
    request.title = "Save Image As";
    request.helpContext = kHelpSaveOptions;
    request.filter = TypeFilter(withMovie);
    request.filterIndex = remembered;
    request.startFolder = startFolder.isEmpty() ? QDir::currentPath() : startFolder;
    request.fileName = QString::fromStdString(name);
    // Overwriting is asked after the options dialog instead.
    request.confirmOverwrite = false;
    // A typed name gets the extension of whichever type is selected in the chooser.
    request.correctName = [entries](const QString& typed, int filterIndex) {
      std::string fixed = typed.toStdString();
      SetFileNameExtension((filterIndex < 1 || filterIndex > entries ? 1 : filterIndex) - 1, fixed);
      return QString::fromStdString(fixed);
    };
    const FileDialogResult chosen = GetFileChooser().SaveFile(parent, request);
    // Cancelling the chooser returns a target that was never marked accepted.
    if (!chosen.accepted || chosen.path().isEmpty()) return target;
    const int index = chosen.filterIndex < 1 || chosen.filterIndex > entries ? 1 : chosen.filterIndex;
    // The path is made absolute and cleaned before its extension is set.
    std::string path = QDir::cleanPath(QFileInfo(chosen.path()).absoluteFilePath()).toStdString();
    SetFileNameExtension(index - 1, path);

    SaveSettings choice = settings;
    // A movie has no format options, so the remembered settings pass through unchanged.
    if (index - 1 != kSaveQuickTimeVR) {
      SaveOptionsModel model(settings, remembered - 1);
      // The model starts from the remembered type and is told of a different chosen type.
      if (index != remembered) model.ChangeType(index - 1);
      CFormatOptionsDlg options(model, QString::fromStdString(path), parent);
      // Cancelling the options abandons the whole save instead of returning to the chooser.
      if (options.exec() != QDialog::Accepted) return target;
      choice = options.Model().Settings();
    }
    choice.filterIndex = index;
    if (std::filesystem::exists(path)) {
      const std::string question = path + " already exists.\nDo you want to replace it?";
      if (!GetNotifier().AskYesNo(question)) {
        // The chooser reopens on the chosen path and type, so the user can pick another name.
        name = path;
        remembered = index;
        continue;
      }
    }
    target.accepted = true;
    target.path = path;
    target.fileTitle = std::filesystem::path(path).filename().string();
    target.filterIndex = index;
    target.settings = choice;
    return target;
  }
}

void SetSaveMovieLibrary(const CPanoMovieLibrary* library) { g_saveMovieLibrary = library; }

// ------------------------------------------------------------------ the save

namespace {

// Writes `request` from the document's bitmap. The bitmap is resampled and
// converted in a copy, so that a failed save leaves the document, its colour
// and its pending resize as they were; the document takes the copy once the
// file is written.
int WriteBitmap(CImageDoc& doc, const SaveRequest& request, uint32_t imageNumber) {
  CRasterImage& bitmap = doc.Bitmap();
  // Only a pending resize of 1 resizes; any nonzero value is cleared after a successful save.
  const bool resize = doc.m_pendingResize == 1;
  // A grey or bitonal file from a colour bitmap, or a true colour file from a grey one, needs a
  // converted copy.
  const bool convert = ((request.bits == kBitsGrey || request.bits == kBitsBitonal) && !bitmap.IsGrey()) ||
                       (request.bits == kBitsTrueColour && bitmap.IsGrey());
  std::unique_ptr<CRasterImage> copy;
  CRasterImage* written = &bitmap;
  if (resize || convert) {
    copy = std::make_unique<CRasterImage>(bitmap.Owner());
    if (resize) {
      const double f = doc.m_resizeFactor;
      // Rounds half up: factor 0.5 on 1001 × 600 gives 501 × 300.
      const double w = std::trunc(bitmap.Width() * f + 0.5);
      const double h = std::trunc(bitmap.Height() * f + 0.5);
      // A size below 1 or above a million pixels fails before any resampling.
      if (w < 1 || h < 1 || w > 1e6 || h > 1e6 || bitmap.ResizeInto(*copy, static_cast<int>(w), static_cast<int>(h), true) != g_errorStatus.SuccessValue())
        return g_errorStatus.FailAtImage(0);
    } else if (bitmap.CopyTo(*copy) != g_errorStatus.SuccessValue()) {
      return g_errorStatus.FailAtImage(0);
    }
    written = copy.get();
  }
  // A write failure leaves the copy discarded and the document untouched.
  if (written->SaveToFile(request.path, request.format, request.bits, request.quality, imageNumber, 0,
                          request.dithering) != g_errorStatus.SuccessValue())
    return g_errorStatus.FailureValue();
  if (copy) {
    const bool grey = copy->IsGrey();
    const int w = copy->Width(), h = copy->Height();
    // The document takes the copy's pixels and their ownership, then the file format and name
    // recorded on the copy.
    bitmap.Adopt(copy->Release(), w, h, grey);
    bitmap.SetFileFormat(copy->FileFormat());
    bitmap.SetFileName(copy->FileName());
  }
  if (doc.m_pendingResize != 0) doc.m_pendingResize = 0;
  return g_errorStatus.SuccessValue();
}

// Where a source image's record follows its new file.
void FollowSource(CImageDoc& doc, const SaveTarget& target) {
  CImage* record = doc.Record();
  const CRasterImage& bitmap = doc.Bitmap();
  record->m_name = target.fileTitle;
  record->m_path = target.path;
  doc.SetTitle(QString("image #%1: %2 @ 100%").arg(record->m_number).arg(QString::fromStdString(target.fileTitle)));
  if (CImageView* view = doc.View()) view->UpdateZoomTitle();
  record->SetBitsPerPixel(bitmap.BitsPerPixel());
  record->SetLoadSize(bitmap.Width(), bitmap.Height());
  record->SetSize(bitmap.Width(), bitmap.Height());
  record->m_byteFlag = bitmap.IsGrey() ? 1 : 0;
  ImageWindowHost& host = doc.Host();
  host.SetProjectModified(true);
  // The record's position is found by pointer; when it is not found it stays 0.
  int position = 0;
  for (int i = 0; i < g_project.GetImageCount(); ++i)
    if (g_project.GetImage(i) == record) position = i;
  // WindowOpened makes the Images page show the saved bitmap for this image.
  host.RefreshPages(RefreshCode::WindowOpened, position, 0, &bitmap);
}

// Where the project's result fields follow the new file.
void FollowResult(CImageDoc& doc, const SaveTarget& target) {
  const CRasterImage& bitmap = doc.Bitmap();
  const bool hadResult = !g_project.m_resultPath.empty();
  g_project.m_resultPath = target.path;
  g_project.m_suffix = target.fileTitle;
  // The folder is the path minus the file title: "/a/pano.jpg" with title "pano.jpg" gives "/a/".
  g_project.m_resultFolder = target.path.substr(0, target.path.size() - target.fileTitle.size());
  g_project.SetResultSavedSize(bitmap.Width(), bitmap.Height());
  g_project.SetResultShownSize(bitmap.Width(), bitmap.Height());
  doc.SetTitle(QString("Resulting Image: %1 @ 100%").arg(QString::fromStdString(target.fileTitle)));
  if (CImageView* view = doc.View()) view->UpdateZoomTitle();
  // The first save adds the result's row; later saves replace it.
  doc.Host().RefreshPages(hadResult ? RefreshCode::WindowOpened : RefreshCode::ImageAdded, g_project.GetImageCount(), 0, &bitmap);
  // Only the result's window is marked unmodified here.
  doc.SetModifiedFlag(false);
  doc.Host().SetProjectModified(true);
}

void SaveImageAsUnguarded(CImageDoc& doc) {
  // Cleared up front so a cancelled or failed save leaves it clear; it is set again only after a
  // successful write.
  doc.SetSavedFlag(0);
  SaveSettings& remembered = SaveImageSettings();
  // The offered depth starts from the bitmap: 8 bits per pixel offers grey, anything else true
  // colour.
  remembered.bits = doc.Bitmap().BitsPerPixel() == 8 ? kBitsGrey : kBitsTrueColour;
  std::string defaultName;
  if (!doc.IsResult() && doc.Record())
    defaultName = doc.Record()->m_name;
  else
    defaultName = g_bringResultTo360 ? "Stitched image" : "Resulting image";
  QWidget* parent = doc.View() ? static_cast<QWidget*>(doc.View()) : doc.Host().MainWindow();
  // The movie entry is offered only when g_bringResultTo360 is unset.
  const SaveTarget target = AskSaveTarget(parent, defaultName, remembered, !g_bringResultTo360);
  if (!target.accepted) return;
  remembered = target.settings;
  const int format = FormatCodeFromFilterIndex(target.filterIndex, target.settings.compression);

  if (format == kFormatMovie) {
    // A movie is never saved while g_bringResultTo360 is set.
    if (g_bringResultTo360) return;
    PanoMovieSettings movie;
    movie.image = &doc.Bitmap();
    movie.outputPath = target.path;
    // No width: the options dialog asks for everything.
    movie.panoramaWidth = 0.0;
    // Only a failed movie save is reported; any other outcome returns quietly.
    if (SaveQuickTimeVRMovie(movie, parent, g_saveMovieLibrary) == MovieSaveOutcome::Failed) g_errorStatus.Report();
    return;
  }

  SaveRequest request;
  request.path = target.path;
  request.format = format;
  request.bits = target.settings.bits;
  request.quality = target.settings.quality;
  // The palette depths are dithered.
  if (request.bits == kBitsBitonal || request.bits == kBits16Colours || request.bits == kBits256Colours) {
    CDitheringDlg dithering(remembered.dithering, parent);
    // The dialog has only OK, so its checked choice is taken whatever exec returns.
    dithering.exec();
    remembered.dithering = dithering.Choice();
    request.dithering = remembered.dithering;
  }
  // Depth and size before the save, to tell afterwards whether the bitmap changed.
  const int bitsBefore = doc.Bitmap().BitsPerPixel();
  const int widthBefore = doc.Bitmap().Width(), heightBefore = doc.Bitmap().Height();
  // The result, or an image without a record, is written with image number 0.
  const uint32_t number = doc.IsResult() || !doc.Record() ? 0 : static_cast<uint32_t>(doc.Record()->m_number);
  int status;
  {
    // The wait cursor ends with this block, before any error box opens.
    WaitCursor wait;
    status = WriteBitmap(doc, request, number);
  }
  if (status != g_errorStatus.SuccessValue()) {
    doc.Host().StatusBar().ClearProgress();
    g_errorStatus.Report();
    return;
  }
  doc.SetSavedFlag(1);
  // A source image with a record follows its new file; a result does so only in a project whose
  // type is neither cropping nor none.
  if (!doc.IsResult() && doc.Record()) {
    FollowSource(doc, target);
  } else if (g_project.m_type != kTypeCropping && g_project.m_type != kTypeNone) {
    FollowResult(doc, target);
  }
  const CRasterImage& saved = doc.Bitmap();
  // Listeners hear of the change only when the saved bitmap differs in depth or size, for example
  // after a resize or a grey conversion.
  if (saved.BitsPerPixel() != bitsBefore || saved.Width() != widthBefore || saved.Height() != heightBefore)
    emit doc.imageChanged();
  doc.Host().StatusBar().ClearProgress();
}

}  // namespace

void SaveImageAs(CImageDoc& doc) {
  try {
    SaveImageAsUnguarded(doc);
  } catch (const std::bad_alloc&) {
    g_errorStatus.FailUnknown(0);
    g_errorStatus.Report();
  }
}

}  // namespace rovane
