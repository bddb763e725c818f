/*
 * Gives tests scratch directories, whole-file reads and writes, and second processes that play a
 * named role. SpawnRole forks and executes the same test binary with the role's name in the
 * environment. In that child RunRoleIfAsked registers a RoleEnvironment, whose SetUp runs the role
 * and exits before a test can start. The parent follows the child with WaitForFile and collects
 * its status with WaitExit.
 */
#include "testsupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
  std::random_device rd;
  const fs::path base = fs::temp_directory_path();
  for (int i = 0; i < 100; ++i) {
    fs::path candidate = base / ("salubritate-test-" + std::to_string(rd()));
    // True only when this call made the directory, so a name already in use is passed over and
    // another number is drawn.
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary directory");
}

TempDir::~TempDir() {
  // The error_code overload reports failure without throwing, which a destructor must not do.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string ReadFileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFileBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

fs::path BuildDir() {
  const char* env = std::getenv("SALUBRITATE_TEST_BIN");
  return env ? fs::path(env) : fs::current_path();
}

int SpawnRole(const std::string& role, const std::vector<EnvVar>& env) {
  const pid_t pid = ::fork();
  // The parent gets the child's pid, or -1 when fork failed; the lines below run in the child.
  if (pid != 0) return pid;
  ::setenv("SALUBRITATE_TEST_ROLE", role.c_str(), 1);
  for (const EnvVar& v : env) ::setenv(v.name.c_str(), v.value.c_str(), 1);
  char self[] = "/proc/self/exe";
  char* argv[] = {self, nullptr};
  ::execv(self, argv);
  std::perror("execv");
  ::_exit(127);
}

int WaitExit(int pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  // For example, a process ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WaitForFile(const fs::path& file, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  std::error_code ec;
  while (!fs::exists(file, ec)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

namespace {

// Runs the role once every static object of the program is made (the
// engine's module among them), before the first test.
class RoleEnvironment : public ::testing::Environment {
 public:
  explicit RoleEnvironment(std::vector<RoleEntry> roles) : roles_(std::move(roles)) {}
  void SetUp() override;

 private:
  std::vector<RoleEntry> roles_;
};

}  // namespace

void RunRoleIfAsked(std::initializer_list<RoleEntry> roles) {
  if (std::getenv("SALUBRITATE_TEST_ROLE") == nullptr) return;
  ::testing::AddGlobalTestEnvironment(new RoleEnvironment(std::vector<RoleEntry>(roles)));
}

void RoleEnvironment::SetUp() {
  const char* role = std::getenv("SALUBRITATE_TEST_ROLE");
  for (const RoleEntry& r : roles_) {
    if (std::strcmp(r.name, role) != 0) continue;
    // Stays 1 when the role throws a std::exception, so the parent sees a failure.
    int rc = 1;
    try {
      rc = r.run();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", role, e.what());
    }
    // _exit does not flush stdio buffers, so this is done by hand.
    std::fflush(stderr);
    ::_exit(rc);
  }
  std::fprintf(stderr, "no role %s\n", role);
  ::_exit(126);
}

}  // namespace testing_support
