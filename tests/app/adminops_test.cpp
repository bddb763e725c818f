/*
 * Checks the administration settings against a throwaway program directory: the county list, the
 * stored fields, the receipt counter, the backup directory and the tests made on a server
 * directory. Settings go in through the core functions and are read back through the app
 * functions, or the other way round. Lines within a test build on the settings and files left by
 * the lines before them, so their order matters.
 */
#include <QDir>
#include <QFile>

#include "adminops.h"
#include "appfixture.h"
#include "datastore.h"
#include "dbf.h"
#include "environment.h"
#include "settings.h"
#include "tables.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;

class AdminOps : public AppFixture {};

// Only the position of a county is stored, so the order of the list is part of the data format. It
// is not plain alphabetical: CARAS-SEVERIN (10) stands before CALARASI (11) and SATU-MARE (31)
// before SALAJ (32). Sorting the list would give existing data another county.
TEST(Counties, TheStoredIndexNamesTheSameCountyAsBefore) {
  const QStringList& list = app::CountyList();
  // Stops the test on a wrong size, because list.at() below must not be called out of range.
  ASSERT_EQ(list.size(), 42);
  const struct {
    int index;
    const char* name;
  } cases[] = {{0, "ALBA"}, {5, "BISTRITA-NASAUD"}, {8, "BRAILA"}, {10, "CARAS-SEVERIN"}, {11, "CALARASI"},
               {15, "DAMBOVITA"}, {31, "SATU-MARE"}, {32, "SALAJ"}, {39, "VALCEA"}, {41, "BUCURESTI"}};
  for (const auto& c : cases) EXPECT_EQ(list.at(c.index), QLatin1String(c.name)) << c.index;
}

// Empty text and text that is no number read as 0, a fraction is cut off (13.7 gives 13), and a
// number outside 0 to 41 gives -1.
TEST_F(AdminOps, CountyIndexReadsAsAWholeNumber) {
  const struct {
    const char* stored;
    int index;
  } cases[] = {{"", 0}, {"abc", 0}, {"13", 13}, {"13.7", 13}, {"41", 41}, {"42", -1}, {"-1", -1}};
  for (const auto& c : cases) {
    core::WriteDataSetting(QStringLiteral("CONST"), QStringLiteral("JUDET"), QString::fromLatin1(c.stored));
    EXPECT_EQ(app::ReadAdminFields().judet, c.index) << c.stored;
  }
}

TEST_F(AdminOps, FieldsAreStoredCleanedAndCountersOnlyWhenChanged) {
  app::AdminFields f;
  f.unitate = QStringLiteral("  PRIMARIA   \"SAT\"  ");
  f.localit = QStringLiteral(" VALEA  MARE ");
  f.chitSeria = QStringLiteral("AB ");
  f.judet = 12;
  app::WriteAdminFields(f);
  const app::AdminFields back = app::ReadAdminFields();
  EXPECT_EQ(back.unitate, QStringLiteral("PRIMARIA SAT"));
  EXPECT_EQ(back.localit, QStringLiteral("VALEA MARE"));
  EXPECT_EQ(back.judet, 12);

  // The field showed 120 and another workstation has since moved the counter to 121. Writing the
  // unchanged 120 back would issue that receipt number twice, so equal old and new texts store
  // nothing. 500 differs from what was shown and is stored.
  core::SetNextId(QStringLiteral("CHITNR"), 120);
  const QString shown = core::PeekNextId(QStringLiteral("CHITNR"));
  core::TakeNextId(QStringLiteral("CHITNR"));  // another workstation issues a receipt
  app::WriteChangedCounter(QStringLiteral("CHITNR"), shown, shown);
  EXPECT_EQ(core::PeekNextId(QStringLiteral("CHITNR")), QStringLiteral("121"));
  app::WriteChangedCounter(QStringLiteral("CHITNR"), shown, QStringLiteral("500"));
  EXPECT_EQ(core::PeekNextId(QStringLiteral("CHITNR")), QStringLiteral("500"));
}

TEST_F(AdminOps, BackupDirectoryDefaultsToSalvariDateInTheHome) {
  const QString chosen = app::ChooseBackupDirectory();
  EXPECT_EQ(chosen, q(user() / "Salvari_Date"));
  EXPECT_TRUE(fs::is_directory(user() / "Salvari_Date"));
  EXPECT_EQ(core::ReadMachineSetting(QStringLiteral("CALESALVARI")), chosen);

  core::WriteMachineSetting(QStringLiteral("CALESALVARI"), QStringLiteral("-"));
  EXPECT_EQ(app::ChooseBackupDirectory(), QStringLiteral("-")) << "switched off stays off";
}

TEST_F(AdminOps, NoUsableHomeShowsMinusAndStoresNothing) {
  // A plain file as HOME makes it impossible to create a directory below it, whatever rights the
  // user has.
  testing_support::WriteFileBytes(root() / "not-a-dir", "x");
  qputenv("HOME", q(root() / "not-a-dir").toUtf8());
  EXPECT_EQ(app::ChooseBackupDirectory(), QStringLiteral("-"));
  EXPECT_TRUE(core::ReadMachineSetting(QStringLiteral("CALESALVARI")).isEmpty());
}

TEST_F(AdminOps, NetworkDirectoryChecks) {
  const fs::path server = root() / "server";
  MakeTables(server);
  const fs::path partial = root() / "partial";
  MakeTables(partial);
  // One missing table is enough to make a directory incomplete.
  fs::remove(dbf::findNoCase(partial, "Urmarire.dbf"));

  EXPECT_EQ(app::CheckServerDirectory(q(server)), app::ServerCheck::Complete);
  EXPECT_EQ(app::CheckServerDirectory(q(server) + "/"), app::ServerCheck::Complete);
  EXPECT_EQ(app::CheckServerDirectory(q(partial)), app::ServerCheck::Incomplete);
  EXPECT_EQ(app::CheckServerDirectory(q(data())), app::ServerCheck::DataDirectory);
  // The program's own data directory is recognised in another letter case and with a closing slash
  // too.
  EXPECT_EQ(app::CheckServerDirectory(q(home()) + "/DATA/"), app::ServerCheck::DataDirectory);
}

TEST_F(AdminOps, WritableCheckLeavesNoTestFile) {
  EXPECT_TRUE(app::CanWriteIn(q(root())));
  EXPECT_FALSE(fs::exists(root() / "test.txt"));
  EXPECT_FALSE(app::CanWriteIn(q(root() / "missing")));
}

}  // namespace
