/*
 * Drives the dbf functions on real files in temporary directories and judges them both by the raw
 * bytes on disk and by what readAll returns. Tables come from createFile and appendRows, or from
 * bytes put together by hand where a foreign, damaged or half-written file is needed. Where an
 * unfit value or a damaged file is refused, the bytes are compared with those from before, so a
 * refusal that still wrote something fails the test.
 */
#include <gtest/gtest.h>

#include <QDate>

#include <cstring>

#include "dbf.h"
#include "dbf_internal.h"
#include "testsupport.h"

using namespace dbf;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

// One record takes 1 + 10 + 20 + 10 + 8 + 1 = 50 bytes, the first being the deletion mark. The
// byte offsets in the round-trip test depend on these widths and this order.
std::vector<Field> sampleFields() {
  return {{"IDAB", 'N', 10, 0}, {"NUME", 'C', 20, 0}, {"SOLD", 'N', 10, 2}, {"DATAL", 'D', 8, 0}, {"ANULAT", 'C', 1, 0}};
}

// A dBase IV style file as another program would leave it: its own driver
// byte, the production-index flag, filler bytes in the descriptors.
std::string foreignFile() {
  // The header takes 32 + 2 * 32 + 1 = 97 bytes and a record 1 + 10 + 12 = 23, so the body must
  // hold exactly two records of 23 bytes to agree with the count given here.
  std::string h = internal::BuildHeader({{"IDAB", 'N', 10, 0}, {"NUME", 'C', 12, 0}}, 2);
  h[29] = 0x57;
  h[28] = 1;
  h[32 + 18] = 0x42;  // filler other programs use
  // A leading blank marks a live record, a leading '*' a deleted one that still counts in the
  // header.
  std::string body = " " + std::string("         7") + std::string("ION         ");
  body += "*" + std::string("         8") + std::string("STERS       ");
  return h + body + "\x1A";
}

}  // namespace

TEST(Dbf, RoundTripsValuesAndWritesPlainDbase3) {
  TempDir dir;
  const auto file = dir / "Abonat.DBF";
  createFile(file, sampleFields());
  appendRows(file, {{qlonglong(1), QString::fromUtf8("Popescu Ştefan"), 12.5, QDate(2020, 7, 1), QVariant()},
                    {qlonglong(22), QString("   "), -0.05, QVariant(), QString("X")}});
  const std::string bytes = ReadFileBytes(file);
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x03);
  EXPECT_EQ(static_cast<unsigned char>(bytes[29]), kLanguageDriverCp1250);
  // The count is stored low byte first, so this one byte is enough for small tables.
  EXPECT_EQ(bytes[4], 2);  // record count
  EXPECT_EQ(bytes.back(), '\x1A');
  // Numbers right-aligned with the field's decimals; text blank-padded in CP1250.
  const size_t rec = 32 + 5 * 32 + 1;
  // The letter Ş is a single byte in CP1250, so the name takes 14 bytes and six blanks fill the
  // field to 20.
  EXPECT_EQ(bytes.substr(rec, 1 + 10 + 20 + 10 + 8 + 1),
            std::string(" ") + "         1" + "Popescu \xAA" "tefan      " + "     12.50" + "20200701" + " ");
  // The second record starts 50 bytes on; 31 skips its deletion mark, IDAB and NUME.
  EXPECT_EQ(bytes.substr(rec + 50 + 31, 10), "     -0.05");

  const Rows rows = readAll(file);
  ASSERT_EQ(rows.rows.size(), 2u);
  EXPECT_EQ(rows.rows[0][0].toLongLong(), 1);
  EXPECT_EQ(rows.rows[0][1].toString(), QString::fromUtf8("Popescu Ştefan"));
  EXPECT_DOUBLE_EQ(rows.rows[0][2].toDouble(), 12.5);
  EXPECT_EQ(rows.rows[0][3].toDate(), QDate(2020, 7, 1));
  EXPECT_TRUE(rows.rows[0][4].isNull());
  EXPECT_TRUE(rows.rows[1][1].isNull()) << "a text of blanks reads as null";
  EXPECT_TRUE(rows.rows[1][3].isNull());
}

// The double nearest 2.675 lies slightly below it, so rounding the binary value would give 2.67;
// rounding its shortest text gives 2.68. A result of zero loses its sign, as -0.004 shows.
TEST(Dbf, DecimalsAreRoundedFromTheShortestTextHalvesAwayFromZero) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {2.675, 2, "2.68"},        {1.005, 2, "1.01"},   {0.1 + 0.2, 2, "0.30"}, {-0.005, 2, "-0.01"},
      {-0.004, 2, "0.00"},       {99.995, 2, "100.00"}, {12.0, 0, "12"},       {0.5, 0, "1"},
      {123456789.99, 2, "123456789.99"}, {1e-7, 2, "0.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDecimal(c.value, c.decimals), c.text) << c.value;
}

TEST(Dbf, AValueThatDoesNotFitAppendsNothing) {
  TempDir dir;
  const auto file = dir / "t.dbf";
  createFile(file, {{"SOLD", 'N', 6, 2}, {"DATA", 'D', 8, 0}});
  appendRows(file, {{1.0, QDate(2020, 1, 1)}});
  const std::string before = ReadFileBytes(file);
  // The first row would fit, but 12345.00 needs 8 characters in a field of 6, so the whole batch
  // is refused.
  EXPECT_THROW(appendRows(file, {{2.0, QVariant()}, {12345.0, QVariant()}}), Error);
  EXPECT_THROW(appendRows(file, {{QString("abc"), QVariant()}}), Error);
  EXPECT_THROW(appendRows(file, {{1.0, QString("31.02.2020")}}), Error);
  EXPECT_EQ(ReadFileBytes(file), before);
}

TEST(Dbf, FindsFilesWithoutRegardToCase) {
  TempDir dir;
  createFile(dir / "LOG.DBF", {{"IDLOG", 'N', 10, 0}});
  createFile(dir / "DefCont.DBF", {{"IDCON", 'N', 10, 0}});
  // The path returned carries the name as it is on disk, not as it was asked for.
  EXPECT_EQ(findNoCase(dir.path(), "Log.dbf"), dir / "LOG.DBF");
  EXPECT_EQ(findNoCase(dir.path(), "DefCont.dbf"), dir / "DefCont.DBF");
  EXPECT_TRUE(findNoCase(dir.path(), "Abonat.dbf").empty());
  EXPECT_THROW(createFile(dir / "log.dbf", {{"IDLOG", 'N', 10, 0}}), Error) << "the table exists under another case";
}

TEST(Dbf, DamagedFilesGiveAClearErrorNamingTheFileAndAreLeftAlone) {
  const std::string good = foreignFile();
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string shortRecord = good;
  // Low byte of the record length, which is 23 in the good file.
  shortRecord[10] = 5;  // record length that does not match the fields
  std::string beyondEnd = good;
  // 100 records of 23 bytes need 2300 bytes after the header, and the file has 47.
  beyondEnd[4] = 100;  // more records than the file holds
  std::string unknownType = good;
  unknownType[32 + 11] = 'M';
  // Keeps the main header and the first descriptor, then puts letters over the second descriptor
  // and the terminator byte, 97 bytes in all.
  std::string noTerminator = good.substr(0, 64) + std::string(33, 'A');
  std::string badVersion = good;
  badVersion[0] = 0x04;
  const Case cases[] = {
      {"empty", ""},
      {"truncated header", good.substr(0, 20)},
      {"header cut inside the fields", good.substr(0, 50)},
      {"record length", shortRecord},
      {"count beyond the end", beyondEnd},
      {"unknown field type", unknownType},
      {"no terminator", noTerminator},
      {"unsupported level", badVersion},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const auto file = dir / "Debite.dbf";
    WriteFileBytes(file, c.bytes);
    try {
      readAll(file);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("Debite.dbf"), std::string::npos) << c.what << ": " << e.what();
    }
    // Appending must check the file as strictly as reading does, before it writes anything.
    EXPECT_THROW(appendRows(file, {{qlonglong(1), QString("X")}}), Error) << c.what;
    EXPECT_EQ(ReadFileBytes(file), c.bytes) << c.what;
  }
}

TEST(Dbf, ForeignFilesKeepTheirLevelThroughPackAndAddedFields) {
  TempDir dir;
  const auto file = dir / "Abonat.dbf";
  WriteFileBytes(file, foreignFile());
  appendRows(file, {{qlonglong(9), QString("NOU")}});
  pack(file);
  Rows rows = readAll(file);
  ASSERT_EQ(rows.rows.size(), 2u);  // the deleted row is gone
  EXPECT_EQ(rows.rows[0][1].toString(), "ION");
  EXPECT_EQ(rows.rows[1][0].toLongLong(), 9);

  addFields(file, {{"TIPPF", 'C', 1, 0}, {"OBS2", 'C', 200, 0}});
  const std::string bytes = ReadFileBytes(file);
  EXPECT_EQ(static_cast<unsigned char>(bytes[29]), 0x57) << "the driver byte stays";
  EXPECT_EQ(static_cast<unsigned char>(bytes[32 + 18]), 0x42) << "old descriptors stay byte for byte";
  rows = readAll(file);
  ASSERT_EQ(rows.fields.size(), 4u);
  EXPECT_EQ(rows.fields[3].name, "OBS2");
  ASSERT_EQ(rows.rows.size(), 2u);
  EXPECT_EQ(rows.rows[1][1].toString(), "NOU");
  EXPECT_TRUE(rows.rows[1][2].isNull());
  // Field names are compared without regard to case, so this clashes with TIPPF.
  EXPECT_THROW(addFields(file, {{"tippf", 'C', 1, 0}}), Error) << "a field that exists";
}

TEST(Dbf, OtherReadersAreNotConfusedByATornAppend) {
  // An append cut after some of its bytes: the header still counts the old rows.
  TempDir dir;
  const auto file = dir / "t.dbf";
  createFile(file, {{"ID", 'N', 10, 0}});
  appendRows(file, {{qlonglong(1)}, {qlonglong(2)}});
  const std::string before = ReadFileBytes(file);
  appendRows(file, {{qlonglong(3)}});
  const std::string after = ReadFileBytes(file);
  // The header is 65 bytes and a record 11, so the cuts run from 87, where even the end mark is
  // gone, to 98, where the third record is whole but lacks its end mark.
  for (size_t cut = before.size() - 1; cut < after.size(); ++cut) {
    // Header and old rows come from before the append, only the tail from after it, so the count
    // stays at 2.
    std::string torn = before.substr(0, before.size() - 1) + after.substr(before.size() - 1, cut - (before.size() - 1));
    WriteFileBytes(file, torn);
    EXPECT_EQ(readAll(file).rows.size(), 2u) << cut;
    // The new row must go where the count says the data ends, over the torn bytes; placed at the
    // end of the file, it would not read back as the third row.
    appendRows(file, {{qlonglong(4)}});
    const Rows rows = readAll(file);
    ASSERT_EQ(rows.rows.size(), 3u) << cut;
    EXPECT_EQ(rows.rows[2][0].toLongLong(), 4);
  }
}
