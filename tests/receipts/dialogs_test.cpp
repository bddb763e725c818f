// The receipt dialog and the value dialog of a manual debit.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "balloon.h"
#include "receipts_fixture.h"
#include "settings.h"
#include "taddchit.h"
#include "tsetdebit.h"

namespace receipts_test {
namespace {

// Each test starts with the counters at 41 and the series VL in the data settings, which is where
// the expected 41 and VL come from. The balloon is read through a global call, so TearDown hides
// it to keep its text from reaching the next test.
class Dialogs : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    StartCounters(41);
    core::WriteDataSetting("CONST", "CHITSERIA", "VL");
  }
  void TearDown() override {
    core::HideProblemHint();
    StoreTest::TearDown();
  }
  // Looks a child up by object name and type together, so a widget of another class under the same
  // name counts as not found. EXPECT_NE stands here because the ASSERT macros only compile in
  // functions that return void.
  template <class T>
  T* W(QWidget& dlg, const char* name) {
    T* w = dlg.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
};

TEST_F(Dialogs, ReceiptDialogOpensWithThePayerAndTheNextNumber) {
  receipts::TAddChit dlg;
  dlg.Prepare("Ion Pop C.N.P. 1800101221144", "-12.5", 0);
  EXPECT_EQ(dlg.windowTitle(), "Incasare / Plata");
  EXPECT_EQ(W<QLabel>(dlg, "Label2")->text(), "Ion Pop C.N.P. 1800101221144");
  EXPECT_EQ(W<QLineEdit>(dlg, "Platitor")->text(), "ION POP C.N.P. 1800101221144") << "upper case, preset included";
  EXPECT_EQ(W<QLineEdit>(dlg, "Reprez")->text(), "INCASARE DEBITE ION POP C.N.P. 1800101221144");
  EXPECT_EQ(W<QComboBox>(dlg, "DocJus")->currentText(), "CHITANTA");
  EXPECT_EQ(W<QLineEdit>(dlg, "DocSeria")->text(), "VL");
  EXPECT_EQ(W<QLineEdit>(dlg, "DocNr")->text(), "41");
  EXPECT_FALSE(W<QLineEdit>(dlg, "DocNr")->isEnabled());
  // PeekNextId reads the counter without moving it. Opening a dialog that may still be cancelled
  // must not use up a number.
  EXPECT_EQ(core::PeekNextId("CHITNR"), "41") << "shown, not taken";

  // "VIRAMENT BANCAR": numbering disabled, the fields keep what was there.
  W<QComboBox>(dlg, "DocJus")->setCurrentIndex(1);
  EXPECT_FALSE(W<QCheckBox>(dlg, "AutoNr")->isEnabled());
  EXPECT_EQ(W<QLineEdit>(dlg, "DocNr")->text(), "41");
  EXPECT_FALSE(W<QLineEdit>(dlg, "DocSeria")->isEnabled());
  // "BORDEROU SCADERE" automatic: its own counter, the series unchanged.
  W<QComboBox>(dlg, "DocJus")->setCurrentIndex(2);
  EXPECT_TRUE(W<QCheckBox>(dlg, "AutoNr")->isEnabled());
  EXPECT_EQ(W<QLineEdit>(dlg, "DocNr")->text(), "41");
  // The local value 7 differs from the 41 already in DocNr, so the check after the click can tell
  // a freshly read number from one merely left in the field.
  core::WriteLocalSetting("CONST", "NCNR", "7");
  W<QCheckBox>(dlg, "AutoNr")->click();
  EXPECT_TRUE(W<QLineEdit>(dlg, "DocNr")->isEnabled());
  EXPECT_EQ(W<QLineEdit>(dlg, "DocNr")->text(), "7");
  EXPECT_EQ(W<QLineEdit>(dlg, "DocSeria")->text(), "VL");
}

TEST_F(Dialogs, ReceiptDialogBalloons) {
  struct Case {
    QString amount;
    QDate date;
    int newest;
    QString balloon;
    const char* control;
  };
  // Negative, zero and empty amounts share one balloon. A receipt dated yesterday is refused when
  // the newest one is from today, while equal dates pass, as the last row shows. Subscriber 7 has
  // no debits, so all of 9999999.99 would become an advance, above the 999999.99 limit.
  const QVector<Case> cases = {
      {"-12.5", kToday, 0, "Nu ati scris Suma!", "Suma"},
      {"0", kToday, 0, "Nu ati scris Suma!", "Suma"},
      {"", kToday, 0, "Nu ati scris Suma!", "Suma"},
      {"10", kToday.addDays(-1), Today(), "Aveti Chitanta eliberata dupa aceasta data!", "DocData"},
      {"10", QDate(9999, 12, 31), 0, "Data incorecta!", "DocData"},
      {"9999999.99", kToday, 0,
       "Din aceasta suma ar ramane un avans de 9999999.99 lei; avansul poate fi de cel mult 999999.99 lei!", "Suma"},
      {"10", kToday, Today(), "", nullptr},
  };
  AddSubscriber(7, "ION POP");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount.toStdString());
    receipts::TAddChit dlg;
    dlg.Prepare("ION POP", c.amount, c.newest, 7);
    W<QDateEdit>(dlg, "DocData")->setDate(c.date);
    dlg.show();
    W<QPushButton>(dlg, "MemoBut")->click();
    EXPECT_EQ(core::CurrentProblemHintText(), c.balloon);
    EXPECT_EQ(dlg.result() == QDialog::Accepted, c.balloon.isEmpty());
    if (c.balloon.isEmpty()) {
      // The dialog hands the amount on in bani: the text 10 becomes 1000.
      EXPECT_EQ(dlg.form().amountBani, 1000);
    }
    // Without this, the text of a refused case could still be there when a later case expects
    // none.
    core::HideProblemHint();
  }
  EXPECT_EQ(core::PeekNextId("CHITNR"), "41") << "the dialog takes no number";
}

TEST_F(Dialogs, DebitValueDialogRefusesZeroAndWhatTheColumnsDoNotHold) {
  receipts::TSetDebit dlg;
  // The amount goes in as bani and shows as lei, 3750 becoming 37.50. The same dialog then takes
  // each refused input in turn, so the accepted click at the end also shows that a refusal leaves
  // it usable.
  dlg.Prepare("TAXA PUBELA", 3750);
  EXPECT_EQ(dlg.windowTitle(), "Debite");
  EXPECT_EQ(W<QLabel>(dlg, "Descr")->text(), "TAXA PUBELA");
  EXPECT_EQ(W<QLineEdit>(dlg, "Rata")->text(), "37.50");
  EXPECT_EQ(W<QDateEdit>(dlg, "DataDeb")->date(), kToday);
  dlg.show();
  W<QLineEdit>(dlg, "Rata")->setText("0");
  W<QPushButton>(dlg, "MemoBut")->click();
  EXPECT_EQ(core::CurrentProblemHintText(), "Valoare incorecta!");
  EXPECT_NE(dlg.result(), QDialog::Accepted);
  W<QLineEdit>(dlg, "Rata")->setText("99999999.99");
  W<QPushButton>(dlg, "MemoBut")->click();
  EXPECT_EQ(core::CurrentProblemHintText(), "Suma trebuie sa fie intre -999999.99 si 9999999.99 lei!");
  W<QLineEdit>(dlg, "Rata")->setText("-4.5");
  // The amount is valid by now, so the balloon can only come from the date.
  W<QDateEdit>(dlg, "DataDeb")->setDate(QDate(9999, 12, 31));
  W<QPushButton>(dlg, "MemoBut")->click();
  EXPECT_EQ(core::CurrentProblemHintText(), "Data incorecta!");
  EXPECT_NE(dlg.result(), QDialog::Accepted);
  W<QDateEdit>(dlg, "DataDeb")->setDate(kToday);
  W<QPushButton>(dlg, "MemoBut")->click();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(dlg.amountBani(), -450);
  // Escape closes as "&Renunt".
  receipts::TSetDebit again;
  again.Prepare("X", 100);
  again.show();
  QTest::keyClick(&again, Qt::Key_Escape);
  EXPECT_EQ(again.result(), QDialog::Rejected);
}

}  // namespace
}  // namespace receipts_test
