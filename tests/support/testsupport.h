#pragma once
// Helpers shared by the tests: a temporary directory per test, removed at the end.
#include <QString>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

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

// Another workstation for a test: this test program started again as a new
// process with SALUBRITATE_TEST_ROLE=role and the given environment (the stop
// points of core/stoppoint.h read theirs at the start of a process). The
// test file runs the role with RunRoleIfAsked before any test.
struct EnvVar {
  std::string name;
  std::string value;
};
int SpawnRole(const std::string& role, const std::vector<EnvVar>& env);
// Waits for the process; its exit status, or 128 + the signal that ended it.
int WaitExit(int pid);
// Waits until `file` exists (a stop point reached); false after `ms`.
bool WaitForFile(const fs::path& file, int ms = 30000);
// In a process started by SpawnRole: runs roles[role] (which returns the exit
// status) and exits. Call from a static initialiser of the test file.
using Role = int (*)();
struct RoleEntry {
  const char* name;
  Role run;
};
void RunRoleIfAsked(std::initializer_list<RoleEntry> roles);

}  // namespace testing_support
