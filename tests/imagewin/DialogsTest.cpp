#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QThread>
#include <QTimer>
#include <gtest/gtest-spi.h>
#include <thread>

#include "imagewin/DimensionsDialog.h"
#include "imagewin/ImageView.h"
#include "imagewin/QtNotifier.h"
#include "support/GuiTestSupport.h"
#include "ImageWindowTestHost.h"

namespace rovane {
namespace {

using test::AnswerNextModal;
using test::SeenModals;

class DialogsTest : public test::GuiTest {};

TEST_F(DialogsTest, DimensionsListTheSizesAndTheFileSize) {
  CDimensionsDlg dialog;
  dialog.SetFileName("scan.fpx");
  dialog.SetChoices({{3072, 2048}, {1536, 1024}, {768, 512}}, 24);
  ASSERT_EQ(dialog.SizeList()->count(), 3);
  EXPECT_EQ(dialog.SizeList()->itemText(0), " 3072 x 2048 pixels");
  EXPECT_EQ(dialog.SizeList()->itemText(2), " 768 x 512 pixels");
  // The first pair is chosen until the user picks another.
  EXPECT_EQ(dialog.GetWidth(), 3072);
  EXPECT_EQ(dialog.GetHeight(), 2048);
  EXPECT_EQ(dialog.FileSizeText(), "File Size : 18432 K");  // 3072 x 2048 x 3 / 1024
  dialog.SizeList()->setCurrentIndex(1);
  EXPECT_EQ(dialog.GetWidth(), 1536);
  EXPECT_EQ(dialog.GetHeight(), 1024);
  EXPECT_EQ(dialog.FileSizeText(), "File Size : 4608 K");
}

TEST_F(DialogsTest, DimensionsFileSizeCountsInSixtyFourBits) {
  struct Case {
    int w, h, bits;
    const char* want;
  } cases[] = {
      {768, 512, 24, "File Size : 1152 K"},
      {768, 512, 8, "File Size : 384 K"},
      // 30000 x 30000 x 24 bits overflows 32-bit arithmetic several times over.
      {30000, 30000, 24, "File Size : 2636718 K"},
      {65535, 65535, 24, "File Size : 12582528 K"},
  };
  for (const Case& c : cases) EXPECT_EQ(DimensionsFileSizeText(c.w, c.h, c.bits).toStdString(), c.want);
}

TEST_F(DialogsTest, ChooseDimensionsTakesTheChosenPairOrNothing) {
  const std::vector<std::pair<int, int>> sizes = {{3072, 2048}, {1536, 1024}, {768, 512}};
  int w = 0, h = 0;
  AnswerNextModal([](QDialog& d) {
    auto& dialog = static_cast<CDimensionsDlg&>(d);
    dialog.SizeList()->setCurrentIndex(2);
    dialog.accept();
  });
  ASSERT_TRUE(ChooseDimensions(nullptr, "scan.pcd", sizes, 24, w, h));
  EXPECT_EQ(w, 768);
  EXPECT_EQ(h, 512);
  EXPECT_EQ(SeenModals().back(), "Dimensions");
  w = h = 0;
  AnswerNextModal([](QDialog& d) { d.reject(); });
  EXPECT_FALSE(ChooseDimensions(nullptr, "scan.pcd", sizes, 24, w, h));
  EXPECT_EQ(w, 0);
}

TEST_F(DialogsTest, MessageBoxesCarryTheProgramCaptionAndAnswer) {
  QtNotifier notifier;
  AnswerNextModal(QMessageBox::Ok);
  notifier.ShowMessage("Plain words", Notifier::Icon::None);
  EXPECT_EQ(SeenModals().back(), "Orvanta Kelvaro: Plain words");
  struct Case {
    QMessageBox::StandardButton button;
    Notifier::Answer want;
  } cases[] = {{QMessageBox::Yes, Notifier::Answer::Yes},
               {QMessageBox::No, Notifier::Answer::No},
               {QMessageBox::Cancel, Notifier::Answer::Cancel}};
  for (const Case& c : cases) {
    AnswerNextModal(c.button);
    EXPECT_EQ(notifier.AskYesNoCancel("Save changes?", Notifier::Icon::Exclamation), c.want);
  }
  AnswerNextModal(QMessageBox::Yes);
  EXPECT_TRUE(notifier.AskYesNo("Really?"));
}

// A box asked for on another thread opens on the user-interface thread while
// the asking thread waits for its answer.
TEST_F(DialogsTest, QuestionFromAnotherThreadWaitsForTheAnswer) {
  QtNotifier notifier;
  AnswerNextModal([](QDialog& d) {
    EXPECT_EQ(QThread::currentThread(), qApp->thread());
    static_cast<QMessageBox&>(d).button(QMessageBox::No)->click();
  });
  std::atomic<int> answer{-1};
  std::thread worker([&] { answer = static_cast<int>(notifier.AskYesNoCancel("From the run?", Notifier::Icon::Question)); });
  test::ProcessEventsFor(5000, [&] { return answer.load() >= 0; });
  worker.join();
  EXPECT_EQ(answer.load(), static_cast<int>(Notifier::Answer::No));
}

TEST_F(DialogsTest, UnexpectedModalFailsTheTestAndIsClosed) {
  EXPECT_NONFATAL_FAILURE(
      {
        QMessageBox box(QMessageBox::Information, "Orvanta Kelvaro", "Nobody expects this", QMessageBox::Ok);
        box.exec();
      },
      "unexpected modal window: Orvanta Kelvaro: Nobody expects this");
}

TEST_F(DialogsTest, ContextMenuOffersTheHostsActions) {
  test::TestImageHost host;
  CImageDoc* doc = CImageDoc::CreateImageWindow(host, nullptr, "Resulting Image: r @ 100%");
  auto image = std::make_unique<CRasterImage>();
  ASSERT_EQ(image->Create(40, 30, true), 1);
  ASSERT_EQ(doc->AdoptRunResult(std::move(image)), 1);
  QStringList texts;
  QTimer::singleShot(0, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      for (QAction* a : menu->actions()) texts << a->text();
      menu->close();
    }
  });
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), doc->View()->viewport()->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(doc->View()->viewport(), &event);
  EXPECT_EQ(texts, (QStringList{"&Close Image", "&Save Image As", "&Remove Image"}));
  EXPECT_EQ(host.area.activeSubWindow(), doc->Frame());
}

}  // namespace
}  // namespace rovane
