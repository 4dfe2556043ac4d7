// What a save may replace: the kinds of file a result's name may already
// belong to, links, and files the person may not write, checked as that
// person in a child process (root itself may write a read-only file).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "core/Archive.h"
#include "core/ErrorStatus.h"
#include "core/RasterImage.h"
#include "platform/ImageCodec.h"
#include "platform/SaveTarget.h"
#include "support/TestSupport.h"

namespace rovane {
namespace {

namespace fs = std::filesystem;

// The user a test may become when it runs as root: nobody.
constexpr uid_t kNobody = 65534;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs `body` in a child process as an ordinary user: nobody when the test
// runs as root, the test's own user otherwise. Its result, or -1 when the
// child could not become that user or died.
int AsPerson(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(120);
    _exit(std::min(std::max(body(), 0), 119));
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 120) return -1;
  return WEXITSTATUS(status);
}

// A picture written through the whole save road; its status code.
int SavePicture(const std::string& path) {
  CRasterImage picture;
  if (picture.Create(6, 4, true) != 1) return -1;
  for (size_t i = 0; i < picture.ByteSize(); ++i) picture.Data()[i] = static_cast<uint8_t>(i * 11);
  const int r = picture.SaveToFile(path, kFormatBMP, 8, 0, 0, 0, 0);
  const int code = r == g_errorStatus.SuccessValue() ? 1 : g_errorStatus.GetCode();
  g_errorStatus.Succeed();
  return code;
}

struct Folder {
  test::ScratchDir scratch;
  // A folder every user may write in, as /tmp is; the scratch folder above
  // it is opened for passing through.
  std::string shared = scratch / "shared";
  Folder() {
    fs::create_directory(shared);
    chmod(scratch.path().c_str(), 0711);
    chmod(shared.c_str(), 0777);
  }
};

TEST(SaveTarget, WhatIsNoRegularFileIsRefusedBeforeAnythingIsWrittenAndStaysAsItWas) {
  Folder f;
  const std::string path = f.shared + "/result.bmp";
  const struct Case {
    const char* what;
    std::function<bool()> make;
    mode_t type;
  } cases[] = {
      {"pipe", [&] { return mkfifo(path.c_str(), 0666) == 0; }, S_IFIFO},
      {"folder", [&] { return mkdir(path.c_str(), 0777) == 0; }, S_IFDIR},
      {"socket",
       [&] {
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         if (fd < 0 || path.size() >= sizeof address.sun_path) return false;
         std::copy(path.begin(), path.end(), address.sun_path);
         const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         close(fd);
         return ok;
       },
       S_IFSOCK},
      // A device node needs root to make; a link to one is refused the same.
      {"device",
       [&] {
         return geteuid() == 0 ? mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0
                               : symlink("/dev/null", path.c_str()) == 0;
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.make());
    struct stat before {};
    ASSERT_EQ(lstat(path.c_str(), &before), 0);

    EXPECT_EQ(ResolveSaveTarget(path).code, kSaveTargetNotRegular);
    {
      AtomicFileOutputStream out(path);
      EXPECT_FALSE(out.Ok());
      EXPECT_EQ(out.OpenCode(), kSaveTargetNotRegular);
    }
    EXPECT_EQ(SavePicture(path), kStatusTargetNotRegular);
    // The message names the file.
    g_errorStatus.Fail(kStatusTargetNotRegular);
    g_errorStatus.SetFailedFile(path);
    EXPECT_NE(g_errorStatus.GetMessageText().find("not a regular file"), std::string::npos);
    EXPECT_NE(g_errorStatus.GetMessageText().find("\nFile: " + path), std::string::npos);
    g_errorStatus.Succeed();
    // A project saved there is refused by its name.
    ArchiveError error;
    EXPECT_EQ(WriteArchiveFile(path, error, [](ArchiveWriter&) {}), g_errorStatus.FailureValue());
    EXPECT_EQ(error.text, path + " could not be accessed.");

    struct stat after {};
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(Entries(f.shared), std::vector<std::string>{"result.bmp"});
    fs::remove(path);
  }
}

TEST(SaveTarget, ALinkIsWrittenThroughAndStaysALink) {
  Folder f;
  const std::string real = f.scratch / "real";
  fs::create_directory(real);
  const struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name, what it holds
    std::string file;                                        // the file written
    bool exists;
  } cases[] = {
      {"relative link", {{f.shared + "/r.bmp", "../real/r.bmp"}}, real + "/r.bmp", true},
      {"absolute link", {{f.shared + "/r.bmp", real + "/r.bmp"}}, real + "/r.bmp", true},
      {"chain", {{f.shared + "/r.bmp", "s.bmp"}, {f.shared + "/s.bmp", real + "/r.bmp"}}, real + "/r.bmp", true},
      {"link to nothing yet", {{f.shared + "/r.bmp", "../real/new.bmp"}}, real + "/new.bmp", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.exists) {
      std::ofstream(c.file) << "old";
      ASSERT_EQ(chmod(c.file.c_str(), 0640), 0);
    }
    for (const auto& [name, to] : c.links) ASSERT_EQ(symlink(to.c_str(), name.c_str()), 0);
    const SaveTargetCheck target = ResolveSaveTarget(f.shared + "/r.bmp");
    EXPECT_EQ(target.code, kSaveTargetOk);
    EXPECT_TRUE(fs::equivalent(fs::path(target.path).parent_path(), real)) << target.path;

    ASSERT_EQ(SavePicture(f.shared + "/r.bmp"), 1);
    for (const auto& [name, to] : c.links) {
      EXPECT_TRUE(fs::is_symlink(name));
      EXPECT_EQ(fs::read_symlink(name).string(), to);
    }
    CRasterImage back;
    ASSERT_EQ(back.LoadFromFile(c.file, 0, 0, 0, 0, false), 1);
    EXPECT_EQ(back.Width(), 6);
    struct stat st {};
    ASSERT_EQ(stat(c.file.c_str(), &st), 0);
    if (c.exists) {
      EXPECT_EQ(st.st_mode & 0777, 0640u);
    }
    // No temporary beside the link nor beside the file.
    std::vector<std::string> links;
    for (const auto& [name, to] : c.links) links.push_back(fs::path(name).filename().string());
    std::sort(links.begin(), links.end());
    EXPECT_EQ(Entries(f.shared), links);
    EXPECT_EQ(Entries(real), std::vector<std::string>{fs::path(c.file).filename().string()});
    for (const auto& [name, to] : c.links) fs::remove(name);
    fs::remove(c.file);
  }
  // A loop of links names no file.
  ASSERT_EQ(symlink("b", (f.shared + "/a").c_str()), 0);
  ASSERT_EQ(symlink("a", (f.shared + "/b").c_str()), 0);
  EXPECT_EQ(ResolveSaveTarget(f.shared + "/a").code, kSaveTargetNotRegular);
  EXPECT_EQ(SavePicture(f.shared + "/a"), kStatusTargetNotRegular);
}

TEST(SaveTarget, AFileThePersonMayNotWriteIsRefusedAsThatPersonAndKeptWhole) {
  Folder f;
  const bool root = geteuid() == 0;
  const uid_t person = root ? kNobody : geteuid();
  const gid_t group = root ? kNobody : getegid();
  const struct Case {
    const char* what;
    uid_t owner;
    mode_t mode;
    bool needsRoot;  // the file belongs to someone else
  } cases[] = {
      {"the person's own read-only file", person, 0444, false},
      {"root's file in a shared folder", 0, 0644, true},
      {"another user's file open to the group only", 0, 0660, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && !root) {
      std::cout << "[  SKIPPED ] " << c.what << ": making another user's file needs root\n";
      continue;
    }
    const std::string path = f.shared + "/result.bmp";
    std::ofstream(path) << "old";
    if (root) {
      ASSERT_EQ(chown(path.c_str(), c.owner, c.owner == 0 ? 0 : group), 0);
    }
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    const int code = AsPerson([&] {
      // A temporary folder the person cannot reach ($TMPDIR in root's home).
      if (access(f.shared.c_str(), W_OK | X_OK) != 0) return 118;
      if (ResolveSaveTarget(path).code != kSaveTargetNotWritable) return 1;
      AtomicFileOutputStream out(path);
      if (out.Ok() || out.OpenCode() != kSaveTargetNotWritable) return 2;
      ArchiveError error;
      if (WriteArchiveFile(path, error, [](ArchiveWriter&) {}) != g_errorStatus.FailureValue() ||
          error.text != path + " could not be accessed.")
        return 3;
      return SavePicture(path) == kStatusTargetNotWritable ? 0 : 4;
    });
    ASSERT_NE(code, -1) << "could not become the person";
    if (code == 118) GTEST_SKIP() << "the person cannot reach " << f.shared;
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Slurp(path), "old");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.owner == 0 && !root ? geteuid() : c.owner);
    EXPECT_EQ(Entries(f.shared), std::vector<std::string>{"result.bmp"});
    fs::remove(path);
  }
}

// Root may write any file in place, so it may replace it too; what it
// replaces keeps its permissions and its owner.
TEST(SaveTarget, RootReplacesAReadOnlyFileKeepingItsOwnerAndPermissions) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  Folder f;
  const std::string path = f.shared + "/result.bmp";
  std::ofstream(path) << "old";
  ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(SavePicture(path), 1);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kNobody);
  CRasterImage back;
  EXPECT_EQ(back.LoadFromFile(path, 0, 0, 0, 0, false), 1);
}

// A pipe put in the result's place while the picture is written is not
// replaced either: the old name keeps the pipe and nothing is left beside it.
TEST(SaveTarget, APipeMadeDuringTheSaveIsNotReplaced) {
  Folder f;
  const std::string path = f.shared + "/result.bmp";
  AtomicFileOutputStream out(path);
  ASSERT_TRUE(out.Ok());
  ASSERT_TRUE(out.Write("new", 3));
  ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
  EXPECT_FALSE(out.Commit());
  EXPECT_EQ(out.OpenCode(), kSaveTargetNotRegular);
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(Entries(f.shared), std::vector<std::string>{"result.bmp"});
}

}  // namespace
}  // namespace rovane
