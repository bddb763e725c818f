// Temporary names, work directories, index detaching, carried files, the
// table constants and the choice of the data directory.
#include <gtest/gtest.h>

#include <QDir>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "datastore.h"
#include "hooks.h"
#include "settings.h"
#include "store_fixture.h"
#include "tables.h"

namespace {

using namespace core;
using store_test::StoreTest;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

fs::path P(const QString& text) { return fs::path(text.toStdString()); }

// --- Tables ------------------------------------------------------------------

TEST(Tables, NamesAndOrders) {
  // The column counts in the next test follow this order by position, and a server made with 8
  // tables lacks the last name, Urmarire.
  EXPECT_EQ(TableList(), QStringList({"DefCont", "Abonat", "AbOm", "Debite", "Chitante", "DetChit", "DebiteArh",
                                      "Log", "Urmarire"}));
  EXPECT_EQ(CreationOrder(), QStringList({"Log", "DefCont", "Abonat", "AbOm", "Debite", "Chitante", "DetChit",
                                          "DebiteArh", "Urmarire"}));
  EXPECT_EQ(CreatedFileName("Log"), "LOG.DBF");
  // The lookup ignores case and returns the table's own spelling, which is all capitals for Log
  // alone.
  EXPECT_EQ(CreatedFileName("log"), "LOG.DBF");
  EXPECT_EQ(CreatedFileName("DefCont"), "DefCont.DBF");
  EXPECT_EQ(CreatedFileName("debitearh"), "DebiteArh.DBF");
  EXPECT_THROW(CreatedFileName("Stoc"), std::out_of_range);
  EXPECT_THROW(TableLayout("Stoc"), std::out_of_range);
}

TEST(Tables, LayoutsHoldEveryColumnWithItsType) {
  // A few columns of every kind, checked against the record layouts.
  const struct {
    const char* table;
    const char* field;
    char type;
    // Width in characters, with the decimal point counted: N 10,2 holds at most 9999999.99.
    int length;
    int decimals;
  } cases[] = {
      {"DefCont", "PRETFIX", 'C', 1, 0},     {"DefCont", "PENALDELAP", 'C', 4, 0}, {"DefCont", "RATA", 'N', 10, 2},
      {"DefCont", "PENAL", 'N', 6, 2},       {"Abonat", "TIPPF", 'C', 1, 0},       {"Abonat", "NUME", 'C', 68, 0},
      {"Abonat", "NRCON", 'C', 16, 0},       {"Abonat", "DATACON", 'N', 6, 0},     {"Abonat", "OBS2", 'C', 200, 0},
      {"AbOm", "LUNAADD", 'N', 6, 0},        {"Debite", "PENALDATA", 'N', 6, 0},   {"Debite", "SOLD", 'N', 10, 2},
      {"Chitante", "NUMEPLAT", 'C', 120, 0}, {"Chitante", "DOCNR", 'N', 10, 0},    {"DetChit", "CURENT", 'N', 10, 2},
      {"DebiteArh", "SOLD", 'N', 10, 2},     {"Urmarire", "UDATA", 'D', 8, 0},     {"Urmarire", "TIPACT", 'C', 24, 0},
      {"Log", "DATAL", 'D', 8, 0},           {"Log", "UTILIZATOR", 'C', 16, 0},    {"Log", "IDLOG", 'N', 10, 0},
  };
  for (const auto& c : cases) {
    const auto& layout = TableLayout(c.table);
    const auto it = std::find_if(layout.begin(), layout.end(), [&](const dbf::Field& f) { return f.name == c.field; });
    ASSERT_NE(it, layout.end()) << c.table << "." << c.field;
    EXPECT_EQ(it->type, c.type) << c.field;
    EXPECT_EQ(it->length, c.length) << c.field;
    EXPECT_EQ(it->decimals, c.decimals) << c.field;
  }
  // In the order of TableList(): 16 for DefCont, 5 for Log, 16 for Urmarire. The sample above
  // checks types, while a column added or dropped shows up here.
  const int columns[] = {16, 16, 15, 13, 16, 9, 4, 5, 16};
  for (int i = 0; i < TableList().size(); ++i)
    EXPECT_EQ(static_cast<int>(TableLayout(TableList()[i]).size()), columns[i]) << TableList()[i].toStdString();
}

// --- Temporary names -----------------------------------------------------------

class TempNames : public StoreTest {};

// NewTempFile makes the directory but only names the file: a leftover of that name is deleted, and
// the caller creates the new one.
TEST_F(TempNames, NewTempFileTakesTheFirstFreeOrRemovableName) {
  EXPECT_FALSE(fs::exists(Env().tempDir));
  EXPECT_EQ(P(NewTempFile("Save", ".tmv")), Env().tempDir / "Save0.tmv");
  EXPECT_TRUE(fs::is_directory(Env().tempDir));

  // A leftover file is removed and its name reused.
  WriteFileBytes(Env().tempDir / "Save0.tmv", "old");
  EXPECT_EQ(P(NewTempFile("Save", ".tmv")), Env().tempDir / "Save0.tmv");
  EXPECT_FALSE(fs::exists(Env().tempDir / "Save0.tmv"));

  // A name that cannot be removed is passed over.
  fs::create_directories(Env().tempDir / "Save0.tmv" / "inside");
  EXPECT_EQ(P(NewTempFile("Save", ".tmv")), Env().tempDir / "Save1.tmv");
  EXPECT_TRUE(fs::exists(Env().tempDir / "Save0.tmv" / "inside"));
}

TEST_F(TempNames, NewTempFileGivesUpAfterAThousandNames) {
  // Every number from 0 to 999 is blocked by a non-empty directory; the empty result is the sign
  // of failure callers have to test for.
  for (int n = 0; n <= 999; ++n) fs::create_directories(Env().tempDir / ("T" + std::to_string(n) + ".x") / "d");
  EXPECT_EQ(NewTempFile("T", ".x"), "");
}

// Unlike NewTempFile, which steps over a directory that is not empty, this clears the whole tree
// and hands back the same name, already created.
TEST_F(TempNames, NewTempDirEmptiesALeftoverDirectory) {
  fs::create_directories(Env().tempDir / "Arh0" / "sub");
  WriteFileBytes(Env().tempDir / "Arh0" / "sub" / "f.dbf", "x");
  WriteFileBytes(Env().tempDir / "Arh0" / "g", "y");
  const fs::path dir = P(NewTempDir("Arh"));
  EXPECT_EQ(dir, Env().tempDir / "Arh0");
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_TRUE(fs::is_empty(dir));
}

// Work directories lie in the program directory, not in Temp. A leftover SAV0 is emptied before
// reuse, so tables of an earlier archive cannot mix with the new ones.
TEST_F(TempNames, NewWorkDirMakesAnEmptySavDirectory) {
  fs::create_directories(Env().programDir / "SAV0" / "Data");
  WriteFileBytes(Env().programDir / "SAV0" / "Data" / "Abonat.dbf", "x");
  const fs::path dir = P(NewWorkDir());
  EXPECT_EQ(dir, Env().programDir / "SAV0");
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(TempNames, RemoveDirectoryTreeNeverFollowsLinks) {
  const fs::path outside = tmp / "outside";
  fs::create_directories(outside);
  WriteFileBytes(outside / "keep", "k");
  const fs::path tree = tmp / "tree";
  fs::create_directories(tree / "a" / "b");
  WriteFileBytes(tree / "a" / "b" / "f", "x");
  // The link has to be removed as an entry of the tree. Descending through it would delete keep,
  // which lies outside.
  fs::create_directory_symlink(outside, tree / "a" / "link");
  RemoveDirectoryTree(tree);
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_TRUE(fs::exists(outside / "keep"));
  RemoveDirectoryTree(tmp / "missing");  // nothing to do, no error
}

// --- DetachIndex -----------------------------------------------------------------

TEST_F(TempNames, DetachIndexClearsTheFlagAndDeletesTheIndexFile) {
  // Every byte starts as 5, so the comparison below proves that byte 28, the dBase flag for an
  // attached MDX index, is cleared and the other 63 are untouched.
  std::string header(64, '\x05');
  WriteFileBytes(tmp / "Abonat.dbf", header);
  WriteFileBytes(tmp / "ABONAT.MDX", "index");
  WriteFileBytes(tmp / "Debite.mdx", "other index");
  DetachIndex(tmp / "Abonat.dbf");
  header[28] = '\0';
  EXPECT_EQ(ReadFileBytes(tmp / "Abonat.dbf"), header);
  EXPECT_FALSE(fs::exists(tmp / "ABONAT.MDX"));
  EXPECT_TRUE(fs::exists(tmp / "Debite.mdx"));

  // A missing file: nothing happens; a file too short for a header is not grown.
  DetachIndex(tmp / "Missing.dbf");
  EXPECT_FALSE(fs::exists(tmp / "Missing.dbf"));
  // Writing a zero at offset 28 of this 3-byte file would stretch it to 29 bytes.
  WriteFileBytes(tmp / "Short.dbf", "abc");
  DetachIndex(tmp / "Short.dbf");
  EXPECT_EQ(ReadFileBytes(tmp / "Short.dbf"), "abc");
}

// --- Carried files --------------------------------------------------------------

TEST_F(TempNames, CarriedFilesAreFoundByKindAndItemInAnyCase) {
  // Kind and item must both match, without regard to case: ICO/Other fails although ICO/POZA
  // exists. A name that is not carried is a normal answer here, while WriteCarriedFile throws for
  // it.
  const struct {
    const char* kind;
    const char* item;
    bool carried;
  } cases[] = {
      {"ICO", "POZA", true},          {"ico", "Poza", true},        {"Instiintare", "Model", true},
      {"SOMTIT", "MODEL", true},      {"WinDll", "Sys", false},     {"ComF", "Sys", false},
      {"UpDate", "UpDate", false},    {"ModelChitanta", "Model", false}, {"ICO", "Other", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HasCarriedFile(c.kind, c.item), c.carried) << c.kind << "/" << c.item;
}

TEST_F(TempNames, WriteCarriedFileCreatesOrOverwrites) {
  const fs::path icon = Env().programDir / "ico1.ico";
  WriteCarriedFile("ICO", "POZA", icon);
  const std::string bytes = ReadFileBytes(icon);
  ASSERT_GE(bytes.size(), 22u);
  // The length is given because the text starts with a zero byte and would otherwise be read as
  // empty.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\0\0\1\0", 4));  // an icon file

  const fs::path rtf = data("Instiintare.rtf");
  WriteFileBytes(rtf, "changed by the user");
  WriteCarriedFile("instiintare", "model", rtf);
  EXPECT_EQ(ReadFileBytes(rtf).substr(0, 6), "{\\rtf1");
  EXPECT_EQ(ReadFileBytes(data("Instiintare.rtf")), ReadFileBytes(rtf));
  WriteCarriedFile("SomTit", "Model", data("SomTit.rtf"));
  EXPECT_NE(ReadFileBytes(data("SomTit.rtf")), ReadFileBytes(rtf));
}

TEST_F(TempNames, WriteCarriedFileFailsForAMissingFileOrAnUnwritablePath) {
  // A failed call must not leave an empty file behind that could be taken for the real one.
  EXPECT_THROW(WriteCarriedFile("UpDate", "UpDate", tmp / "UpGrade"), std::runtime_error);
  EXPECT_FALSE(fs::exists(tmp / "UpGrade"));
  WriteFileBytes(tmp / "plain", "x");
  // A plain file as parent makes the path impossible for any user, root included, which file
  // rights would not.
  EXPECT_THROW(WriteCarriedFile("ICO", "POZA", tmp / "plain" / "ico1.ico"), std::runtime_error);
}

// --- Choosing the data directory -------------------------------------------------

struct Message {
  QString title, text;
  int buttons, kind;
};

// Runs ChooseDataDirectory with messages and unpacking replaced by recorders, so a test can check
// which mode was chosen, what the user was told and whether an archive was opened.
class ChooseDirectory : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    fs::remove_all(Env().dataDir);
    previous_ = SetMessageHandler([this](const QString& title, const QString& text, int buttons, int kind) {
      messages.push_back({title, text, buttons, kind});
      return int(kResOk);
    });
    cwd_ = fs::current_path();
  }
  void TearDown() override {
    // The handler holds this fixture's address, so it has to go before the object does. The
    // working directory, which backup mode changes, is restored before the base class cleans up,
    // since it may lie inside the temporary tree.
    SetMessageHandler(previous_);
    fs::current_path(cwd_);
    StoreTest::TearDown();
  }

  // Unpacking writes one marker file, so a test sees where it went.
  UnpackFn unpack = [this](const QString& archive, const fs::path& dir) {
    unpacked.push_back({archive, dir});
    WriteFileBytes(dir / "Abonat.dbf", "unpacked");
  };

  // Takes 0 to 9, the length of TableList(). Names alternate: DefCont.dbf, ABONAT.DBF, AbOm.dbf
  // and so on; 9 makes a complete server, 8 leaves out Urmarire. The space in the directory name
  // shows that such paths pass through the settings whole.
  fs::path serverWith(int tables) {
    const fs::path server = tmp / "server" / "Date comune";
    fs::create_directories(server);
    for (int i = 0; i < tables; ++i) {
      // Files made on another system may use any case.
      const QString name = i % 2 ? TableList()[i].toUpper() + ".DBF" : TableList()[i] + ".dbf";
      WriteFileBytes(server / name.toStdString(), "t");
    }
    return server;
  }

  std::vector<Message> messages;
  std::vector<std::pair<QString, fs::path>> unpacked;

 private:
  MessageFn previous_;
  fs::path cwd_;
};

TEST_F(ChooseDirectory, FirstLocalRunCreatesTheDirectoriesAndLocalSet) {
  const fs::path program = Env().programDir;
  ChooseDataDirectory({}, unpack);
  EXPECT_EQ(Env().mode, Mode::Local);
  EXPECT_EQ(Env().dataDir, program / "Data");
  for (const char* dir : {"Data", "Temp", "TEMPORAR"}) EXPECT_TRUE(fs::is_directory(program / dir)) << dir;
  EXPECT_EQ(ReadFileBytes(program / "Local.set"), "[CONST]\r\nSERVER=\r\n");
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(unpacked.empty());
}

TEST_F(ChooseDirectory, ANewInstallationTakesTheServerOfTheMachine) {
  const fs::path server = serverWith(9);
  // Without a Local.set the machine setting names the server, and the choice is copied to
  // Local.set, which later starts read instead.
  WriteMachineSetting("SERVER", QString::fromStdString(server.string()));
  ChooseDataDirectory({}, unpack);
  EXPECT_EQ(Env().mode, Mode::Network);
  EXPECT_EQ(Env().dataDir, server);
  EXPECT_EQ(ReadLocalSetting("CONST", "SERVER"), QString::fromStdString(server.string()));
  EXPECT_TRUE(messages.empty());
}

TEST_F(ChooseDirectory, AnIncompleteServerIsReportedAndTheRunIsLocal) {
  const fs::path server = serverWith(8);
  const QString path = QString::fromStdString(server.string());
  WriteLocalSetting("CONST", "SERVER", path);
  WriteMachineSetting("SERVER", "/elsewhere");  // not read: Local.set exists
  ChooseDataDirectory({}, unpack);
  EXPECT_EQ(Env().mode, Mode::Local);
  EXPECT_EQ(Env().dataDir, Env().programDir / "Data");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].title, "Conectare server");
  EXPECT_EQ(messages[0].text, "Baza de date " + path +
                                  "\rNU este accesibila sau este incompleta!"
                                  "\rVerificati conexiunea si baza si reporniti programul!");
  EXPECT_EQ(messages[0].kind, kEroare);
  // The address stays, so the restart the message asks for tries the same server again.
  EXPECT_EQ(ReadLocalSetting("CONST", "SERVER"), path);
}

TEST_F(ChooseDirectory, AnArchiveArgumentOpensBackupMode) {
  // Kept first because the call moves Env().programDir into SAV0, and the checks below need the
  // original path.
  const fs::path program = Env().programDir;
  WriteFileBytes(tmp / "Salvare.TMV", "archive");
  ChooseDataDirectory({QString::fromStdString((tmp / "Salvare.TMV").string())}, unpack);
  EXPECT_EQ(Env().mode, Mode::Backup);
  EXPECT_EQ(Env().workDir, program / "SAV0");
  EXPECT_EQ(Env().programDir, program / "SAV0");
  EXPECT_EQ(Env().dataDir, program / "SAV0" / "Data");
  EXPECT_EQ(Env().tempDir, program / "SAV0" / "Temp");
  // Only the scratch directory stays in the real program directory; the program, data and
  // temporary directories all move to SAV0.
  EXPECT_EQ(Env().scratchDir, program / "TEMPORAR");
  EXPECT_EQ(Env().archivePath, QString::fromStdString((tmp / "Salvare.TMV").string()));
  ASSERT_EQ(unpacked.size(), 1u);
  EXPECT_EQ(unpacked[0].second, program / "SAV0" / "Data");
  EXPECT_TRUE(fs::exists(program / "SAV0" / "Data" / "Abonat.dbf"));
  EXPECT_EQ(fs::current_path(), program / "SAV0");
  // Backup mode neither reads nor makes Local.set.
  EXPECT_FALSE(fs::exists(program / "Local.set"));
  EXPECT_FALSE(fs::exists(program / "SAV0" / "Local.set"));
}

// An argument counts only when it names an existing regular file with the tmv ending and an
// unpacker is given. Each case breaks one of these conditions, and the run goes on locally with no
// work directory made.
TEST_F(ChooseDirectory, OtherArgumentsAreIgnored) {
  WriteFileBytes(tmp / "notes.txt", "text");
  fs::create_directories(tmp / "folder.tmv");
  WriteFileBytes(tmp / "real.tmv", "archive");
  const struct {
    QString arg;
    bool withUnpack;
  } cases[] = {
      {QString::fromStdString((tmp / "notes.txt").string()), true},
      {QString::fromStdString((tmp / "missing.tmv").string()), true},
      {QString::fromStdString((tmp / "folder.tmv").string()), true},
      {QString::fromStdString((tmp / "real.tmv").string()), false},  // no unpacker installed
  };
  const fs::path program = Env().programDir;
  for (const auto& c : cases) {
    SetProgramDir(program);
    ChooseDataDirectory({c.arg}, c.withUnpack ? unpack : UnpackFn{});
    EXPECT_EQ(Env().mode, Mode::Local) << c.arg.toStdString();
    EXPECT_EQ(Env().dataDir, program / "Data");
  }
  EXPECT_TRUE(unpacked.empty());
  EXPECT_FALSE(fs::exists(program / "SAV0"));
}

TEST_F(ChooseDirectory, NoWorkDirectoryEndsStartUpAfterTheMessage) {
  // A program directory that holds its Data and Temp but takes no new
  // directory. Root writes through file rights, so the directory is made
  // immutable where the file system allows it.
  const fs::path program = Env().programDir;
  // Made beforehand, so that the work directory is what remains to be created and the failure
  // comes from there.
  for (const char* dir : {"Data", "Temp", "TEMPORAR"}) fs::create_directories(program / dir);
  WriteFileBytes(tmp / "a.tmv", "archive");
  const std::string quoted = "'" + program.string() + "'";
  // Runs on every way out, the skip and a failed ASSERT included; otherwise the temporary tree
  // could not be deleted. The immutable flag is cleared first because a change of rights is
  // refused while it is set.
  struct Restore {
    std::string dir;
    ~Restore() {
      (void)std::system(("chattr -i " + dir + " 2>/dev/null").c_str());
      // Drops the shell quotes: '/t/p' has 6 characters, and substr(1, 4) gives /t/p.
      fs::permissions(fs::path(dir.substr(1, dir.size() - 2)), fs::perms::owner_all);
    }
  } restore{quoted};
  fs::permissions(program, fs::perms::owner_read | fs::perms::owner_exec);
  std::error_code ec;
  // Success means this process ignores the rights, as root does. The probe is removed before
  // chattr, since it could not be removed afterwards.
  if (fs::create_directory(program / "probe", ec)) {
    fs::remove(program / "probe");
    (void)std::system(("chattr +i " + quoted + " 2>/dev/null").c_str());
    // The result of chattr is dropped, so a second probe decides whether it worked; a run that can
    // still write here would prove nothing and is skipped.
    if (fs::create_directory(program / "probe", ec)) {
      fs::remove(program / "probe");
      GTEST_SKIP() << "this user can write into any directory";
    }
  }
  // With nowhere to unpack there is no fallback to local mode, unlike with an ignored argument:
  // the exception ends start-up once the user has been told.
  EXPECT_THROW(ChooseDataDirectory({QString::fromStdString((tmp / "a.tmv").string())}, unpack), StartupAborted);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].title, "Deschidere Salvare");
  EXPECT_EQ(messages[0].text, "\rNu pot scrie in " + QString::fromStdString(program.string()) + " !");
  EXPECT_EQ(messages[0].buttons, kOk);
  EXPECT_EQ(messages[0].kind, kEroare);
  EXPECT_TRUE(unpacked.empty());
}

}  // namespace
