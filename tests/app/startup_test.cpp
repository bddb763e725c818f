/*
 * Runs the program's start sequence against temporary directories and checks what it leaves
 * behind: tables, files, settings, log sentences, messages and started programs. The fixture
 * begins without a data directory, records launches instead of making them, and closes the main
 * window once it shows so that the sequence can return. Run copies the visible state into members,
 * which the tests then compare. One test starts the real program as a second process, and the last
 * looks at the start window alone.
 */
#include <QDialog>
#include <QProcess>
#include <QThread>
#include <QProgressBar>
#include <QTest>
#include <QLabel>

#include "appfixture.h"
#include "dbf.h"
#include "environment.h"
#include "modal.h"
#include "openers.h"
#include "settings.h"
#include "singleinstance.h"
#include "sqlengine.h"
#include "startup.h"
#include "tables.h"
#include "terori.h"
#include "testsupport.h"
#include "tform3.h"

namespace {

namespace fs = std::filesystem;
using testing_support::WriteFileBytes;

class Startup : public AppFixture {
 protected:
  // AppFixture::SetUp comes first, as it provides the directories that are changed here. Removing
  // data() makes a run start as on a new machine.
  void SetUp() override {
    AppFixture::SetUp();
    fs::remove_all(data());  // an empty program directory
    fs::create_directories(root() / "bin");
    WriteFileBytes(programFile(), "the program");
    options_.programFile = q(programFile());
    options_.dataHome = q(user() / "share");
    // Keeps each launch as one text, program, arguments and then @directory, and reports success
    // without starting anything.
    options_.launch = [this](const QString& program, const QStringList& args, const QString& dir) {
      launched_ << program + " " + args.join(QLatin1Char(' ')) + " @" + dir;
      return true;
    };
    options_.beforeHandOver = [this] { ++released_; };
    app::InstallAvailableWindows();
    launched_.clear();
    mainShown_ = false;
  }

  // Runs the sequence; the main window is closed as soon as it shows.
  int Run(const QStringList& args = {}) {
    // The watch must stand before the sequence starts, since closing the main window from inside
    // it is what lets RunStartupSequence return. If the window never shows, the watch ends with
    // this function and mainShown_ stays as it was.
    auto closed = WhenShown(QStringLiteral("TForm3"), [this](QWidget* w) {
      mainShown_ = true;
      mode_ = app::Form3().modeText();
      title_ = w->windowTitle();
      w->close();
    });
    app::TStart start;
    const int status = app::RunStartupSequence(start, args, options_);
    // The start window is local, so its bar and label are read before it goes away.
    bar_ = start.bar()->value();
    barMax_ = start.bar()->maximum();
    status_ = start.statusLabel()->text();
    return status;
  }

  // Points the environment at the data directory and closes the store after reading, so that a
  // following Run does not meet a store left open here.
  QStringList LogSentences() {
    core::Env().dataDir = data();
    QStringList out;
    const core::SqlRows rows = core::Store().query(QStringLiteral("SELECT ACTIUNE FROM Log ORDER BY IDLOG"));
    for (int i = 0; i < rows.size(); ++i) out << rows.value(i, 0).toString();
    core::CloseStore();
    return out;
  }

  fs::path programFile() const { return root() / "bin" / "salubritate"; }

  app::StartupOptions options_;
  QStringList launched_;
  int released_ = 0;
  bool mainShown_ = false;
  QString mode_, title_, status_;
  // Minus one is no position a run leaves, so a bar that was never read differs from one that
  // stayed at 0.
  int bar_ = -1, barMax_ = -1;
};

// The second Run works on what the first one left, so the order of the two halves matters: full
// bar and new files first, then a bar at 0.
TEST_F(Startup, FirstRunPreparesEverythingAndTheSecondPacksNothing) {
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(mainShown_);
  EXPECT_TRUE(AskedSummary().isEmpty());
  EXPECT_EQ(title_, QStringLiteral("Salubritate  ver.1.0044"));
  EXPECT_EQ(mode_, QStringLiteral("Lucru local."));
  EXPECT_EQ(status_, QStringLiteral("Verific baza de date ..."));
  EXPECT_EQ(barMax_, 9);
  EXPECT_EQ(bar_, 9) << "first start of the week packs every table";

  // findNoCase gives an empty path when no file of that name exists in any case.
  for (const QString& table : core::TableList())
    EXPECT_FALSE(dbf::findNoCase(data(), (table + ".dbf").toStdString()).empty()) << table.toStdString();
  for (const char* file : {"Local.set", "ico1.ico", "UpGrade"}) EXPECT_TRUE(fs::exists(home() / file)) << file;
  for (const char* file : {"Instiintare.rtf", "SomTit.rtf", "Tomvera.set"}) EXPECT_TRUE(fs::exists(data() / file));
  // The clean-up removed the run's directories.
  EXPECT_FALSE(fs::exists(home() / "Temp"));
  EXPECT_FALSE(fs::exists(home() / "TEMPORAR"));

  core::Env().dataDir = data();
  EXPECT_EQ(core::PeekNextId(QStringLiteral("VERSIUNE")), QStringLiteral("44"));
  EXPECT_EQ(core::PeekNextId(QStringLiteral("IDAB")), QStringLiteral("1"));
  EXPECT_EQ(core::ReadMachineSetting(QStringLiteral("CALE")), q(home()));
  EXPECT_EQ(core::ReadMachineSetting(QStringLiteral("VER")), QStringLiteral("1.0044"));
  // Each run logs one sentence at the start and one at the end, which is why the second run below
  // brings the count to 4.
  EXPECT_EQ(LogSentences(), (QStringList{"Pornire program", "Inchidere Program."}));

  // The updater was written and started with its arguments; the file type registered.
  ASSERT_EQ(launched_.size(), 1);
  // The text has the shape the launch recorder builds: program, arguments, then the working
  // directory after the @ sign.
  EXPECT_EQ(launched_[0], q(home() / "UpGrade") + " 88 1.0044 0 nespecificata --program " + q(programFile()) +
                              " @" + q(home()));
  EXPECT_TRUE(fs::exists(user() / "share" / "mime" / "packages" / "salubritate-tmv.xml"));
  EXPECT_TRUE(fs::exists(user() / "share" / "applications" / "salubritate.desktop"));

  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(bar_, 0) << "second start in the same week packs nothing";
  EXPECT_EQ(LogSentences().size(), 4);
}

// One missing table is enough to refuse the server directory. The scripted Ok answers the message
// about it, and the run goes on locally with status 0.
TEST_F(Startup, IncompleteNetworkDirectoryFallsBackToLocal) {
  const fs::path server = root() / "server";
  MakeTables(server);
  fs::remove(dbf::findNoCase(server, "Log.dbf"));
  core::WriteLocalSetting(QStringLiteral("CONST"), QStringLiteral("SERVER"), q(server));
  core::TErori::ScriptAnswers({core::kResOk});
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(AskedSummary().size(), 1);
  EXPECT_TRUE(AskedSummary()[0].startsWith("Conectare server|Baza de date " + q(server)));
  EXPECT_EQ(mode_, QStringLiteral("Lucru local."));
}

// The counterpart of the case above: with all the tables there no question is asked, and the mode
// text names the server directory.
TEST_F(Startup, CompleteNetworkDirectoryIsWorkedOn) {
  const fs::path server = root() / "server";
  MakeTables(server);
  core::WriteLocalSetting(QStringLiteral("CONST"), QStringLiteral("SERVER"), q(server));
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(AskedSummary().isEmpty());
  EXPECT_EQ(mode_, QStringLiteral("Lucru in retea: ") + q(server));
}

TEST_F(Startup, AnErrorIsShownAndTheRunEndsAfterTheCleanUp) {
  // SetUp removed the directory, so a plain file can take its name and the sequence cannot create
  // its data there.
  WriteFileBytes(data(), "a file where the data directory should be");
  core::TErori::ScriptAnswers({core::kResOk});
  EXPECT_EQ(Run(), 1);
  EXPECT_FALSE(mainShown_);
  ASSERT_EQ(core::TErori::AskedQuestions().size(), 1);
  EXPECT_EQ(core::TErori::AskedQuestions()[0].title, QStringLiteral("Salubritate"));
  EXPECT_EQ(core::TErori::AskedQuestions()[0].kind, 1);
  EXPECT_FALSE(fs::exists(home() / "Temp"));
  EXPECT_FALSE(fs::exists(home() / "TEMPORAR"));
  EXPECT_TRUE(launched_.isEmpty()) << "no updater after a failed start";
}

// A file named UpTomvera in the home directory is started with the path of the present program as
// its argument. The sequence then ends with status 0, before it creates tables or Local.set.
TEST_F(Startup, ANewProgramFileTakesOverBeforeAnyData) {
  WriteFileBytes(home() / "UpTomvera", "the new program");
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(mainShown_);
  ASSERT_EQ(launched_.size(), 1);
  EXPECT_EQ(launched_[0], q(home() / "UpTomvera") + " " + q(programFile()) + " @" + q(home()));
  EXPECT_EQ(released_, 1) << "the single-instance name is given up first";
  EXPECT_TRUE(dbf::findNoCase(data(), "Abonat.dbf").empty());
  EXPECT_FALSE(fs::exists(home() / "Local.set"));
}

// The marker is looked for relative to the program: for bin/salubritate it is
// share/salubritate/packaged beside bin. The sequence itself goes by options_.packaged, which is
// set by hand here.
TEST_F(Startup, AProgramInstalledFromAPackageLeavesUpdatingToThePackageManager) {
  EXPECT_FALSE(app::IsPackagedInstall(options_.programFile));
  fs::create_directories(root() / "share" / "salubritate");
  WriteFileBytes(root() / "share" / "salubritate" / "packaged", "installed from a package\n");
  EXPECT_TRUE(app::IsPackagedInstall(options_.programFile));
  options_.packaged = true;
  WriteFileBytes(home() / "UpTomvera", "a stale new program");
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(mainShown_) << "no hand-over";
  EXPECT_TRUE(launched_.isEmpty()) << "no updater";
  EXPECT_FALSE(fs::exists(home() / "UpGrade"));
  EXPECT_FALSE(fs::exists(user() / "share" / "applications" / "salubritate.desktop")) << "the package ships the file type";
}

TEST_F(Startup, AnArchiveArgumentSkipsTheFileType) {
  const fs::path archive = root() / "20240301_0.TMV";
  WriteFileBytes(archive, "not unpacked in this test");
  // The service is shared by the whole process, so it is put back after the run. The checks are
  // EXPECT, not ASSERT, so a failed one still reaches that line.
  const auto unpack = app::AppServices().unpackArchive;
  app::AppServices().unpackArchive = {};
  EXPECT_EQ(Run({q(archive)}), 0);
  app::AppServices().unpackArchive = unpack;
  EXPECT_FALSE(fs::exists(user() / "share" / "applications" / "salubritate.desktop"));
}

TEST_F(Startup, ASecondLaunchShowsTheFirstAndCreatesNothing) {
  // The home directory is emptied so that is_empty below shows whether the second process wrote
  // anything.
  fs::remove_all(home());
  fs::create_directories(home());
  app::SingleInstance first(q(home()));
  int asked = 0;
  ASSERT_TRUE(first.Listen([&asked] { ++asked; }));

  QProcess second;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  second.setProcessEnvironment(env);
  second.start(QStringLiteral(SALUBRITATE_PROGRAM), {});
  ASSERT_TRUE(second.waitForStarted());
  // The first instance lives in this process and can answer only while events are handled, so one
  // long wait would hold up both sides. The loop allows 400 rounds of 25 ms, about 10 seconds.
  for (int i = 0; i < 400 && second.state() != QProcess::NotRunning; ++i) {
    QCoreApplication::processEvents();
    second.waitForFinished(25);
  }
  ASSERT_EQ(second.state(), QProcess::NotRunning);
  EXPECT_EQ(second.exitCode(), 0);
  // The request may arrive after the second process has ended, so events are handled for up to
  // another 400 ms.
  for (int i = 0; i < 40 && asked == 0; ++i) {
    QCoreApplication::processEvents();
    QThread::msleep(10);
  }
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(fs::is_empty(home()));
  EXPECT_FALSE(fs::exists(machine()));
}

}  // namespace

namespace {

// The start window has no way out of its own: neither Escape nor a close
// button a window manager draws ends it; the sequence hides it.
TEST(StartWindow, NeitherEscapeNorCloseEndsIt) {
  app::TStart start;
  start.timer().setInterval(1000000);
  start.show();
  QTest::keyClick(&start, Qt::Key_Escape);
  EXPECT_TRUE(start.isVisible());
  // close returns false when the window ignores the close event; hide sends no such event and
  // still works.
  EXPECT_FALSE(start.close());
  EXPECT_TRUE(start.isVisible());
  EXPECT_FALSE(start.windowFlags().testFlag(Qt::WindowCloseButtonHint));
  start.hide();
}

}  // namespace
