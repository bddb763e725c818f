// The accounts window and its dialogs, driven through their objectNames.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>

#include "addcont.h"
#include "balloon.h"
#include "billing_fixture.h"
#include "contlistf.h"
#include "seldata.h"
#include "terori.h"

namespace billing_test {
namespace {

using billing::TAddCont;
using billing::TContListF;

// Looks at every depth below the widget and matches both type and objectName, so renaming a
// control or changing its class in a dialog shows up here, with the name in the failure.
template <typename T>
T* Find(QWidget* w, const char* name) {
  T* child = w->findChild<T*>(QLatin1String(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

// Gives each window test a fresh answer script and takes down what the windows leave behind
// outside their own objects.
class WindowTest : public BillingTest {
 protected:
  void SetUp() override {
    BillingTest::SetUp();
    // Starts with no answers; a test that expects a message box scripts its own before the step
    // that raises it.
    core::TErori::ScriptAnswers({});
  }
  void TearDown() override {
    // The balloon text is read through a free function, not through a dialog, so it is cleared
    // here to keep it out of the next test. The base class is torn down last, in reverse of SetUp.
    core::HideProblemHint();
    core::TErori::StopScript();
    BillingTest::TearDown();
  }
  // Runs `inside` once the next modal loop has started.
  static void WhenShown(std::function<void()> inside) { QTimer::singleShot(0, std::move(inside)); }
  // Runs `inside` once `window` is on the screen (a dialog opened by a click).
  static void WhenVisible(QWidget* window, std::function<void()> inside) {
    // The window is the timer's context object, so a pending check is dropped if the window is
    // destroyed first.
    QTimer::singleShot(5, window, [window, inside = std::move(inside)]() mutable {
      if (window->isVisible()) {
        inside();
      } else {
        // Not on the screen yet, so look again in 5 ms. The callback can be moved on because this
        // single-shot timer will not run again; the move is why the lambda is mutable.
        WhenVisible(window, std::move(inside));
      }
    });
  }
};

// The values entered differ from the first-opening defaults, so after Prepare() a kept value
// cannot be mistaken for a default one.
TEST_F(WindowTest, AccountDialogResetsSomeChoicesAndKeepsOthers) {
  TAddCont d;
  // A child widget counts as visible only while its window is shown, and ContActivG is checked for
  // that further down.
  d.show();
  Find<QLineEdit>(&d, "Denum")->setText("X");
  Find<QLineEdit>(&d, "Rata")->setText("5");
  Find<QRadioButton>(&d, "PerLuniCheck")->setChecked(true);
  Find<QLineEdit>(&d, "PerLuni")->setText("3");
  Find<QSpinBox>(&d, "ZiuaImp")->setValue(20);
  Find<QRadioButton>(&d, "PePers")->setChecked(true);
  Find<QLineEdit>(&d, "MinPers")->setText("2");
  Find<QRadioButton>(&d, "PretFix")->setChecked(true);
  Find<QLineEdit>(&d, "Penal")->setText("3");
  Find<QComboBox>(&d, "PenalPe")->setCurrentText("zi");
  Find<QLineEdit>(&d, "PenalDeLa")->setText("9");
  Find<QCheckBox>(&d, "MaxSold")->setChecked(true);
  Find<QDateEdit>(&d, "DataStartD")->setDate(QDate(2020, 1, 1));
  d.Prepare();
  EXPECT_EQ(Find<QLineEdit>(&d, "Denum")->text(), "");
  EXPECT_EQ(Find<QLineEdit>(&d, "Rata")->text(), "0");
  EXPECT_TRUE(Find<QRadioButton>(&d, "NoPerLuniCheck")->isChecked());
  EXPECT_TRUE(Find<QRadioButton>(&d, "NoPePers")->isChecked());
  EXPECT_EQ(Find<QLineEdit>(&d, "Penal")->text(), "0");
  EXPECT_EQ(Find<QLineEdit>(&d, "PenalDeLa")->text(), "0");
  EXPECT_EQ(Find<QDateEdit>(&d, "DataStartD")->date(), QDate(2024, 7, 10));
  // Kept.
  EXPECT_EQ(Find<QLineEdit>(&d, "PerLuni")->text(), "3");
  EXPECT_EQ(Find<QSpinBox>(&d, "ZiuaImp")->value(), 20);
  EXPECT_EQ(Find<QLineEdit>(&d, "MinPers")->text(), "2");
  EXPECT_TRUE(Find<QRadioButton>(&d, "PretFix")->isChecked());
  EXPECT_EQ(Find<QComboBox>(&d, "PenalPe")->currentText(), "zi");
  EXPECT_TRUE(Find<QCheckBox>(&d, "MaxSold")->isChecked());
  // The enabling follows the choices.
  EXPECT_FALSE(Find<QLineEdit>(&d, "PerLuni")->isEnabled());
  // Disabled, yet still holding the 20 set earlier: the choice locks the field without clearing
  // it.
  EXPECT_FALSE(Find<QSpinBox>(&d, "ZiuaImp")->isEnabled());
  EXPECT_FALSE(Find<QGroupBox>(&d, "ContActivG")->isVisible());
  EXPECT_FALSE(Find<QLineEdit>(&d, "MinPers")->isEnabled());
  // setChecked() emits toggled() but not clicked(), so the enabling has to hang on the former to
  // pass here.
  Find<QRadioButton>(&d, "PerLuniCheck")->setChecked(true);
  Find<QRadioButton>(&d, "PePers")->setChecked(true);
  EXPECT_TRUE(Find<QLineEdit>(&d, "PerLuni")->isEnabled());
  EXPECT_TRUE(Find<QGroupBox>(&d, "ContActivG")->isVisible());
  EXPECT_TRUE(Find<QLineEdit>(&d, "MaxPers")->isEnabled());
}

// Prepare() is deliberately absent: these are the values from construction, and several of them,
// such as PenalPe and ZiuaImp, are ones Prepare() leaves alone, so nothing else would set them.
TEST_F(WindowTest, AccountDialogFirstOpeningDefaults) {
  TAddCont d;
  EXPECT_TRUE(Find<QRadioButton>(&d, "PretPerPers")->isChecked());
  EXPECT_EQ(Find<QComboBox>(&d, "PenalPe")->currentText(), "luna");
  EXPECT_EQ(Find<QComboBox>(&d, "PenalDeLaP")->currentText(), "ziua");
  EXPECT_EQ(Find<QLineEdit>(&d, "MinPers")->text(), "0");
  EXPECT_EQ(Find<QLineEdit>(&d, "MaxPers")->text(), "0");
  EXPECT_EQ(Find<QLineEdit>(&d, "PerLuni")->text(), "0");
  EXPECT_EQ(Find<QSpinBox>(&d, "ZiuaImp")->value(), 1);
  EXPECT_FALSE(Find<QCheckBox>(&d, "MaxSold")->isChecked());
}

// Each case fills in what the one before lacked, so together they also fix the order of the
// checks: name, sum, then the start of the penalties.
TEST_F(WindowTest, MemoreazaShowsTheBalloonAndStaysOpen) {
  struct Case {
    std::function<void(TAddCont&)> fill;
    const char* balloon;
  };
  const Case cases[] = {
      {[](TAddCont&) {}, "Lipseste Denumirea Contului!"},
      {[](TAddCont& d) { Find<QLineEdit>(&d, "Denum")->setText("GUNOI"); }, "Lipseste Suma!"},
      {[](TAddCont& d) {
         Find<QLineEdit>(&d, "Denum")->setText("GUNOI");
         Find<QLineEdit>(&d, "Rata")->setText("10");
         // Prepare() has put PenalDeLa back to 0, so counting from a "luna" leaves the month
         // missing.
         Find<QLineEdit>(&d, "Penal")->setText("2.5");
         Find<QComboBox>(&d, "PenalDeLaP")->setCurrentText("luna");
       },
       "Lipseste luna de la care incep Penalitatile!"},
  };
  TAddCont d;
  for (const Case& c : cases) {
    // One dialog serves all the cases, so the name, sum and penalty of the previous case must be
    // reset first.
    d.Prepare();
    // Shown with show() and not exec(), so the click returns here with the dialog still open for
    // the checks.
    d.show();
    c.fill(d);
    Find<QPushButton>(&d, "MemoBut")->click();
    EXPECT_EQ(core::CurrentProblemHintText(), c.balloon);
    EXPECT_TRUE(d.isVisible());
    EXPECT_NE(d.result(), QDialog::Accepted);
  }
  // The field is rewritten even though the save was refused: 2.5 has become 2.
  EXPECT_EQ(Find<QLineEdit>(&d, "Penal")->text(), "2");  // cut before step 6
  Find<QComboBox>(&d, "PenalDeLaP")->setCurrentText("ziua");
}

TEST_F(WindowTest, MemoreazaAcceptsAndWritesTheCleanedValuesBack) {
  TAddCont d;
  d.Prepare();
  // Outer blanks and quotes go and the double blank shrinks to one, which gives APA RECE.
  Find<QLineEdit>(&d, "Denum")->setText("  APA  \"RECE\"");
  Find<QLineEdit>(&d, "Rata")->setText("12.5");
  Find<QLineEdit>(&d, "Penal")->setText("0.5");
  // exec() blocks until the dialog closes, so the click has to be queued before it.
  WhenShown([&] { Find<QPushButton>(&d, "MemoBut")->click(); });
  EXPECT_EQ(d.exec(), QDialog::Accepted);
  EXPECT_EQ(Find<QLineEdit>(&d, "Denum")->text(), "APA RECE");
  // The fraction is cut, not rounded: 0.5 becomes 0.
  EXPECT_EQ(Find<QLineEdit>(&d, "Penal")->text(), "0");
  // The form carries the sum in bani, so 12.5 lei arrive as 1250.
  EXPECT_EQ(d.Form().rataBani, 1250);
}

// The stored account has no stop date and no limit set here, so a new periodic account meets it on
// some subscribers. The refusal comes as a message box, not as a balloon.
TEST_F(WindowTest, OverlapIsAMessageBoxAndTheDialogStaysOpen) {
  AccountRow all;
  all.denum = "TOATE";
  all.dataStart = Day(2024, 1, 1);
  AddAccount(all);
  core::TErori::ScriptAnswers({core::kResOk});
  TAddCont d;
  d.Prepare();
  d.show();
  Find<QLineEdit>(&d, "Denum")->setText("NOU");
  Find<QLineEdit>(&d, "Rata")->setText("3");
  Find<QRadioButton>(&d, "PerLuniCheck")->setChecked(true);
  Find<QLineEdit>(&d, "PerLuni")->setText("1");
  Find<QPushButton>(&d, "MemoBut")->click();
  const auto asked = core::TErori::AskedQuestions();
  // ASSERT leaves the test at once, since asked[0] must not be read from an empty list.
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0].title, "Verificare Cont");
  EXPECT_EQ(asked[0].text, "\rContul tip abonament TOATE existent se dubleaza cu acesta la unele persoane!");
  EXPECT_TRUE(d.isVisible());
}

TEST_F(WindowTest, EnterMovesToTheNextFieldAndEscapeCloses) {
  TAddCont d;
  d.Prepare();
  d.show();
  // Qt reports a focus widget only within the active window, so without this the focus checks
  // would have nothing to look at.
  QApplication::setActiveWindow(&d);
  Find<QLineEdit>(&d, "Denum")->setFocus();
  // Return must act as a step to the next field here, not as a press of a default button.
  QTest::keyClick(Find<QLineEdit>(&d, "Denum"), Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), Find<QLineEdit>(&d, "Rata"));
  QTest::keyClick(Find<QLineEdit>(&d, "Rata"), Qt::Key_Escape);
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.result(), QDialog::Rejected);
}

// Stores three accounts whose names sort differently from their identifiers: row 0 is account 3
// (manual), row 1 is account 1 (running) and row 2 is account 2 (stopped). The tests below rely on
// these row numbers.
class AccountsWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    AccountRow periodic;
    periodic.idcon = 1;
    periodic.denum = "B GUNOI";
    periodic.rata = 8.5;
    periodic.penal = 1;
    periodic.penalPe = "zi";
    periodic.penalDeLa = 30;
    periodic.dataStart = Day(2024, 1, 1);
    AddAccount(periodic);
    // Copied from the running account, so the two differ only in identifier, name and stop date.
    AccountRow stopped = periodic;
    stopped.idcon = 2;
    stopped.denum = "C VECHI";
    stopped.dataStop = Day(2024, 3, 1);
    AddAccount(stopped);
    AccountRow manual;
    manual.idcon = 3;
    manual.denum = "A VOLUMINOASE";
    // Zero months between charges is what makes the account manual; the choosing test finds only
    // this one.
    manual.perLuni = 0;
    manual.ziuaImp = 0;
    AddAccount(manual);
    // Identifiers 1 to 3 were given by hand, so the counter is moved past them before a test adds
    // an account through the window.
    core::SetNextId("IDCON", 4);
  }
  QString Cell(TContListF& w, int row, int col) { return w.model()->index(row, col).data().toString(); }
  void SelectRow(TContListF& w, int row) { w.grid()->setCurrentIndex(w.model()->index(row, 2)); }
  // A double click as the mouse makes it: press and release, then the second press.
  void DoubleClick(TContListF& w, int row) {
    // visualRect() answers in viewport coordinates, so the clicks go to the viewport and not to
    // the grid itself.
    const QPoint at = w.grid()->visualRect(w.model()->index(row, 2)).center();
    QTest::mouseClick(w.grid()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(w.grid()->viewport(), Qt::LeftButton, {}, at);
  }
};

TEST_F(AccountsWindowTest, ManagementListShowsComputedColumnsAndEnablesButtons) {
  TContListF w;
  WhenShown([&] {
    ASSERT_EQ(w.RowCount(), 3);
    EXPECT_EQ(Cell(w, 0, TContListF::kDenumire), "A VOLUMINOASE");
    EXPECT_EQ(Cell(w, 0, TContListF::kLunar), "");
    EXPECT_EQ(Cell(w, 0, TContListF::kDeLaData), "-");
    EXPECT_EQ(Cell(w, 1, TContListF::kLunar), "X");
    EXPECT_EQ(Cell(w, 1, TContListF::kOprit), "");
    EXPECT_EQ(Cell(w, 1, TContListF::kSuma), "8.50");
    EXPECT_EQ(Cell(w, 1, TContListF::kDeLaData), "01.01.2024");
    EXPECT_EQ(Cell(w, 1, TContListF::kPanaLaData), "-");
    EXPECT_EQ(Cell(w, 2, TContListF::kOprit), "X");
    EXPECT_EQ(Cell(w, 2, TContListF::kPanaLaData), "01.03.2024");
    auto* edit = Find<QPushButton>(&w, "EditConB");
    auto* del = Find<QPushButton>(&w, "DelConB");
    EXPECT_FALSE(Find<QPushButton>(&w, "AlesBut")->isVisible());
    EXPECT_TRUE(Find<QPushButton>(&w, "AddConB")->isVisible());
    // Editing is open only for the running periodic account, and deleting for exactly the other
    // two.
    const bool editOn[] = {false, true, false};
    for (int r = 0; r < 3; ++r) {
      SelectRow(w, r);
      EXPECT_EQ(edit->isEnabled(), editOn[r]) << r;
      EXPECT_EQ(del->isEnabled(), !editOn[r]) << r;
    }
    // Ends the modal loop, so that ShowAccounts() can return to the test.
    w.reject();
  });
  w.ShowAccounts();
  EXPECT_EQ(w.RowCount(), 0);  // the list is closed with the window
}

TEST_F(AccountsWindowTest, StopAccountThroughTheDateDialog) {
  AddLine({1, 1, 1});
  // Dated 15 August, after the stop date of 1 August chosen below, so stopping the account must
  // remove it.
  AddDebit(1, 1, Day(2024, 8, 15), 10, 10);
  core::TErori::ScriptAnswers({core::kResOk});
  TContListF w;
  WhenShown([&] {
    SelectRow(w, 1);
    // Set up before the double click, because that call does not return until the date dialog has
    // closed.
    WhenVisible(w.selData(), [&] {
      Find<QDateEdit>(w.selData(), "DataStop")->setDate(QDate(2024, 8, 1));
      Find<QPushButton>(w.selData(), "DezactivareBut")->click();
    });
    DoubleClick(w, 1);
    EXPECT_EQ(w.CurrentAccount()->idcon, 1);  // reopened on the same account
    // The mark is there although 1 August lies ahead of 10 July, the current day in these tests:
    // having a stop date is enough.
    EXPECT_EQ(Cell(w, 1, TContListF::kOprit), "X");
    w.reject();
  });
  w.ShowAccounts();
  const auto asked = core::TErori::AskedQuestions();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0].title, "Oprire Abonament");
  EXPECT_EQ(asked[0].text, "\rAbonamentul B GUNOI a fost dezactivat la toti abonatii!");
  EXPECT_EQ(Count("SELECT DATASTOP FROM AbOm WHERE IDSERV = 1"), Day(2024, 8, 1));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Debite"), 0);
}

TEST_F(AccountsWindowTest, DeleteAsksFirst) {
  // The answers are used in order: the first click is refused and leaves three rows, the second is
  // confirmed and leaves two.
  core::TErori::ScriptAnswers({core::kResNu, core::kResDa});
  TContListF w;
  WhenShown([&] {
    SelectRow(w, 0);
    Find<QPushButton>(&w, "DelConB")->click();
    EXPECT_EQ(w.RowCount(), 3);
    SelectRow(w, 0);
    Find<QPushButton>(&w, "DelConB")->click();
    EXPECT_EQ(w.RowCount(), 2);
    w.reject();
  });
  w.ShowAccounts();
  const auto asked = core::TErori::AskedQuestions();
  ASSERT_EQ(asked.size(), 2);
  EXPECT_EQ(asked[0].title, "Stergere Cont");
  EXPECT_EQ(asked[0].text, "\rDoriti sa stergeti contul A VOLUMINOASE?");
  EXPECT_EQ(asked[0].kind, core::kConfirmare);
}

TEST_F(AccountsWindowTest, AddAccountStoresAndDistributes) {
  AddSubscriber({1, 2, Day(2020, 1, 1), 0, 0});
  // Account 1 would otherwise still be running on the new account's start date, and the overlap
  // message would keep the dialog open.
  store().exec("UPDATE DefCont SET DATASTOP = ? WHERE IDCON = 1", {Day(2024, 2, 1)});  // no overlap
  core::TErori::ScriptAnswers({core::kResOk});
  TContListF w;
  WhenShown([&] {
    WhenVisible(w.addCont(), [&] {
      TAddCont* d = w.addCont();
      Find<QLineEdit>(d, "Denum")->setText("APA");
      Find<QLineEdit>(d, "Rata")->setText("3");
      Find<QRadioButton>(d, "PerLuniCheck")->setChecked(true);
      Find<QLineEdit>(d, "PerLuni")->setText("1");
      Find<QPushButton>(d, "MemoBut")->click();
    });
    Find<QPushButton>(&w, "AddConB")->click();
    ASSERT_NE(w.CurrentAccount(), nullptr);
    EXPECT_EQ(w.CurrentAccount()->denum, "APA");
    w.reject();
  });
  w.ShowAccounts();
  const auto asked = core::TErori::AskedQuestions();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0].title, "Distribuire cont");
  EXPECT_EQ(asked[0].text, "\rAbonamentul APA a fost distribuit la 1 abonati!");
  // The price is per person by default, so 3 lei for the subscriber's 2 persons make 6 lei, or 600
  // bani.
  EXPECT_EQ(core::Bani(store().scalar("SELECT RATA FROM AbOm WHERE IDAB = 1")), 600);
}

TEST_F(AccountsWindowTest, ChooseModeListsManualAccountsAndKeepsTheChosenRow) {
  TContListF w;
  WhenShown([&] {
    EXPECT_TRUE(Find<QPushButton>(&w, "AlesBut")->isVisible());
    EXPECT_FALSE(Find<QPushButton>(&w, "AddConB")->isVisible());
    EXPECT_FALSE(Find<QPushButton>(&w, "EditConB")->isVisible());
    EXPECT_EQ(w.RowCount(), 1);
    DoubleClick(w, 0);
  });
  // The result is the account's identifier as text. The double click both picks the row and closes
  // the window.
  EXPECT_EQ(w.ChooseManualAccount(2), "3");
  ASSERT_NE(w.CurrentAccount(), nullptr);
  EXPECT_EQ(w.CurrentAccount()->denum, "A VOLUMINOASE");
  // Unlike ShowAccounts(), choosing leaves the list open so the caller can read the row;
  // CloseList() has to end that, and CurrentAccount() is null afterwards.
  w.CloseList();
  EXPECT_EQ(w.CurrentAccount(), nullptr);
}

TEST_F(AccountsWindowTest, ChooseModeOnAnEmptyListSaysSoAndStaysOpen) {
  // Removes the only manual account; the two periodic ones remain but do not count as choices.
  store().exec("DELETE FROM DefCont WHERE IDCON = 3");
  core::TErori::ScriptAnswers({core::kResOk});
  TContListF w;
  WhenShown([&] {
    EXPECT_FALSE(Find<QPushButton>(&w, "AlesBut")->isEnabled());
    // Called directly, because click() does nothing on a disabled button.
    w.AlesButClick();
    EXPECT_TRUE(w.isVisible());
    w.reject();
  });
  EXPECT_EQ(w.ChooseManualAccount(2), "");
  const auto asked = core::TErori::AskedQuestions();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0].title, "Alegere Cont");
  EXPECT_EQ(asked[0].text, "NU aveti definit niciun cont!\rDe la Administrare, adaugati mai intai Conturile!");
}

// Pictures of the windows for a look by eye: BILLING_SCREENSHOTS=DIR.
TEST_F(AccountsWindowTest, Screenshots) {
  // The directory must exist already, since save() creates no folders.
  const QString dir = qEnvironmentVariable("BILLING_SCREENSHOTS");
  if (dir.isEmpty()) GTEST_SKIP() << "BILLING_SCREENSHOTS not set";
  TContListF w;
  WhenShown([&] {
    SelectRow(w, 1);
    // Lets the event loop lay out and paint the window before it is grabbed.
    QTest::qWait(50);
    w.grab().save(dir + "/TContListF.png");
    w.reject();
  });
  w.ShowAccounts();
  TAddCont d;
  d.Prepare();
  // These two choices enable or reveal the fields that depend on them, so the picture shows the
  // fuller form.
  Find<QRadioButton>(&d, "PerLuniCheck")->setChecked(true);
  Find<QRadioButton>(&d, "PePers")->setChecked(true);
  d.show();
  QTest::qWait(50);
  d.grab().save(dir + "/TAddCont.png");
  d.hide();
  billing::TSelData s;
  s.Prepare("SALUBRIZARE PERSOANE FIZICE - 8.5 LEI/PERS");
  s.show();
  QTest::qWait(50);
  s.grab().save(dir + "/TSelData.png");
}

}  // namespace
}  // namespace billing_test
