// Fuzz target: any bytes as a dBase table file. The dBase module reads the
// field list and every row, and the SQL engine attaches the file as a virtual
// table and selects every row. A damaged file may be refused with dbf::Error
// or core::SqlError; anything else (a crash, a sanitizer report, another
// exception, a hang) is a fault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "dbf.h"
#include "sqlengine.h"

#include "fuzz_workdir.h"

namespace fs = std::filesystem;

namespace {

const fs::path& WorkDir() { return fuzz_support::WorkDir("dbf"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path dir = WorkDir();
  // Nothing of the previous input may remain (journals, temporary files).
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
  const fs::path file = dir / "Fuzz.dbf";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  try {
    dbf::readFields(file);
  } catch (const dbf::Error&) {
  }
  try {
    const dbf::Rows rows = dbf::readAll(file);
    for (const auto& row : rows.rows)
      if (row.size() != rows.fields.size()) __builtin_trap();  // each row has one value per field
  } catch (const dbf::Error&) {
  }
  try {
    core::DataStore store(dir);
    if (store.hasTable("Fuzz")) {
      store.forEach("SELECT * FROM Fuzz", {}, [](const QVector<QVariant>&) { return true; });
      store.scalar("SELECT COUNT(*) FROM Fuzz");
    }
  } catch (const dbf::Error&) {
  } catch (const core::SqlError&) {
  }
  return 0;
}
