/*
 * Finds where a save really lands and gives the replacement the old file's owner and permissions.
 * ResolveSaveTarget judges the target before anything is written. TakeOverPermissions runs on the
 * finished temporary before it is renamed over the resolved path.
 */
#include "platform/SaveTarget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

namespace rovane {

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // With no slash the folder is empty, so a relative link stays relative to the current directory,
  // where the bare name already lives.
  if (slash == std::string::npos) return {};
  return path.substr(0, slash + 1);
}

}  // namespace

SaveTargetCheck ResolveSaveTarget(const std::string& path) {
  SaveTargetCheck target;
  target.path = path;
  // As many links as the kernel follows before it gives up (ELOOP).
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (lstat(target.path.c_str(), &st) != 0) return target;  // nothing there yet
    if (!S_ISLNK(st.st_mode)) break;
    // st_size is the length of the link text, and PATH_MAX is used when it is zero. The extra byte
    // means a link that grew after lstat fills the buffer and is refused below.
    std::vector<char> buffer(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = readlink(target.path.c_str(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) {
      target.code = kSaveTargetNotRegular;
      return target;
    }
    const std::string link(buffer.data(), static_cast<size_t>(n));
    target.path = link[0] == '/' ? link : FolderOf(target.path) + link;
  }
  struct stat st {};
  if (lstat(target.path.c_str(), &st) != 0) return target;
  if (!S_ISREG(st.st_mode)) {
    // A loop of links ends here too.
    target.code = kSaveTargetNotRegular;
    return target;
  }
  if (faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0 &&
      (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY))
    target.code = kSaveTargetNotWritable;
  return target;
}

bool TakeOverPermissions(int fd, const std::string& replaced) {
  struct stat old {};
  if (stat(replaced.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return false;
  // Tries owner and group first, then the group alone; if both fail, the owner stays as it is and
  // the mode is still copied.
  if ((old.st_uid != geteuid() || old.st_gid != getegid()) && fchown(fd, old.st_uid, old.st_gid) != 0 &&
      fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
    // Not ours to give: the file stays this person's.
  }
  // Only the permission bits are copied; the set-id and sticky bits are not carried over.
  fchmod(fd, old.st_mode & 0777);
  return true;
}

void TakeOverPermissions(const std::string& made, const std::string& replaced) {
  // With O_NOFOLLOW, a link put at `made` makes the open fail, and nothing is changed.
  const int fd = open(made.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  TakeOverPermissions(fd, replaced);
  close(fd);
}

}  // namespace rovane
