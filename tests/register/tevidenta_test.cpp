// The register window: filters, buttons, balance, moves without queries, and
// the receipt, cancellation, debit and subscriber handlers with their messages.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "receipts.h"
#include "receipts_fixture.h"
#include "taddchit.h"
#include "terori.h"
#include "tevidenta.h"

namespace receipts_test {
namespace {

using core::TErori;

class Register : public StoreTest {
 public:
  void SetUp() override {
    StoreTest::SetUp();
    StartCounters();
    TErori::Install();
  }
  void TearDown() override {
    TErori::StopScript();
    receipts::SetReceiptPrinter({});
    window.reset();
    StoreTest::TearDown();
  }
  void Town() {
    const int in = Day(2020, 1, 1);
    AddSubscriber(1, "ANA POP", 2, in, 0, "VALENI");
    AddSubscriber(2, "ION POP", 3, in, Today() + 30, "VALENI");  // leaves next month
    AddSubscriber(3, "IONESCU DAN", 1, in, Today() - 1, "RACARI");  // left yesterday
    AddSubscriber(4, "MARIA IONITA", 4, 0, 0, "RACARI");  // no entry date
    AddSubscriber(5, "IOANA LEAVES TODAY", 1, in, Today(), "VALENI");
    store().exec("INSERT INTO Abonat (IDAB, TIPPF, NUME, LOC, STRADA, NR, NRPERS, DATAIN) "
                 "VALUES (6, 'J', 'SC FIRMA SRL', 'VALENI', 'GARII', '7B', 0, ?)",
                 {in});
    // ANA POP: an advance of 30 and a debit of 100 due yesterday, 1 per day.
    AddDebit(1, 1, Today() - 40, -30, -30, 0, 0, -1, "PLATA IN AVANS");
    store().exec("INSERT INTO Debite (IDDEB, IDSERV, IDAB, IDCON, DATADEB, DENUM, RATA, SOLD, PENAL, PENALPE, "
                 "PENALDATA) VALUES (2, 1, 1, 1, ?, 'SALUBRIZARE', 100, 100, 1, 'zi', ?)",
                 {Today() - 10, Today() - 1});
    AddDebit(3, 1, Today() - 400, 50, 0);  // settled: never listed
  }
  void OpenWindow() {
    window = std::make_unique<reg::TEvidenta>();
    window->LoadLists();
    window->show();
  }
  template <class T>
  T* W(const char* name) {
    T* w = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QStringList Names() {
    QStringList names;
    for (int i = 0; i < window->SubscriberCount(); ++i) {
      window->SelectSubscriber(window->SubscriberAt(i));
      names << window->CurrentSubscriber()->nume;
    }
    return names;
  }
  QStringList Asked() {
    QStringList list;
    for (const auto& a : TErori::AskedQuestions()) list << a.title + " | " + a.text;
    return list;
  }
  // Presses a button of the modal dialog that opens next.
  static void PressInNextDialog(const char* button) {
    QTimer::singleShot(0, [button] {
      QWidget* modal = QApplication::activeModalWidget();
      ASSERT_NE(modal, nullptr);
      modal->findChild<QPushButton*>(QString::fromLatin1(button))->click();
    });
  }
  std::unique_ptr<reg::TEvidenta> window;
};

TEST_F(Register, FiltersListWhatTheyShould) {
  Town();
  OpenWindow();
  EXPECT_EQ(W<QLabel>("NrCon")->text(), "6");
  struct Case {
    const char* name;
    std::function<void(Register*)> set;
    QStringList names;
  };
  const QVector<Case> cases = {
      {"name begins with", [](Register* t) { t->W<QLineEdit>("NumeP")->setText("ion"); },
       {"ION POP", "IONESCU DAN"}},
      {"active only",
       [](Register* t) { t->W<QCheckBox>("DoarActive")->setChecked(true); },
       {"ANA POP", "IOANA LEAVES TODAY", "ION POP", "SC FIRMA SRL"}},
      {"firms", [](Register* t) { t->W<QComboBox>("TipPFC")->setCurrentIndex(2); }, {"SC FIRMA SRL"}},
      {"locality", [](Register* t) { t->W<QComboBox>("LocC")->setCurrentText("RACARI"); },
       {"IONESCU DAN", "MARIA IONITA"}},
      {"number", [](Register* t) { t->W<QLineEdit>("NrC")->setText("7b"); }, {"SC FIRMA SRL"}},
      {"street and name",
       [](Register* t) {
         t->W<QComboBox>("StradaC")->setCurrentText("PRINCIPALA");
         t->W<QLineEdit>("NumeP")->setText("I");
       },
       {"IOANA LEAVES TODAY", "ION POP", "IONESCU DAN"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set(this);
    EXPECT_EQ(Names(), c.names);
    EXPECT_EQ(W<QLabel>("NrCon")->text(), QString::number(c.names.size()));
    W<QLineEdit>("NumeP")->clear();
    W<QLineEdit>("NrC")->clear();
    W<QComboBox>("LocC")->setCurrentIndex(0);
    W<QComboBox>("StradaC")->setCurrentIndex(0);
    W<QComboBox>("TipPFC")->setCurrentIndex(0);
    W<QCheckBox>("DoarActive")->setChecked(false);
  }
  EXPECT_EQ(W<QComboBox>("LocC")->itemText(0), "* indiferent *");
  EXPECT_EQ(W<QComboBox>("LocC")->count(), 3);
}

TEST_F(Register, BalanceButtonsAndMovesThatRunNoQuery) {
  Town();
  OpenWindow();
  ASSERT_TRUE(window->SelectSubscriber(1));
  EXPECT_EQ(window->RestText(), "70");
  EXPECT_EQ(window->PenalText(), "1");
  EXPECT_EQ(window->AvansText(), "0");
  EXPECT_EQ(window->TotalText(), "71");
  EXPECT_EQ(W<QTableView>("DebiteGrid")->model()->rowCount(), 2) << "a settled debit is not listed";
  EXPECT_TRUE(W<QPushButton>("AddDebB")->isEnabled());
  EXPECT_TRUE(W<QPushButton>("DelDebB")->isEnabled());
  EXPECT_FALSE(W<QPushButton>("AnulChitB")->isEnabled());
  EXPECT_FALSE(W<QPushButton>("ListChitB")->isEnabled());

  ASSERT_TRUE(window->SelectSubscriber(2));
  EXPECT_FALSE(W<QPushButton>("AddDebB")->isEnabled()) << "a leaving date, even in the future";
  EXPECT_TRUE(W<QPushButton>("AddChitB")->isEnabled());
  EXPECT_FALSE(W<QPushButton>("DelDebB")->isEnabled());
  EXPECT_EQ(window->TotalText(), "0");
  EXPECT_EQ(W<QTableView>("AbonatiGrid")->model()->index(window->SubscriberCount() > 0 ? 2 : 0, 0).data().toString(),
            "X");

  // The first showing of a subscriber reads its rows by IDAB (lines, open
  // debits, documents: one look-up each); showing it again reads nothing.
  int statements = 0;
  store().setYieldHook([&] { ++statements; });
  const int listed = window->SubscriberCount();
  for (int i = 0; i < listed; ++i) window->MoveToNextSubscriber();
  EXPECT_LE(statements, 3 * listed);
  statements = 0;
  for (int i = 0; i < 12; ++i) window->MoveToNextSubscriber();
  EXPECT_EQ(statements, 0);
  store().setYieldHook({});

  // Sorting by a title: by the number of persons, the same subscriber kept.
  ASSERT_TRUE(window->SelectSubscriber(4));
  window->SortByColumn(5);
  EXPECT_EQ(window->CurrentIdab(), 4);
  EXPECT_EQ(window->SubscriberAt(0), 6);
  EXPECT_EQ(window->SubscriberAt(5), 4);
  W<QLineEdit>("NumeP")->setText("SC");
  window->SortByColumn(1);  // one listed: nothing happens
  EXPECT_EQ(window->SubscriberAt(0), 6);
}

// The load lets window events run: a second "Evidenta" arriving meanwhile
// (twice, here) opens nothing, and the window shows its lists, again after
// Escape and a new opening.
TEST_F(Register, OpenedAgainDuringTheLoadOpensOnceWithItsLists) {
  Town();
  window = std::make_unique<reg::TEvidenta>();
  int reentries = 0;
  bool busyDuringLoad = false;
  store().setYieldHook([&] {
    if (reentries >= 2) return;
    ++reentries;
    busyDuringLoad = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    window->Open();  // returns at once
  });
  for (int opening = 0; opening < 2; ++opening) {
    int shown = 0;
    QString listed;
    int lines = -1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (!window->isVisible()) return;
      ++shown;
      listed = W<QLabel>("NrCon")->text();
      window->SelectSubscriber(1);
      lines = W<QTableView>("DebiteGrid")->model()->rowCount();
      EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "no busy cursor over the shown window";
      QTest::keyClick(window.get(), Qt::Key_Escape);
    });
    poll.start(5);
    window->Open();
    poll.stop();
    EXPECT_EQ(shown, 1) << opening;
    EXPECT_EQ(listed, "6") << opening;
    EXPECT_EQ(lines, 2) << opening;
    EXPECT_FALSE(window->isVisible());
  }
  store().setYieldHook({});
  EXPECT_EQ(reentries, 2);
  EXPECT_TRUE(busyDuringLoad);
}

// Alt+letter presses a button and never types into the name filter;
// Ctrl+End and Ctrl+Home keep the column of the names in sight.
TEST_F(Register, KeysAClerkRelies) {
  Town();
  OpenWindow();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QLineEdit* name = W<QLineEdit>("NumeP");
  name->setFocus();
  TErori::ScriptAnswers({core::kResNu});
  QTest::keyClick(name, Qt::Key_S, Qt::AltModifier);  // "&Sterge Abonat"
  // An accelerator presses its button as a short animation.
  for (int i = 0; i < 100 && TErori::AskedQuestions().isEmpty(); ++i) QTest::qWait(5);
  EXPECT_EQ(TErori::AskedQuestions().size(), 1);
  if (!TErori::AskedQuestions().isEmpty())
    EXPECT_EQ(TErori::AskedQuestions()[0].buttons, core::kDa | core::kNu | core::kNuImplicit);
  QTest::keyClick(name, Qt::Key_Q, Qt::AltModifier);  // no button of that letter
  EXPECT_EQ(name->text(), QString());
  EXPECT_EQ(W<QLabel>("NrCon")->text(), "6");

  QTableView* grid = W<QTableView>("AbonatiGrid");
  grid->resize(300, 200);  // narrower than its columns
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(grid->currentIndex().row(), 5);
  EXPECT_EQ(grid->currentIndex().column(), 1);
  EXPECT_EQ(grid->horizontalScrollBar()->value(), 0);
  QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(grid->currentIndex().row(), 0);
  EXPECT_EQ(grid->currentIndex().column(), 1);
  EXPECT_EQ(grid->horizontalScrollBar()->value(), 0);
}

TEST_F(Register, AnEmptyRegisterDisablesWhatNeedsASubscriber) {
  OpenWindow();
  for (const char* b : {"EditAbonB", "DelAbonB", "ExecutareB", "AddDebB", "DelDebB", "AddChitB", "AnulChitB",
                        "ListChitB"})
    EXPECT_FALSE(W<QPushButton>(b)->isEnabled()) << b;
  EXPECT_TRUE(W<QPushButton>("AddAbonB")->isEnabled());
  EXPECT_EQ(window->CurrentIdab(), -1);
  EXPECT_EQ(window->TotalText(), "0");
}

TEST_F(Register, IssuingPrintingAndCancellingFromTheWindow) {
  Town();
  OpenWindow();
  QList<QPair<qlonglong, QString>> printed;
  receipts::SetReceiptPrinter([&](qlonglong idchit, const QString& loc) { printed.append({idchit, loc}); });
  ASSERT_TRUE(window->SelectSubscriber(1));

  PressInNextDialog("MemoBut");  // the default amount is the total, 71
  window->AddChitBClick();
  ASSERT_EQ(printed.size(), 1);
  EXPECT_EQ(printed[0].second, "VALENI");
  EXPECT_EQ(window->TotalText(), "0");
  ASSERT_NE(window->CurrentDocument(), nullptr);
  EXPECT_EQ(window->CurrentDocument()->incasatBani, 7100);
  EXPECT_TRUE(W<QPushButton>("AnulChitB")->isEnabled());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Debite WHERE IDAB = 1 AND SOLD <> 0"), 0);

  // A second document, then the first one refuses to be cancelled.
  QTimer::singleShot(0, [] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    modal->findChild<QLineEdit*>("Suma")->setText("5");
    modal->findChild<QComboBox*>("DocJus")->setCurrentIndex(1);
    modal->findChild<QPushButton*>("MemoBut")->click();
  });
  window->AddChitBClick();
  EXPECT_EQ(printed.size(), 1) << "only a CHITANTA prints by itself";
  EXPECT_EQ(window->AvansText(), "5");
  QTableView* docs = W<QTableView>("IncasariGrid");
  ASSERT_EQ(docs->model()->rowCount(), 2);
  docs->setCurrentIndex(docs->model()->index(1, 0));
  TErori::ScriptAnswers({core::kResOk});
  window->AnulChitBClick();
  EXPECT_EQ(Asked(), QStringList{"Anulare incasare | \rNu puteti anula decat cea mai recenta incasare efectuata, "
                                 "respectiv prima din tabelul cu Incasari!"});

  // The newest: asked, cancelled, told; a "VIRAMENT BANCAR" leaves the grid.
  docs->setCurrentIndex(docs->model()->index(0, 0));
  TErori::ScriptAnswers({core::kResDa, core::kResOk});
  window->AnulChitBClick();
  // The number the kind chosen before showed: the next receipt number, not taken.
  EXPECT_EQ(Asked(), (QStringList{"Anulare incasare/plata | \rDoriti sa anulati VIRAMENT BANCAR nr.101 / 10.07.2024 ?",
                                  "Anulare incasare | \rIncasarea/plata a fost anulata!"}));
  EXPECT_EQ(docs->model()->rowCount(), 1);
  EXPECT_EQ(window->TotalText(), "0");

  // "Nu" changes nothing; "Da" on the CHITANTA keeps it with "X".
  const QString before = Snapshot();
  TErori::ScriptAnswers({core::kResNu});
  window->AnulChitBClick();
  EXPECT_EQ(Snapshot(), before);
  TErori::ScriptAnswers({core::kResDa, core::kResOk});
  window->AnulChitBClick();
  EXPECT_EQ(window->TotalText(), "71");
  ASSERT_NE(window->CurrentDocument(), nullptr);
  EXPECT_TRUE(window->CurrentDocument()->anulat);
  EXPECT_FALSE(W<QPushButton>("AnulChitB")->isEnabled());
  EXPECT_TRUE(W<QPushButton>("ListChitB")->isEnabled());
  window->ListChitBClick();
  EXPECT_EQ(printed.size(), 2);
}

TEST_F(Register, DeletingDebitsAndSubscribersAsks) {
  Town();
  OpenWindow();
  ASSERT_TRUE(window->SelectSubscriber(1));
  QTableView* debits = W<QTableView>("DebiteGrid");
  debits->setCurrentIndex(debits->model()->index(1, 0));  // from a line
  TErori::ScriptAnswers({core::kResOk});
  window->DelDebBClick();
  EXPECT_EQ(Asked(), QStringList{"Stergere Debit | " + receipts::kDeleteFromLine});
  debits->setCurrentIndex(debits->model()->index(0, 0));  // the advance: untouched, IDSERV -1
  TErori::ScriptAnswers({core::kResDa});
  window->DelDebBClick();
  EXPECT_EQ(Asked(), QStringList{"Stergere debit | \rDoriti sa stergeti debitul PLATA IN AVANS ?"});
  EXPECT_EQ(debits->model()->rowCount(), 1);
  EXPECT_EQ(window->TotalText(), "102") << "without the advance: 100 and 2 days of 1%";

  // A subscriber with documents is asked about twice; "Nu" the second time keeps all.
  receipts::ReceiptForm f;
  f.date = kToday;
  f.amountBani = 100;
  receipts::IssueReceipt(1, f);
  window->LoadLists();
  ASSERT_TRUE(window->SelectSubscriber(1));
  const QString before = Snapshot();
  TErori::ScriptAnswers({core::kResDa, core::kResNu});
  window->DelAbonBClick();
  EXPECT_EQ(Asked(), (QStringList{"Stergere Abonat | \rDoriti sa stergeti pe ANA POP?",
                                  "Stergere Abonat | " + reg::kDeleteReceiptsQuestion}));
  EXPECT_EQ(Snapshot(), before);
  TErori::ScriptAnswers({core::kResDa, core::kResDa});
  window->DelAbonBClick();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Abonat WHERE IDAB = 1"), 0);
  EXPECT_EQ(window->CurrentIdab(), 5) << "the next one, the deleted one being first";
  EXPECT_EQ(W<QLabel>("NrCon")->text(), "5");
}

}  // namespace
}  // namespace receipts_test

// The per-subscriber rows of the register: read once each, kept where they
// are (a grid holds a pointer to the group it shows), a bounded number kept.
TEST(RegisterGroups, ReadOnceKeptInPlaceAndBounded) {
  reg::LazyGroups<int> groups;
  int reads = 0;
  auto load = [&](qlonglong idab) {
    ++reads;
    return QVector<int>{static_cast<int>(idab), reads};
  };
  const QVector<int>* first = &groups.Get(1, load);
  EXPECT_EQ(&groups.Get(1, load), first);
  EXPECT_EQ(reads, 1) << "a group asked for again is not read again";
  const QVector<int>* second = &groups.Get(2, load);
  // Far more subscribers than are kept: the two asked for last stay where
  // they were while the others come and go.
  for (qlonglong idab = 3; idab < 3 + 2 * static_cast<qlonglong>(reg::LazyGroups<int>::kKept); ++idab) {
    groups.Get(2, load);
    groups.Get(idab, load);
    ASSERT_TRUE(groups.Has(2));
    EXPECT_EQ(&groups.Get(2, load), second);
  }
  EXPECT_FALSE(groups.Has(1)) << "dropped when many others were read";
  groups.Get(1, load);
  EXPECT_TRUE(groups.Has(1));

  // A change read again in place; a renewal keeps only the group asked for
  // last, read again.
  groups.Refresh(1, {7});
  EXPECT_EQ(groups.Get(1, load), QVector<int>{7});
  const int before = reads;
  const QVector<int>* shown = &groups.Get(1, load);
  groups.Renew(load);
  EXPECT_EQ(reads, before + 1);
  EXPECT_EQ(&groups.Get(1, load), shown);
  EXPECT_EQ(groups.Get(1, load)[0], 1);
  EXPECT_FALSE(groups.Has(2));
}
