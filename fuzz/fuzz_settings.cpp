// Fuzz target: any bytes as a settings file (Tomvera.set and the others share
// the reader). Reading keys must never fail; a write must read back exactly
// and leave a key of another section as it was.
#include <unistd.h>

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "settings.h"

#include "fuzz_workdir.h"

namespace fs = std::filesystem;

namespace {

const fs::path& WorkDir() { return fuzz_support::WorkDir("settings"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path file = WorkDir() / "Tomvera.set";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const core::IniFile ini(file);
  const QString unitate = ini.read("CONST", "UNITATE");
  ini.read("const", "unitate");
  core::ParseSettingNumber(ini.read("INDEX", "IDAB"));
  core::ParseSettingNumber(ini.read("CONST", "LASTPACK"));
  ini.read("88", "VER");

  ini.write("INDEX", "IDAB", "126");
  if (ini.read("index", "idab") != "126") __builtin_trap();
  if (ini.read("CONST", "UNITATE") != unitate) __builtin_trap();

  const QString taken = ini.update("INDEX", "CHITNR", [](const QString& old) {
    const qint64 n = core::ParseSettingNumber(old);
    return core::FormatSettingNumber(n < 0 || n > (qint64(1) << 60) ? 10000 : n + 10000);
  });
  if (ini.read("INDEX", "CHITNR") != taken) __builtin_trap();
  if (ini.read("INDEX", "IDAB") != "126") __builtin_trap();
  core::FormatSettingNumber(core::ParseSettingNumber(taken));
  return 0;
}
