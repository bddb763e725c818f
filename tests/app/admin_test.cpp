/*
 * Drives the administration window, its templates menu and the new-password dialog through their
 * real widgets, then checks stored settings, files and the questions asked. Answers to message
 * boxes are scripted before the action that raises them, and AskedSummary then lists what was
 * asked since that scripting. Directory choices and document openings go to fixture members
 * instead of the desktop. Modal windows block their caller, so a WhenShown handler is registered
 * first and does the typing and clicking while the window is open.
 */
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "appfixture.h"
#include "balloon.h"
#include "datastore.h"
#include "dbf.h"
#include "environment.h"
#include "modal.h"
#include "password.h"
#include "settings.h"
#include "teditpassf.h"
#include "terori.h"
#include "testsupport.h"
#include "tform4.h"

namespace {

namespace fs = std::filesystem;

// Replaces the form's outside contacts with recorders. Tests steer the picker through `picked_`
// and read `titles_`, `openedDocs_` and `ended_` to see what the form requested.
class Administration : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    picked_.clear();
    // Returns the value `picked_` has at the time of the click, so a test can change it between
    // clicks. An empty text stands for a cancelled choice.
    app::TForm4::SetDirectoryPicker([this](QWidget*, const QString& title) {
      titles_ << title;
      return picked_;
    });
    app::TForm4::SetDocumentOpener([this](const QString& file) { openedDocs_ << file; });
    ended_ = 0;
    form().onProgramMustEnd = [this] { ++ended_; };
    // "-" means that no backup path is set. It is written before LoadAdminSettings so that the
    // form starts from it and not from a value left in the machine settings.
    core::WriteMachineSetting(QStringLiteral("CALESALVARI"), QStringLiteral("-"));
    form().LoadAdminSettings();
  }
  void TearDown() override {
    core::HideProblemHint();
    // The callback captures this fixture, so it is detached before the fixture goes away.
    form().onProgramMustEnd = {};
    AppFixture::TearDown();
  }
  app::TForm4& form() { return app::Form4(); }
  // Finds a widget by its object name and type; a name or type that does not match gives null.
  template <typename T>
  T* child(const char* name) {
    return form().findChild<T*>(QLatin1String(name));
  }
  // Goes through the common button base, so push buttons and tool buttons are pressed alike.
  void click(const char* name) { form().findChild<QAbstractButton*>(QLatin1String(name))->click(); }

  QString picked_;
  QStringList titles_;
  QStringList openedDocs_;
  // Counts the requests to end the program; it runs on through a test, so later checks expect the
  // running total.
  int ended_ = 0;
};

// One button covers three outcomes, depending on the two fields: different texts are refused,
// equal texts set the password, and two empty fields offer to switch it off.
TEST_F(Administration, PasswordChangeOutcomes) {
  auto* p1 = child<QLineEdit>("Parola1");
  auto* p2 = child<QLineEdit>("Parola2");

  p1->setText(QStringLiteral("Unu"));
  p2->setText(QStringLiteral("Doi"));
  core::TErori::ScriptAnswers({core::kResOk});
  click("SchimbaParolaB");
  EXPECT_EQ(AskedSummary(),
            QStringList{"Eroare la completare|Nu ati scris parola noua la fel in cele doua casute !|4|1"});
  EXPECT_FALSE(app::HasPassword());

  p2->setText(QStringLiteral("Unu"));
  core::TErori::ScriptAnswers({core::kResOk});
  // Enter in "Inca odata" changes the password.
  QTest::keyClick(p2, Qt::Key_Return);
  EXPECT_EQ(AskedSummary(), QStringList{"Confirmare|Parola a fost schimbata cu succes!|4|2"});
  // What is stored is a hash, so the password can be confirmed only through CheckPassword.
  EXPECT_TRUE(app::IsPasswordHash(app::StoredPassword()));
  EXPECT_TRUE(app::CheckPassword(QStringLiteral("Unu")));
  EXPECT_TRUE(p1->text().isEmpty() && p2->text().isEmpty());

  // The successful change emptied both fields, so the next press of the same button asks about
  // switching the password off. No keeps it and Yes removes it.
  const QString offAsk =
      QStringLiteral("Eroare la completare|ATENTIE !\r\nDoriti sa dezactivati parola de administrator?|19|0");
  core::TErori::ScriptAnswers({core::kResNu});
  click("SchimbaParolaB");
  EXPECT_EQ(AskedSummary(), QStringList{offAsk});
  EXPECT_TRUE(app::HasPassword());
  core::TErori::ScriptAnswers({core::kResDa});
  click("SchimbaParolaB");
  EXPECT_FALSE(app::HasPassword());
}

// Goes from a cancelled choice through two refused directories to an accepted one, then
// disconnects. The order matters: the disconnecting half needs the path stored by the first.
TEST_F(Administration, NetworkPathChoices) {
  const fs::path server = root() / "server";
  MakeTables(server);
  const fs::path partial = root() / "partial";
  MakeTables(partial);
  // One missing table is enough to make the directory unacceptable. The lookup ignores case
  // because the file's spelling on disk may differ.
  fs::remove(dbf::findNoCase(partial, "Debite.dbf"));

  picked_.clear();
  click("ServerModB");
  EXPECT_EQ(titles_, QStringList{"Indicati baza de date din retea"});
  EXPECT_TRUE(AskedSummary().isEmpty()) << "cancelled: nothing";

  // The program's own data directory is refused as a server, and the trailing slash must not hide
  // that it is the same directory.
  picked_ = q(data()) + "/";
  core::TErori::ScriptAnswers({core::kResOk});
  click("ServerModB");
  EXPECT_EQ(AskedSummary(), QStringList{"Selectare Cale salvari|Nu puteti salva aici!|4|1"});

  picked_ = q(partial);
  core::TErori::ScriptAnswers({core::kResOk});
  click("ServerModB");
  EXPECT_EQ(AskedSummary(), QStringList{"Conectare server|Baza de date " + q(partial) +
                                        "\rNU este corecta!\rVerificati ce-ati ales!|4|1"});
  // Neither refusal may ask for a restart or change the path shown.
  EXPECT_EQ(ended_, 0);
  EXPECT_EQ(child<QLabel>("ServerL")->text(), QStringLiteral("-"));

  // The trailing slash is dropped before storing: "server/" is picked and "server" is expected in
  // both the setting and the label.
  picked_ = q(server) + "/";
  core::TErori::ScriptAnswers({core::kResOk});
  click("ServerModB");
  EXPECT_EQ(AskedSummary(),
            QStringList{"Conectat la server|Conectarea la server a reusit!\rPorniti programul din nou !|4|2"});
  EXPECT_EQ(core::ReadLocalSetting(QStringLiteral("CONST"), QStringLiteral("SERVER")), q(server));
  EXPECT_EQ(child<QLabel>("ServerL")->text(), q(server));
  EXPECT_EQ(ended_, 1);

  // Back to local work.
  core::TErori::ScriptAnswers({core::kResNu});
  click("ServerStergB");
  EXPECT_EQ(AskedSummary(), QStringList{"Stergere cale server|\rDoriti sa va deconectati de la server?|3|3"});
  // After No the total is still the 1 from connecting; the confirmed disconnection below brings it
  // to 2.
  EXPECT_EQ(ended_, 1);
  // Two boxes follow one another here, the question and then the confirmation, so two answers are
  // needed.
  core::TErori::ScriptAnswers({core::kResDa, core::kResOk});
  click("ServerStergB");
  EXPECT_EQ(AskedSummary().last(),
            "Deconectat de la server|\rSunteti deconectat de la server!\rPorniti programul din nou !|4|2");
  EXPECT_TRUE(core::ReadLocalSetting(QStringLiteral("CONST"), QStringLiteral("SERVER")).isEmpty());
  EXPECT_EQ(child<QLabel>("ServerL")->text(), QStringLiteral("-"));
  EXPECT_EQ(ended_, 2);

  // With no path left to remove, the button shows a hint and asks nothing, so no answer is
  // scripted.
  core::TErori::ScriptAnswers({});
  click("ServerStergB");
  EXPECT_TRUE(AskedSummary().isEmpty());
  EXPECT_EQ(core::CurrentProblemHintText(), QStringLiteral("Nu aveti ce sterge."));
}

// Covers the refusal in network mode, an unusable directory, a valid one and switching off, each
// starting from the setting the previous step left.
TEST_F(Administration, AutomaticBackupPathChoices) {
  core::Env().mode = core::Mode::Network;
  core::TErori::ScriptAnswers({core::kResOk});
  click("SalvariModB");
  EXPECT_EQ(AskedSummary(), QStringList{"Salvare Automata|Numai Serverul poate salva automat!|4|1"});
  // The refusal comes before the directory picker is opened.
  EXPECT_TRUE(titles_.isEmpty());
  // The environment is shared state, and the remaining steps need local mode.
  core::Env().mode = core::Mode::Local;

  // This directory does not exist, so writing there fails and the stored value must remain "-".
  picked_ = q(root() / "missing");
  core::TErori::ScriptAnswers({core::kResOk});
  click("SalvariModB");
  EXPECT_EQ(AskedSummary(), QStringList{"Stabilire cale salvari|Nu pot scrie in " + picked_ +
                                        " !\rAlegeti alta cale, unde sa pot scrie!|4|1"});
  EXPECT_EQ(core::ReadMachineSetting(QStringLiteral("CALESALVARI")), QStringLiteral("-"));

  // Clears any earlier hint, so the text read below comes from this click.
  core::HideProblemHint();
  core::TErori::ScriptAnswers({});
  click("SalvariStergB");
  EXPECT_EQ(core::CurrentProblemHintText(), QStringLiteral("Salvarea automata este deja dezactivata."));

  picked_ = q(root()) + "/";
  core::TErori::ScriptAnswers({core::kResOk});
  click("SalvariModB");
  EXPECT_EQ(AskedSummary(), QStringList{"Salvari automate|Calea pentru Salvari Automate este acum \r" + q(root()) +
                                        ".|4|2"});
  EXPECT_EQ(core::ReadMachineSetting(QStringLiteral("CALESALVARI")), q(root()));
  // The stored setting and the form's own value must change together, here and when switching off.
  EXPECT_EQ(form().backupDirectory(), q(root()));

  core::TErori::ScriptAnswers({core::kResDa, core::kResOk});
  click("SalvariStergB");
  EXPECT_EQ(AskedSummary(), (QStringList{"Stergere cale salvari|Doriti sa dezactivati salvarea automata?|3|3",
                                         "Salvare Automata|Salvarea automata a fost dezactivata!|4|2"}));
  EXPECT_EQ(core::ReadMachineSetting(QStringLiteral("CALESALVARI")), QStringLiteral("-"));
  EXPECT_EQ(form().backupDirectory(), QStringLiteral("-"));
}

// Triggers the menu's actions directly, without opening the menu. The opener only records paths,
// so no document is really opened.
TEST_F(Administration, TemplatesAreOpenedAndRestored) {
  QMenu* menu = form().templatesMenu();
  auto action = [menu](const char* name) { return menu->findChild<QAction*>(QLatin1String(name)); };
  // Known text in place of the template makes it visible whether a restore replaced the file.
  const fs::path notice = data() / "Instiintare.rtf";
  testing_support::WriteFileBytes(notice, "changed by the office");

  action("ModificaInstiintareA")->trigger();
  EXPECT_EQ(openedDocs_, QStringList{q(notice)});

  const QString ask = QStringLiteral("Restabilire Model|\rDoriti sa restabiliti modelul initial?|19|3");
  core::TErori::ScriptAnswers({core::kResNu});
  action("RefaInstiintareA")->trigger();
  // After No, the office's changes must survive byte for byte.
  EXPECT_EQ(testing_support::ReadFileBytes(notice), "changed by the office");

  core::TErori::ScriptAnswers({core::kResDa});
  action("RefaInstiintareA")->trigger();
  EXPECT_EQ(AskedSummary(), QStringList{ask});
  EXPECT_NE(testing_support::ReadFileBytes(notice), "changed by the office");
  // Position 0 means that the restored file begins with the RTF signature, so real template
  // content was written.
  EXPECT_EQ(testing_support::ReadFileBytes(notice).rfind("{\\rtf", 0), 0u);
  // The first opening came from the modify action, the second from the successful restore.
  EXPECT_EQ(openedDocs_.size(), 2);

  // A file that cannot be deleted is refused.
  const fs::path summons = data() / "SomTit.rtf";
  fs::remove(summons);
  // A directory with something inside takes the template's name. It cannot be removed like a file,
  // which stands in for a template that cannot be deleted.
  fs::create_directories(summons / "inside");
  core::TErori::ScriptAnswers({core::kResDa, core::kResOk});
  action("RefaSomTitA")->trigger();
  EXPECT_EQ(AskedSummary().last(), "Restabilire Model|\rModelul este deschis sau nu poate fi sters!|4|1");
  // Still 2: a refused restore does not open the document.
  EXPECT_EQ(openedDocs_.size(), 2);
}

// Deleting a file open in another program succeeds here; the lock file the
// program leaves beside it is what refuses the restore.
TEST_F(Administration, TemplateOpenInAnotherProgramIsNotReplaced) {
  QMenu* menu = form().templatesMenu();
  const fs::path receipt = data() / "ModelChitanta.xlsx";
  const fs::path notice = data() / "Instiintare.rtf";
  testing_support::WriteFileBytes(receipt, "the office's receipt");
  testing_support::WriteFileBytes(notice, "the office's notice");
  // Three lock name forms: the whole name between ".~lock." and "#", the whole name after "~$",
  // and "~$" in place of the first two letters, so Instiintare.rtf gives "~$stiintare.rtf".
  const struct {
    const char* action;
    fs::path file;
    const char* lock;
  } cases[] = {{"RefaChitantaA", receipt, ".~lock.ModelChitanta.xlsx#"},
               {"RefaChitantaA", receipt, "~$ModelChitanta.xlsx"},
               {"RefaInstiintareA", notice, "~$stiintare.rtf"}};
  for (const auto& c : cases) {
    const fs::path lock = data() / c.lock;
    testing_support::WriteFileBytes(lock, "user");
    const std::string before = testing_support::ReadFileBytes(c.file);
    // The restore is confirmed with Yes, so the refusal comes from the lock and not from the
    // answer.
    core::TErori::ScriptAnswers({core::kResDa, core::kResOk});
    menu->findChild<QAction*>(QLatin1String(c.action))->trigger();
    EXPECT_EQ(AskedSummary().last(), "Restabilire Model|\rModelul este deschis sau nu poate fi sters!|4|1") << c.lock;
    EXPECT_EQ(testing_support::ReadFileBytes(c.file), before) << c.lock;
    // Removes this lock so that the next case is refused because of its own; the first two cases
    // share one template.
    fs::remove(lock);
  }
  EXPECT_TRUE(openedDocs_.isEmpty());
}

// Saving must write edited fields but leave an unedited counter alone, because other workstations
// advance the counters while the window is open.
TEST_F(Administration, MemoreazaStoresFieldsAndOnlyChangedCounters) {
  core::SetNextId(QStringLiteral("CHITNR"), 40);
  core::SetNextId(QStringLiteral("NCNR"), 7);
  core::WriteDataSetting(QStringLiteral("CONST"), QStringLiteral("JUDET"), QStringLiteral("12"));
  // The form reads the settings here, so the values written above must come first.
  form().LoadAdminSettings();
  EXPECT_EQ(form().countyText(), QStringLiteral("CLUJ"));
  auto shown = WhenShown(QStringLiteral("TForm4"), [this](QWidget*) {
    EXPECT_EQ(child<QLineEdit>("ChitNr")->text(), QStringLiteral("40"));
    EXPECT_EQ(child<QLineEdit>("NcNr")->text(), QStringLiteral("7"));
    // The field that gets the focus when the window is active (the window
    // itself need not be active while several tests run at once).
    EXPECT_EQ(child<QLineEdit>("Unitate")->window()->focusWidget(), child<QLineEdit>("Unitate"));
    // Typed in lower case, kept in upper case.
    QTest::keyClicks(child<QLineEdit>("Unitate"), QStringLiteral("primaria \"x\""));
    QTest::keyClicks(child<QLineEdit>("ChitSeria"), QStringLiteral("ab"));
    child<QComboBox>("Judet")->setCurrentIndex(41);
    // Meanwhile another workstation issues receipts.
    core::TakeNextId(QStringLiteral("CHITNR"));
    // Two numbers are taken, so the stored counter moves from 40 to 42 while the field still shows
    // 40.
    core::TakeNextId(QStringLiteral("CHITNR"));
    click("MemoreazaB");
  });
  form().ShowAdministration();
  // Expectations inside a handler count for nothing if it did not run, so this is checked
  // separately.
  EXPECT_TRUE(shown->ran());
  // The typed text comes out in upper case and without its quotation marks.
  EXPECT_EQ(core::ReadDataSetting(QStringLiteral("CONST"), QStringLiteral("UNITATE")), QStringLiteral("PRIMARIA X"));
  EXPECT_EQ(core::ReadDataSetting(QStringLiteral("CONST"), QStringLiteral("CHITSERIA")), QStringLiteral("AB"));
  // List index 41 reads back through ReadDataNumber as 410000.
  EXPECT_EQ(core::ReadDataNumber(QStringLiteral("CONST"), QStringLiteral("JUDET")), 410000);
  // Writing back the unedited 40 would issue 40 and 41 a second time, so 42 must stand.
  EXPECT_EQ(core::PeekNextId(QStringLiteral("CHITNR")), QStringLiteral("42"));
  EXPECT_EQ(core::PeekNextId(QStringLiteral("NCNR")), QStringLiteral("7"));
  EXPECT_EQ(form().unitName(), QStringLiteral("PRIMARIA X"));

  // Escape closes without storing.
  auto escaped = WhenShown(QStringLiteral("TForm4"), [this](QWidget*) {
    // 999 is an edited value that saving would store; the counter still being 42 afterwards shows
    // that Escape discarded it.
    child<QLineEdit>("ChitNr")->setText(QStringLiteral("999"));
    QTest::keyClick(child<QLineEdit>("ChitNr"), Qt::Key_Escape);
  });
  form().ShowAdministration();
  EXPECT_TRUE(escaped->ran());
  EXPECT_EQ(core::PeekNextId(QStringLiteral("CHITNR")), QStringLiteral("42"));
}

// What "&Renunt" or Escape leaves is what is stored: the typed unit, county
// and locality go, and a later "&Memoreaza" does not store them either.
TEST_F(Administration, UnsavedFieldsGoAwayOnRenuntAndEscape) {
  core::WriteDataSetting(QStringLiteral("CONST"), QStringLiteral("UNITATE"), QStringLiteral("PRIMARIA A"));
  core::WriteDataSetting(QStringLiteral("CONST"), QStringLiteral("LOCALIT"), QStringLiteral("LOC A"));
  form().LoadAdminSettings();
  // Both ways of leaving run the same steps, and `how` in the messages tells which one failed.
  for (const char* how : {"RenuntB", "Escape"}) {
    auto typed = WhenShown(QStringLiteral("TForm4"), [this, how](QWidget*) {
      child<QLineEdit>("Unitate")->setText(QStringLiteral("PRIMARIA B"));
      child<QLineEdit>("Localitate")->setText(QStringLiteral("LOC B"));
      child<QComboBox>("Judet")->setCurrentIndex(5);
      if (QLatin1String(how) == QLatin1String("Escape"))
        QTest::keyClick(child<QLineEdit>("Unitate"), Qt::Key_Escape);
      else
        click(how);
    });
    form().ShowAdministration();
    ASSERT_TRUE(typed->ran());
    EXPECT_EQ(form().unitName(), QStringLiteral("PRIMARIA A")) << how;
    EXPECT_EQ(form().locality(), QStringLiteral("LOC A")) << how;
    // This test stores no county, so the selection has to return from 5 to 0.
    EXPECT_EQ(form().countyIndex(), 0) << how;
  }
  // Opens once more and saves without typing. If the fields had kept the discarded text, this
  // would store "PRIMARIA B" and "LOC B".
  auto saved = WhenShown(QStringLiteral("TForm4"), [this](QWidget*) { click("MemoreazaB"); });
  form().ShowAdministration();
  EXPECT_TRUE(saved->ran());
  EXPECT_EQ(core::ReadDataSetting(QStringLiteral("CONST"), QStringLiteral("UNITATE")), QStringLiteral("PRIMARIA A"));
  EXPECT_EQ(core::ReadDataSetting(QStringLiteral("CONST"), QStringLiteral("LOCALIT")), QStringLiteral("LOC A"));
}

// A refused number must keep the window open, show a hint and leave both counters unchanged. "000"
// checks that the value is judged as a number and not merely compared with "0".
TEST_F(Administration, EmptyOrZeroNumberIsRefused) {
  core::SetNextId(QStringLiteral("CHITNR"), 40);
  core::SetNextId(QStringLiteral("NCNR"), 7);
  const struct {
    const char* field;
    const char* typed;
  } cases[] = {{"ChitNr", ""}, {"ChitNr", "0"}, {"ChitNr", "000"}, {"NcNr", ""}, {"NcNr", "0"}};
  for (const auto& c : cases) {
    bool stayed = false;
    auto shown = WhenShown(QStringLiteral("TForm4"), [&, this](QWidget* w) {
      child<QLineEdit>(c.field)->setText(QString::fromLatin1(c.typed));
      click("MemoreazaB");
      // Taken inside the handler, because the window is closed by the time ShowAdministration
      // returns.
      stayed = w->isVisible();
      EXPECT_FALSE(core::CurrentProblemHintText().isEmpty()) << c.field << " " << c.typed;
      // The refusal leaves the window open, so it is closed here; otherwise ShowAdministration
      // would not return.
      static_cast<QDialog*>(w)->reject();
    });
    form().ShowAdministration();
    ASSERT_TRUE(shown->ran());
    EXPECT_TRUE(stayed) << c.field << " " << c.typed;
    EXPECT_EQ(core::PeekNextId(QStringLiteral("CHITNR")), QStringLiteral("40"));
    EXPECT_EQ(core::PeekNextId(QStringLiteral("NCNR")), QStringLiteral("7"));
  }
}

// The stored unit name decides whether the question appears: No leaves it there, Yes opens the
// window, and a stored name silences it.
TEST_F(Administration, CheckUnitNameAsksOnlyWhenBlank) {
  core::TErori::ScriptAnswers({core::kResNu});
  form().CheckUnitName();
  EXPECT_EQ(AskedSummary(),
            QStringList{"Atentionare|Nu ati completat denumirea unitatii la Administrare!\rDoriti sa o completati "
                        "acum?|3|0"});

  // A name typed and not stored does not count.
  core::TErori::ScriptAnswers({core::kResDa});
  // The name is typed and then dropped by reject, so the next check must still ask.
  auto opened = WhenShown(QStringLiteral("TForm4"), [this](QWidget* w) {
    child<QLineEdit>("Unitate")->setText(QStringLiteral("NESALVAT"));
    static_cast<QDialog*>(w)->reject();
  });
  form().CheckUnitName();
  EXPECT_TRUE(opened->ran());
  core::TErori::ScriptAnswers({core::kResNu});
  form().CheckUnitName();
  // Scripting anew started a fresh list, so the single entry is the repeated question.
  EXPECT_EQ(AskedSummary().size(), 1);

  core::WriteDataSetting(QStringLiteral("CONST"), QStringLiteral("UNITATE"), QStringLiteral("PRIMARIA"));
  form().LoadAdminSettings();
  // No answers are prepared because no question may appear now.
  core::TErori::ScriptAnswers({});
  form().CheckUnitName();
  EXPECT_TRUE(AskedSummary().isEmpty());
}

// Opens the same dialog twice, first to cancel and then to accept, which also shows that nothing
// typed the first time remains.
TEST_F(Administration, NewPasswordDialog) {
  app::TEditPassF& dialog = app::EditPassF();
  auto blank = WhenShown(QStringLiteral("TEditPassF"), [&dialog](QWidget*) {
    // Spaces alone count as no password: saving is refused with a hint and the dialog stays open
    // until it is cancelled.
    QTest::keyClicks(dialog.field(), QStringLiteral("   "));
    dialog.findChild<QPushButton*>(QStringLiteral("MemoreazaB"))->click();
    EXPECT_TRUE(dialog.isVisible()) << "stays open";
    EXPECT_EQ(core::CurrentProblemHintText(), QStringLiteral("Nu ati scris nicio parola!"));
    dialog.findChild<QPushButton*>(QStringLiteral("RenuntB"))->click();
  });
  // Blocks until the handler above closes the dialog; cancelling gives false.
  EXPECT_FALSE(dialog.AskNewPassword());
  EXPECT_TRUE(blank->ran());

  auto typed = WhenShown(QStringLiteral("TEditPassF"), [&dialog](QWidget*) {
    EXPECT_TRUE(dialog.field()->text().isEmpty());
    QTest::keyClicks(dialog.field(), QStringLiteral("noua  parola"));
    dialog.findChild<QPushButton*>(QStringLiteral("MemoreazaB"))->click();
  });
  EXPECT_TRUE(dialog.AskNewPassword());
  EXPECT_TRUE(typed->ran());
  // The password is put in upper case and the double space becomes one, so "noua  parola" gives
  // "NOUA PAROLA".
  EXPECT_EQ(dialog.password(), QStringLiteral("NOUA PAROLA"));
}

}  // namespace
