// The command-line help in its window, and when the help switch shows it.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "shell/batch/CommandLine.h"
#include "shell/dialogs/CommandLineHelpDlg.h"
#include "support/GuiTestSupport.h"
#include "support/TestSupport.h"

namespace rovane {
namespace {

const QLabel* FindLabel(const QWidget& dialog, const QString& text) {
  for (const QLabel* label : dialog.findChildren<QLabel*>())
    if (label->text() == text) return label;
  return nullptr;
}

class CommandLineHelpWindow : public test::GuiTest {};

TEST_F(CommandLineHelpWindow, ShowsEveryTextWithItsHeadings) {
  CCommandLineHelpDlg dialog;
  EXPECT_EQ(dialog.windowTitle(), "Command Line Help");
  // Texts the window must show, written here apart from the program's table.
  const char* const typed[] = {
      "To use Orvanta Kelvaro as a command line program, use the following syntax.",
      "The path and filename of the project (*.rvp) you want to execute",
      "/f:<image format> where <imageformat> can be any of jpg, bmp, tif, tga, pcx, psd, png, mov, etc...",
      "/qtq:<compression quality> where <compression quality> can take any values between 1 and 6. 6 being the "
      "best quality.",
      "/qth:<height> where <height> is the initial height of the QuickTime viewer in pixels.",
  };
  for (const char* text : typed) EXPECT_NE(FindLabel(dialog, text), nullptr) << text;
  // Every text of the table the printed help comes from, each once.
  int labels = 0;
  for (const std::string& text : CommandLineHelpTexts()) {
    const QLabel* label = FindLabel(dialog, QString::fromStdString(text));
    ASSERT_NE(label, nullptr) << text;
    ++labels;
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << "placeholders in angle brackets are text";
    EXPECT_TRUE(label->wordWrap());
  }
  EXPECT_EQ(labels, static_cast<int>(CommandLineHelpTexts().size()));
  struct Heading {
    const char* text;
    bool bold;
  } headings[] = {{"Switches to use with non-QuickTime (.mov) files:", true},
                  {"Switches to use with QuickTime (.mov) files:", true},
                  {"Example1:", true},
                  {"Example2:", true},
                  {"/v use only this switch if you want verbose (error message) to be turned on.", false}};
  for (const Heading& h : headings) {
    const QLabel* label = FindLabel(dialog, h.text);
    ASSERT_NE(label, nullptr) << h.text;
    EXPECT_EQ(label->font().bold(), h.bold) << h.text;
  }
  // One button: OK.
  const QList<QAbstractButton*> buttons = dialog.findChild<QDialogButtonBox*>()->buttons();
  ASSERT_EQ(buttons.size(), 1);
  EXPECT_EQ(dialog.findChild<QDialogButtonBox*>()->standardButton(buttons[0]), QDialogButtonBox::Ok);
}

TEST_F(CommandLineHelpWindow, NeverTallerThanTheScreen) {
  CCommandLineHelpDlg dialog;
  dialog.show();
  const QRect screen = dialog.screen()->availableGeometry();
  EXPECT_LE(dialog.frameGeometry().height(), screen.height());
  // Shrunk to less than the texts need, the texts scroll.
  dialog.resize(dialog.width(), 200);
  test::ProcessEventsFor(50);
  QScrollArea* scroll = dialog.findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
  dialog.findChild<QDialogButtonBox*>()->buttons()[0]->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(HelpRoad, TheWindowComesOnlyFromTheDesktop) {
  // A terminal on any stream: the user reads the printed texts there.
  for (int mask = 0; mask < 16; ++mask) {
    const bool display = mask & 8, in = mask & 4, out = mask & 2, err = mask & 1;
    const bool expected = display && !in && !out && !err;
    EXPECT_EQ(HelpRoadShowsDialog(display, in, out, err), expected) << mask;
  }
}

// Runs the program with no terminal on any stream: input from /dev/null,
// output and errors to files. Returns the exit status and what it printed.
struct HelpRun {
  int exitCode = -1;
  std::string printed;
};

HelpRun RunProgram(const std::string& launcher, const std::string& args) {
  test::ScratchDir dir;
  const std::string out = dir / "help.txt";
  const std::string cmd =
      launcher + " " ROVANE_BINARY_DIR "/bin/Rovane " + args + " </dev/null >" + out + " 2>" + (dir / "err.txt");
  const int status = std::system(cmd.c_str());
  HelpRun run;
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  std::ifstream in(out);
  std::stringstream printed;
  printed << in.rdbuf();
  run.printed = printed.str();
  return run;
}

TEST(HelpRoad, WithoutADisplayTheProgramOnlyPrints) {
  const HelpRun run = RunProgram("env -u DISPLAY -u WAYLAND_DISPLAY", "/help p.rvp r.jpg");
  EXPECT_EQ(run.exitCode, 0);
  std::string expected;
  for (const std::string& line : CommandLineHelpTexts()) expected += line + "\n";
  EXPECT_EQ(run.printed, expected);
  EXPECT_NE(run.printed.find("/qts:<start angle> where <start angle> is the starting view of the QuickTime window "
                             "in degrees.\n"),
            std::string::npos);
}

TEST(HelpRoad, FromTheDesktopTheWindowWaitsAfterThePrintedTexts) {
  // A display named: the texts are printed and the window stays until someone
  // closes it, so the process is still there when `timeout` ends it.
  const HelpRun run = RunProgram("timeout 3 env DISPLAY=:99 QT_QPA_PLATFORM=offscreen", "/help");
  EXPECT_EQ(run.exitCode, 124) << "the help window did not wait";
  EXPECT_EQ(run.printed.rfind(CommandLineHelpTexts().front() + "\n", 0), 0u);
}

}  // namespace
}  // namespace rovane
