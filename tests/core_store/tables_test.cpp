// The start-up data steps over real table files: creating the missing tables,
// upgrading old ones, the weekly packing and the realigned counters.
#include <gtest/gtest.h>

#include <QVariant>

#include <algorithm>

#include <sys/stat.h>

#include "datastore.h"
#include "dbf.h"
#include "environment.h"
#include "settings.h"
#include "sqlengine.h"
#include "store_fixture.h"
#include "tables.h"

namespace {

using namespace core;
using store_test::StoreTest;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

bool SameFields(const std::vector<dbf::Field>& a, const std::vector<dbf::Field>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
           return x.name == y.name && x.type == y.type && x.length == y.length && x.decimals == y.decimals;
         });
}

std::vector<dbf::Field> Without(const QString& table, std::initializer_list<const char*> drop) {
  std::vector<dbf::Field> fields;
  for (const dbf::Field& f : TableLayout(table))
    if (std::none_of(drop.begin(), drop.end(), [&](const char* d) { return f.name == d; })) fields.push_back(f);
  return fields;
}

std::vector<QVariant> Row(const std::vector<dbf::Field>& fields, std::initializer_list<std::pair<const char*, QVariant>> values) {
  std::vector<QVariant> row(fields.size());
  for (const auto& [name, value] : values)
    for (size_t i = 0; i < fields.size(); ++i)
      if (fields[i].name == name) row[i] = value;
  return row;
}

int FieldIndex(const std::vector<dbf::Field>& fields, const char* name) {
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == name) return static_cast<int>(i);
  return -1;
}

// Marks record `index` of a table file as deleted, as another dBase program would.
void MarkDeleted(const fs::path& file, int index) {
  std::string bytes = ReadFileBytes(file);
  const int headerLength = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
  const int recordLength = static_cast<unsigned char>(bytes[10]) | static_cast<unsigned char>(bytes[11]) << 8;
  bytes[headerLength + index * recordLength] = '*';
  WriteFileBytes(file, bytes);
}

class DataSteps : public StoreTest {};

TEST_F(DataSteps, CreatesTheMissingTablesWithTheirFullLayouts) {
  // An existing table (in another case) is left alone.
  const std::vector<dbf::Field> oldAbonat = Without("Abonat", {"OBS2"});
  dbf::createFile(data("ABONAT.DBF"), oldAbonat);
  const std::string abonatBefore = ReadFileBytes(data("ABONAT.DBF"));

  CreateMissingTables();

  for (const QString& table : TableList()) {
    if (table == "Abonat") continue;
    const fs::path file = data(CreatedFileName(table).toStdString());
    ASSERT_TRUE(fs::exists(file)) << file;
    EXPECT_TRUE(SameFields(dbf::readFields(file), TableLayout(table))) << table.toStdString();
    EXPECT_TRUE(dbf::readAll(file).rows.empty());
  }
  EXPECT_TRUE(fs::exists(data("LOG.DBF")));
  EXPECT_TRUE(fs::exists(data("DefCont.DBF")));
  EXPECT_FALSE(fs::exists(data("Abonat.DBF")));
  EXPECT_EQ(ReadFileBytes(data("ABONAT.DBF")), abonatBefore);

  // Run again (another workstation, the next start): nothing changes.
  const std::string logBefore = ReadFileBytes(data("LOG.DBF"));
  CreateMissingTables();
  EXPECT_EQ(ReadFileBytes(data("LOG.DBF")), logBefore);
  int files = 0;
  for (const auto& entry : fs::directory_iterator(Env().dataDir)) files += entry.path().extension() == ".DBF";
  EXPECT_EQ(files, 9);
  // The store sees every table under its own name.
  EXPECT_TRUE(Store().hasTable("Log"));
  EXPECT_EQ(Store().scalar("SELECT COUNT(*) FROM Urmarire").toLongLong(), 0);
}

TEST_F(DataSteps, UpgradesAnOldDataDirectory) {
  CreateMissingTables();
  CloseStore();
  // Tables of an old level: without the columns that later levels added.
  fs::remove(data("DefCont.DBF"));
  fs::remove(data("Abonat.DBF"));
  const auto oldDefCont = Without("DefCont", {"PRETFIX"});
  const auto oldAbonat = Without("Abonat", {"TIPPF", "NRCON", "DATACON", "OBS2"});
  dbf::createFile(data("DefCont.dbf"), oldDefCont);
  dbf::createFile(data("Abonat.dbf"), oldAbonat);
  dbf::appendRows(data("Abonat.dbf"), {Row(oldAbonat, {{"IDAB", 1LL}, {"NUME", "POPESCU ION"}, {"NRPERS", 3LL}}),
                                       Row(oldAbonat, {{"IDAB", 2LL}, {"NUME", "SC ALFA SRL"}})});
  WriteFileBytes(data("Instiintare.rtf"), "old notice");
  WriteFileBytes(data("SomTit.rtf"), "old summons");
  WriteFileBytes(data("SomTitOld.rtf"), "kept from an earlier upgrade");

  int carriedRuns = 0;
  UpgradeTables([&] {
    ++carriedRuns;
    EXPECT_FALSE(fs::exists(data("Instiintare.rtf")));
    WriteCarriedFile("Instiintare", "Model", data("Instiintare.rtf"));
  });

  EXPECT_EQ(carriedRuns, 1);
  EXPECT_EQ(ReadDataSetting("INDEX", "VERSIUNE"), "44");
  EXPECT_EQ(ReadFileBytes(data("InstiintareOld.rtf")), "old notice");
  EXPECT_EQ(ReadFileBytes(data("SomTitOld.rtf")), "kept from an earlier upgrade");
  EXPECT_EQ(ReadFileBytes(data("SomTit.rtf")), "old summons");  // its old name was taken: left in place

  CloseStore();
  const auto defCont = dbf::readFields(data("DefCont.dbf"));
  EXPECT_GE(FieldIndex(defCont, "PRETFIX"), 0);
  const dbf::Rows abonat = dbf::readAll(data("Abonat.dbf"));
  for (const char* column : {"TIPPF", "NRCON", "DATACON", "OBS2"})
    EXPECT_GE(FieldIndex(abonat.fields, column), 0) << column;
  ASSERT_EQ(abonat.rows.size(), 2u);
  for (const auto& row : abonat.rows) {
    EXPECT_EQ(row[FieldIndex(abonat.fields, "TIPPF")].toString(), "F");
    EXPECT_EQ(row[FieldIndex(abonat.fields, "DATACON")].toLongLong(), 0);
    EXPECT_FALSE(row[FieldIndex(abonat.fields, "DATACON")].isNull());
  }
  EXPECT_EQ(abonat.rows[0][FieldIndex(abonat.fields, "NUME")].toString(), "POPESCU ION");
  EXPECT_EQ(abonat.rows[0][FieldIndex(abonat.fields, "NRPERS")].toLongLong(), 3);

  // A current data directory: a second upgrade changes nothing.
  const std::string abonatBytes = ReadFileBytes(data("Abonat.dbf"));
  UpgradeTables([&] { ++carriedRuns; });
  EXPECT_EQ(carriedRuns, 1);
  EXPECT_EQ(ReadFileBytes(data("Abonat.dbf")), abonatBytes);
}

TEST_F(DataSteps, PacksOncePerWeek) {
  CreateMissingTables();
  const auto& layout = TableLayout("DebiteArh");
  dbf::appendRows(data("DebiteArh.DBF"), {Row(layout, {{"IDCHIT", 1LL}}), Row(layout, {{"IDCHIT", 2LL}})});
  CloseStore();
  MarkDeleted(data("DebiteArh.DBF"), 0);

  struct Counting : Progress {
    int steps = 0;
    void step() override { ++steps; }
  } progress;

  const qint64 week = DayNumber(Today()) / 7;
  WriteDataNumber("CONST", "LASTPACK", week * 10000);
  const std::string before = ReadFileBytes(data("DebiteArh.DBF"));
  PackTables(progress);
  EXPECT_EQ(progress.steps, 0);
  EXPECT_EQ(ReadFileBytes(data("DebiteArh.DBF")), before);

  // A new week: the week is stored and every table packed, one step each.
  WriteDataNumber("CONST", "LASTPACK", (week - 1) * 10000);
  PackTables(progress);
  EXPECT_EQ(progress.steps, 9);
  EXPECT_EQ(ReadDataNumber("CONST", "LASTPACK"), week * 10000);
  CloseStore();
  const dbf::Rows rows = dbf::readAll(data("DebiteArh.DBF"));
  ASSERT_EQ(rows.rows.size(), 1u);
  EXPECT_EQ(rows.rows[0][0].toLongLong(), 2);
  EXPECT_LT(ReadFileBytes(data("DebiteArh.DBF")).size(), before.size());
}

// A week after a pack only the tables that got deleted rows are rewritten:
// by this program's writers (counted in the header) or by another program
// that marks rows without counting them (seen by the note of the last check).
TEST_F(DataSteps, AQuietWeekRewritesNoTable) {
  CreateMissingTables();
  const auto& log = TableLayout("Log");
  const auto& arh = TableLayout("DebiteArh");
  dbf::appendRows(data("LOG.DBF"), {Row(log, {{"IDLOG", 1LL}}), Row(log, {{"IDLOG", 2LL}})});
  dbf::appendRows(data("DebiteArh.DBF"), {Row(arh, {{"IDCHIT", 1LL}}), Row(arh, {{"IDCHIT", 2LL}})});
  const qint64 week = DayNumber(Today()) / 7;
  auto newWeek = [&] {
    WriteDataNumber("CONST", "LASTPACK", (week - 1) * 10000);
    PackTables(NoProgress());
  };
  auto identities = [&] {
    std::vector<std::pair<uint64_t, std::string>> out;
    for (const QString& t : TableList()) {
      const fs::path f = dbf::findNoCase(Env().dataDir, (t + ".dbf").toStdString());
      struct stat st {};
      ::stat(f.c_str(), &st);
      out.emplace_back(static_cast<uint64_t>(st.st_ino), ReadFileBytes(f));
    }
    return out;
  };
  newWeek();  // the first check of this workstation packs every table once
  const auto quiet = identities();
  newWeek();
  EXPECT_EQ(identities(), quiet) << "nothing deleted: no table rewritten";

  // Appends and changes without deletions do not call for a pack either.
  Store().exec("INSERT INTO Log (IDLOG) VALUES (3)");
  Store().exec("UPDATE DebiteArh SET IDDEB = 7 WHERE IDCHIT = 1");
  const auto changed = identities();
  newWeek();
  EXPECT_EQ(identities(), changed);

  // A row deleted through the engine: that table alone is packed.
  Store().exec("DELETE FROM Log WHERE IDLOG = 1");
  const auto before = identities();
  newWeek();
  const auto after = identities();
  for (size_t i = 0; i < after.size(); ++i) {
    if (TableList()[static_cast<int>(i)] == "Log")
      EXPECT_NE(after[i].first, before[i].first) << "Log packed";
    else
      EXPECT_EQ(after[i], before[i]) << TableList()[static_cast<int>(i)].toStdString();
  }
  CloseStore();
  EXPECT_EQ(dbf::readAll(data("LOG.DBF")).rows.size(), 2u);

  // Another program marks a row without keeping the counters: packed at the
  // next weekly check all the same.
  const size_t arhSize = ReadFileBytes(data("DebiteArh.DBF")).size();
  MarkDeleted(data("DebiteArh.DBF"), 0);
  newWeek();
  CloseStore();
  EXPECT_EQ(dbf::readAll(data("DebiteArh.DBF")).rows.size(), 1u);
  EXPECT_LT(ReadFileBytes(data("DebiteArh.DBF")).size(), arhSize);
}

TEST_F(DataSteps, TheWeekIsStoredEvenWhenPackingFails) {
  CreateMissingTables();
  CloseStore();
  WriteFileBytes(data("Debite.DBF"), "not a table");
  EXPECT_THROW(PackTables(NoProgress()), std::runtime_error);
  EXPECT_EQ(ReadDataNumber("CONST", "LASTPACK"), DayNumber(Today()) / 7 * 10000);
}

TEST_F(DataSteps, PackTableWorksWithAndWithoutTheStore) {
  CreateMissingTables();
  const auto& layout = TableLayout("Log");
  for (bool withStore : {true, false}) {
    dbf::appendRows(data("LOG.DBF"), {Row(layout, {{"IDLOG", 1LL}}), Row(layout, {{"IDLOG", 2LL}})});
    CloseStore();
    MarkDeleted(data("LOG.DBF"), 1);
    if (withStore) OpenStore();
    PackTable(data("LOG.DBF"));
    CloseStore();
    const dbf::Rows rows = dbf::readAll(data("LOG.DBF"));
    EXPECT_EQ(rows.rows.size(), 1u) << withStore;
    // Empty it again for the next round.
    for (size_t i = 0; i < rows.rows.size(); ++i) MarkDeleted(data("LOG.DBF"), static_cast<int>(i));
    PackTable(data("LOG.DBF"));
  }
}

// The six table counters go up to one past the largest identifier, never
// down: IDAB ran ahead of an empty table (another workstation may hold the
// numbers it took) and keeps its value.
TEST_F(DataSteps, ResetsTheSixTableCountersFromTheTables) {
  CreateMissingTables();
  const auto& defCont = TableLayout("DefCont");
  dbf::appendRows(data("DefCont.DBF"), {Row(defCont, {{"IDCON", 4LL}}), Row(defCont, {{"IDCON", 9LL}})});
  const auto& debite = TableLayout("Debite");
  dbf::appendRows(data("Debite.DBF"), {Row(debite, {{"IDDEB", 120LL}})});
  WriteFileBytes(data("Tomvera.set"),
                 "[INDEX]\r\nIDCON=3\r\nIDAB=500\r\nIDLOG=77\r\nIDURM=5\r\nCHITNR=12\r\n");
  OpenStore();

  ResetIdCounters();

  const struct {
    const char* counter;
    const char* value;
  } expected[] = {{"IDCON", "10"}, {"IDAB", "500"}, {"IDSERV", "1"},  {"IDDEB", "121"}, {"IDCHIT", "1"},
                  {"IDDCHIT", "1"}, {"IDLOG", "77"}, {"IDURM", "5"}, {"CHITNR", "12"}};
  for (const auto& e : expected) EXPECT_EQ(ReadDataSetting("INDEX", e.counter), e.value) << e.counter;
}

}  // namespace
