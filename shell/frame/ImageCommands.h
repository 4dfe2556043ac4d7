// The image commands: adding, opening, closing and removing images, zoom,
// sharpen, image size, the turns of every image, the Flag Assistant, copy,
// save and print.
#pragma once

#include "shell/frame/CommandGroup.h"

namespace rovane {

class ImageCommands : public CommandGroup {
 public:
  explicit ImageCommands(CMainFrame& frame);

  void OnAddImages();

 private:
  void OnRemoveImage();
  void OnCloseImage();
  void OnOpenAllImages();
  void OnRotateAll(bool counterClockwise);

  int m_addImagesFilterIndex = 0;
};

}  // namespace rovane
