#pragma once
// One scratch directory per fuzzing process, in memory when /dev/shm is
// there, removed when the process ends.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz_support {

inline const std::filesystem::path& WorkDir(const char* name) {
  namespace fs = std::filesystem;
  static const fs::path dir = [name] {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path d = base / (std::string("salubritate-fuzz-") + name + "-" + std::to_string(::getpid()));
    fs::create_directories(d);
    static fs::path remove;
    remove = d;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(remove, ec);
    });
    return d;
  }();
  return dir;
}

}  // namespace fuzz_support
