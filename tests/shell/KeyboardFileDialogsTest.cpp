// The program's own file dialogs as a person meets them: folders a person
// may type (/proc, /sys, a folder holding a FIFO) list without hanging, a
// listing never reads a file to name its type, and Save Image As refuses a
// name whose extension disagrees with the chosen type, showing the name it
// will write.
#include <sys/stat.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "imagewin/FileChooser.h"
#include "tests/shell/DesktopFixture.h"

namespace rovane {
namespace {

using test::DesktopTest;

// Ends the test program when a step does not come back: a hang is the
// failure, the time it takes otherwise is nobody's business.
class HangWatchdog {
 public:
  explicit HangWatchdog(std::string what) : m_what(std::move(what)), m_thread([this] { Watch(); }) {}
  ~HangWatchdog() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_done = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_wake.wait_for(lock, std::chrono::seconds(60), [this] { return m_done; })) {
      std::fprintf(stderr, "HANG: %s did not come back\n", m_what.c_str());
      std::fflush(stderr);
      std::_Exit(3);
    }
  }
  std::string m_what;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_done = false;
  std::thread m_thread;
};

class KeyboardFileDialogs : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    ASSERT_EQ(Start(), -1);
    // The program's own chooser, not the script.
    SetFileChooser(nullptr);
  }
  void TearDown() override {
    SetFileChooser(&chooser);
    DesktopTest::TearDown();
  }

  struct Listing {
    bool shown = false;
    int rows = -1;
    std::map<QString, QString> types;  // file name -> type column
  };

  // Opens the program's open-file dialog on `folder`, waits for its listing
  // and closes it with Escape.
  Listing ListFolder(const QString& folder) {
    Listing listing;
    test::AnswerNextModal([&listing, folder](QDialog& d) {
      auto& dialog = dynamic_cast<QFileDialog&>(d);
      listing.shown = true;
      auto* model = dialog.findChild<QFileSystemModel*>();
      if (!model) return dialog.reject();
      const QModelIndex root = model->index(folder);
      test::ProcessEventsFor(20000, [&] { return model->rowCount(root) > 0 && !model->canFetchMore(root); });
      test::ProcessEventsFor(200);
      listing.rows = model->rowCount(root);
      for (int r = 0; r < listing.rows; ++r) {
        const QModelIndex i = model->index(r, 0, root);
        listing.types[model->fileName(i)] = model->type(i);
      }
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &dialog, Qt::Key_Escape);
      if (dialog.isVisible()) dialog.reject();
    });
    FileDialogRequest request;
    request.title = "Open";
    request.filter = "All Files (*)";
    request.startFolder = folder;
    HangWatchdog watchdog("the file dialog on " + folder.toStdString());
    const FileDialogResult result = GetFileChooser().OpenFile(&frame(), request);
    EXPECT_FALSE(result.accepted);
    return listing;
  }
};

TEST_F(KeyboardFileDialogs, SpecialFoldersListWithoutHanging) {
  const std::string fifoFolder = dir / "pipes";
  std::filesystem::create_directories(fifoFolder);
  ASSERT_EQ(mkfifo((fifoFolder + "/waiting").c_str(), 0600), 0);
  std::ofstream(fifoFolder + "/plain.txt") << "text";
  for (const QString& folder : {QString("/proc"), QString("/sys"), QString("/dev"), QString::fromStdString(fifoFolder)}) {
    if (!QFileInfo(folder).isDir()) continue;
    SCOPED_TRACE(folder.toStdString());
    const Listing listing = ListFolder(folder);
    EXPECT_TRUE(listing.shown);
    EXPECT_GT(listing.rows, 0);
  }
}

TEST_F(KeyboardFileDialogs, TypesComeFromTheNameNeverFromTheContent) {
  // A PNG's first bytes under a name without extension, and a text under a
  // picture's name.
  const char png[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR";
  std::ofstream(dir / "noextension", std::ios::binary).write(png, sizeof png - 1);
  std::ofstream(dir / "words.png") << "plain words";
  const Listing listing = ListFolder(QString::fromStdString(dir.path().string()));
  ASSERT_TRUE(listing.shown);
  ASSERT_EQ(listing.types.count("noextension"), 1u);
  EXPECT_EQ(listing.types.at("noextension"), "File");
  ASSERT_EQ(listing.types.count("words.png"), 1u);
  EXPECT_TRUE(listing.types.at("words.png").contains("PNG")) << listing.types.at("words.png").toStdString();
}

TEST_F(KeyboardFileDialogs, SaveImageAsRefusesADisagreeingExtensionAndShowsTheName) {
  NewProject(NewProjectKind::ImageStitching);
  SetFileChooser(&chooser);
  AddImages({MakeImage("a.bmp")});
  SetFileChooser(nullptr);
  ASSERT_EQ(frame().ImageDocuments().size(), 1u);
  CImageDoc* doc = frame().ImageDocuments()[0];
  frame().MdiArea()->setActiveSubWindow(doc->Frame());
  ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
  test::ProcessEventsFor(20);

  const QString typed = "pano.jpg";
  QString shownAfterFirstOk;
  bool stayedOpen = false;
  test::AnswerNextModal([&](QDialog& d) {
    auto& dialog = dynamic_cast<QFileDialog&>(d);
    // The person has gone to the folder and picked the BMP type.
    dialog.setDirectory(QString::fromStdString(dir.path().string()));
    dialog.selectNameFilter("Windows Bitmap (*.bmp)");
    (void)QTest::qWaitForWindowActive(&dialog);
    test::ProcessEventsFor(2000, [] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; });
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (!field) {
      ADD_FAILURE() << "the file name field has no focus";
      return dialog.reject();
    }
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, typed);
    QTest::keyClick(field, Qt::Key_Return);
    test::ProcessEventsFor(50);
    stayedOpen = dialog.isVisible();
    shownAfterFirstOk = qobject_cast<QLineEdit*>(QApplication::focusWidget())
                            ? qobject_cast<QLineEdit*>(QApplication::focusWidget())->text()
                            : QString();
    // The second OK takes the name shown.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    test::ProcessEventsFor(50);
    if (dialog.isVisible()) dialog.reject();
  });
  // The format options that follow.
  test::AnswerNextModal([](QDialog& d) { d.accept(); });
  HangWatchdog watchdog("Save Image As");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::AltModifier);
  test::ProcessEventsFor(50);
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(shownAfterFirstOk, "pano.bmp");
  EXPECT_TRUE(std::filesystem::exists(dir / "pano.bmp"));
  EXPECT_FALSE(std::filesystem::exists(dir / "pano.jpg"));
  // Written as a Windows bitmap.
  std::ifstream written(dir / "pano.bmp", std::ios::binary);
  char magic[2] = {};
  written.read(magic, 2);
  EXPECT_EQ(std::string(magic, 2), "BM");
}

}  // namespace
}  // namespace rovane
