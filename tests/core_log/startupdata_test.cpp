/*
 * Runs the whole start-up sequence on a program directory inside a temporary one and checks what
 * it leaves on disk, in the settings and in the counters. The fixture fixes the date and operator
 * name and resets the shared environment, since these are process-wide. Several tests follow one
 * pattern: a first Run builds a data directory, the test alters it, FinishRun closes that run, and
 * a second Run shows how an existing directory is treated. CountingProgress and RecordCount watch
 * the weekly packing from outside, through its steps and the raw table header.
 */
#include <QDate>

#include <cstdint>

#include "clock.h"
#include "common.h"
#include "datastore.h"
#include "dbf.h"
#include "environment.h"
#include "hooks.h"
#include "settings.h"
#include "sqlengine.h"
#include "startupdata.h"
#include "tables.h"
#include "testsupport.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

class CountingProgress : public core::Progress {
 public:
  void setTotal(int total) override { total_ = total; }
  void step() override { ++steps_; }
  int total_ = 0;
  int steps_ = 0;
};

// Records in a dBase file, deleted ones included (they go only when packed).
uint32_t RecordCount(const fs::path& file) {
  const std::string bytes = ReadFileBytes(file);
  if (bytes.size() < 8) return 0;
  // The count is little-endian: bytes 02 01 00 00 give 2 + 256 = 258. Each char goes through
  // uint8_t because a signed char of 0x80 or more would otherwise spread ones into the higher
  // bytes; the top byte is widened to uint32_t so the shift by 24 cannot reach an int's sign bit.
  return static_cast<uint8_t>(bytes[4]) | static_cast<uint8_t>(bytes[5]) << 8 |
         static_cast<uint8_t>(bytes[6]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[7])) << 24;
}

class StartupData : public ::testing::Test {
 protected:
  void SetUp() override {
    core::SetTodayForTests(QDate(2024, 3, 15));
    core::SetOperatorNameForTests(QStringLiteral("BIROU - casier"));
    // Starts from a default environment so no mode or path of an earlier test remains; the
    // directories are set after this, since the assignment would wipe them.
    core::Env() = core::Environment();
    core::Env().machineDir = dir_ / "machine";
    core::SetProgramDir(home());
  }
  void TearDown() override {
    // Ends the run even when an assertion left the test early. A test that has already called
    // FinishRun gets it twice, so a second call has to be harmless.
    core::FinishRun();
    core::SetTodayForTests(QDate());
    core::SetOperatorNameForTests(QString());
  }
  fs::path home() const { return dir_ / "home"; }
  fs::path data() const { return home() / "Data"; }
  void Run(core::Progress& progress = core::NoProgress()) {
    core::SetProgramDir(home());
    core::RunStartupDataSteps({}, progress);
  }

  TempDir dir_;
};

TEST_F(StartupData, FirstRunPreparesAnEmptyProgramDirectory) {
  CountingProgress progress;
  Run(progress);

  for (const char* sub : {"Data", "Temp", "TEMPORAR"}) EXPECT_TRUE(fs::is_directory(home() / sub)) << sub;
  EXPECT_TRUE(fs::exists(home() / "Local.set"));
  EXPECT_TRUE(fs::exists(home() / "ico1.ico"));
  for (const QString& table : core::TableList())
    EXPECT_FALSE(dbf::findNoCase(data(), (table + ".dbf").toStdString()).empty()) << table.toStdString();

  EXPECT_EQ(core::ReadMachineSetting(QStringLiteral("CALE")), QString::fromStdString(home().string()));
  EXPECT_EQ(core::ReadMachineSetting(QStringLiteral("VER")), QStringLiteral("1.0044"));
  EXPECT_EQ(core::IniFile(data() / "Tomvera.set").read(QStringLiteral("88"), QStringLiteral("VER")),
            QStringLiteral("1.0044"));
  // VERSIUNE sits among the counters of the INDEX section, so PeekNextId reads the schema level;
  // IDAB is 1 because the new table holds no identifiers.
  EXPECT_EQ(core::PeekNextId(QStringLiteral("VERSIUNE")), QStringLiteral("44"));
  EXPECT_EQ(core::PeekNextId(QStringLiteral("IDAB")), QStringLiteral("1"));

  struct Template {
    const char* kind;
    const char* file;
  };
  // HasCarriedFile decides the expectation: a template must appear exactly when this build carries
  // it, so the test holds with and without it.
  for (const Template& t : {Template{"ModelChitanta", "ModelChitanta.xlsx"}, Template{"Instiintare", "Instiintare.rtf"},
                            Template{"SomTit", "SomTit.rtf"}})
    EXPECT_EQ(fs::exists(data() / t.file), core::HasCarriedFile(QString::fromLatin1(t.kind), QStringLiteral("Model")))
        << t.file;

  // A new data directory is current from the start: nothing is moved aside.
  EXPECT_FALSE(fs::exists(data() / "InstiintareOld.rtf"));
  EXPECT_FALSE(fs::exists(data() / "SomTitOld.rtf"));

  // The first start of a week packs every table, one step each.
  EXPECT_EQ(progress.total_, 9);
  EXPECT_EQ(progress.steps_, 9);
}

TEST_F(StartupData, PacksOncePerWeekAndRealignsCounters) {
  Run();
  core::Store().exec(QStringLiteral("INSERT INTO Abonat (IDAB, NUME) VALUES (?, ?)"),
                     {qlonglong(7), QStringLiteral("POPESCU ION")});
  core::Store().exec(QStringLiteral("INSERT INTO Abonat (IDAB, NUME) VALUES (?, ?)"),
                     {qlonglong(8), QStringLiteral("IONESCU ANA")});
  // The SQL delete only marks the record, so the file still counts 2 while queries see one row.
  core::Store().exec(QStringLiteral("DELETE FROM Abonat WHERE IDAB = ?"), {qlonglong(8)});
  const fs::path abonat = core::Store().tablePath(QStringLiteral("Abonat"));
  ASSERT_EQ(RecordCount(abonat), 2u);
  core::FinishRun();

  // Later the same week (Saturday 16 March starts the next one).
  core::SetTodayForTests(QDate(2024, 3, 15));
  CountingProgress sameWeek;
  Run(sameWeek);
  EXPECT_EQ(sameWeek.steps_, 0);
  EXPECT_EQ(RecordCount(abonat), 2u);
  // Both rows were inserted with explicit identifiers, without taking from the counter. The start
  // moves it past the largest live one: 7 + 1 = 8, the deleted 8 not counting.
  EXPECT_EQ(core::PeekNextId(QStringLiteral("IDAB")), QStringLiteral("8"));
  core::FinishRun();

  core::SetTodayForTests(QDate(2024, 3, 16));
  CountingProgress nextWeek;
  Run(nextWeek);
  EXPECT_EQ(nextWeek.steps_, 9);
  EXPECT_EQ(RecordCount(abonat), 1u);
  EXPECT_EQ(core::PeekNextId(QStringLiteral("IDAB")), QStringLiteral("8"));
}

TEST_F(StartupData, PrunesTheLogOfAnExistingDataDirectory) {
  Run();
  std::vector<std::vector<QVariant>> rows;
  for (qlonglong id = 1; id <= 1500; ++id)
    rows.push_back({id, QDate(2024, 3, 1), QStringLiteral("10:00:00"), QStringLiteral("Intrare"),
                    QStringLiteral("BIROU - casier")});
  dbf::appendRows(core::Store().tablePath(QStringLiteral("Log")), rows);
  core::FinishRun();

  Run();
  // Identifiers 500 to 1500 remain, 1500 - 500 + 1 = 1001 rows. Both starts fall in the same week,
  // so pruning does not wait for the weekly packing.
  EXPECT_EQ(core::Store().scalar(QStringLiteral("SELECT COUNT(*) FROM Log")).toLongLong(), 1001);
  EXPECT_EQ(core::Store().scalar(QStringLiteral("SELECT MIN(IDLOG) FROM Log")).toLongLong(), 500);
}

TEST_F(StartupData, CarriedFilesNeverReplaceFilesAlreadyThere) {
  fs::create_directories(data());
  // An office's own templates, whatever the case of their names.
  WriteFileBytes(home() / "ico1.ico", "own icon");
  WriteFileBytes(data() / "INSTIINTARE.RTF", "{\\rtf1 own}");
  WriteFileBytes(data() / "modelchitanta.XLSX", "own workbook");
  // A current data directory, so the upgrade leaves the documents alone.
  core::IniFile(data() / "Tomvera.set").write(QStringLiteral("INDEX"), QStringLiteral("VERSIUNE"), QStringLiteral("44"));
  Run();
  EXPECT_EQ(ReadFileBytes(home() / "ico1.ico"), "own icon");
  EXPECT_EQ(ReadFileBytes(data() / "INSTIINTARE.RTF"), "{\\rtf1 own}");
  EXPECT_EQ(ReadFileBytes(data() / "modelchitanta.XLSX"), "own workbook");
  // The carried spelling must not appear beside the office's file; this tells the two apart only
  // where file names are case-sensitive.
  EXPECT_FALSE(fs::exists(data() / "Instiintare.rtf"));
  EXPECT_FALSE(fs::exists(data() / "ModelChitanta.xlsx"));
}

TEST_F(StartupData, OldDataDirectoryGetsItsDocumentsAnew) {
  Run();
  core::FinishRun();
  // A data directory from before the upgrade scheme: tables, but no schema level.
  core::IniFile(data() / "Tomvera.set").write(QStringLiteral("INDEX"), QStringLiteral("VERSIUNE"), QString());
  WriteFileBytes(data() / "Instiintare.rtf", "{\\rtf1 old}");
  Run();
  EXPECT_EQ(ReadFileBytes(data() / "InstiintareOld.rtf"), "{\\rtf1 old}");
  if (core::HasCarriedFile(QStringLiteral("Instiintare"), QStringLiteral("Model"))) {
    EXPECT_TRUE(fs::exists(data() / "Instiintare.rtf"));
    EXPECT_NE(ReadFileBytes(data() / "Instiintare.rtf"), "{\\rtf1 old}");
  }
  EXPECT_EQ(core::PeekNextId(QStringLiteral("VERSIUNE")), QStringLiteral("44"));
}

TEST_F(StartupData, FinishRunRemovesTheRunDirectoriesOnly) {
  Run();
  // A file inside shows that Temp is removed with its contents, not only when empty.
  WriteFileBytes(home() / "Temp" / "work.dbf", "x");
  core::FinishRun();
  EXPECT_FALSE(fs::exists(home() / "Temp"));
  EXPECT_FALSE(fs::exists(home() / "TEMPORAR"));
  EXPECT_TRUE(fs::is_directory(data()));
  EXPECT_TRUE(fs::exists(home() / "Local.set"));
}

}  // namespace
