// Backup and restore of the data directory, backup mode and the exit backup.
#include <gtest/gtest.h>

#include <QTextStream>

#include <set>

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

// Runs saves and restores on real files under a temporary directory and compares snapshots taken
// before and after, so that a stray, lost or changed file shows up. A typical test fills the data
// directory, gets an archive from SaveDataCopy, OtherArchive or RawArchive, restores it or opens
// it in backup mode, and then checks the result, the messages in Asked() and the files on disk.
// MakeDataDirectory has to come before OtherArchive, which copies a table out of the data
// directory. The failpoint and the data-replaced flag outlive a single call, so TearDown resets
// them for the next test.
class BackupTest : public SafetyTest {
 protected:
  // The hooks go back before the base class cleans up. A replaced flag left over from a successful
  // restore would break the later check that failed restores do not set it, and a failpoint left
  // in place would still refer to locals of a finished test.
  void TearDown() override {
    safety::SetRestoreFailpointForTests({});
    safety::SetRenameExchangeForTests(true);
    safety::ResetDataReplacedForTests();
    SafetyTest::TearDown();
  }

  // Unpacks an archive of ours into a fresh directory and returns its files.
  std::map<std::string, std::string> Unpacked(const fs::path& archive) {
    // The counter gives unpacked1, unpacked2 and so on. Two archives unpacked in one test
    // therefore never mix their files in the snapshot returned here.
    const fs::path out = tmp / ("unpacked" + std::to_string(++unpacks_));
    fs::create_directories(out);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns a map.
    EXPECT_TRUE(safety::ReadBackupArchive(archive, out));
    return Snapshot(out);
  }

  // An archive holding other data: a changed settings file and a new table.
  fs::path OtherArchive() {
    const fs::path src = tmp / "other";
    fs::create_directories(src);
    // The number 999 marks these settings as the archive's: a test that reads it back knows that
    // the restored file is in use and not the old one.
    WriteFileBytes(src / "Tomvera.set", "[INDEX]\r\nIDAB=999\r\n");
    // Copied from the current data directory so that the archive holds a table that can be read;
    // without one the restore would refuse it.
    WriteFileBytes(src / "Abonat.dbf", ReadFileBytes(data("Abonat.dbf")));
    WriteFileBytes(src / "Nou.rtf", "{\\rtf1 nou}");
    EXPECT_TRUE(safety::WriteBackupArchive(tmp / "other.tmv", src));
    return tmp / "other.tmv";
  }

  // Nothing left beside the data directory but the directories a program has.
  std::vector<std::string> Beside() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(core::Env().programDir)) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to be comparable with a
    // fixed list.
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
  // The map yields its names sorted, so the list can be compared as it stands. The empty gol.txt
  // is missing from it along with the index files, since a file of zero length is not saved.
  EXPECT_EQ(names, (std::vector<std::string>{"Abonat.dbf", "Debite.dbf", "Instiintare.rtf", "Log.dbf", "Tomvera.set"}));
  for (const char* table : {"Abonat.dbf", "Debite.dbf", "Log.dbf"}) {
    // Byte 28 of a dBASE header says whether an .mdx index belongs to the table. The archive
    // leaves the indexes out, so the byte must be 0 or a reader would look for an index that did
    // not come along.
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
  // A zero-length file does not count as something to save, so a directory holding just this one
  // behaves like an empty one: the save returns false, says so once and leaves no archive file.
  WriteFileBytes(data("gol.txt"), "");
  EXPECT_FALSE(safety::SaveDataCopy(QString::fromStdString((tmp / "x.tmv").string())));
  EXPECT_EQ(Asked(), (std::vector<std::string>{"Salvare|Nu pot scrie pe harddisk!!"}));
  EXPECT_FALSE(fs::exists(tmp / "x.tmv"));
}

TEST_F(BackupTest, RestoreReplacesTheDataAndKeepsTheOldInDataBak) {
  MakeDataDirectory();
  fs::create_directories(data("Rapoarte"));
  WriteFileBytes(data("Rapoarte") / "r.xlsx", "raport");
  // A folder of the office's that happens to have a staging folder's name.
  fs::create_directories(data("KVT0"));
  WriteFileBytes(data("KVT0") / "nota.txt", "a biroului");
  // Taken after the extra folders are made and before the restore, because it serves below as the
  // list of what must turn up in DataBAK.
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
  // The archive has no Debite.dbf, and yet the old one is gone. A restore replaces the set of data
  // files as a whole and does not merge the archive into it, so that old and new tables cannot be
  // mixed.
  EXPECT_EQ(after.count("Debite.dbf"), 0u);
  EXPECT_EQ(after.count("Abonat.mdx"), 0u);
  // An empty file and a subdirectory are not the archive's business: they stay.
  EXPECT_EQ(after.at("gol.txt"), "");
  EXPECT_EQ(after.at("Rapoarte/r.xlsx"), "raport");
  EXPECT_EQ(after.at("KVT0/nota.txt"), "a biroului");
  // DataBAK holds exactly the old non-empty files.
  auto expectedBak = before;
  expectedBak.erase("gol.txt");
  expectedBak.erase("Rapoarte/");
  expectedBak.erase("Rapoarte/r.xlsx");
  expectedBak.erase("KVT0/");
  expectedBak.erase("KVT0/nota.txt");
  EXPECT_EQ(Snapshot(core::Env().programDir / "DataBAK"), expectedBak);
  // Any staging folder or journal left next to the data would add a name here.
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
  // Changing one byte near the end leaves the counts, the names and the earlier entries intact, so
  // the damage lies in the last entry alone. A restore that moved files into place as it unpacked
  // them would already have touched the data.
  secondDamaged[secondDamaged.size() - 6] ^= 0x7F;  // inside the last stream
  // The lengths are given because the bytes contain zeros, which would end a plain C string. The
  // second archive is 4 + 4 + 7 + 4 = 19 bytes: it announces 5 entries, a name of 7 characters and
  // 65535 bytes of content, and then stops.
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
    // DataBAK is missing from the list as well: an archive that cannot be unpacked is turned down
    // before any old file is set aside.
    EXPECT_EQ(Beside(), (std::vector<std::string>{"Data", "Temp"}));
  }

  // A good archive, and the disk failing at each step of the moves into place.
  for (const std::string step : {"carry", "journal", "move-out", "move-in"}) {
    SCOPED_TRACE(step);
    int reached = 0;
    // The lambda holds references to step and reached, which live for one round, so it must be
    // replaced before another restore runs. For move-out and move-in the counter goes up on a
    // matching step alone: the first call makes it 1 and passes, the second makes it 2 and throws.
    // For carry and journal the first call throws.
    safety::SetRestoreFailpointForTests([&](const char* at) {
      // The second move, so that some of the files had moved already.
      if (step == at && (step == "carry" || step == "journal" || ++reached == 2)) throw std::runtime_error("disc plin");
    });
    core::TErori::ScriptAnswers({});
    EXPECT_FALSE(safety::RestoreDataCopy(QString::fromStdString(good.string())));
    EXPECT_EQ(Asked(), (std::vector<std::string>{"Restaurare date|Restaurare esuata!"}));
    EXPECT_EQ(Snapshot(core::Env().dataDir), before);
    // With move-in failing, old files had already been moved out. That DataBAK is absent again
    // shows that they were moved back and the folder removed.
    EXPECT_EQ(Beside(), (std::vector<std::string>{"Data", "Temp"}));
  }
  // Four failures in a row must not set the flag, since the data is still the data the program
  // started with.
  EXPECT_FALSE(safety::DataReplacedThisRun());

  safety::SetRestoreFailpointForTests({});
  core::TErori::ScriptAnswers({});
  // The same archive now goes in, which shows that the failures above came from the failpoint and
  // that none of them left anything behind to block a later restore.
  ASSERT_TRUE(safety::RestoreDataCopy(QString::fromStdString(good.string())));
  EXPECT_EQ(ReadFileBytes(data("Tomvera.set")), "[INDEX]\r\nIDAB=999\r\n");
  EXPECT_EQ(Beside(), (std::vector<std::string>{"Data", "DataBAK", "Temp"}));
}

// An archive made by hand: any names, any bytes.
std::string RawArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
  // Writes the lowest byte first whatever the machine's own byte order: 300 becomes 2C 01 00 00.
  auto le32 = [](std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  std::string out;
  le32(out, static_cast<std::uint32_t>(entries.size()));
  for (const auto& [name, bytes] : entries) {
    le32(out, static_cast<std::uint32_t>(name.size()));
    out += name;
    // This is the size before compression. The compressed length is not stored, so a reader has to
    // learn from the stream itself where the next entry begins.
    le32(out, static_cast<std::uint32_t>(bytes.size()));
    out += safety::CompressEntry(bytes);
  }
  return out;
}

// Every path under `dir`, relative to it.
std::set<std::string> Paths(const fs::path& dir) {
  std::set<std::string> paths;
  // Directories are included, with a trailing slash as in Snapshot, so an empty directory created
  // by mistake is noticed too.
  for (const auto& [name, bytes] : Snapshot(dir)) paths.insert(name);
  return paths;
}

TEST_F(BackupTest, CraftedEntriesOfAnArchiveAreNeverWrittenAnywhere) {
  MakeDataDirectory();
  const std::string table = ReadFileBytes(data("Abonat.dbf"));
  const std::string journal = "SALJRNL1" + std::string(64, '\x01');
  const fs::path archive = tmp / "primit.tmv";
  // Fourteen entries: six names with a directory or drive part or "..", four bare names of working
  // files, and four bare names that carry quotes or belong to no known table. Several hold a real
  // table or plausible text, so that the name alone has to keep them out.
  const std::vector<std::pair<std::string, std::string>> crafted = {
      {(tmp / "absolut.txt").string(), "x"},
      {"../../urcat.txt", "x"},
      {"..\\..\\urcat2.txt", "x"},
      {"sub/Instiintare.rtf", "x"},
      {"C:\\Date\\SomTit.rtf", "x"},
      {"..", "x"},
      {"~Salubritate-4242-1.jrn", journal},          // a journal naming any table it likes
      {"~Restaurare.jrn", "SALUBRITATE RESTAURARE 1\nstaged ..\nend\ngata\n"},
      {".Tomvera.set.Ab12Cd", "[INDEX]\r\nIDAB=1\r\n"},  // a settings temporary
      {".Abonat.dbf.new123", table},                     // a rewrite leftover
      {"Abonat\" AS x; UPDATE Debite SET SOLD=0; --.dbf", table},
      {"O'Brien.dbf", table},
      {"Cu\"ghilimele.rtf", "x"},
      {"Necunoscut.dbf", table},
  };
  // Two proper entries go first. Without a readable table the whole archive would be refused, and
  // the crafted names would not be put to the test.
  std::vector<std::pair<std::string, std::string>> entries = {{"Abonat.dbf", table},
                                                              {"Tomvera.set", "[INDEX]\r\nIDAB=7\r\n"}};
  entries.insert(entries.end(), crafted.begin(), crafted.end());
  WriteFileBytes(archive, RawArchive(entries));
  // Taken after the archive is written and before the restore, so the archive itself does not
  // count as something added.
  const std::set<std::string> around = Paths(tmp.path());

  // Unwanted entries are skipped and do not make the restore fail, so it succeeds with the two
  // proper files.
  ASSERT_TRUE(safety::RestoreDataCopy(QString::fromStdString(archive.string())));
  EXPECT_EQ(Paths(core::Env().dataDir), (std::set<std::string>{"Abonat.dbf", "Tomvera.set", "gol.txt"}));
  EXPECT_EQ(ReadFileBytes(data("Tomvera.set")), "[INDEX]\r\nIDAB=7\r\n");
  // Nothing appeared anywhere else but the old data in DataBAK.
  std::set<std::string> added;
  // A match of rfind at position 0 is a prefix test. The first prefix has no slash, so it covers
  // DataBAK itself and what is in it; the contents of Data were compared just above. Collecting
  // the rest in a set makes a failure print the offending paths.
  for (const std::string& p : Paths(tmp.path()))
    if (!around.count(p) && p.rfind("prog/DataBAK", 0) != 0 && p.rfind("prog/Data/", 0) != 0) added.insert(p);
  EXPECT_EQ(added, std::set<std::string>{});

  // A double click on the archive (backup mode) takes the same files.
  const fs::path work = tmp / "lucru";
  fs::create_directories(work);
  // The unpacker is called directly on an empty directory, without switching the program to backup
  // mode, so what lands there comes from the archive alone.
  safety::BackupModeUnpacker(core::NoProgress())(QString::fromStdString(archive.string()), work);
  EXPECT_EQ(Paths(work), (std::set<std::string>{"Abonat.dbf", "Tomvera.set"}));

  // The reader for other programs' archives still takes every bare name.
  const fs::path any = tmp / "oricare";
  fs::create_directories(any);
  std::vector<QString> skipped;
  // The filter accepts every name, which leaves the reader's own rule: 16 entries less the 6 it
  // skips are ten files. Skipped names are reported in the list and the result is still true.
  EXPECT_TRUE(safety::ReadBackupArchive(archive, any, [](const QString&) { return true; }, &skipped));
  EXPECT_EQ(skipped.size(), 6u);  // the five names with a directory or drive part, and ".."
}

TEST_F(BackupTest, ARestoreNeverWritesThroughALinkOfTheDataDirectory) {
  MakeDataDirectory();
  WriteFileBytes(tmp / "afara.rtf", "nu se atinge");
  fs::remove(data("Instiintare.rtf"));
  // Opening this name for writing would follow the link and change afara.rtf. The restore has to
  // replace the link itself, which is why both the target and the kind of the file are checked
  // below.
  fs::create_symlink(tmp / "afara.rtf", data("Instiintare.rtf"));
  const fs::path archive = tmp / "cu_sablon.tmv";
  WriteFileBytes(archive, RawArchive({{"Abonat.dbf", ReadFileBytes(data("Abonat.dbf"))}, {"Instiintare.rtf", "nou"}}));
  ASSERT_TRUE(safety::RestoreDataCopy(QString::fromStdString(archive.string())));
  EXPECT_EQ(ReadFileBytes(tmp / "afara.rtf"), "nu se atinge");
  EXPECT_FALSE(fs::is_symlink(data("Instiintare.rtf")));
  EXPECT_EQ(ReadFileBytes(data("Instiintare.rtf")), "nou");
}

TEST_F(BackupTest, ABackupTakesOnlyTheDataDirectorysOwnFilesAndFollowsTableLinks) {
  MakeDataDirectory();
  WriteFileBytes(data("~Salubritate-77-1.jrn"), "SALJRNL1 jurnal viu");
  WriteFileBytes(data(".Tomvera.set.q1W2e3"), "[INDEX]\r\nIDAB=1\r\n");
  WriteFileBytes(data(".Debite.dbf.new4711"), "rescriere taiata");
  WriteFileBytes(data("Abonat\"; DROP.dbf"), ReadFileBytes(data("Abonat.dbf")));
  // The bytes are those of a good table, so a check of the contents would let it in; the unknown
  // name has to keep it out.
  WriteFileBytes(data("Necunoscut.dbf"), ReadFileBytes(data("Abonat.dbf")));
  // The table Debite lives elsewhere; the data directory has a link to it.
  fs::create_directories(tmp / "alt_disc");
  const std::string debite = ReadFileBytes(data("Debite.dbf"));
  fs::rename(data("Debite.dbf"), tmp / "alt_disc" / "Debite.dbf");
  fs::create_symlink(tmp / "alt_disc" / "Debite.dbf", data("Debite.dbf"));

  const fs::path archive = tmp / "s.tmv";
  ASSERT_TRUE(safety::SaveDataCopy(QString::fromStdString(archive.string())));
  const auto files = Unpacked(archive);
  std::set<std::string> names;
  for (const auto& [name, bytes] : files) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"Abonat.dbf", "Debite.dbf", "Log.dbf", "Tomvera.set", "Instiintare.rtf"}));
  // Sizes are compared and not bytes, because the archive's copy of a table may differ in its
  // index flag.
  EXPECT_EQ(files.at("Debite.dbf").size(), debite.size());

  // A table link that leads to no file fails the backup with a clear message.
  for (const fs::path& target : {tmp / "alt_disc", tmp / "lipsa.dbf"}) {
    SCOPED_TRACE(target.string());
    // Removes the link and not what it points to, so the second round can put another one in its
    // place.
    fs::remove(data("Debite.dbf"));
    fs::create_symlink(target, data("Debite.dbf"));
    // A broken link is reported by an exception, unlike an empty data directory, where
    // SaveDataCopy returns false. Leaving the table out quietly would give a backup that looks
    // complete.
    try {
      safety::SaveDataCopy(QString::fromStdString(archive.string()));
      ADD_FAILURE() << "the backup went through";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("legatura"), std::string::npos) << e.what();
    }
    // The successful save above wrote to this same path, so a failing SaveDataCopy does not leave
    // the earlier archive under that name either.
    EXPECT_FALSE(fs::exists(archive));
  }
}

TEST_F(BackupTest, AnArchiveWithoutAReadableTableIsNotRestored) {
  MakeDataDirectory();
  const auto before = Snapshot(core::Env().dataDir);
  // Each archive unpacks, but gives no table to work with. In the second, the table is real but
  // its name has a directory part and is dropped; in the third, the name is right but the bytes
  // are not those of a table, so the contents must be looked at too.
  const std::vector<std::pair<const char*, std::string>> archives = {
      {"no table", RawArchive({{"Tomvera.set", "[INDEX]\r\nIDAB=1\r\n"}, {"Nou.rtf", "{\\rtf1}"}})},
      {"only crafted names", RawArchive({{"~Salubritate-1-1.jrn", "x"}, {"../Abonat.dbf", ReadFileBytes(data("Abonat.dbf"))}})},
      {"a table that is no table", RawArchive({{"Abonat.dbf", "nu este un tabel"}, {"Tomvera.set", "[INDEX]\r\n"}})},
  };
  for (const auto& [what, bytes] : archives) {
    SCOPED_TRACE(what);
    core::TErori::ScriptAnswers({});
    WriteFileBytes(tmp / "x.tmv", bytes);
    EXPECT_FALSE(safety::RestoreDataCopy(QString::fromStdString((tmp / "x.tmv").string())));
    EXPECT_EQ(Asked(), (std::vector<std::string>{"Restaurare date|Restaurare esuata!"}));
    EXPECT_EQ(Snapshot(core::Env().dataDir), before);
  }
}

TEST_F(BackupTest, ARestoreNeedsNothingOfTheDataDirectorysParent) {
  // A share mounted as the data directory: its parent is none of ours.
  MakeDataDirectory();
  const fs::path share = tmp / "server";
  fs::create_directories(share);
  fs::rename(core::Env().dataDir, share / "Data");
  // The setting has to follow the directory at once: OtherArchive below reads a table from the
  // data directory, and the restore works on this path.
  core::Env().dataDir = share / "Data";
  const fs::path archive = OtherArchive();
  // Without write permission nothing can be created, renamed or deleted directly in the share,
  // while the Data directory inside it stays writable. A staging folder next to Data would make
  // the restore fail.
  fs::permissions(share, fs::perms::owner_read | fs::perms::owner_exec);
  std::vector<std::string> seen;
  // Permissions do not bind a privileged user, so the share is also listed while the files move
  // in. The names are just collected here and compared after the restore has ended.
  safety::SetRestoreFailpointForTests([&](const char* at) {
    if (std::string(at) == "move-in")
      for (const auto& e : fs::directory_iterator(share)) seen.push_back(e.path().filename().string());
  });
  // The result is kept and checked after the permissions are back. An assertion that left the test
  // earlier would leave a directory that cannot be cleaned up.
  const bool restored = safety::RestoreDataCopy(QString::fromStdString(archive.string()));
  fs::permissions(share, fs::perms::owner_all);
  ASSERT_TRUE(restored);
  // If the failpoint were not reached, the loop below would have nothing to compare and would pass
  // without proof.
  EXPECT_FALSE(seen.empty());
  for (const std::string& name : seen) EXPECT_EQ(name, "Data");
  EXPECT_EQ(ReadFileBytes(data("Tomvera.set")), "[INDEX]\r\nIDAB=999\r\n");
  EXPECT_EQ(Paths(share), (std::set<std::string>{"Data/", "Data/Abonat.dbf", "Data/Nou.rtf", "Data/Tomvera.set",
                                                 "Data/gol.txt"}));
}

TEST_F(BackupTest, BackupModeKeepsChangesOnlyOnDa) {
  MakeDataDirectory();
  const fs::path archive = tmp / "arhiva" / "Copie.TMV";  // any case of the extension
  fs::create_directories(archive.parent_path());
  ASSERT_TRUE(safety::SaveDataCopy(QString::fromStdString(archive.string())));
  const std::string original = ReadFileBytes(archive);
  const fs::path programDir = core::Env().programDir;

  // Nu has to come first: it must leave the archive equal to the original, whereas Da rewrites it.
  for (const int answer : {kResNu, kResDa}) {
    SCOPED_TRACE(answer == kResDa ? "Da" : "Nu");
    // The round before ended in backup mode, so the program directory is set again before the next
    // archive is chosen.
    core::SetProgramDir(programDir);
    core::ChooseDataDirectory({QString::fromStdString(archive.string())}, safety::BackupModeUnpacker(core::NoProgress()));
    ASSERT_EQ(core::Env().mode, core::Mode::Backup);
    const fs::path work = core::Env().workDir;
    EXPECT_EQ(work.parent_path(), programDir);
    EXPECT_EQ(work.filename().string().substr(0, 3), "SAV");
    EXPECT_EQ(ReadFileBytes(core::Env().dataDir / "Instiintare.rtf"), "{\\rtf1 Instiintare de plata #NUME#}");
    // Changes the settings of the unpacked copy. The value 500 then shows whether the copy was
    // written back to the archive.
    core::SetNextId("IDAB", 500);

    core::TErori::ScriptAnswers({answer});
    const safety::CloseAnswer close = safety::AskKeepBackupChanges();
    EXPECT_EQ(Asked(), (std::vector<std::string>{"Salvare modificari|Doriti sa pastrati modificarile facute?"}));
    // Discarding is a success as well: for both answers the call returns true and the work
    // directory is removed.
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
  // The archive announces 2 entries, but the x bytes that follow read as a name length of
  // 0x78787878, about two thousand million, with 40 bytes left. The start is broken off with an
  // exception, so the program does not go on with part of the data.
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
  // With every unpacked file at zero length the save finds nothing to write. This makes the
  // write-back fail without a full disk, and gives the first of the two messages below.
  for (const auto& f : fs::directory_iterator(core::Env().dataDir)) fs::resize_file(f.path(), 0);  // nothing to save
  core::TErori::ScriptAnswers({});
  EXPECT_FALSE(safety::ExitBackup());
  EXPECT_EQ(Asked(), (std::vector<std::string>{"Salvare|Nu pot scrie pe harddisk!!",
                                               "Salvare date|\rEroare la salvare! Nu am putut salva."}));
  // The write-back must not open the archive for writing before there is something to put in it,
  // since it may be the user's one copy.
  EXPECT_TRUE(ReadFileBytes(archive) == original);
  EXPECT_FALSE(fs::exists(work));
}

TEST_F(BackupTest, ATableTooLargeForTheArchiveFailsTheBackupNamingIt) {
  MakeDataDirectory();
  core::CloseStore();
  const fs::path archive = tmp / "c.tmv";
  ASSERT_TRUE(safety::SaveDataCopy(QString::fromStdString(archive.string())));
  core::ChooseDataDirectory({QString::fromStdString(archive.string())}, safety::BackupModeUnpacker(core::NoProgress()));
  // A sparse file: its size counts, nothing is written to the disk.
  fs::resize_file(dbf::findNoCase(core::Env().dataDir, "Debite.dbf"), 0x80000000ULL);
  core::TErori::ScriptAnswers({});
  EXPECT_FALSE(safety::ExitBackup());
  EXPECT_EQ(Asked(), (std::vector<std::string>{"Salvare date|\rEroare la salvare! Nu am putut salva.\rTabela Debite are "
                                               "2048 MB, mai mult decat cei 2048 MB pe care ii poate cuprinde o salvare"}));
}

TEST_F(BackupTest, ExitBackupsOfOneDayCountUp) {
  MakeDataDirectory();
  const fs::path dir = tmp / "Salvari_Date";  // made when missing
  core::WriteMachineSetting("CALESALVARI", QString::fromStdString(dir.string()));
  ASSERT_TRUE(safety::ExitBackup());
  ASSERT_TRUE(safety::ExitBackup());
  EXPECT_TRUE(fs::exists(dir / "20240315_0.tmv"));
  EXPECT_TRUE(fs::exists(dir / "20240315_1.tmv"));
  // The function works out a name and creates nothing: with _0 and _1 present, the next free
  // number is 2.
  EXPECT_EQ(safety::NextExitBackupName(dir), dir / "20240315_2.tmv");
  EXPECT_EQ(Unpacked(dir / "20240315_1.tmv").count("Abonat.dbf"), 1u);
  EXPECT_TRUE(fs::is_empty(core::Env().tempDir));
  // An exit backup that succeeds says nothing, unlike the command line, which reports success.
  EXPECT_TRUE(Asked().empty());
}

TEST_F(BackupTest, BackupPlaceInsideTheDataDirectoriesIsRefused) {
  const std::string d = core::Env().dataDir.string();
  // The second path leaves the data directory and enters it again, so it has to be refused like
  // the first. A file directly in the program directory is accepted, because just the data
  // directories are closed to backups.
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
  // The command line cannot wait for an answer, so the question is printed together with the
  // answer Nu and the exit code is 1.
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

  // Changed after the backup was made, so that a restore which did nothing would show 1 at the end
  // and not the 126 saved in the archive.
  WriteFileBytes(data("Tomvera.set"), "[INDEX]\r\nIDAB=1\r\n");
  messages.clear();
  EXPECT_EQ(safety::CliRestore(file, err), 0);
  EXPECT_TRUE(messages.startsWith("Informatie: Restaurare incheiata cu succes !"));
  EXPECT_EQ(core::PeekNextId("IDAB"), "126");
}

}  // namespace
}  // namespace safety_test
