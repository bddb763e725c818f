// Backup and restore of the data directory, backup mode and the exit backup.
#include <gtest/gtest.h>

#include <QTextStream>

#include "archive.h"
#include "backup.h"
#include "cli_safety.h"
#include "datastore.h"
#include "safety_fixture.h"
#include "sqlengine.h"

namespace safety_test {
namespace {

using core::kResDa;
using core::kResNu;

class BackupTest : public SafetyTest {
 protected:
  void TearDown() override {
    safety::SetRestoreFailpointForTests({});
    safety::SetRenameExchangeForTests(true);
    safety::ResetDataReplacedForTests();
    SafetyTest::TearDown();
  }

  // Unpacks an archive of ours into a fresh directory and returns its files.
  std::map<std::string, std::string> Unpacked(const fs::path& archive) {
    const fs::path out = tmp / ("unpacked" + std::to_string(++unpacks_));
    fs::create_directories(out);
    EXPECT_TRUE(safety::ReadBackupArchive(archive, out));
    return Snapshot(out);
  }

  // An archive holding other data: a changed settings file and a new table.
  fs::path OtherArchive() {
    const fs::path src = tmp / "other";
    fs::create_directories(src);
    WriteFileBytes(src / "Tomvera.set", "[INDEX]\r\nIDAB=999\r\n");
    WriteFileBytes(src / "Abonat.dbf", ReadFileBytes(data("Abonat.dbf")));
    WriteFileBytes(src / "Nou.rtf", "{\\rtf1 nou}");
    EXPECT_TRUE(safety::WriteBackupArchive(tmp / "other.tmv", src));
    return tmp / "other.tmv";
  }

  // Nothing left beside the data directory but the directories a program has.
  std::vector<std::string> Beside() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(core::Env().programDir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  int unpacks_ = 0;
};

TEST_F(BackupTest, ArchiveHoldsTablesSettingsAndTemplatesWithoutIndexes) {
  MakeDataDirectory();
  const auto before = Snapshot(core::Env().dataDir);
  const fs::path archive = tmp / "copie.tmv";
  ASSERT_TRUE(safety::SaveDataCopy(QString::fromStdString(archive.string())));

  const auto files = Unpacked(archive);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Abonat.dbf", "Debite.dbf", "Instiintare.rtf", "Log.dbf", "Tomvera.set"}));
  for (const char* table : {"Abonat.dbf", "Debite.dbf", "Log.dbf"}) {
    EXPECT_EQ(files.at(table)[28], 0) << table;
    // Only the flag differs from the table in the data directory.
    std::string original = before.at(table);
    original[28] = 0;
    EXPECT_TRUE(files.at(table) == original) << table;
  }
  // The data directory itself keeps its indexes; the work copy is gone.
  EXPECT_EQ(Snapshot(core::Env().dataDir), before);
  EXPECT_TRUE(fs::is_empty(core::Env().tempDir));
}

TEST_F(BackupTest, NothingToSaveIsRefused) {
  WriteFileBytes(data("gol.txt"), "");
  EXPECT_FALSE(safety::SaveDataCopy(QString::fromStdString((tmp / "x.tmv").string())));
  EXPECT_EQ(Asked(), (std::vector<std::string>{"Salvare|Nu pot scrie pe harddisk!!"}));
  EXPECT_FALSE(fs::exists(tmp / "x.tmv"));
}

TEST_F(BackupTest, RestoreReplacesTheDataAndKeepsTheOldInDataBak) {
  MakeDataDirectory();
  fs::create_directories(data("Rapoarte"));
  WriteFileBytes(data("Rapoarte") / "r.xlsx", "raport");
  const auto before = Snapshot(core::Env().dataDir);
  const fs::path archive = OtherArchive();
  // The store is open over the old data and sees the new after the restore.
  core::OpenStore();

  ASSERT_TRUE(safety::RestoreDataCopy(QString::fromStdString(archive.string())));
  EXPECT_EQ(Asked(), (std::vector<std::string>{
                         "Informatie|Restaurare incheiata cu succes !\r\nVa rog sa porniti programul din nou !"}));
  EXPECT_TRUE(safety::DataReplacedThisRun());

  const auto after = Snapshot(core::Env().dataDir);
  EXPECT_EQ(after.at("Tomvera.set"), "[INDEX]\r\nIDAB=999\r\n");
  EXPECT_EQ(after.at("Nou.rtf"), "{\\rtf1 nou}");
  EXPECT_EQ(after.count("Debite.dbf"), 0u);
  EXPECT_EQ(after.count("Abonat.mdx"), 0u);
  // An empty file and a subdirectory are not the archive's business: they stay.
  EXPECT_EQ(after.at("gol.txt"), "");
  EXPECT_EQ(after.at("Rapoarte/r.xlsx"), "raport");
  // DataBAK holds exactly the old non-empty files.
  auto expectedBak = before;
  expectedBak.erase("gol.txt");
  expectedBak.erase("Rapoarte/");
  expectedBak.erase("Rapoarte/r.xlsx");
  EXPECT_EQ(Snapshot(core::Env().programDir / "DataBAK"), expectedBak);
  EXPECT_EQ(Beside(), (std::vector<std::string>{"Data", "DataBAK", "Temp"}));
  EXPECT_EQ(core::PeekNextId("IDAB"), "999");
}

TEST_F(BackupTest, FailedRestoreLeavesTheDataDirectoryExactlyAsItWas) {
  MakeDataDirectory();
  const auto before = Snapshot(core::Env().dataDir);
  const fs::path good = OtherArchive();
  const std::string goodBytes = ReadFileBytes(good);

  // Damaged archives.
  std::string secondDamaged = goodBytes;
  secondDamaged[secondDamaged.size() - 6] ^= 0x7F;  // inside the last stream
  const std::vector<std::pair<const char*, std::string>> archives = {
      {"zero entries", std::string("\0\0\0\0", 4)},
      {"counts past the end", std::string("\x05\0\0\0\x07\0\0\0Log.dbf\xFF\xFF\0\0", 19)},
      {"damaged entry", secondDamaged},
  };
  for (const auto& [what, bytes] : archives) {
    SCOPED_TRACE(what);
    core::TErori::ScriptAnswers({});
    WriteFileBytes(tmp / "bad.tmv", bytes);
    EXPECT_FALSE(safety::RestoreDataCopy(QString::fromStdString((tmp / "bad.tmv").string())));
    EXPECT_EQ(Asked(), (std::vector<std::string>{"Restaurare date|Restaurare esuata!"}));
    EXPECT_EQ(Snapshot(core::Env().dataDir), before);
    EXPECT_EQ(Beside(), (std::vector<std::string>{"Data", "Temp"}));
  }

  // A good archive, and the disk failing at each step of the swap, with and
  // without an atomic exchange of the directories.
  for (bool exchange : {true, false}) {
    for (const char* step : {"carry", "swap", "second-rename"}) {
      if (exchange && std::string(step) == "second-rename") continue;
      SCOPED_TRACE(std::string(step) + (exchange ? " exchange" : " renames"));
      safety::SetRenameExchangeForTests(exchange);
      safety::SetRestoreFailpointForTests([step = std::string(step)](const char* at) {
        if (step == at) throw std::runtime_error("disc plin");
      });
      core::TErori::ScriptAnswers({});
      EXPECT_FALSE(safety::RestoreDataCopy(QString::fromStdString(good.string())));
      EXPECT_EQ(Asked(), (std::vector<std::string>{"Restaurare date|Restaurare esuata!"}));
      EXPECT_EQ(Snapshot(core::Env().dataDir), before);
      EXPECT_EQ(Beside(), (std::vector<std::string>{"Data", "Temp"}));
    }
  }
  EXPECT_FALSE(safety::DataReplacedThisRun());

  // Without the exchange the two renames still make a whole restore.
  safety::SetRestoreFailpointForTests({});
  safety::SetRenameExchangeForTests(false);
  core::TErori::ScriptAnswers({});
  ASSERT_TRUE(safety::RestoreDataCopy(QString::fromStdString(good.string())));
  EXPECT_EQ(ReadFileBytes(data("Tomvera.set")), "[INDEX]\r\nIDAB=999\r\n");
  EXPECT_EQ(Beside(), (std::vector<std::string>{"Data", "DataBAK", "Temp"}));
}

TEST_F(BackupTest, BackupModeKeepsChangesOnlyOnDa) {
  MakeDataDirectory();
  const fs::path archive = tmp / "arhiva" / "Copie.TMV";  // any case of the extension
  fs::create_directories(archive.parent_path());
  ASSERT_TRUE(safety::SaveDataCopy(QString::fromStdString(archive.string())));
  const std::string original = ReadFileBytes(archive);
  const fs::path programDir = core::Env().programDir;

  for (const int answer : {kResNu, kResDa}) {
    SCOPED_TRACE(answer == kResDa ? "Da" : "Nu");
    core::SetProgramDir(programDir);
    core::ChooseDataDirectory({QString::fromStdString(archive.string())}, safety::BackupModeUnpacker(core::NoProgress()));
    ASSERT_EQ(core::Env().mode, core::Mode::Backup);
    const fs::path work = core::Env().workDir;
    EXPECT_EQ(work.parent_path(), programDir);
    EXPECT_EQ(work.filename().string().substr(0, 3), "SAV");
    EXPECT_EQ(ReadFileBytes(core::Env().dataDir / "Instiintare.rtf"), "{\\rtf1 Instiintare de plata #NUME#}");
    core::SetNextId("IDAB", 500);

    core::TErori::ScriptAnswers({answer});
    const safety::CloseAnswer close = safety::AskKeepBackupChanges();
    EXPECT_EQ(Asked(), (std::vector<std::string>{"Salvare modificari|Doriti sa pastrati modificarile facute?"}));
    EXPECT_TRUE(safety::FinishBackupMode(close == safety::CloseAnswer::Keep));
    EXPECT_FALSE(fs::exists(work));
    if (answer == kResNu) {
      EXPECT_TRUE(ReadFileBytes(archive) == original);
    } else {
      EXPECT_NE(Unpacked(archive).at("Tomvera.set").find("IDAB=500"), std::string::npos);
    }
  }
  core::TErori::ScriptAnswers({});  // Escape
  EXPECT_EQ(safety::AskKeepBackupChanges(), safety::CloseAnswer::StayOpen);
}

TEST_F(BackupTest, BackupModeRefusesAnArchiveThatDoesNotUnpackWhole) {
  WriteFileBytes(tmp / "rupt.tmv", std::string("\x02\0\0\0", 4) + std::string(40, 'x'));
  EXPECT_THROW(core::ChooseDataDirectory({QString::fromStdString((tmp / "rupt.tmv").string())},
                                         safety::BackupModeUnpacker(core::NoProgress())),
               std::runtime_error);
}

TEST_F(BackupTest, FailedWriteBackKeepsTheArchiveAndStillRemovesTheWorkDirectory) {
  MakeDataDirectory();
  const fs::path archive = tmp / "c.tmv";
  ASSERT_TRUE(safety::SaveDataCopy(QString::fromStdString(archive.string())));
  const std::string original = ReadFileBytes(archive);
  core::ChooseDataDirectory({QString::fromStdString(archive.string())}, safety::BackupModeUnpacker(core::NoProgress()));
  const fs::path work = core::Env().workDir;
  for (const auto& f : fs::directory_iterator(core::Env().dataDir)) fs::resize_file(f.path(), 0);  // nothing to save
  core::TErori::ScriptAnswers({});
  EXPECT_FALSE(safety::ExitBackup());
  EXPECT_EQ(Asked(), (std::vector<std::string>{"Salvare|Nu pot scrie pe harddisk!!",
                                               "Salvare date|\rEroare la salvare! Nu am putut salva."}));
  EXPECT_TRUE(ReadFileBytes(archive) == original);
  EXPECT_FALSE(fs::exists(work));
}

TEST_F(BackupTest, ExitBackupsOfOneDayCountUp) {
  MakeDataDirectory();
  const fs::path dir = tmp / "Salvari_Date";  // made when missing
  core::WriteMachineSetting("CALESALVARI", QString::fromStdString(dir.string()));
  ASSERT_TRUE(safety::ExitBackup());
  ASSERT_TRUE(safety::ExitBackup());
  EXPECT_TRUE(fs::exists(dir / "20240315_0.tmv"));
  EXPECT_TRUE(fs::exists(dir / "20240315_1.tmv"));
  EXPECT_EQ(safety::NextExitBackupName(dir), dir / "20240315_2.tmv");
  EXPECT_EQ(Unpacked(dir / "20240315_1.tmv").count("Abonat.dbf"), 1u);
  EXPECT_TRUE(fs::is_empty(core::Env().tempDir));
  EXPECT_TRUE(Asked().empty());
}

TEST_F(BackupTest, BackupPlaceInsideTheDataDirectoriesIsRefused) {
  const std::string d = core::Env().dataDir.string();
  const struct {
    std::string file;
    bool refused;
  } cases[] = {
      {d + "/copie.tmv", true},
      {d + "/../Data/copie.tmv", true},
      {core::Env().programDir.string() + "/Data/x.tmv", true},
      {core::Env().programDir.string() + "/copie.tmv", false},
      {tmp.path().string() + "/Salvari/copie.tmv", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(safety::IsRefusedBackupPlace(QString::fromStdString(c.file)), c.refused) << c.file;
}

TEST_F(BackupTest, CommandLineBackupAndRestore) {
  MakeDataDirectory();
  QString messages;
  QTextStream err(&messages);
  const QString file = QString::fromStdString((tmp / "cli.tmv").string());
  EXPECT_EQ(safety::CliBackup(file, err), 0);
  EXPECT_EQ(messages, "Informatie: Salvare incheiata cu succes !\n");
  const std::string saved = ReadFileBytes(tmp / "cli.tmv");

  messages.clear();
  EXPECT_EQ(safety::CliBackup(file, err), 1);  // an existing backup is never replaced
  EXPECT_EQ(messages, "Atentionare: Vreti sa inlocuiti salvarea " + file + "? Nu\n");
  EXPECT_TRUE(ReadFileBytes(tmp / "cli.tmv") == saved);

  messages.clear();
  EXPECT_EQ(safety::CliBackup(QString::fromStdString(data("x.tmv").string()), err), 1);
  EXPECT_EQ(messages, "Salvare date: Nu puteti salva aici!\n");

  const auto before = Snapshot(core::Env().dataDir);
  WriteFileBytes(tmp / "bad.tmv", std::string("\0\0\0\0", 4));
  messages.clear();
  EXPECT_EQ(safety::CliRestore(QString::fromStdString((tmp / "bad.tmv").string()), err), 1);
  EXPECT_EQ(messages, "Restaurare date: Restaurare esuata!\n");
  EXPECT_EQ(Snapshot(core::Env().dataDir), before);

  WriteFileBytes(data("Tomvera.set"), "[INDEX]\r\nIDAB=1\r\n");
  messages.clear();
  EXPECT_EQ(safety::CliRestore(file, err), 0);
  EXPECT_TRUE(messages.startsWith("Informatie: Restaurare incheiata cu succes !"));
  EXPECT_EQ(core::PeekNextId("IDAB"), "126");
}

}  // namespace
}  // namespace safety_test
