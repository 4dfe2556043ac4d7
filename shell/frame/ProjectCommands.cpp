/*
 * Handles the New, Save, Save As and Close Project commands and Exit, calling the main window for
 * the work. A new project is made only after the user agrees to close the current result and
 * project and then picks a kind. Photo Stitching and Lens Wizard projects ask one more question
 * before the defaults and saved options are loaded and the project window opens.
 */
#include "shell/frame/ProjectCommands.h"

#include "core/Project.h"
#include "shell/dialogs/ShellDialogs.h"
#include "shell/frame/Commands.h"
#include "shell/frame/MainFrame.h"
#include "shell/project/ProjectWindow.h"

namespace rovane {

ProjectCommands::ProjectCommands(CMainFrame& frame)
    : CommandGroup(frame, {kCmdNewProject, kCmdOpenProject, kCmdSaveProject, kCmdSaveProjectAs, kCmdCloseProject,
                           kCmdExit}) {
  Handle(kCmdNewProject, [this] { OnNewProject(); });
  Handle(kCmdSaveProject, [&frame] { frame.SaveProject(); });
  Handle(kCmdSaveProjectAs, [&frame] { frame.SaveProjectAs(); });
  Handle(kCmdCloseProject, [this] { OnCloseProject(); });
  Handle(kCmdExit, [&frame] { frame.close(); });
}

void ProjectCommands::OnNewProject() {
  if (!m_frame.AskToCloseResultAndProject()) return;
  NewProjectKind kind = NewProjectKind::ImageStitching;
  if (!GetShellDialogs().AskNewProjectKind(&m_frame, kind)) return;
  // The old project closes only after a kind is chosen, so cancelling the kind dialog keeps it
  // open.
  m_frame.CloseProject();
  switch (kind) {
    case NewProjectKind::ImageStitching: g_project.m_type = kTypeImageStitching; break;
    case NewProjectKind::PhotoStitching:
      g_project.m_type = kTypePhotoStitching;
      GetShellDialogs().AskPhotoOrganisation(&m_frame, g_project);
      break;
    case NewProjectKind::Wrapping360: g_project.m_type = kType360Wrapping; break;
    case NewProjectKind::LensWizard:
      // Every Lens Wizard project starts as kTypeLensWizard2.
      g_project.m_type = kTypeLensWizard2;
      GetShellDialogs().AskInformationGathering(&m_frame, g_project);
      break;
    case NewProjectKind::Cropping: g_project.m_type = kTypeCropping; break;
  }
  g_project.ResetToDefaults();
  g_project.LoadOptions();
  g_project.LoadAdvancedOptions();
  m_frame.CreateProjectWindow(std::make_unique<CProjectDoc>());
}

void ProjectCommands::OnCloseProject() {
  if (!m_frame.AskToCloseResultAndProject()) return;
  m_frame.CloseProject();
}

}  // namespace rovane
