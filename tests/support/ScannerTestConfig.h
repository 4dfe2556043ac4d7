// A private scanner configuration for the tests: only the test backend (or
// none), its options written by the test. The machine's own configuration is
// never touched.
#pragma once

#include <fstream>
#include <string>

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

}  // namespace rovane::test
