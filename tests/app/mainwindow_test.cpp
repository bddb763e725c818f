/*
 * Drives the real main window with clicks and keys and checks which buttons it shows, when it
 * unlocks and what it asks on closing. Message boxes are answered from a script, and AskedSummary
 * gives back what was asked. The window, its lock and the table of openers are shared by the
 * tests, so the fixture resets them around each one. Modal dialogs are handled by a WhenShown
 * callback, set up before the click that opens them. The last test checks the Romanian texts of
 * Qt's own widgets.
 */
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "appfixture.h"
#include "environment.h"
#include "modal.h"
#include "openers.h"
#include "password.h"
#include "settings.h"
#include "terori.h"
#include "tform3.h"
#include "tform4.h"

namespace {

namespace fs = std::filesystem;

class MainWindow : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // Registers the windows the program has, after which Evidenta and Salvare are emptied again.
    // An item without an opener is not offered, so a test that needs one of these two sets its
    // own.
    app::InstallAvailableWindows();
    app::SetOpener(app::item::kEvidenta, {});
    app::SetOpener(app::item::kSalvare, {});
    main().ResetLock();
  }
  void TearDown() override {
    // hide() takes the window away without the closing questions, which close() would bring up. It
    // comes before the base TearDown, while the environment of the test still stands.
    main().hide();
    app::SetOpener(app::item::kEvidenta, {});
    app::SetOpener(app::item::kSalvare, {});
    AppFixture::TearDown();
  }
  app::TForm3& main() { return app::Form3(); }
  QToolButton* button(const char* name) { return main().findChild<QToolButton*>(QLatin1String(name)); }
  // Lists the names in the fixed order below, not by position on screen. isVisible() is false for
  // a child of a hidden window, so the main window has to be shown first.
  QStringList visibleButtons() {
    QStringList out;
    for (const char* name : {"EvidentaB", "RegCasaB", "RapoarteB", "UtilitareB", "AdminB", "IesireB"})
      if (button(name)->isVisible()) out << QLatin1String(name);
    return out;
  }
};

TEST_F(MainWindow, LockedShowsOnlyAdministrareAndIesireSideBySide) {
  main().show();
  EXPECT_EQ(visibleButtons(), (QStringList{"AdminB", "IesireB"}));
  // Hidden buttons take no room.
  EXPECT_LT(button("AdminB")->x(), 20);
  // Measures the gap from the right edge of one button to the left edge of the other; the four
  // hidden buttons between them would push it far beyond 10 pixels.
  EXPECT_LE(button("IesireB")->x() - (button("AdminB")->x() + button("AdminB")->width()), 10);
  // "Administrare" cannot break: its button is wide enough to show it whole.
  EXPECT_EQ(button("AdminB")->height(), 76);
  EXPECT_GE(button("AdminB")->width(), 80);
  EXPECT_LE(button("AdminB")->fontMetrics().horizontalAdvance(QStringLiteral("Administrare")), button("AdminB")->width() - 16);
  EXPECT_EQ(button("IesireB")->size(), QSize(80, 76));
  EXPECT_EQ(button("AdminB")->toolTip(), QStringLiteral("Administrare program."));
  EXPECT_EQ(button("UtilitareB")->toolTip(), QStringLiteral("Operatii cu datele. Sugestii. Explicatii. Legislatie."));
}

TEST_F(MainWindow, NoPasswordWarnsUnlocksAndTheNextClickOpensAdministration) {
  // An opener has to exist for Evidenta, or its button would stay hidden even after unlocking. It
  // is never called here.
  app::SetOpener(app::item::kEvidenta, [](QWidget*) { return false; });
  main().show();
  core::TErori::ScriptAnswers({core::kResOk});
  // Without a password the first click only warns and unlocks; it takes a second click to open the
  // administration window.
  main().AdminClick();
  EXPECT_EQ(AskedSummary(), QStringList{"Administrare|\r    ATENTIE!\r\nNu aveti nici o parola!|4|0"});
  EXPECT_TRUE(main().unlocked());
  // The register, the persons list and the utilities exist; the cash register does not yet.
  EXPECT_EQ(visibleButtons(), (QStringList{"EvidentaB", "RegCasaB", "RapoarteB", "UtilitareB", "AdminB", "IesireB"}));

  core::TErori::ScriptAnswers({});
  // Has to be registered before the click: AdminClick returns only after the dialog is closed, and
  // it is this callback that closes it.
  auto opened = WhenShown(QStringLiteral("TForm4"), [](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
  main().AdminClick();
  EXPECT_TRUE(opened->ran());
  EXPECT_TRUE(AskedSummary().isEmpty());
}

// A window loading its data lets events run; clicks on "Evidenta" meanwhile
// do not open it again.
TEST_F(MainWindow, ASecondClickWhileAWindowOpensOpensNothing) {
  int opened = 0;
  // Clicks its own button twice while it is still running, as a user might during a slow load. The
  // counter stays at 1 because these clicks are ignored; it reaches 2 only with a click made after
  // the return.
  app::SetOpener(app::item::kEvidenta, [&](QWidget*) {
    ++opened;
    QTest::mouseClick(button("EvidentaB"), Qt::LeftButton);
    QTest::mouseClick(button("EvidentaB"), Qt::LeftButton);
    return false;
  });
  main().show();
  main().UnlockMenus();
  core::WriteDataSetting(QStringLiteral("CONST"), QStringLiteral("UNITATE"), QStringLiteral("PRIMARIA"));
  // The setting was written past the administration window, so the window has to read its settings
  // again.
  app::Form4().LoadAdminSettings();
  core::TErori::ScriptAnswers({});
  QTest::mouseClick(button("EvidentaB"), Qt::LeftButton);
  EXPECT_EQ(opened, 1);
  QTest::mouseClick(button("EvidentaB"), Qt::LeftButton);
  EXPECT_EQ(opened, 2) << "once closed, it opens again";
  EXPECT_TRUE(AskedSummary().isEmpty());
}

// Typing the right password is not enough if the dialog is cancelled. An empty field and a wrong
// password bring different messages, "secret" fails because letter case counts, and Enter works
// like the button.
TEST_F(MainWindow, PasswordDialogOutcomes) {
  app::StorePassword(QStringLiteral("Secret"));
  enum Action { kCancel, kEnter, kClick };
  const struct {
    const char* typed;
    Action action;
    const char* asked;  // empty: nothing
    bool unlocked;
  } cases[] = {
      {"Secret", kCancel, "", false},
      {"", kClick, "Bine ati venit!|Nu aveti dreptul sa modificati datele!|4|0", false},
      {"secret", kClick, "Greseala!|PAROLA INCORECTA !|4|1", false},
      {"Secret", kEnter, "", true},
      {"Secret", kClick, "", true},
  };
  for (const auto& c : cases) {
    // The window is shared by all rounds. Left unlocked, it would open the administration window
    // on the next click instead of asking for the password.
    main().ResetLock();
    core::TErori::ScriptAnswers({core::kResOk});
    // The callback holds a reference to the current case, which is valid because the dialog opens
    // and closes within AdminClick of the same round.
    auto shown = WhenShown(QStringLiteral("TForm5"), [&c](QWidget* w) {
      auto* dialog = static_cast<QDialog*>(w);
      EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Autentificare"));
      auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("Edit1"));
      // What was typed in an earlier round must not be offered again.
      EXPECT_TRUE(field->text().isEmpty());
      EXPECT_EQ(field->echoMode(), QLineEdit::Password);
      QTest::keyClicks(field, QString::fromLatin1(c.typed));
      if (c.action == kCancel)
        dialog->findChild<QPushButton*>(QStringLiteral("InchideB"))->click();
      else if (c.action == kEnter)
        QTest::keyClick(field, Qt::Key_Return);
      else
        dialog->findChild<QPushButton*>(QStringLiteral("VerificaB"))->click();
    });
    main().AdminClick();
    EXPECT_TRUE(shown->ran());
    // Looks at the first character: an empty text in the table means that no message is expected.
    const QStringList expected = *c.asked ? QStringList{QString::fromLatin1(c.asked)} : QStringList{};
    EXPECT_EQ(AskedSummary(), expected) << c.typed << " " << c.action;
    EXPECT_EQ(main().unlocked(), c.unlocked) << c.typed << " " << c.action;
  }
}

// The meaning of "Nu" depends on the question. After an offer to save, "Nu" closes without saving
// and only Escape keeps the window open. After the plain closing question, "Nu" keeps it open as
// well. The offer to save comes in Local mode with a backup directory and in Backup mode even
// without one; Network mode gets the plain question, and a locked window closes with none.
TEST_F(MainWindow, ClosingQuestions) {
  const fs::path backups = root() / "salvari";
  fs::create_directories(backups);
  const QString localAsk = QStringLiteral("Salvare Automata|\rDoriti sa facem o copie la datele de azi?|3|3");
  const QString closeAsk = QStringLiteral("Inchidere program|\rDoriti sa inchideti programul?|3|3");
  const QString backupAsk = QStringLiteral("Salvare modificari|Doriti sa pastrati modificarile facute?|3|3");
  const struct {
    const char* name;
    bool unlock;
    core::Mode mode;
    bool backupDir;
    int answer;
    QString asked;
    bool closes;
    bool save;
  } cases[] = {
      {"locked", false, core::Mode::Local, true, 0, QString(), true, false},
      {"local yes", true, core::Mode::Local, true, core::kResDa, localAsk, true, true},
      {"local no", true, core::Mode::Local, true, core::kResNu, localAsk, true, false},
      {"local escape", true, core::Mode::Local, true, core::kResRenunt, localAsk, false, false},
      {"no backup dir yes", true, core::Mode::Local, false, core::kResDa, closeAsk, true, false},
      {"no backup dir no", true, core::Mode::Local, false, core::kResNu, closeAsk, false, false},
      {"network", true, core::Mode::Network, true, core::kResDa, closeAsk, true, false},
      {"network escape", true, core::Mode::Network, true, core::kResRenunt, closeAsk, false, false},
      {"backup yes", true, core::Mode::Backup, true, core::kResDa, backupAsk, true, true},
      {"backup no", true, core::Mode::Backup, false, core::kResNu, backupAsk, true, false},
      {"backup escape", true, core::Mode::Backup, true, core::kResRenunt, backupAsk, false, false},
  };
  for (const auto& c : cases) {
    // "-" stands for backups switched off. The setting is written before the reload on the next
    // line, so that each round works with its own value.
    core::WriteMachineSetting(QStringLiteral("CALESALVARI"), c.backupDir ? q(backups) : QStringLiteral("-"));
    app::Form4().LoadAdminSettings();
    core::Env().mode = c.mode;
    main().ResetLock();
    if (c.unlock) main().UnlockMenus();
    main().show();
    // Starting a new script also empties the list of questions asked, so each round sees only its
    // own.
    core::TErori::ScriptAnswers({c.answer});
    // Escape anywhere in the window closes it, with the questions.
    QTest::keyClick(&main(), Qt::Key_Escape);
    const QStringList expected = c.asked.isEmpty() ? QStringList{} : QStringList{c.asked};
    EXPECT_EQ(AskedSummary(), expected) << c.name;
    EXPECT_EQ(!main().isVisible(), c.closes) << c.name;
    EXPECT_EQ(main().saveOnExit(), c.save) << c.name;
    // In the rounds where the answer kept the window open, it is put away here without asking
    // again.
    main().hide();
  }
  core::Env().mode = core::Mode::Local;
}

TEST_F(MainWindow, DataReplacedByTheBackupWindowEndsWithoutQuestions) {
  bool opened = false;
  // Returning true tells the main window that the data has been replaced; the openers in the other
  // tests return false, after which it simply carries on.
  app::SetOpener(app::item::kSalvare, [&opened](QWidget*) {
    opened = true;
    return true;
  });
  app::SetOpener(app::item::kEvidenta, [](QWidget*) { return false; });
  main().UnlockMenus();
  main().show();
  EXPECT_TRUE(button("EvidentaB")->isVisible());
  QAction* salvare = main().utilitiesMenu()->findChild<QAction*>(QStringLiteral("SalvareA"));
  ASSERT_NE(salvare, nullptr);
  EXPECT_TRUE(salvare->isVisible());
  salvare->trigger();
  EXPECT_TRUE(opened);
  // The buttons go as soon as the opener returns, while the window itself closes later from the
  // event loop, hence the short wait before the next check.
  EXPECT_FALSE(button("EvidentaB")->isVisible());
  QTest::qWait(20);
  EXPECT_FALSE(main().isVisible());
  EXPECT_TRUE(AskedSummary().isEmpty());
  EXPECT_FALSE(main().saveOnExit());
}

TEST_F(MainWindow, MenusShowOnlyWindowsThatExist) {
  // Without any report window the reports button takes no room.
  for (const QString& report : {app::item::kListaAbonati, app::item::kBorderou, app::item::kBilant,
                                app::item::kCentralizatorInstiintari, app::item::kCentralizatorSomatii,
                                app::item::kIncasariPeAni})
    app::SetOpener(report, {});
  // The menus are matched with the openers at this call, so it is repeated below after an opener
  // is added.
  main().UnlockMenus();
  main().show();
  QStringList utilities;
  for (QAction* a : main().utilitiesMenu()->actions())
    if (a->isVisible()) utilities << a->text();
  // The backup entry is absent because SetUp emptied its opener.
  EXPECT_EQ(utilities, (QStringList{"Condica de sugestii", "Istoricul modificarii datelor"}));
  EXPECT_FALSE(button("RapoarteB")->isVisible());
  app::SetOpener(app::item::kCentralizatorSomatii, [](QWidget*) { return false; });
  main().UnlockMenus();
  QStringList reports;
  for (QAction* a : main().reportsMenu()->actions())
    if (a->isVisible()) reports << a->text();
  EXPECT_EQ(reports, QStringList{"Centralizator Urmariri"});
  EXPECT_TRUE(button("RapoarteB")->isVisible());
  // The fixture empties only Evidenta and Salvare, so this opener is removed by the test that set
  // it.
  app::SetOpener(app::item::kCentralizatorSomatii, {});
}

}  // namespace

#include <QCalendarWidget>
#include <QDialogButtonBox>

#include "romanian.h"

namespace {

// Qt's own pieces speak Romanian: standard buttons, field menus, calendars;
// numbers keep the program's fixed format.
TEST(Romanian, QtTextsAndCalendarsAreRomanian) {
  // Done before the widgets are built, so that they take up the Romanian texts from the start.
  app::InstallRomanian(*qApp);
  QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes | QDialogButtonBox::No);
  EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Renunt"));
  EXPECT_EQ(box.button(QDialogButtonBox::Yes)->text(), QStringLiteral("&Da"));
  EXPECT_EQ(box.button(QDialogButtonBox::No)->text(), QStringLiteral("&Nu"));
  // translate() returns the source text when it finds no translation, so a Romanian answer proves
  // that the entry is loaded.
  EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Paste"), QStringLiteral("&Lipeste"));
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Cauta in:"));

  QCalendarWidget calendar;
  calendar.show();
  QApplication::processEvents();
  EXPECT_EQ(calendar.locale().language(), QLocale::Romanian);
  EXPECT_EQ(calendar.firstDayOfWeek(), Qt::Monday);
  EXPECT_EQ(calendar.locale().monthName(3), QStringLiteral("martie"));
  // Romanian writes a decimal comma. The calendar therefore has a locale of its own, and the
  // default QLocale, used for numbers, keeps the point.
  EXPECT_EQ(QLocale().decimalPoint(), QStringLiteral(".")) << "numbers keep the program's format";
}

}  // namespace
