// What a save may replace. Every save of a file the person keeps (an image,
// a project, a crop, a movie) writes a temporary beside the file and renames
// it over the old one; the rename itself asks only for the folder's
// permission, so the file's own kind and permissions are checked here first.
#pragma once

#include <string>

namespace rovane {

// The system's status codes for a save target refused (the imaging layer's
// results and the error status share them).
enum SaveTargetCode : int {
  kSaveTargetOk = 1,
  // The name is taken by a folder, a pipe, a device or a socket.
  kSaveTargetNotRegular = 46,
  // The file exists and its permissions do not let this person write it.
  kSaveTargetNotWritable = 47,
};

struct SaveTargetCheck {
  // Where the file is really written: `path` with every symbolic link on its
  // last component followed (a relative link read from the link's folder). A
  // link to nothing yet gives the file it names.
  std::string path;
  int code = kSaveTargetOk;
};

// Follows the links and judges the file the save would replace: an existing
// file that is not a regular file is refused, and so is one that this process
// may not write (the kernel's own rule for the effective user, so root may
// replace a read-only file, as it may write it in place). A file that does not
// exist yet is fine here; its folder is the writer's concern.
SaveTargetCheck ResolveSaveTarget(const std::string& path);

// Gives the open file `fd`, about to be renamed over `replaced`, the
// permissions of the regular file `replaced` and, where this process may give
// them (root saving a user's file), its owner and group; otherwise the file
// stays this person's, as an editor's copy would. False, with nothing done,
// when `replaced` is no regular file (a new file keeps the usual permissions).
bool TakeOverPermissions(int fd, const std::string& replaced);
// The same for the finished file at `made` (a file another writer made).
void TakeOverPermissions(const std::string& made, const std::string& replaced);

}  // namespace rovane
