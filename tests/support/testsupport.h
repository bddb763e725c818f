#pragma once
// Helpers shared by the tests: a temporary directory per test, removed at the end.
#include <QString>

#include <filesystem>
#include <string>

namespace testing_support {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

std::string ReadFileBytes(const fs::path& file);
void WriteFileBytes(const fs::path& file, const std::string& bytes);

// The build directory (for running the tools from tests).
fs::path BuildDir();

}  // namespace testing_support
