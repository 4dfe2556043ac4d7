#include "platform/Environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace rovane {

void ConfigureOpenMpWaitPolicy(char** argv) {
  if (std::getenv("OMP_WAIT_POLICY")) return;
  // The OpenMP runtime reads its environment as it is loaded, before main
  // runs, so the policy only takes hold in a fresh image of the program.
  setenv("OMP_WAIT_POLICY", "passive", /*overwrite=*/0);
  execv("/proc/self/exe", argv);
  // Without /proc the program goes on, its threads waiting actively.
}

std::string ExecutableFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path().string();
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return ".";
}

}  // namespace rovane
