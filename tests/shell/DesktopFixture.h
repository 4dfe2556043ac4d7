// A desktop program for a test: the application started on the offscreen
// platform with scripted messages, file dialogs and shell dialogs, and
// helpers that make image and project files.
#pragma once

#include <QMdiArea>
#include <memory>
#include <string>
#include <vector>

#include "core/ErrorStatus.h"
#include "core/Project.h"
#include "core/ProjectFile.h"
#include "core/RasterImage.h"
#include "imagewin/ImageDoc.h"
#include "platform/ImageCodec.h"
#include "shell/batch/CommandLine.h"
#include "shell/dialogs/HelpService.h"
#include "shell/dialogs/ShellDialogs.h"
#include "shell/frame/KelvaroApp.h"
#include "shell/RefreshRecorder.h"
#include "shell/frame/MainFrame.h"
#include "support/CodecTestTools.h"
#include "support/GuiTestSupport.h"
#include "support/TestSupport.h"

namespace rovane::test {

// Answers the shell's dialogs as told and writes down the numbering asked.
class ScriptedShellDialogs : public ShellDialogs {
 public:
  ScriptedShellDialogs() { SetShellDialogs(this); }
  ~ScriptedShellDialogs() override { SetShellDialogs(nullptr); }
  bool AskNewProjectKind(QWidget*, NewProjectKind& k) override {
    k = kind;
    return true;
  }
  void AskInformationGathering(QWidget*, CProject& project) override {
    project.m_type = lensWizardType;
    project.m_arrangement = 0;
  }
  bool AskImageNumber(QWidget*, const NumberingRequest& request, int& number) override {
    asked.push_back(request);
    if (cancelNumbering) return false;
    number = request.proposed;
    return true;
  }

  NewProjectKind kind = NewProjectKind::ImageStitching;
  int lensWizardType = kTypeLensWizard2;
  bool cancelNumbering = false;
  std::vector<NumberingRequest> asked;
};

// An empty project of `type` saved as `path`.
inline void SaveEmptyProject(const std::string& path, int type) {
  CProject p;
  p.Clear();
  p.m_type = type;
  ArchiveError error;
  ASSERT_EQ(SaveProjectFile(path, p, error), 1) << error.text;
}

class DesktopTest : public GuiTest {
 protected:
  void SetUp() override {
    g_project.Clear();
    g_errorStatus.Succeed();
    HelpService::Instance().ClearHistory();
  }
  void TearDown() override {
    app.reset();
    HelpService::Instance().CloseWindow();
    g_project.Clear();
    GuiTest::TearDown();
  }

  // Starts the program with these command-line arguments; the start's
  // result (-1: the event loop would run).
  int Start(const std::vector<std::string>& args = {}) {
    app.reset();
    CProjectCommandLineInfo info;
    info.ParseArguments(args);
    recorder.reset();
    app = std::make_unique<CKelvaroApp>();
    const int r = app->InitInstance(info, true);
    if (app->MainFrame()) recorder = std::make_unique<RefreshRecorder>(frame().Project());
    if (r < 0) {
      frame().activateWindow();
      ProcessEventsFor(50);
    }
    return r;
  }
  CMainFrame& frame() { return *app->MainFrame(); }
  // The project window's refreshes since the start (or since the last clear).
  const std::vector<PageRefresh>& refreshes() const { return recorder->Refreshes(); }
  void clearRefreshes() { recorder->Clear(); }

  // A new project of `kind` through the New Project command.
  void NewProject(NewProjectKind kind) {
    dialogs.kind = kind;
    frame().RunCommand(kCmdNewProject);
    ASSERT_NE(frame().ProjectFrame(), nullptr);
  }

  // A colour picture whose pixels all differ, saved in `format`.
  std::string MakeImage(const std::string& name, int width = 60, int height = 40, int format = kFormatBMP) {
    CRasterImage picture;
    EXPECT_EQ(picture.Create(width, height, false), 1);
    for (size_t i = 0; i < picture.ByteSize(); ++i) picture.Data()[i] = static_cast<uint8_t>(i * 37 % 251);
    const std::string path = dir / name;
    EXPECT_EQ(picture.SaveToFile(path, format, 24, 0, 0, 0, 2), 1);
    return path;
  }

  // Adds the files through Add Images (the dialog answered with `paths`).
  void AddImages(const std::vector<std::string>& paths) {
    QStringList list;
    for (const std::string& p : paths) list << QString::fromStdString(p);
    chooser.QueuePaths(list, 12);
    frame().RunCommand(kCmdAddImages);
  }

  // Starts with an Image Stitching project of these images, each in its window.
  void StartWithImages(const std::vector<std::string>& names, int width = 60, int height = 40) {
    ASSERT_EQ(Start(), -1);
    NewProject(NewProjectKind::ImageStitching);
    std::vector<std::string> paths;
    for (const std::string& n : names) paths.push_back(MakeImage(n, width, height));
    AddImages(paths);
    ASSERT_EQ(frame().ImageDocuments().size(), names.size());
  }

  std::vector<std::string> OpenDocumentNames() {
    std::vector<std::string> names;
    for (CImageDoc* d : frame().ImageDocuments()) names.push_back(d->Record() ? d->Record()->m_name : "(result)");
    return names;
  }

  ScratchDir dir;
  ScriptedNotifier notifier;
  ScriptedFileChooser chooser;
  ScriptedShellDialogs dialogs;
  std::unique_ptr<CKelvaroApp> app;
  std::unique_ptr<RefreshRecorder> recorder;
};

}  // namespace rovane::test
