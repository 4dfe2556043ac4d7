/*
 * Shows the command-line help texts in a scrollable dialog, and decides for the help switch
 * whether that dialog appears after the texts are printed. RunHelpRoad always prints and flushes
 * first. It then builds a QApplication and the dialog only when HelpRoadShowsDialog finds a
 * display and no terminal on any standard stream. The dialog's constructor registers its help page
 * and context, lays out one label per text, and sizes itself from the laid-out page.
 */
#include "shell/dialogs/CommandLineHelpDlg.h"

#include <unistd.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "shell/batch/Batch.h"
#include "shell/batch/CommandLine.h"
#include "shell/dialogs/HelpService.h"

namespace rovane {

namespace {

// A text is a heading only when its last character is a colon, so an empty text is never one.
bool IsHeading(const std::string& text) { return !text.empty() && text.back() == ':'; }

// A variable counts as named only when it is set and its value has at least one character.
bool Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

}  // namespace

CCommandLineHelpDlg::CCommandLineHelpDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Command Line Help");
  // Made from no template of the program's: its topic takes the number after
  // the image windows'.
  constexpr int kHelpCommandLine = kHelpImageWindow + 1;
  HelpService::Instance().AddPage(kHelpCommandLine, "command-line.html");
  HelpService::SetContext(this, kHelpCommandLine);
  auto* layout = new QVBoxLayout(this);
  auto* page = new QWidget;
  auto* texts = new QVBoxLayout(page);
  for (const std::string& line : CommandLineHelpTexts()) {
    auto* label = new QLabel(QString::fromStdString(line), page);
    // The texts hold "<...>" placeholders: never read them as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (IsHeading(line)) {
      QFont font = label->font();
      font.setBold(true);
      label->setFont(font);
      // Half a line of space goes before each heading, measured with the bold font just set.
      texts->addSpacing(label->fontMetrics().height() / 2);
    }
    texts->addWidget(label);
  }
  texts->addStretch(1);
  auto* scroll = new QScrollArea(this);
  scroll->setWidget(page);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  layout->addWidget(scroll, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);

  // As tall as the texts need, but never taller than the screen.
  const int width = 40 * fontMetrics().averageCharWidth() + 200;
  // Width is 40 average characters plus 200 pixels; with 7-pixel characters that is 480. Fixing it
  // as the page's minimum lets the wrapped labels report their height for exactly that width.
  page->setMinimumWidth(width);
  int height = page->heightForWidth(width);
  // A non-positive height-for-width answer falls back to the page's size hint.
  if (height <= 0) height = page->sizeHint().height();
  height += buttons->sizeHint().height() + 4 * layout->spacing() + 40;
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    height = std::min(height, screen->availableGeometry().height() * 9 / 10);
  resize(width + 60, height);
}

bool HelpRoadShowsDialog(bool displayNamed, bool inputIsTerminal, bool outputIsTerminal, bool errorIsTerminal) {
  return displayNamed && !inputIsTerminal && !outputIsTerminal && !errorIsTerminal;
}

int RunHelpRoad(int argc, char** argv) {
  // The texts are flushed before any window opens, so a pipe or file gets them even while the
  // dialog blocks.
  PrintCommandLineHelp();
  std::fflush(stdout);
  // A start from a terminal has at least one stream on a tty, so it gets only the printed texts.
  if (!HelpRoadShowsDialog(Named("DISPLAY") || Named("WAYLAND_DISPLAY"), isatty(STDIN_FILENO) != 0,
                           isatty(STDOUT_FILENO) != 0, isatty(STDERR_FILENO) != 0))
    return 0;
  QApplication app(argc, argv);
  QApplication::setApplicationName("Orvanta Kelvaro");
  CCommandLineHelpDlg dialog;
  // The dialog's result is ignored; the exit code stays 0.
  dialog.exec();
  return 0;
}

}  // namespace rovane
