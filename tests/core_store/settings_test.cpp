// Settings files: the INI text, the number format and the three files of a run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include <random>

#include "cp1250.h"
#include "settings.h"
#include "store_fixture.h"
#include "store_ini.h"

namespace {

using namespace core;
using store_test::StoreTest;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

// --- Numbers ---------------------------------------------------------------

TEST(SettingNumber, FormatsTheShortestDecimalText) {
  const struct {
    // The value is held in steps of 0.0001, so 10044 stands for 1.0044 and 1 is the smallest
    // amount that can be written.
    qint64 fixed4;
    const char* text;
  } cases[] = {
      {10044, "1.0044"}, {1260000, "126"}, {50000, "5"},    {0, "0"},           {5000, "0.5"},
      {1, "0.0001"},     {-5000, "-0.5"},  {-10000, "-1"},  {123456789012340000, "12345678901234"},
      {10100, "1.01"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSettingNumber(c.fixed4), c.text) << c.fixed4;
}

TEST(SettingNumber, ReadsNumbersAndTreatsAnythingElseAsZero) {
  const struct {
    const char* text;
    qint64 fixed4;
  } cases[] = {
      {"1.0044", 10044}, {"126", 1260000}, {" 5 ", 50000},     {"-0.5", -5000},  {"+2", 20000},
      {"0.00005", 1},    {"0.00004", 0},   {"2.67495", 26750}, {".5", 5000},     {"5.", 50000},
      {"1e3", 10000000}, {"15E-1", 15000}, {"007", 70000},     {"abc", 0},       {"", 0},
      {"1,5", 0},        {"1.2.3", 0},     {"12abc", 0},       {"-", 0},         {"e5", 0},
      {"1e", 0},         {"99999999999999999999", 0},          {"1e99999999", 0}, {"1e-99999999", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseSettingNumber(QString::fromLatin1(c.text)), c.fixed4) << c.text;
}

TEST(SettingNumber, WholeNumbersComeBackExactly) {
  // The last number scales to 1234567890123450000, which fits a qint64 but not the 53-bit mantissa
  // of a double. A conversion that went through a double would not bring it back exactly.
  for (qint64 whole : {0LL, 1LL, 44LL, 126LL, 45373LL, 9999999999LL, 123456789012345LL}) {
    EXPECT_EQ(ParseSettingNumber(FormatSettingNumber(whole * 10000)), whole * 10000);
    EXPECT_EQ(ParseSettingNumber(FormatSettingNumber(-whole * 10000)), -whole * 10000);
  }
}

// --- INI text ----------------------------------------------------------------

TEST(IniText, FindsSectionsAndKeysWithoutRegardToCase) {
  const std::string file =
      "; made by hand\r\n"
      "stray=before any section\r\n"
      "[const]\r\n"
      "  Telefon_fax =  0744 123 \r\n"
      "EMPTY=\r\n"
      "[Index]\r\n"
      "IDAB=126\r\n"
      "[CONST]\r\n"
      "LATE=second section of the same name\r\n";
  // The spaces around the key and the value are dropped, while the one inside the value stays.
  EXPECT_EQ(ini::Value(file, "CONST", "telefon_fax"), "0744 123");
  EXPECT_EQ(ini::Value(file, "Const", "TELEFON_FAX"), "0744 123");
  EXPECT_EQ(ini::Value(file, "INDEX", "idab"), "126");
  // LATE stands under the second [CONST], so a lookup has to go on past the first section of that
  // name.
  EXPECT_EQ(ini::Value(file, "CONST", "LATE"), "second section of the same name");
  // Value gives an empty string both for an empty key and for a missing one; only Has tells them
  // apart.
  EXPECT_TRUE(ini::Has(file, "CONST", "EMPTY"));
  EXPECT_EQ(ini::Value(file, "CONST", "EMPTY"), "");
  EXPECT_FALSE(ini::Has(file, "CONST", "MISSING"));
  // A line above the first section header belongs to no section, not to the one that follows it.
  EXPECT_EQ(ini::Value(file, "CONST", "stray"), "");
  EXPECT_EQ(ini::Value(file, "OTHER", "IDAB"), "");
}

TEST(IniText, ReadsCp1250Text) {
  const std::string file = "[CONST]\nUNITATE=" + toCp1250(QStringLiteral("PRIMĂRIA ŞTEFĂNEŞTI ŢINUT")) + "\n";
  EXPECT_EQ(ini::Value(file, "CONST", "UNITATE"), QStringLiteral("PRIMĂRIA ŞTEFĂNEŞTI ŢINUT"));
}

TEST(IniText, WritingOneKeyKeepsEveryOtherByte) {
  // The text holds a comment, a line without an equals sign and a blank line, none of which
  // carries a setting. Each must survive a write, because WithValue returns the whole file text
  // and not just the changed line.
  const std::string before =
      "; comment kept\r\n"
      "[CONST]\r\n"
      "UNITATE=PRIMARIA\r\n"
      "odd line without equals\r\n"
      "LASTPACK=2\r\n"
      "\r\n"
      "[INDEX]\r\n"
      "IDAB=126\r\n";
  const struct {
    const char* section;
    const char* key;
    const char* value;
    std::string after;
  } cases[] = {
      // an existing key is rewritten in place, in the spelling of the file
      {"const", "lastpack", "7", "; comment kept\r\n[CONST]\r\nUNITATE=PRIMARIA\r\nodd line without equals\r\n"
                                 "LASTPACK=7\r\n\r\n[INDEX]\r\nIDAB=126\r\n"},
      // a new key goes after the last line of its section, before the blank line
      {"CONST", "JUDET", "5", "; comment kept\r\n[CONST]\r\nUNITATE=PRIMARIA\r\nodd line without equals\r\n"
                              "LASTPACK=2\r\nJUDET=5\r\n\r\n[INDEX]\r\nIDAB=126\r\n"},
      {"INDEX", "IDCON", "1", before + "IDCON=1\r\n"},
      // a new section goes at the end
      {"88", "VER", "1.0044", before + "[88]\r\nVER=1.0044\r\n"},
      // an empty value keeps the key present
      {"CONST", "UNITATE", "", "; comment kept\r\n[CONST]\r\nUNITATE=\r\nodd line without equals\r\n"
                               "LASTPACK=2\r\n\r\n[INDEX]\r\nIDAB=126\r\n"},
  };
  for (const auto& c : cases) {
    const std::string after = ini::WithValue(before, c.section, c.key, c.value);
    EXPECT_EQ(after, c.after) << c.section << "/" << c.key;
    // The value is looked up with the case's own spelling, such as const/lastpack, though the file
    // has CONST and LASTPACK.
    EXPECT_EQ(ini::Value(after, c.section, c.key), c.value);
  }
}

TEST(IniText, KeepsTheLineEndingsOfTheFile) {
  EXPECT_EQ(ini::WithValue("[A]\nX=1\n", "A", "Y", "2"), "[A]\nX=1\nY=2\n");
  // The last line has no line ending, so one is added before the new key; otherwise the result
  // would be X=1Y=2 on a single line.
  EXPECT_EQ(ini::WithValue("[A]\nX=1", "A", "Y", "2"), "[A]\nX=1\nY=2\n");
  // Rewriting a value in place leaves the end of the file as it was, still without a line ending.
  EXPECT_EQ(ini::WithValue("[A]\nX=1", "A", "X", "3"), "[A]\nX=3");
  // An empty text has no line ending to copy, so CRLF is used.
  EXPECT_EQ(ini::WithValue("", "A", "X", "1"), "[A]\r\nX=1\r\n");
  EXPECT_EQ(ini::WithValue("[A]\r\nX=1\n[B]\r\n", "B", "Z", "9"), "[A]\r\nX=1\n[B]\r\nZ=9\r\n");
}

TEST(IniText, AValueNeverBreaksIntoLinesOfItsOwn) {
  // Each CR and each LF in the value becomes a space, hence the two spaces after "one". Written as
  // they are, they would open a section [B] with a key Y of its own.
  const std::string after = ini::WithValue("[A]\r\n", "A", "X", "one\r\n[B]\nY=2");
  EXPECT_EQ(ini::Value(after, "A", "X"), "one  [B] Y=2");
  EXPECT_EQ(ini::Value(after, "B", "Y"), "");
}

TEST(IniText, ArbitraryBytesNeverBreakTheParser) {
  // The fixed seed gives the same texts on each run, so the round number printed on a failure is
  // enough to find the text again.
  std::mt19937 random(1234);
  const std::string alphabet = "[]=;\r\n \tAXa\x00\xff\xaa\"";
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    const int length = static_cast<int>(random() % 200);
    for (int i = 0; i < length; ++i) bytes.push_back(alphabet[random() % alphabet.size()]);
    (void)ini::Value(bytes, "A", "X");
    // Writing and reading must agree on which line holds the key, even when headers are broken or
    // sections and keys are repeated. If they chose differently, the old value would still be read
    // after a write.
    const std::string after = ini::WithValue(bytes, "A", "X", "v");
    ASSERT_EQ(ini::Value(after, "A", "X"), "v") << round;
  }
}

// --- Files -------------------------------------------------------------------

class SettingsFiles : public StoreTest {};

TEST_F(SettingsFiles, AFreshDataDirectoryReadsDefaults) {
  EXPECT_EQ(ReadDataSetting("CONST", "UNITATE"), "");
  EXPECT_EQ(ReadDataNumber("CONST", "JUDET"), 0);
  EXPECT_EQ(ReadLocalSetting("CONST", "SERVER"), "");
  EXPECT_EQ(ReadMachineSetting("CALESALVARI"), "");
  // Reading a setting must not create the file.
  EXPECT_FALSE(fs::exists(data("Tomvera.set")));
}

TEST_F(SettingsFiles, WritesGoToTheFileOfTheirScope) {
  WriteDataSetting("CONST", "UNITATE", QStringLiteral("PRIMĂRIA"));
  WriteDataNumber("CONST", "JUDET", 50000);
  WriteDataNumber("88", "VER", 10044);
  WriteLocalSetting("CONST", "SERVER", "");
  WriteMachineSetting("CALE", "/opt/salubritate");

  // The Ă is stored as the single CP1250 byte C3, and the numbers 50000 and 10044 are written as 5
  // and 1.0044.
  EXPECT_EQ(ReadFileBytes(data("Tomvera.set")),
            "[CONST]\r\nUNITATE=PRIM\xc3" "RIA\r\nJUDET=5\r\n[88]\r\nVER=1.0044\r\n");
  EXPECT_EQ(ReadFileBytes(Env().programDir / "Local.set"), "[CONST]\r\nSERVER=\r\n");
  // Machine settings are called without a section and land under [88].
  EXPECT_EQ(ReadFileBytes(tmp / "machine" / "KVT.dII"), "[88]\r\nCALE=/opt/salubritate\r\n");
  EXPECT_EQ(ReadDataNumber("const", "judet"), 50000);
  EXPECT_EQ(ReadMachineSetting("cale"), "/opt/salubritate");
}

TEST_F(SettingsFiles, ValuesTypedByHandThatAreNotNumbersReadAsZero) {
  WriteFileBytes(data("Tomvera.set"), "[CONST]\r\nJUDET=abc\r\n");
  EXPECT_EQ(ReadDataNumber("CONST", "JUDET"), 0);
}

TEST_F(SettingsFiles, AFileMadeOnWindowsInCapitalsIsFound) {
  WriteFileBytes(data("TOMVERA.SET"), "[const]\r\nunitate=PRIMARIA\r\n");
  EXPECT_EQ(ReadDataSetting("CONST", "UNITATE"), "PRIMARIA");
  WriteDataSetting("CONST", "LOCALIT", "X");
  // The write goes into the file already there, under its own name and section spelling. A second
  // file differing only in case would split the settings in two.
  EXPECT_EQ(ReadFileBytes(data("TOMVERA.SET")), "[const]\r\nunitate=PRIMARIA\r\nLOCALIT=X\r\n");
  EXPECT_FALSE(fs::exists(data("Tomvera.set")));
}

TEST_F(SettingsFiles, AReplacedFileKeepsItsRightsAndLeavesNoTemporaryFile) {
  WriteFileBytes(data("Tomvera.set"), "[CONST]\r\n");
  ::chmod(data("Tomvera.set").c_str(), 0664);
  WriteDataSetting("CONST", "UNITATE", "A");
  struct stat st {};
  ASSERT_EQ(::stat(data("Tomvera.set").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
  int files = 0;
  for (const auto& entry : fs::directory_iterator(Env().dataDir)) {
    (void)entry;
    ++files;
  }
  // The settings file must be the only entry in the directory; a temporary left behind would make
  // it 2.
  EXPECT_EQ(files, 1);
}

TEST_F(SettingsFiles, UnreadableFilesReadAsDefaultsAndRefuseWrites) {
  // A directory in place of the file, a file too large to be one of ours.
  fs::create_directories(data("Tomvera.set"));
  EXPECT_EQ(ReadDataSetting("CONST", "UNITATE"), "");
  EXPECT_THROW(WriteDataSetting("CONST", "UNITATE", "X"), std::runtime_error);
  // This remove succeeds only on an empty directory, so it also shows that the refused write left
  // nothing inside.
  fs::remove(data("Tomvera.set"));

  WriteFileBytes(data("Tomvera.set"), "[CONST]\r\nUNITATE=X\r\n" + std::string(5 * 1024 * 1024, 'x'));
  // UNITATE=X stands near the top, yet the default comes back: an oversized file is rejected
  // whole, not read in part.
  EXPECT_EQ(ReadDataSetting("CONST", "UNITATE"), "");
  // A write builds on the current text, so going ahead with a file that could not be read would
  // replace its contents with almost nothing.
  EXPECT_THROW(WriteDataSetting("CONST", "UNITATE", "Y"), std::runtime_error);
}

TEST_F(SettingsFiles, AWriteThatCannotBeDoneFailsWithTheFileNamed) {
  // The data directory "is" a file: nothing can be created under it (even by root).
  WriteFileBytes(tmp / "plain", "x");
  Env().dataDir = tmp / "plain";
  try {
    WriteDataSetting("CONST", "UNITATE", "X");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Tomvera.set"), std::string::npos) << e.what();
  }
}

TEST_F(SettingsFiles, UpdateHandsTheCurrentValueToTheChange) {
  IniFile file(data("Tomvera.set"));
  file.write("INDEX", "X", "41");
  QString seen;
  // The change receives the stored text and returns the new one, which is saved and handed back.
  // It appends a character, so 41 becomes 410, and the lower-case names reach the entry written as
  // INDEX/X.
  EXPECT_EQ(file.update("index", "x", [&](const QString& current) {
    seen = current;
    return current + "0";
  }),
            "410");
  EXPECT_EQ(seen, "41");
  EXPECT_EQ(file.read("INDEX", "X"), "410");
}

}  // namespace

namespace {

// Temporaries of settings writes cut by a crash go at the next start; the
// temporary of a write still at work (locked) stays. A write made while a
// SettingsLock is held goes through it, and the lock keeps guarding the file.
TEST_F(SettingsFiles, CutWritesAreClearedAndTheLockOutlivesAWrite) {
  WriteDataSetting("CONST", "UNITATE", "PRIMARIA");
  const fs::path cut = data(".Tomvera.set.Ab12Cd");
  const fs::path working = data(".Tomvera.set.Zz98Yy");
  // This suffix is not of the six-character form that the other two names have, so the cleanup
  // must leave the file alone.
  const fs::path other = data(".Tomvera.set.old");
  WriteFileBytes(cut, "[CONST]\r\nUNITATE=HALF");
  WriteFileBytes(working, "[CONST]\r\n");
  WriteFileBytes(other, "not ours");
  const int fd = ::open(working.c_str(), O_RDWR);
  // The zeroed start and length make the lock cover the whole file, and an open file description
  // lock requires l_pid to be 0.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  // This kind of lock belongs to the open file description, not to the process. It therefore
  // conflicts with another open of the same file in this very process, which an ordinary fcntl
  // lock would not do.
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
  EXPECT_EQ(RemoveCutSettingsWrites(Env().dataDir), 1);
  EXPECT_FALSE(fs::exists(cut));
  EXPECT_TRUE(fs::exists(working));
  EXPECT_TRUE(fs::exists(other));
  ::close(fd);

  ::setenv("SALUBRITATE_LOCK_TIMEOUT_MS", "200", 1);
  {
    SettingsLock lock(DataSettingsPath());
    lock.write("INDEX", "VERSIUNE", "44");
    EXPECT_EQ(lock.read("INDEX", "VERSIUNE"), "44");
    // Reading does not wait for the lock, and the earlier UNITATE is still there after the write
    // made through it.
    EXPECT_EQ(ReadDataSetting("CONST", "UNITATE"), "PRIMARIA");
    EXPECT_THROW(WriteDataSetting("CONST", "UNITATE", "ALTA"), std::runtime_error) << "the new file is still locked";
  }
  ::unsetenv("SALUBRITATE_LOCK_TIMEOUT_MS");
  // The lock ended with its scope, so the same write that was refused above now succeeds.
  WriteDataSetting("CONST", "UNITATE", "ALTA");
  EXPECT_EQ(ReadDataSetting("CONST", "UNITATE"), "ALTA");
}

}  // namespace
