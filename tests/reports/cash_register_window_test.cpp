// The cash register window and its entry dialog, driven through their
// controls: the day's figures, the delete button that only a cash entry
// enables, the question before deleting, and the dialog's refusals.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "balloon.h"
#include "cash_register_window.h"
#include "clock.h"
#include "datastore.h"
#include "environment.h"
#include "hooks.h"
#include "programdir.h"
#include "sqlengine.h"
#include "tselan.h"

namespace {

using reports::TRegCasaF;

// Common ground for the window tests: a program directory in a temporary folder with 2 April 2024
// as today, and a register holding a 500 deposit in March, a receipt of 100 and a payment of 30 on
// the day itself. The figures expected below follow from these: 500 + 100 - 30 = 570.
class CashWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::UseProgramDirIn(tmp, QDate(2024, 4, 2), false);
    core::CreateMissingTables();
    core::OpenStore();
    // Entry() takes its ids from here, starting at 100, so they cannot collide with the receipt
    // written by hand under id 50.
    core::SetNextId(QStringLiteral("IDCHIT"), 100);
    // Records each question and answers it without a person at the screen. answer_ is read at the
    // moment of the call, so a test can go from "Nu" to "Da" between two clicks.
    previous_ = core::SetMessageHandler([this](const QString& title, const QString& text, int, int kind) {
      asked_ << title + "|" + text + "|" + QString::number(kind);
      return answer_;
    });
    Entry(false, QDate(2024, 3, 4), "500");
    // Written straight into the table because AddCashEntry makes cash entries only. The subscriber
    // id 1 sets this receipt apart from them, since theirs is -1.
    core::Store().exec("INSERT INTO Chitante (IDCHIT, IDAB, DOCJUS, DOCSERIA, DOCNR, DOCDATA, NUME, INCASAT, PLATIT) "
                       "VALUES (50, 1, 'CHITANTA', 'SAL', 7, ?, 'ALBU ION', 100, 0)",
                       {core::DayNumber(QDate(2024, 4, 2))});
    Entry(true, QDate(2024, 4, 2), "30");
  }
  // The handler captures this fixture, so the previous one has to be back before the fixture is
  // destroyed.
  void TearDown() override {
    core::HideProblemHint();
    core::SetMessageHandler(previous_);
    testing_support::LeaveProgramDir();
  }
  // The check comes before the write because it also normalises the entry in place. A failed
  // assertion leaves only this helper, not the test that called it.
  void Entry(bool out, const QDate& day, const QString& amount) {
    reports::CashEntry e{out, day, out ? "STAT DE PLATA" : "DEPUNERE NUMERAR", "", "0", amount, ""};
    ASSERT_TRUE(reports::CheckCashEntry(e).message.isEmpty());
    reports::AddCashEntry(e);
  }

  testing_support::TempDir tmp;
  core::MessageFn previous_;
  QStringList asked_;
  int answer_ = core::kResNu;
};

TEST_F(CashWindowTest, ShowsTheDayAndEnablesDeleteOnlyOnACashEntry) {
  TRegCasaF w;
  EXPECT_EQ(w.LaData->date(), QDate(2024, 4, 2)) << "today when first made";
  w.OpenList();
  EXPECT_EQ(w.SoldPrecL->text(), "Sold precedent : 500.00");
  EXPECT_EQ(w.TotalIncasatL->text(), "100.00");
  EXPECT_EQ(w.TotalPlatitL->text(), "30.00");
  EXPECT_EQ(w.SoldFinL->text(), "Sold final : 570.00");
  auto* model = w.DBGrid1->model();
  ASSERT_EQ(model->rowCount(), 2);
  EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "Seia");
  EXPECT_EQ(model->index(0, 0).data().toString(), "CHITANTA");
  EXPECT_EQ(model->index(0, 3).data().toString(), "02.04.2024");
  EXPECT_EQ(model->index(1, 6).data().toString(), "30.00");
  EXPECT_FALSE(w.StergeLiniaB->isEnabled()) << "a receipt";
  // Moving the current row is enough to re-evaluate the button; no click on the table is needed.
  w.DBGrid1->setCurrentIndex(model->index(1, 0));
  EXPECT_TRUE(w.StergeLiniaB->isEnabled()) << "a cash entry";

  // Deleting asks first; "Nu" keeps the entry, "Da" removes it.
  w.StergeLiniaBClick();
  ASSERT_EQ(asked_.size(), 1);
  EXPECT_EQ(asked_[0], "Registru de casa|\rDoriti sa stergeti STAT DE PLATA?|" + QString::number(core::kConfirmare));
  EXPECT_EQ(model->rowCount(), 2);
  answer_ = core::kResDa;
  w.StergeLiniaBClick();
  EXPECT_EQ(model->rowCount(), 1);
  // With the payment of 30 gone, 500 + 100 leaves 600.
  EXPECT_EQ(w.SoldFinL->text(), "Sold final : 600.00");

  // Changing the date reloads the open list by itself: the 600 becomes the opening balance and the
  // empty day leaves nothing to delete.
  w.LaData->setDate(QDate(2024, 4, 3));
  EXPECT_EQ(w.SoldPrecL->text(), "Sold precedent : 600.00");
  EXPECT_EQ(model->rowCount(), 0);
  EXPECT_FALSE(w.StergeLiniaB->isEnabled());
  w.CloseList();
}

TEST_F(CashWindowTest, TheDialogRefusesABadAmountAndAnEmptyKindThenAdds) {
  TRegCasaF w;
  w.OpenList();
  auto& d = w.dialog();
  QStringList hints;
  // The click on line-up below blocks while the dialog is open, so these steps are queued first
  // and run inside the dialog's own event loop.
  QTimer::singleShot(0, [&] {
    EXPECT_EQ(d.windowTitle(), "Adaugare Incasare");
    EXPECT_EQ(d.DocNr->text(), "0");
    EXPECT_EQ(d.Suma->text(), "0");
    EXPECT_EQ(d.DocData->date(), QDate(2024, 4, 2));
    EXPECT_EQ(d.DocJus->findText("VIRAMENT BANCAR"), -1);
    EXPECT_GE(d.DocJus->findText("DEPUNERE NUMERAR"), 0);
    d.AdaugaBClick();
    hints << core::CurrentProblemHintText();
    d.Suma->setText("12.50");
    d.AdaugaBClick();
    hints << core::CurrentProblemHintText();
    EXPECT_TRUE(d.isVisible());
    d.DocJus->setEditText("depunere \"x\"");
    d.Reprez->setFocus();
    QTest::keyClick(d.Reprez, Qt::Key_Return);  // Enter in the last field adds
    // If the entry was refused after all, closing the dialog here lets the test fail on its
    // figures and not hang.
    if (d.isVisible()) d.reject();
  });
  w.AdaugaIncasareBClick();
  EXPECT_EQ(hints, (QStringList{"Suma incorecta!", "Nu ati scris ce reprezinta!"}));
  EXPECT_EQ(w.TotalIncasatL->text(), "112.50");
  // The kind typed in small letters with quotes is stored in capitals without them.
  EXPECT_EQ(core::Text(core::Store().scalar("SELECT DOCJUS FROM Chitante WHERE INCASAT = 12.5")), "DEPUNERE X");
  w.CloseList();
}

TEST_F(CashWindowTest, TheYearPickerNeedsAYear) {
  reports::TSelAn picker;
  QString hint;
  QTimer::singleShot(0, [&] {
    EXPECT_EQ(picker.windowTitle(), "Centralizator incasari");
    picker.AmAlesBClick();
    hint = core::CurrentProblemHintText();
    if (picker.isVisible()) picker.reject();
  });
  EXPECT_FALSE(picker.Execute("Centralizator incasari", {}));
  EXPECT_EQ(hint, "Nu ati ales niciun an!");
  // A fresh timer is needed for the second run, as a single shot fires once. This time the
  // preselected year lets the same button accept.
  QTimer::singleShot(0, [&] { picker.AmAlesBClick(); });
  EXPECT_TRUE(picker.Execute("Centralizator incasari", {"2024", "2023"}));
  EXPECT_EQ(picker.year(), "2024") << "the latest is selected";
}

}  // namespace
