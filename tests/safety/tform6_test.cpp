// The backup window: its buttons, the save and load flows with their
// questions, and a picture of it for a look.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "archive.h"
#include "backup.h"
#include "safety_fixture.h"
#include "tform6.h"

namespace safety_test {
namespace {

using core::kResDa;
using core::kResNu;

// Drives the backup window through its buttons and click handlers, with a file chooser that notes
// the title it was given and returns `chosen`, and with message answers scripted through TErori. A
// test sets `chosen` and the answers before it calls a click handler, then compares the questions,
// the titles and the files on disk. The chooser and the remote window belong to the class and not
// to one window, so they are cleared after each test.
class TForm6Test : public SafetyTest {
 protected:
  void SetUp() override {
    SafetyTest::SetUp();
    MakeDataDirectory();
    // The lambda reads `chosen` when it is called, so a test can change the path between two
    // clicks on the same window.
    safety::TForm6::SetFileChooserForTests([this](const QString& title, bool save) {
      titles.push_back(title.toStdString());
      return chosen;
    });
  }
  // The chooser holds `this`, so it must be gone before the fixture is. The base comes last
  // because it clears the environment.
  void TearDown() override {
    safety::TForm6::SetFileChooserForTests({});
    safety::TForm6::SetRemoteBackupWindow({});
    safety::ResetDataReplacedForTests();
    SafetyTest::TearDown();
  }
  QPushButton* button(safety::TForm6& w, const char* name) { return w.findChild<QPushButton*>(name); }

  QString chosen;
  std::vector<std::string> titles;
};

TEST_F(TForm6Test, ButtonsFollowTheModeAndTheRemoteWindow) {
  safety::TForm6 w;
  EXPECT_EQ(w.windowTitle(), "Copie - inlocuieste baza de date");
  w.show();
  ASSERT_NE(button(w, "SaveDate"), nullptr);
  EXPECT_EQ(button(w, "SaveDate")->text(), "Salveaza o copie a datelor");
  EXPECT_EQ(button(w, "LoadDate")->text(), "Incarca o salvare anterioara");
  EXPECT_TRUE(button(w, "LoadDate")->isEnabled());
  EXPECT_FALSE(button(w, "ServBut")->isVisible());
  w.grab().save("/tmp/tform6.png");
  w.hide();

  // The remote window and the mode are set after the window was built, so the checks below hold
  // only if showing it again works out the button state anew.
  safety::TForm6::SetRemoteBackupWindow([](const QString&) {});
  core::Env().mode = core::Mode::Backup;
  w.show();
  EXPECT_FALSE(button(w, "LoadDate")->isEnabled());
  EXPECT_TRUE(button(w, "ServBut")->isVisible());
  EXPECT_EQ(button(w, "ServBut")->text(), "Copie / Recupereaza date la Distanta");
  w.grab().save("/tmp/tform6-remote.png");
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_FALSE(w.isVisible());
}

TEST_F(TForm6Test, SaveAsksBeforeReplacingAndOffersTheServer) {
  QStringList sent;
  safety::TForm6::SetRemoteBackupWindow([&](const QString& archive) { sent << archive; });
  const fs::path target = tmp / "salvari" / "copie.tmv";
  fs::create_directories(target.parent_path());
  WriteFileBytes(target, "vechi");
  chosen = QString::fromStdString(target.string());
  const std::string replace = "Atentionare|\rVreti sa inlocuiti salvarea " + target.string() + "?";

  safety::TForm6 w;
  w.show();
  // On a no the chooser has already run, so its title is recorded, but the old bytes must stay.
  core::TErori::ScriptAnswers({kResNu});
  w.SaveDateClick();
  EXPECT_EQ(Asked(), (std::vector<std::string>{replace}));
  EXPECT_EQ(ReadFileBytes(target), "vechi");
  EXPECT_EQ(titles, (std::vector<std::string>{"Unde salvam datele ?"}));

  w.show();
  // The answers are used in order: replace the file, acknowledge the success, send it to the
  // server.
  core::TErori::ScriptAnswers({kResDa, core::kResOk, kResDa});
  w.SaveDateClick();
  EXPECT_EQ(Asked(), (std::vector<std::string>{replace, "Informatie|\rSalvare incheiata cu succes !",
                                               "Copie la Distanta|\rDoriti sa transmiteti salvarea si pe Server?"}));
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(sent, QStringList{chosen});
  fs::create_directories(tmp / "out");
  EXPECT_TRUE(safety::ReadBackupArchive(target, tmp / "out"));
  EXPECT_TRUE(fs::exists(tmp / "out" / "Abonat.dbf"));
  EXPECT_TRUE(fs::is_empty(core::Env().tempDir));

  // A target inside the data directory must be refused with a single message and no file written.
  chosen = QString::fromStdString(data("aici.tmv").string());
  core::TErori::ScriptAnswers({});
  w.SaveDateClick();
  EXPECT_EQ(Asked(), (std::vector<std::string>{"Salvare date|\rNu puteti salva aici!"}));
  EXPECT_FALSE(fs::exists(data("aici.tmv")));
}

TEST_F(TForm6Test, LoadWarnsThenRestoresAndReportsIt) {
  const fs::path archive = tmp / "copie.tmv";
  ASSERT_TRUE(safety::SaveDataCopy(QString::fromStdString(archive.string())));
  // The archive holds IDAB=126 from the fixture. Writing 1 into the live file lets the last check
  // tell restored settings from untouched ones.
  WriteFileBytes(data("Tomvera.set"), "[INDEX]\r\nIDAB=1\r\n");
  chosen = QString::fromStdString(archive.string());
  const std::string warning =
      "Incarcare date|Prin preluarea datelor dintr-o salvare anterioara,\rse sterg datele curente si sunt inlocuite "
      "cu cele din salvare!\rContinuam operatiunea?";

  safety::TForm6 w;
  w.show();
  core::TErori::ScriptAnswers({kResNu});
  w.LoadDateClick();
  EXPECT_EQ(Asked(), (std::vector<std::string>{warning}));
  // Loading warns before it opens the chooser, the reverse of saving, so a no leaves `titles`
  // empty.
  EXPECT_TRUE(titles.empty());
  EXPECT_FALSE(w.restored());

  core::TErori::ScriptAnswers({kResDa, core::kResOk});
  w.LoadDateClick();
  EXPECT_EQ(titles, (std::vector<std::string>{"Indicati o salvare Salubritate!"}));
  EXPECT_EQ(Asked().size(), 2u);
  EXPECT_TRUE(w.restored());
  EXPECT_TRUE(safety::DataReplacedThisRun());
  EXPECT_FALSE(w.isVisible());
  EXPECT_NE(ReadFileBytes(data("Tomvera.set")).find("IDAB=126"), std::string::npos);
}

}  // namespace
}  // namespace safety_test
