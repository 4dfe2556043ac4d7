#include "platform/Environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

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

unsigned long long MachineMemoryBytes() {
  unsigned long long total = 0;
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    unsigned long long kib = 0;
    if (std::sscanf(line.c_str(), "MemTotal: %llu kB", &kib) == 1 ||
        std::sscanf(line.c_str(), "SwapTotal: %llu kB", &kib) == 1)
      total += kib * 1024;
  }
  if (total == 0) {
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    if (pages > 0 && size > 0) total = static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(size);
  }
  return total;
}

}  // namespace rovane
