// The archive format: our archives byte for byte, reading hand-made and
// damaged archives, names that try to leave the target, and archives made by
// an independent reader and writer (Python's zlib).
#include <gtest/gtest.h>

#include <zlib.h>

#include <QProcess>

#include <random>

#include "archive.h"
#include "archive_internal.h"
#include "cp1250.h"
#include "safety_fixture.h"

namespace safety_test {
namespace {

// Writes the low byte first, so 7 becomes 07 00 00 00. The cast to unsigned makes the shift of a
// negative value well defined, and -1 gives four FF bytes.
std::string Le32(std::int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
  return s;
}

// compressBound gives the largest size the output can need, so one call is enough. len goes in as
// the capacity and comes back as the real length, to which the string is then cut.
std::string Zlib(const std::string& data, int level = 9) {
  uLongf len = compressBound(data.size());
  std::string out(len, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(data.data()), data.size(), level);
  out.resize(len);
  return out;
}

// Lays out one entry: name length, name, size of the unpacked data, zlib stream. The length of the
// stream is not stored, so a reader learns where the next entry begins only by inflating to the
// end of this one.
std::string Entry(const std::string& nameBytes, const std::string& data) {
  return Le32(static_cast<std::int32_t>(nameBytes.size())) + nameBytes + Le32(static_cast<std::int32_t>(data.size())) +
         Zlib(data);
}

// Unpacks through a 64 KiB buffer until zlib reports something other than Z_OK. A complete stream
// ends with Z_STREAM_END; a damaged or cut one leaves the loop with another code and fails the
// first check. The second check demands that the input is exactly one stream.
std::string Inflate(const std::string& stream) {
  z_stream z{};
  inflateInit(&z);
  std::string out;
  char buf[65536];
  // next_in is not a pointer to const in zlib's default interface, but inflate does not write to
  // its input.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  int ret;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    ret = inflate(&z, Z_NO_FLUSH);
    // The output is appended before the loop condition is tested, because the call that returns
    // Z_STREAM_END can also deliver the last bytes.
    out.append(buf, sizeof buf - z.avail_out);
  } while (ret == Z_OK);
  EXPECT_EQ(ret, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the stream";
  inflateEnd(&z);
  return out;
}

// Text-like bytes (a table compresses well) and noise (a template does not).
std::string Tabular(std::size_t n, unsigned seed) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(seed);
  std::string s;
  s.reserve(n);
  const char* words[] = {"POPESCU ION     ", "STR. MORII 12   ", "0000012345", "  150.25", "CHITANTA  ", "IONESCU MARIA   "};
  while (s.size() < n) s += words[rng() % 6];
  // The last word may run past n, so the string is cut back to the exact size.
  s.resize(n);
  return s;
}
std::string Noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

class ArchiveTest : public SafetyTest {};

TEST_F(ArchiveTest, ThreeByteFileIsLaidOutAsTheFormatSays) {
  fs::create_directories(tmp / "w");
  WriteFileBytes(tmp / "w" / "Log.dbf", "abc");
  ASSERT_TRUE(safety::WriteBackupArchive(tmp / "a.tmv", tmp / "w"));
  const std::string bytes = ReadFileBytes(tmp / "a.tmv");
  // One entry, a name of 7 bytes, 3 bytes of data, then the two-byte zlib header for best
  // compression. Those two bytes already belong to the stream, which is why the checks below start
  // at head.size() - 2.
  const std::string head = Le32(1) + Le32(7) + "Log.dbf" + Le32(3) + "\x78\xDA";
  ASSERT_EQ(bytes.substr(0, head.size()), head);
  EXPECT_EQ(Inflate(bytes.substr(head.size() - 2)), "abc");
  // The same deflate data a plain level-9 zlib stream of the file holds.
  EXPECT_EQ(bytes.substr(head.size() - 2), Zlib("abc"));
}

// Files around the block size, compressible and not, big enough to span many
// blocks: each entry is one valid zlib stream, the bytes do not depend on the
// number of threads, and the archive unpacks to the same files.
TEST_F(ArchiveTest, ArchiveIsTheSameOnAnyNumberOfThreadsAndUnpacksWhole) {
  const std::size_t mib = 1 << 20;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"Abonat.dbf", Tabular(5 * mib + 123, 1)},
      {"exact.bin", Tabular(mib, 2)},
      {"plus1.bin", Tabular(mib + 1, 3)},
      {"ModelChitanta.xlsx", Noise(2 * mib + 7, 4)},
      {"Tomvera.set", "[INDEX]\r\nIDAB=126\r\n"},
      {".ascuns", "x"},
  };
  const fs::path work = tmp / "w";
  fs::create_directories(work);
  for (const auto& [name, bytes] : files) WriteFileBytes(work / name, bytes);

  // The last argument is the number of threads. One thread gives the reference, and seven have to
  // produce the same archive.
  ASSERT_TRUE(safety::WriteBackupArchive(tmp / "one.tmv", work, core::NoProgress(), 1));
  ASSERT_TRUE(safety::WriteBackupArchive(tmp / "many.tmv", work, core::NoProgress(), 7));
  const std::string one = ReadFileBytes(tmp / "one.tmv");
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of binary data.
  EXPECT_TRUE(one == ReadFileBytes(tmp / "many.tmv"));

  fs::create_directories(tmp / "out");
  ASSERT_TRUE(safety::ReadBackupArchive(tmp / "many.tmv", tmp / "out"));
  for (const auto& [name, bytes] : files) EXPECT_TRUE(ReadFileBytes(tmp / "out" / name) == bytes) << name;
  // Equal counts show that unpacking added no file beyond those compared above.
  EXPECT_EQ(safety::ListDataFiles(tmp / "out").size(), files.size());

  // An entry made on its own is the same stream, and plain zlib inflates it.
  const std::string& big = files[0].second;
  const std::string stream = safety::CompressEntry(big, 4);
  EXPECT_EQ(stream.substr(0, 2), "\x78\xDA");
  EXPECT_TRUE(Inflate(stream) == big);
  EXPECT_TRUE(stream == safety::CompressEntry(big, 1));
  // The stream occurs whole inside the archive, so it does not depend on the entries around it.
  EXPECT_NE(one.find(stream), std::string::npos);
}

TEST_F(ArchiveTest, ListingSkipsEmptyFilesDirectoriesAndLinks) {
  const fs::path dir = tmp / "d";
  fs::create_directories(dir / "sub");
  WriteFileBytes(dir / "a.dbf", "1");
  WriteFileBytes(dir / ".hidden", "2");
  WriteFileBytes(dir / "empty.dbf", "");
  WriteFileBytes(tmp / "outside.txt", "secret");
  // The target is a regular file with content, so the link can be left out only for being a link.
  fs::create_symlink(tmp / "outside.txt", dir / "link.txt");
  std::vector<std::string> names;
  for (const auto& p : safety::ListDataFiles(dir)) names.push_back(p.filename().string());
  // The test does not depend on the order in which the directory is listed.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "a.dbf"}));
  // With nothing to pack, the call returns false and leaves no archive behind.
  EXPECT_FALSE(safety::WriteBackupArchive(tmp / "x.tmv", dir / "sub"));
  EXPECT_FALSE(fs::exists(tmp / "x.tmv"));
}

struct Damaged {
  const char* what;
  std::string bytes;
  std::vector<std::string> unpacked;  // files expected in the target afterwards
};

TEST_F(ArchiveTest, DamagedArchivesReadAsFailedAndNeverWriteBeyondTheirSizes) {
  const std::string good1 = Entry("unu.txt", "primul fisier");
  const std::string good3 = Entry("trei.txt", "al treilea");
  // The 15 bytes before the stream (4 + 7 + 4) stay intact, and the flipped bits lie in the
  // compressed data. The name and size can therefore still be read, and the damage shows up only
  // while inflating.
  std::string corrupt = Entry("doi.txt", Tabular(5000, 9));
  corrupt[corrupt.size() / 2] ^= 0x55;
  corrupt[corrupt.size() / 2 + 1] ^= 0x55;
  // A stream that ends before its S bytes (the next entry can still be found).
  const std::string shortEntry = Le32(7) + "doi.txt" + Le32(100) + Zlib("numai 16 octeti");
  // A stream longer than its S: nothing past S may be written.
  const std::string longEntry = Le32(7) + "doi.txt" + Le32(4) + Zlib(std::string(1 << 20, 'A'));
  // The last value tells how far reading gets. After a short stream the third entry is still
  // unpacked, while a damaged or overlong stream ends the reading, leaving the first file. In the
  // cut archive the 20 extra bytes hold the 16 before the third file's stream (4 + 8 + 4) and 4
  // bytes of the stream itself.
  const std::vector<Damaged> cases = {
      {"empty file", "", {}},
      {"two bytes", "\x01\x00", {}},
      {"negative count", Le32(-1) + good1, {}},
      {"count past the end", Le32(1000000) + good1, {}},
      {"second entry damaged", Le32(3) + good1 + corrupt + good3, {"unu.txt"}},
      {"second stream short", Le32(3) + good1 + shortEntry + good3, {"unu.txt", "trei.txt"}},
      {"second stream past its size", Le32(3) + good1 + longEntry + good3, {"unu.txt"}},
      {"name length past the end", Le32(1) + Le32(9999) + "x", {}},
      {"size past what the rest can hold", Le32(1) + Le32(1) + "a" + Le32(0x7FFFFFFF) + Zlib("a"), {}},
      {"cut inside the stream", (Le32(2) + good1 + good3).substr(0, 4 + good1.size() + 20), {"unu.txt"}},
      {"more entries than present", Le32(3) + good1 + good3, {"unu.txt", "trei.txt"}},
  };
  for (const Damaged& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path out = tmp / "out";
    // Files left from the previous case would otherwise be counted as unpacked by this one.
    fs::remove_all(out);
    fs::create_directories(out);
    WriteFileBytes(tmp / "bad.tmv", c.bytes);
    // Damage is reported through the return value, and files unpacked before it stay in the
    // target.
    EXPECT_FALSE(safety::ReadBackupArchive(tmp / "bad.tmv", out));
    std::vector<std::string> names;
    for (const auto& p : safety::ListDataFiles(out)) names.push_back(p.filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = c.unpacked;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
  }
  // Zero entries is a well-formed, empty archive.
  WriteFileBytes(tmp / "zero.tmv", Le32(0));
  EXPECT_TRUE(safety::ReadBackupArchive(tmp / "zero.tmv", tmp / "out"));
  // An archive that cannot be opened throws, unlike a damaged one, which returns false.
  EXPECT_THROW(safety::ReadBackupArchive(tmp / "missing.tmv", tmp / "out"), std::runtime_error);
}

TEST_F(ArchiveTest, NamesKeepOnlyTheirBareFileName) {
  // Both kinds of slash and the drive colon count as separators, and what follows the last one is
  // the name. Two dots, an empty remainder and a name with a zero byte are refused. The explicit
  // length 3 is needed because a plain literal would end at that zero byte.
  const struct {
    std::string raw;
    std::string landsAs;  // empty: refused
  } cases[] = {
      {"..\\..\\evil1.txt", "evil1.txt"},
      {"../../evil2.txt", "evil2.txt"},
      {"/etc/evil3.txt", "evil3.txt"},
      {"C:evil4.txt", "evil4.txt"},
      {"D:\\Tomvera\\Data\\Abonat.DBF", "Abonat.DBF"},
      {"..", ""},
      {"dir\\", ""},
      {std::string("a\0b", 3), ""},
  };
  std::string archive = Le32(static_cast<std::int32_t>(std::size(cases)));
  // The content repeats the raw name, so a file that landed under the wrong name is noticed.
  for (const auto& c : cases) archive += Entry(c.raw, "continut " + c.raw);
  // The target lies three levels down, so a name that climbs two levels would end in tmp/a, where
  // the scan at the end of the test can still find it.
  const fs::path out = tmp / "a" / "b" / "out";
  fs::create_directories(out);
  WriteFileBytes(tmp / "names.tmv", archive);
  EXPECT_FALSE(safety::ReadBackupArchive(tmp / "names.tmv", out));  // the refused names fail the archive
  for (const auto& c : cases) {
    // A refused name must give an empty result. The other entries have to be unpacked even though
    // the call as a whole returned false.
    if (c.landsAs.empty()) {
      EXPECT_TRUE(safety::BareEntryName(c.raw).isEmpty());
      continue;
    }
    EXPECT_EQ(ReadFileBytes(out / c.landsAs), "continut " + c.raw) << c.raw;
  }
  // Nothing anywhere but in the target.
  std::size_t outside = 0;
  for (const auto& e : fs::recursive_directory_iterator(tmp.path()))
    if (e.is_regular_file() && e.path().parent_path() != out && e.path().filename() != "names.tmv") ++outside;
  EXPECT_EQ(outside, 0u);
}

// The accented letters take one byte each in CP1250 but two in UTF-8, so a length counted in UTF-8
// would not match the name bytes.
TEST_F(ArchiveTest, NamesAreCp1250OnDisk) {
  const QString name = QStringLiteral("Şcoală Ţăndărei îăâ.rtf");
  fs::create_directories(tmp / "w");
  WriteFileBytes(tmp / "w" / name.toStdString(), "text");
  ASSERT_TRUE(safety::WriteBackupArchive(tmp / "a.tmv", tmp / "w"));
  const std::string cp = core::toCp1250(name);
  const std::string bytes = ReadFileBytes(tmp / "a.tmv");
  // Skips the 4-byte entry count, then compares the name length together with the name.
  EXPECT_EQ(bytes.substr(4, 4 + cp.size()), Le32(static_cast<std::int32_t>(cp.size())) + cp);
  fs::create_directories(tmp / "out");
  ASSERT_TRUE(safety::ReadBackupArchive(tmp / "a.tmv", tmp / "out"));
  EXPECT_EQ(ReadFileBytes(tmp / "out" / name.toStdString()), "text");
}

// An independent reader and writer of the format, written from its description.
const char kPython[] = R"PY(
import os, struct, sys, zlib
def read(path, out):
    data = open(path, 'rb').read()
    n, = struct.unpack_from('<i', data, 0); pos = 4
    for _ in range(n):
        l, = struct.unpack_from('<i', data, pos); pos += 4
        name = data[pos:pos + l].decode('cp1250'); pos += l
        s, = struct.unpack_from('<i', data, pos); pos += 4
        assert data[pos:pos + 2] == b'\x78\xda', 'header'
        d = zlib.decompressobj()
        content = d.decompress(data[pos:])
        assert d.eof and len(content) == s, name
        pos = len(data) - len(d.unused_data)
        open(os.path.join(out, name), 'wb').write(content)
    assert pos == len(data), 'trailing bytes'
def write(path, src):
    names = sorted(f for f in os.listdir(src) if os.path.getsize(os.path.join(src, f)) > 0)
    out = struct.pack('<i', len(names))
    for f in names:
        raw = open(os.path.join(src, f), 'rb').read()
        b = f.encode('cp1250')
        out += struct.pack('<i', len(b)) + b + struct.pack('<i', len(raw)) + zlib.compress(raw, 9)
    open(path, 'wb').write(out)
{'read': read, 'write': write}[sys.argv[1]](sys.argv[2], sys.argv[3])
)PY";

// Returns -1 when the interpreter cannot be started or does not finish within 120000 ms, otherwise
// its exit code. A failed assert in the script exits with a nonzero code, and its traceback goes
// into the test failure.
int RunPython(const fs::path& script, const QStringList& args) {
  QProcess p;
  // The script receives the mode first, then the archive, then the directory.
  p.start(QStringLiteral("python3"), QStringList{QString::fromStdString(script.string())} + args);
  if (!p.waitForFinished(120000)) return -1;
  if (p.exitCode() != 0) ADD_FAILURE() << p.readAllStandardError().toStdString();
  return p.exitCode();
}

// Checks both directions, so that a mistake shared by our writer and our reader, which a round
// trip would hide, still shows up.
TEST_F(ArchiveTest, IndependentReaderAndWriterAgreeWithOurs) {
  WriteFileBytes(tmp / "fmt.py", kPython);
  const fs::path src = tmp / "src";
  fs::create_directories(src);
  // One file of several MiB, one of noise whose name needs CP1250, and one short text.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"Debite.dbf", Tabular(3 * (1 << 20) + 5, 7)},
      {QStringLiteral("Somaţie.rtf").toStdString(), Noise(70000, 8)},
      {"Tomvera.set", "[CONST]\r\nLASTPACK=6530\r\n"},
  };
  for (const auto& [name, bytes] : files) WriteFileBytes(src / name, bytes);

  ASSERT_TRUE(safety::WriteBackupArchive(tmp / "ours.tmv", src, core::NoProgress(), 4));
  fs::create_directories(tmp / "py_out");
  // The script also checks the stream header, the declared size of each entry and that no bytes
  // follow the last one.
  ASSERT_EQ(RunPython(tmp / "fmt.py", {"read", QString::fromStdString((tmp / "ours.tmv").string()),
                                       QString::fromStdString((tmp / "py_out").string())}),
            0);
  for (const auto& [name, bytes] : files) EXPECT_TRUE(ReadFileBytes(tmp / "py_out" / name) == bytes) << name;

  ASSERT_EQ(RunPython(tmp / "fmt.py", {"write", QString::fromStdString((tmp / "theirs.tmv").string()),
                                       QString::fromStdString(src.string())}),
            0);
  fs::create_directories(tmp / "our_out");
  // These streams come from a single zlib call per file, so the reader may not rely on how our own
  // writer splits its data.
  ASSERT_TRUE(safety::ReadBackupArchive(tmp / "theirs.tmv", tmp / "our_out"));
  for (const auto& [name, bytes] : files) EXPECT_TRUE(ReadFileBytes(tmp / "our_out" / name) == bytes) << name;
}

}  // namespace
}  // namespace safety_test
