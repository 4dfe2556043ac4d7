// What changed in the project, as the project window's pages hear it. Whoever
// changes the project or an image window names the change with one of these;
// the comment says what the pages do on it. For the resulting image the index
// is the image count.
#pragma once

namespace rovane {

enum class RefreshCode {
  // The overview shows its scheduler line anew; Photo Stitching's second
  // options page its Bring button, Cropping's options page its suffix and folder.
  Options = 0,
  // Images page: the item at index shows the default thumbnail (its window closed).
  WindowClosed = 1,
  // Images page: the item at index goes and the labels are renumbered.
  ImageRemoved = 2,
  // Images page: the item at index shows the given bitmap (window opened or bitmap changed).
  WindowOpened = 3,
  // Images page: a new item with the given bitmap at index; the labels are renumbered.
  ImageAdded = 4,
  // Images page: every item shows the default thumbnail.
  AllWindowsClosed = 5,
  // Images page: the item moves from index to arg and the labels are renumbered.
  ImageMoved = 6,
  // Images page: nothing but selecting again and updating its texts.
  Reselect = 7,
};

}  // namespace rovane
