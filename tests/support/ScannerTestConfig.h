// A private scanner configuration for the tests: only the test backend (or
// none), its options written by the test. The machine's own configuration is
// never touched.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace rovane::test {

class ScannerConfig {
 public:
  explicit ScannerConfig(const std::string& testConf, const std::string& backends = "test\n") {
    std::ofstream(m_dir / "dll.conf") << backends;
    std::ofstream(m_dir / "test.conf") << "number_of_devices 2\n" << testConf;
  }
  std::string Dir() const { return m_dir.path().string(); }

 private:
  ScratchDir m_dir;
};

inline const std::string& ScanHelperPath() {
  static const std::string path = std::string(ROVANE_BINARY_DIR) + "/bin/rovane-scan";
  return path;
}

// The frame kinds the test backend sends, each with the test.conf lines
// (besides the device count) and the mode that make it.
struct FrameCase {
  const char* name;
  const char* conf;
  const char* mode;
};

inline const std::vector<FrameCase>& FrameCases() {
  static const std::vector<FrameCase> cases{
      {"Color8", "test-picture \"Color pattern\"\ndepth 8\n", "Color"},
      {"Gray8", "test-picture \"Color pattern\"\ndepth 8\n", "Gray"},
      {"Gray16", "test-picture \"Color pattern\"\ndepth 16\n", "Gray"},
      {"Gray1Grid", "test-picture \"Grid\"\ndepth 1\n", "Gray"},
      {"ThreePassGBR", "test-picture \"Color pattern\"\ndepth 8\nthree-pass true\nthree-pass-order GBR\n", "Color"},
      {"HandScanner", "test-picture \"Grid\"\ndepth 8\nhand-scanner true\n", "Gray"},
      {"PplLoss7", "test-picture \"Color pattern\"\ndepth 8\nppl-loss 7\n", "Color"}};
  return cases;
}

// scanimage's PNM of test:0 with these options, as it wrote it.
inline std::vector<uint8_t> Scanimage(const std::string& configDir, const std::string& options) {
  const std::string cmd = "SANE_CONFIG_DIR='" + configDir + "' scanimage -d test:0 --format=pnm " + options + " 2>/dev/null";
  FILE* f = popen(cmd.c_str(), "r");
  std::vector<uint8_t> bytes;
  if (!f) return bytes;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  pclose(f);
  return bytes;
}

}  // namespace rovane::test
