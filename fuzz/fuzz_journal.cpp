// Fuzz target: any bytes as the journal of a change cut by a crash. The reader
// takes complete entries only, and a roll-back writes nothing but a table of
// the scratch directory whose flag carries the journal's tag, inside the size
// the journal recorded; a file beside the directory is never touched. A
// refusal is dbf::Error; a crash, a sanitizer report, another exception or a
// hang is a fault.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <zlib.h>

#include "dbf.h"
#include "dbf_internal.h"

#include "fuzz_workdir.h"

namespace fs = std::filesystem;
using namespace dbf::internal;

namespace {

// The tag a fuzzed journal has to carry for its before-images to be applied
// (libFuzzer finds it by its comparisons).
constexpr uint32_t kTag = 0x4A524E4C;

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Half of the inputs are raw journal bytes. The other half describe entries
// (a kind, a length, the payload) that are written with their check sums, so
// that the fuzzer reaches what comes after the checks: the table entries,
// their names, sizes, headers, tags and before-images, and the roll-back.
std::string JournalBytes(const uint8_t* data, size_t size) {
  if (size == 0 || (data[0] & 1) != 0) return std::string(reinterpret_cast<const char*>(data), size);
  std::string out = "SALJRNL1";
  size_t pos = 1;
  while (pos + 3 <= size) {
    static const char kKinds[] = {'T', 'U', 'R', 'X'};
    const char kind = kKinds[data[pos] % 4];
    const size_t len = std::min<size_t>(size - pos - 3, size_t(data[pos + 1]) | (size_t(data[pos + 2]) << 8));
    std::string e(1, kind);
    Put32(e, static_cast<uint32_t>(len));
    e.append(reinterpret_cast<const char*>(data + pos + 3), len);
    Put32(e, static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(e.data()), static_cast<uInt>(e.size()))));
    out += e;
    pos += 3 + len;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path root = fuzz_support::WorkDir("journal");
  const fs::path dir = root / "Data";
  for (const auto& e : fs::directory_iterator(root)) fs::remove_all(e.path());
  fs::create_directories(dir);
  // A file outside the data directory that a journal naming "../Outside.dbf"
  // or an absolute path would hit.
  dbf::createFile(root / "Outside.dbf", {{"A", 'N', 5, 0}});
  const std::string outside = Bytes(root / "Outside.dbf");
  dbf::createFile(dir / "Debite.DBF", {{"IDDEB", 'N', 10, 0}, {"SOLD", 'N', 10, 2}});
  dbf::appendRows(dir / "Debite.DBF", {{qlonglong(1), 2.5}, {qlonglong(2), 3.5}});
  {
    DbfFile table(dir / "Debite.DBF");
    table.lock(Lock::Exclusive);
    table.writeHeaderState(table.recordCount(), kTag, false, false);
  }
  const std::string journal = JournalBytes(data, size);
  const std::string_view bytes(journal);
  for (const JournalTable& t : ParseJournal(bytes)) {
    (void)JournalTableFile(dir, t.name);
    for (const auto& image : t.images) (void)image.first;
  }
  {
    std::ofstream out(dir / "~Salubritate-00000000000000aa.jrn", std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  try {
    RecoverHotJournals(dir);
  } catch (const dbf::Error&) {
  }
  if (Bytes(root / "Outside.dbf") != outside) __builtin_trap();
  if (fs::exists(dir / "~Salubritate-00000000000000aa.jrn")) __builtin_trap();  // a hot journal is always consumed
  try {
    DbfFile table(dir / "Debite.DBF", false);
    (void)table.recordCount();
  } catch (const dbf::Error&) {
  }
  return 0;
}
