/*
 * Follows a new program file from its arrival to its taking the place of the old one. The old
 * program starts UpTomvera with its own path as the argument; UpTomvera then writes itself over
 * that path, starts the result and deletes itself. The updater that brings UpTomvera is covered
 * too. Most tests use a launcher that only records its calls, and where a file must be in use, a
 * copy of /bin/sleep is run. UpdaterRun goes through the real processes.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <sys/stat.h>

#include "appfixture.h"
#include "handover.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

struct Launch {
  QString program;
  QStringList args;
  QString workDir;
};

class HandOver : public AppFixture {
 protected:
  // Notes each start instead of making it, and returns true so that the calling code goes on as
  // after a successful start. The function refers to this fixture and must not outlive it.
  app::Launcher Recorder() {
    return [this](const QString& program, const QStringList& args, const QString& workDir) {
      launched_.push_back({program, args, workDir});
      return true;
    };
  }
  fs::path programFile() const { return root() / "bin" / "salubritate"; }
  // The base SetUp comes first, since programFile() lies in the temporary directory made there.
  void SetUp() override {
    AppFixture::SetUp();
    fs::create_directories(programFile().parent_path());
    WriteFileBytes(programFile(), "old program");
  }
  std::vector<Launch> launched_;
};

TEST_F(HandOver, NewProgramFileIsStartedWithTheOldProgramsPath) {
  // The content must differ from "old program": a file with the same bytes counts as a finished
  // hand-over and is removed, as the next test shows.
  WriteFileBytes(home() / "UpTomvera", "new program");
  EXPECT_TRUE(app::HandOverToNewProgram(q(home()), q(programFile()), Recorder()));
  ASSERT_EQ(launched_.size(), 1u);
  EXPECT_EQ(launched_[0].program, q(home() / "UpTomvera"));
  EXPECT_EQ(launched_[0].args, QStringList{q(programFile())});
  EXPECT_EQ(launched_[0].workDir, q(home()));
}

TEST_F(HandOver, NothingToHandOverOrAFinishedOne) {
  EXPECT_FALSE(app::HandOverToNewProgram(q(home()), q(programFile()), Recorder()));
  // A copy of the running program left behind: removed, not started.
  fs::copy_file(programFile(), home() / "UpTomvera");
  EXPECT_FALSE(app::HandOverToNewProgram(q(home()), q(programFile()), Recorder()));
  EXPECT_FALSE(fs::exists(home() / "UpTomvera"));
  EXPECT_TRUE(launched_.empty());
}

TEST_F(HandOver, ANewProgramFileInUseIsIgnored) {
  // A running program file cannot be opened for writing, whoever asks.
  fs::copy_file("/bin/sleep", home() / "UpTomvera");
  // The owner may read, write and run the copy, so a refusal to open it for writing comes from its
  // being in use and not from its permissions.
  fs::permissions(home() / "UpTomvera", fs::perms::owner_all);
  QProcess running;
  running.start(q(home() / "UpTomvera"), {QStringLiteral("30")});
  // The file is in use only once the process runs, so the checks below have to wait for the start.
  ASSERT_TRUE(running.waitForStarted());
  EXPECT_FALSE(app::OpenableForReadWrite(q(home() / "UpTomvera")));
  EXPECT_FALSE(app::HandOverToNewProgram(q(home()), q(programFile()), Recorder()));
  EXPECT_TRUE(launched_.empty());
  running.kill();
  running.waitForFinished();
}

TEST_F(HandOver, TheNewProgramTakesTheOldOnesPlaceAndRemovesItself) {
  const fs::path self = home() / "UpTomvera";
  WriteFileBytes(self, "new program");
  // Both conditions are needed: the running file is UpTomvera, and the path of the old program is
  // given as an argument.
  EXPECT_TRUE(app::IsHandOverRun(q(self), {q(programFile())}));
  EXPECT_FALSE(app::IsHandOverRun(q(programFile()), {q(programFile())}));
  EXPECT_FALSE(app::IsHandOverRun(q(self), {}));

  EXPECT_EQ(app::CompleteHandOver(q(self), q(programFile()), Recorder()), 0);
  EXPECT_EQ(ReadFileBytes(programFile()), "new program");
  // Without the execute permission the replaced program could not be started by the next step.
  EXPECT_TRUE(fs::status(programFile()).permissions() != fs::perms::none &&
              (fs::status(programFile()).permissions() & fs::perms::owner_exec) != fs::perms::none);
  EXPECT_FALSE(fs::exists(self)) << "a finished hand-over cannot start again";
  ASSERT_EQ(launched_.size(), 1u);
  EXPECT_EQ(launched_[0].program, q(programFile()));
  // No arguments, so the replaced program makes an ordinary start and not another hand-over.
  EXPECT_TRUE(launched_[0].args.isEmpty());
}

TEST_F(HandOver, AHandOverThatCannotReplaceIsStillTriedOnlyOnce) {
  const fs::path self = home() / "UpTomvera";
  WriteFileBytes(self, "new program");
  // The parent directory does not exist, so the program cannot be written there. UpTomvera must
  // still go, or every later start would try the same failing hand-over again.
  const fs::path missing = root() / "nowhere" / "salubritate";
  EXPECT_EQ(app::CompleteHandOver(q(self), q(missing), Recorder()), 1);
  EXPECT_FALSE(fs::exists(self));
}

TEST_F(HandOver, UpdaterIsWrittenExecutableAndStartedWithItsArguments) {
  // With an empty folder argument there is no --din. The place name stays one argument in spite of
  // its blank.
  const QStringList args = app::UpdaterArguments(12, QStringLiteral("VALEA MARE"), q(programFile()), QString());
  EXPECT_EQ(args, (QStringList{"88", "1.0044", "12", "VALEA MARE", "--program", q(programFile())}));
  // mid(3) skips the first three arguments, the last of them the county number. A place name of
  // blanks only becomes "nespecificata", so the positions of the arguments do not shift.
  EXPECT_EQ(app::UpdaterArguments(0, QStringLiteral("  "), q(programFile()), q(root())).mid(3),
            (QStringList{"nespecificata", "--program", q(programFile()), "--din", q(root())}));

  // An updater already in the home directory is overwritten with the one from the build before it
  // is started, which the byte comparison below confirms.
  WriteFileBytes(home() / "UpGrade", "an old updater");
  EXPECT_TRUE(app::StartUpdater(q(home()), args, Recorder()));
  ASSERT_EQ(launched_.size(), 1u);
  EXPECT_EQ(launched_[0].program, q(home() / "UpGrade"));
  EXPECT_EQ(launched_[0].args, args);
  EXPECT_EQ(launched_[0].workDir, q(home()));
  EXPECT_EQ(ReadFileBytes(home() / "UpGrade"), ReadFileBytes(SALUBRITATE_UPGRADE));
  EXPECT_NE(fs::status(home() / "UpGrade").permissions() & fs::perms::owner_exec, fs::perms::none);
}

// The updater file is rewritten before each start, which cannot be done while it runs.
// StartUpdater then returns false, starts nothing and leaves the file as it was.
TEST_F(HandOver, ARunningUpdaterIsLeftAlone) {
  fs::copy_file("/bin/sleep", home() / "UpGrade");
  fs::permissions(home() / "UpGrade", fs::perms::owner_all);
  QProcess running;
  running.start(q(home() / "UpGrade"), {QStringLiteral("30")});
  ASSERT_TRUE(running.waitForStarted());
  EXPECT_FALSE(app::StartUpdater(q(home()), {}, Recorder()));
  EXPECT_TRUE(launched_.empty());
  running.kill();
  running.waitForFinished();
  EXPECT_EQ(ReadFileBytes(home() / "UpGrade"), ReadFileBytes("/bin/sleep"));
}

// The whole way on real files and real processes: the updater finds a newer
// program in the folder, the next start hands over to it.
class UpdaterRun : public HandOver {
 protected:
  // Runs the built updater in the home directory as version 1.0044, with the extra arguments at
  // the end. Returns -1 if it does not finish within 20 seconds, which no test expects as an exit
  // code.
  int RunUpdater(const QStringList& extra) {
    QProcess p;
    p.setWorkingDirectory(q(home()));
    p.start(QStringLiteral(SALUBRITATE_UPGRADE),
            QStringList{"88", "1.0044", "0", "nespecificata", "--program", q(programFile())} + extra);
    if (!p.waitForFinished(20000)) return -1;
    return p.exitCode();
  }
  fs::path folder() const { return root() / "actualizari"; }
};

TEST_F(UpdaterRun, NewerProgramInTheFolderBecomesUpTomvera) {
  fs::create_directories(folder());
  // The new "program": a script that notes how it was started.
  const std::string script = "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/pornit.txt\"\n";
  // The version file beside the program decides: 1.0044 equals the running version and brings
  // nothing, 1.0045 is newer. The newer one is fetched only when --din names the folder.
  WriteFileBytes(folder() / "salubritate", script);
  WriteFileBytes(folder() / "salubritate.ver", "1.0044\n");
  EXPECT_EQ(RunUpdater({"--din", q(folder())}), 0);
  EXPECT_FALSE(fs::exists(home() / "UpTomvera")) << "same version: nothing";

  WriteFileBytes(folder() / "salubritate.ver", "1.0045\n");
  EXPECT_EQ(RunUpdater({}), 0);
  EXPECT_FALSE(fs::exists(home() / "UpTomvera")) << "no folder: nothing";
  EXPECT_EQ(RunUpdater({"--din", q(folder())}), 0);
  ASSERT_TRUE(fs::exists(home() / "UpTomvera"));
  EXPECT_EQ(ReadFileBytes(home() / "UpTomvera"), script);
  // The finished file stands under its final name, with no partial copy beside it.
  EXPECT_FALSE(fs::exists(home() / "UpTomvera.part"));

  // The next start hands over for real.
  EXPECT_TRUE(app::HandOverToNewProgram(q(home()), q(programFile()), app::DetachedLauncher()));
  // The script writes its arguments next to itself, and as UpTomvera it lies in the home
  // directory.
  const fs::path note = home() / "pornit.txt";
  // A detached process cannot be waited for, so its note is polled for up to 100 times 50 ms, five
  // seconds.
  for (int i = 0; i < 100 && !fs::exists(note); ++i) QThread::msleep(50);
  ASSERT_TRUE(fs::exists(note));
  EXPECT_EQ(ReadFileBytes(note), q(programFile()).toStdString() + "\n");
}

TEST(UpdaterUsage, WrongArgumentsExitTwo) {
  QProcess p;
  p.start(QStringLiteral(SALUBRITATE_UPGRADE), {QStringLiteral("88")});
  ASSERT_TRUE(p.waitForFinished(20000));
  EXPECT_EQ(p.exitCode(), 2);
}

}  // namespace
