// Under "/v" a picture that cannot be read or written names its file, so that
// an unattended run's log says which one.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/ErrorStatus.h"
#include "core/Project.h"
#include "core/ProjectFile.h"
#include "platform/ImageCodec.h"
#include "samples/SyntheticScenes.h"
#include "shell/DesktopFixture.h"
#include "support/TestSupport.h"

namespace rovane {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ImageFault, UnderVerboseAPictureThatCannotBeReadOrWrittenNamesItsFile) {
  test::ScratchDir dir;
  synthetic::GridOptions options;
  options.rows = 1;
  options.columns = 2;
  const synthetic::CutGrid grid = synthetic::CutGridMosaic(synthetic::Texture(3), options);
  CProject p;
  p.Clear();
  p.m_type = kTypeImageStitching;
  ASSERT_TRUE(synthetic::WriteGridProject(grid, dir.path().string(), kFormatBMP, ".bmp", p));
  ArchiveError error;
  ASSERT_EQ(SaveProjectFile(dir / "p.rvp", p, error), 1);
  const std::string second = p.GetImage(1)->m_path;
  const std::string first = p.GetImage(0)->m_path;

  struct Case {
    const char* what;
    std::function<void()> spoil;
    std::string result;
    std::string file;  // the file the message must name
  };
  const Case cases[] = {
      {"a source cut short", [&] { std::filesystem::resize_file(second, std::filesystem::file_size(second) / 2); },
       dir / "r.bmp", second},
      {"a source gone", [&] { std::filesystem::remove(first); }, dir / "r.bmp", first},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.spoil();
    const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(ROVANE_BINARY_DIR) + "/bin/Rovane " +
                            dir / "p.rvp" + " " + c.result + " /v 2>" + dir / "err.txt";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    const std::string err = Slurp(dir / "err.txt");
    EXPECT_NE(err.find("The following error has been detected:\n"), std::string::npos) << err;
    EXPECT_NE(err.find("\nFile: " + c.file + "\n"), std::string::npos) << err;
    // Without "/v" the message is not given (only an exit status beyond
    // what the shell sees).
    const std::string quiet = "env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(ROVANE_BINARY_DIR) + "/bin/Rovane " +
                              dir / "p.rvp" + " " + c.result + " 2>" + dir / "err.txt";
    std::system(quiet.c_str());
    EXPECT_EQ(Slurp(dir / "err.txt").find("File:"), std::string::npos);
    EXPECT_EQ(Slurp(dir / "err.txt").find("detected"), std::string::npos);
  }
}

}  // namespace
}  // namespace rovane

namespace rovane {
namespace {

class DesktopImageFault : public test::DesktopTest {};

// The desktop program names the file as the command line does: adding
// several images, the one that cannot be read is named in its message while
// the good ones before and after it are added.
TEST_F(DesktopImageFault, AddingImagesNamesTheOneThatCannotBeRead) {
  ASSERT_EQ(Start(), -1);
  NewProject(NewProjectKind::ImageStitching);
  const std::string good1 = MakeImage("good1.bmp");
  const std::string good2 = MakeImage("good2.bmp");
  const std::string notAPicture = dir / "notes.bmp";
  std::ofstream(notAPicture) << "not a picture at all, only words";
  const std::string cutShort = MakeImage("cut.bmp", 200, 200);
  std::filesystem::resize_file(cutShort, std::filesystem::file_size(cutShort) / 2);
  const std::string missing = dir / "gone.bmp";

  struct Case {
    std::string path;
    const char* body;
  } cases[] = {{notAPicture, "Invalid file format"}, {cutShort, "Error reading file"}, {missing, "File not found"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    notifier.log.clear();
    const size_t before = frame().ImageDocuments().size();
    AddImages({good1, c.path, good2});
    EXPECT_EQ(frame().ImageDocuments().size(), before + 2);
    const std::vector<std::string> messages = notifier.Messages();
    ASSERT_EQ(messages.size(), 1u);
    const std::string& m = messages[0];
    EXPECT_EQ(m.rfind(std::string("The following error has been detected:\n") + c.body + "\n", 0), 0u) << m;
    // The file's line closes the message.
    const std::string fileLine = "\nFile: " + c.path;
    ASSERT_GE(m.size(), fileLine.size());
    EXPECT_EQ(m.substr(m.size() - fileLine.size()), fileLine) << m;
  }
}

}  // namespace
}  // namespace rovane
