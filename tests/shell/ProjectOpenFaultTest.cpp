// A project that cannot be opened gives one message saying why, on every
// road: Open Project in the desktop program, a project named when the desktop
// program starts, and the command line with "/v".
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "shell/batch/ProjectOpen.h"
#include "tests/shell/DesktopFixture.h"

namespace rovane {
namespace {

using test::DesktopTest;

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct BadProject {
  const char* file;
  const char* why;
  // The message, with %s for the file's full path.
  std::string message;
};

std::string WithPath(const std::string& pattern, const std::string& path) {
  std::string text = pattern;
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, path);
  return text;
}

class ProjectOpenFault : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    test::SaveEmptyProject(dir / "good.rvp", kTypeImageStitching);
    const std::vector<uint8_t> bytes = test::ReadBytes(dir / "good.rvp");
    std::vector<uint8_t> newer = bytes, newest = bytes, older = bytes, oldest = bytes;
    newer[0] = kCurrentProjectVersion + 1;
    newest[0] = 255;  // the last number still taken for a version
    older[0] = 15;    // between the two old versions still read
    oldest[0] = 1;
    test::WriteBytes(dir / "newer.rvp", newer);
    test::WriteBytes(dir / "newest.rvp", newest);
    test::WriteBytes(dir / "older.rvp", older);
    test::WriteBytes(dir / "oldest.rvp", oldest);
    test::WriteBytes(dir / "cut.rvp", std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));
    test::WriteBytes(dir / "picture.rvp", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13});
  }

  const std::string formatProblem = std::string(kProjectFormatProblemText) + "\n";
  const std::string newerVersion =
      "This project was saved by a newer version of Orvanta Kelvaro and cannot be opened by this one.";
  // Every message names the file: the reader's texts in their sentence, the
  // others in a line of their own.
  const std::string fileLine = "\nFile: %s";
  const std::vector<BadProject> cases = {
      {"missing.rvp", "missing", "%s was not found."},
      {"cut.rvp", "truncated", formatProblem + "An attempt was made to access %s past its end."},
      {"picture.rvp", "not a project file", formatProblem + "%s has a bad format."},
      {"newer.rvp", "too new", newerVersion + fileLine},
      {"newest.rvp", "much too new", newerVersion + fileLine},
      {"older.rvp", "too old", kUnsupportedProjectText + fileLine},
      {"oldest.rvp", "much too old", kUnsupportedProjectText + fileLine},
  };
};

TEST_F(ProjectOpenFault, OpenProjectShowsOneMessageSayingWhy) {
  ASSERT_EQ(Start(), -1);
  std::vector<BadProject> all = cases;
  all.push_back({"picture.png", "not a project file by its name", kNotProjectFileText + fileLine});
  for (const BadProject& c : all) {
    SCOPED_TRACE(c.why);
    notifier.log.clear();
    chooser.QueuePaths({QString::fromStdString(dir / c.file)});
    frame().RunCommand(kCmdOpenProject);
    EXPECT_EQ(notifier.Messages(), std::vector<std::string>{WithPath(c.message, dir / c.file)});
    EXPECT_EQ(frame().ProjectFrame(), nullptr);
    EXPECT_EQ(g_project.m_type, kTypeNone);
    EXPECT_EQ(g_errorStatus.GetCode(), kStatusSuccess);
  }
}

TEST_F(ProjectOpenFault, AProjectNamedAtTheStartShowsOneMessageAndEndsWithTwo) {
  for (const BadProject& c : cases) {
    SCOPED_TRACE(c.why);
    notifier.log.clear();
    EXPECT_EQ(Start({dir / c.file}), 2);
    EXPECT_EQ(notifier.Messages(), std::vector<std::string>{WithPath(c.message, dir / c.file)});
  }
}

TEST_F(ProjectOpenFault, TheCommandLineSaysTheSameOnceWithVerboseAndEndsWithTwo) {
  for (const BadProject& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(ROVANE_BINARY_DIR) + "/bin/Rovane " +
                            dir / c.file + " " + dir / "r.bmp /v >" + dir / "out.txt" + " 2>" + dir / "err.txt";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(Slurp(dir / "err.txt"), WithPath(c.message, dir / c.file) + "\n");
    EXPECT_EQ(Slurp(dir / "out.txt"), "");
  }
}

}  // namespace
}  // namespace rovane
