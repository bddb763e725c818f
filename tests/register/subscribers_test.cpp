// Subscriber records: the checks of the dialog's values and the three changes.
#include <QDateEdit>

#include <QTextStream>

#include "cli_register.h"
#include "receipts.h"
#include "receipts_fixture.h"
#include "subscribers.h"
#include "taddabon.h"

namespace receipts_test {
namespace {

using reg::SubscriberForm;

// A form that passes validation, from which the tests change what they need. The texts are in
// small letters so that the capitals made by validation can be seen. The three later dates are
// filled in, but count as leaving or exemption only when their boxes are ticked. Three persons are
// the base of the sums below: 3 x 12.50 = 37.50.
SubscriberForm Valid() {
  SubscriberForm f;
  f.nume = QStringLiteral("ion pop");
  f.loc = QStringLiteral("valeni");
  f.strada = QStringLiteral("principala");
  f.nr = QStringLiteral("12 a");
  f.nrPers = QStringLiteral("3");
  f.dataIn = QDate(2024, 1, 1);
  f.dataOut = f.dataScut = f.dataCon = kToday;
  return f;
}

class Subscribers : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    StartCounters();
  }
};

// ValidateSubscriber reports the first problem it meets, with the name of the control at fault.
// The last case spoils both name and locality and expects the name, which fixes the order of the
// checks.
TEST_F(Subscribers, ValidationInTheDialogsOrder) {
  struct Case {
    const char* name;
    std::function<void(SubscriberForm&)> change;
    QString message, control;
  };
  // The name is measured after trimming and without quotes, so " x\"" counts as one character. The
  // juridica flag chooses between the CNP and the fiscal code check, and a firm may leave the code
  // empty. Leaving on the entry day itself is refused, as the date must be later than the entry.
  const QVector<Case> cases = {
      {"valid", [](SubscriberForm&) {}, "", ""},
      {"empty name", [](SubscriberForm& f) { f.nume = "  "; }, "Nu ati scris numele si prenumele!", "Nume"},
      {"one character", [](SubscriberForm& f) { f.nume = " x\""; }, "Nu ati scris numele si prenumele!", "Nume"},
      {"bad CNP", [](SubscriberForm& f) { f.cnp = "1234567890123"; }, "CNP incorect!", "CNPCUI"},
      {"bad fiscal code",
       [](SubscriberForm& f) {
         f.juridica = true;
         f.cnp = "12345";
       },
       "Cod fiscal incorect!", "CNPCUI"},
      {"empty code for a firm", [](SubscriberForm& f) { f.juridica = true; }, "", ""},
      {"locality of one character", [](SubscriberForm& f) { f.loc = "V"; }, "Nu ati scris Localitatea!", "Loc"},
      {"leaving on the entry day",
       [](SubscriberForm& f) {
         f.dataOutChecked = true;
         f.dataOut = f.dataIn;
       },
       "Data Prescrierii incorecta!", "DataOut"},
      {"exempt before entry",
       [](SubscriberForm& f) {
         f.dataScutChecked = true;
         f.dataScut = f.dataIn.addDays(-1);
       },
       "Data Scutirii incorecta!", "DataScut"},
      {"a contract date the column does not hold", [](SubscriberForm& f) { f.dataCon = QDate(9999, 12, 31); },
       "Data incorecta!", "DataConE"},
      {"a leaving date the column does not hold",
       [](SubscriberForm& f) {
         f.dataOutChecked = true;
         f.dataOut = QDate(9999, 12, 31);
       },
       "Data incorecta!", "DataOut"},
      {"name before locality", [](SubscriberForm& f) { f.nume = ""; f.loc = ""; }, "Nu ati scris numele si prenumele!",
       "Nume"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh form for each case: the change spoils it and validation may rewrite it.
    SubscriberForm f = Valid();
    c.change(f);
    const reg::Problem p = reg::ValidateSubscriber(f);
    EXPECT_EQ(p.message, c.message);
    EXPECT_EQ(p.control, c.control);
  }
  // Validation also cleans the form in place: outer and doubled spaces and quotes go, the name
  // turns to capitals and "4.7" persons becomes "4". Code that saves a form should therefore
  // validate it first, as the tests here do with forms from Valid().
  SubscriberForm f = Valid();
  f.nume = "  ion  \"pop\"  ";
  f.nrPers = "4.7";
  ASSERT_TRUE(reg::ValidateSubscriber(f).ok());
  EXPECT_EQ(f.nume, "ION POP");
  EXPECT_EQ(f.nrPers, "4");
}

// The remark is kept in two columns of up to 200 characters. 250 characters split into 200 and 50;
// of 450 the last 50 are cut, and RemarkText joins the halves again.
TEST_F(Subscribers, TheRemarkIsSplitOver400Characters) {
  SubscriberForm f = Valid();
  f.obs = QString(250, QLatin1Char('a'));
  reg::Subscriber s = reg::RowFromForm(f);
  EXPECT_EQ(s.obs.size(), 200);
  EXPECT_EQ(s.obs2.size(), 50);
  f.obs = QString(450, QLatin1Char('b'));
  s = reg::RowFromForm(f);
  EXPECT_EQ(s.obs.size() + s.obs2.size(), 400);
  EXPECT_EQ(reg::RemarkText(s), QString(400, QLatin1Char('b')));
  // The dialog's fill: the boxes follow the stored dates.
  s.dataOut = 50;
  s.dataScut = 1;
  s.tipPF = "";
  // The two dates do not share a limit: day 50 is too low to count as a leaving, while day 1 is
  // enough to tick the exemption.
  const SubscriberForm back = reg::FormFromRow(s);
  EXPECT_FALSE(back.dataOutChecked) << "a leaving day of 100 or less is no leaving";
  EXPECT_TRUE(back.dataScutChecked);
  EXPECT_TRUE(back.juridica) << "a blank type shows as JURIDICA";
}

// A new subscriber gets a line for each periodic account that fits; the manual one, added with 0
// as its fourth value, gives none. The entry on 1 March makes both lines owe the months before the
// current one.
TEST_F(Subscribers, AddingGivesLinesDebitsAndALogEntry) {
  AddAccount(1, "SALUBRIZARE", 12.5, 1, "X", 1, 4, 1, "luna", 15);
  AddAccount(2, "PUBELA", 5, 1, "-", 0, 0, 0, "luna", 0, "ziua", "-", "X");
  AddAccount(3, "TAXA MANUALA", 30, 0);
  SubscriberForm f = Valid();
  f.dataIn = QDate(2024, 3, 1);
  ASSERT_TRUE(reg::ValidateSubscriber(f).ok());
  const qlonglong idab = reg::AddSubscriber(f);
  reg::Subscriber s;
  ASSERT_TRUE(reg::ReadSubscriber(idab, &s));
  EXPECT_EQ(s.nume, "ION POP");
  EXPECT_EQ(s.tipPF, "F");
  EXPECT_EQ(s.dataIn, Day(2024, 3, 1));
  EXPECT_EQ(s.dataOut, 0);
  EXPECT_EQ(s.nrPers, 3);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM AbOm WHERE IDAB = ?", {idab}), 2) << "the two periodic accounts";
  // Three persons lie in the range 1 to 4, so the rate is 3 x 12.50 = 37.50, compared as 3750 bani
  // to avoid fractions.
  EXPECT_EQ(core::Bani(store().scalar("SELECT RATA FROM AbOm WHERE IDAB = ? AND IDCON = 1", {idab})), 3750);
  // Back debits: March to June (July is the monthly run's), for both lines.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Debite WHERE IDAB = ?", {idab}), 8);
  EXPECT_EQ(LogSentences(), QStringList{"Adaugare Abonat: ION POP"});
}

// Entry in January with today in July gives six debits, January to June. Leaving closes the line
// and removes the unpaid debits from the leaving date on; returning opens the line again.
TEST_F(Subscribers, LeavingAndReturning) {
  AddAccount(1, "SALUBRIZARE", 10, 1);
  SubscriberForm f = Valid();
  f.dataIn = QDate(2024, 1, 1);
  const qlonglong idab = reg::AddSubscriber(f);
  ASSERT_EQ(Count("SELECT COUNT(*) FROM Debite WHERE IDAB = ?", {idab}), 6);
  // One debit paid in part and one manual debit stay.
  store().exec("UPDATE Debite SET SOLD = 5 WHERE IDAB = ? AND LUNADEB = 202405", {idab});
  AddDebit(900, idab, Day(2024, 6, 1), 7, 7, 0, 0, -1, "MANUAL");
  reg::Subscriber stored;
  ASSERT_TRUE(reg::ReadSubscriber(idab, &stored));

  SubscriberForm leave = reg::FormFromRow(stored);
  leave.dataOutChecked = true;
  leave.dataOut = QDate(2024, 4, 1);
  ASSERT_TRUE(reg::ValidateSubscriber(leave).ok());
  // EditSubscriber compares the row as stored with the form, so the row is read again after each
  // change before the next form is built from it.
  reg::EditSubscriber(stored, leave);
  ASSERT_TRUE(reg::ReadSubscriber(idab, &stored));
  EXPECT_EQ(stored.dataOut, Day(2024, 4, 1));
  EXPECT_EQ(Count("SELECT DATASTOP FROM AbOm WHERE IDAB = ?", {idab}), Day(2024, 4, 1));
  // Six less April and June leaves January, February, March and May. The condition IDSERV > 0
  // keeps the manual debit, with its -1, out of the count.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Debite WHERE IDAB = ? AND IDSERV > 0", {idab}), 4)
      << "April and June untouched and gone; May kept (paid in part)";
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Debite WHERE IDDEB = 900"), 1) << "manual debits stay";

  SubscriberForm back = reg::FormFromRow(stored);
  back.dataOutChecked = false;
  ASSERT_TRUE(reg::ValidateSubscriber(back).ok());
  reg::EditSubscriber(stored, back);
  EXPECT_EQ(Count("SELECT DATASTOP FROM AbOm WHERE IDAB = ?", {idab}), 0) << "reopened";
  EXPECT_EQ(LogSentences().last(), "Modificare Abonat: ION POP");
}

// From 2 to 3 persons the subscriber stays in the range 1 to 4 and the line only gets a new rate.
// At 6 it falls out of that range, so the line ends and one for 5 to 9 takes its place.
TEST_F(Subscribers, ChangingThePersonsReratesOrStopsTheRangeLine) {
  AddAccount(1, "SALUBRIZARE 1-4", 12.5, 1, "X", 1, 4);
  AddAccount(2, "SALUBRIZARE 5-9", 10, 1, "X", 5, 9);
  SubscriberForm f = Valid();
  f.nrPers = "2";
  f.dataIn = QDate(2024, 7, 1);  // nothing debited yet: LUNAADD stays 0
  ASSERT_TRUE(reg::ValidateSubscriber(f).ok());
  const qlonglong idab = reg::AddSubscriber(f);
  reg::Subscriber stored;
  ASSERT_TRUE(reg::ReadSubscriber(idab, &stored));
  ASSERT_EQ(Count("SELECT COUNT(*) FROM AbOm WHERE IDAB = ?", {idab}), 1);

  SubscriberForm three = reg::FormFromRow(stored);
  three.nrPers = "3";
  reg::EditSubscriber(stored, three);
  EXPECT_EQ(core::Bani(store().scalar("SELECT RATA FROM AbOm WHERE IDAB = ?", {idab})), 3750) << "3 x 12.50";
  // The change of persons is logged before the general entry; mid(1) skips the entry made when the
  // subscriber was added.
  EXPECT_EQ(LogSentences().mid(1), (QStringList{"Modifiare numar persoane abonat ION POP: de la 2 la 3",
                                                "Modificare Abonat: ION POP"}));

  ASSERT_TRUE(reg::ReadSubscriber(idab, &stored));
  SubscriberForm six = reg::FormFromRow(stored);
  six.nrPers = "6";
  reg::EditSubscriber(stored, six);
  // The 1-4 line was stopped today and, never debited, deleted; the 5-9 line
  // is new and counts the current month as debited.
  const core::SqlRows lines = store().query("SELECT IDCON, DATASTOP, LUNAADD, RATA FROM AbOm WHERE IDAB = ?", {idab});
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines.value(0, 0).toLongLong(), 2);
  EXPECT_EQ(lines.value(0, 1).toLongLong(), 0);
  EXPECT_EQ(lines.value(0, 2).toLongLong(), 202407);
  // 6 persons x 10.00 = 60.00, the price of the second account.
  EXPECT_EQ(core::Bani(lines.value(0, 3)), 6000);
}

// A contract date of 0 prints nowhere; saving "Modifica Abonat" must not
// turn it into today (it would then print on enforcement titles).
TEST_F(Subscribers, AnUnsetContractDateStaysUnsetUntilTheUserSetsIt) {
  // The fixture's own AddSubscriber puts in a row with a contract date of 0, the state under test;
  // reg::AddSubscriber would take its date from a form.
  AddSubscriber(7, "ION POP", 2, Day(2024, 1, 1));
  reg::Subscriber stored;
  ASSERT_TRUE(reg::ReadSubscriber(7, &stored));
  ASSERT_EQ(stored.dataCon, 0);

  reg::TAddAbon dialog;
  dialog.PrepareEdit(stored);
  SubscriberForm unchanged = dialog.Read();
  EXPECT_FALSE(unchanged.dataCon.isValid()) << "today is shown, but only proposed";
  // An invalid contract date has to pass validation, as it is how the form says "not set";
  // EditSubscriber then stores 0 for it.
  ASSERT_TRUE(reg::ValidateSubscriber(unchanged).ok());
  reg::EditSubscriber(stored, unchanged);
  ASSERT_TRUE(reg::ReadSubscriber(7, &stored));
  EXPECT_EQ(stored.dataCon, 0);

  dialog.PrepareEdit(stored);
  // The edit is found by its object name, the same name that validation reports as the control at
  // fault, so renaming it affects both.
  dialog.findChild<QDateEdit*>("DataConE")->setDate(QDate(2024, 5, 2));
  SubscriberForm set = dialog.Read();
  ASSERT_TRUE(reg::ValidateSubscriber(set).ok());
  reg::EditSubscriber(stored, set);
  ASSERT_TRUE(reg::ReadSubscriber(7, &stored));
  EXPECT_EQ(stored.dataCon, Day(2024, 5, 2));
  // The same dialog is prepared for the third time and must take its state from the row given, not
  // from what was set in it before.
  dialog.PrepareEdit(stored);
  EXPECT_EQ(dialog.Read().dataCon, QDate(2024, 5, 2)) << "a stored date is shown and kept";
}

// What scripts drive: the persons change (here dated back) and the deletion
// of a debit, with the window's rules and refusals.
TEST_F(Subscribers, TheToolChangesPersonsAndDeletesDebitsAsTheRegisterDoes) {
  AddAccount(1, "SALUBRIZARE", 12.5, 1);                                            // everybody, per person
  AddAccount(2, "PUBELA 1-3", 20, 1, "X", 1, 3, 0, "luna", 0, "ziua", "-", "X");    // range, fixed
  AddAccount(3, "PUBELA 4-9", 30, 1, "X", 4, 9, 0, "luna", 0, "ziua", "-", "X");
  SubscriberForm f = Valid();
  f.dataIn = QDate(2024, 3, 1);
  ASSERT_TRUE(reg::ValidateSubscriber(f).ok());
  const qlonglong idab = reg::AddSubscriber(f);
  // Columns of the result: 0 is IDSERV, 1 the rate, 2 the stop day.
  auto lineOf = [&](int idcon) {
    return store().query("SELECT IDSERV, RATA, DATASTOP FROM AbOm WHERE IDAB = ? AND IDCON = ?", {idab, idcon});
  };
  // The debited months of one line as year and month, 202403 for March 2024, in the order of their
  // dates. The callback returns true to go on to the next row.
  auto months = [&](const QVariant& idserv) {
    QList<qint64> list;
    store().forEach("SELECT LUNADEB FROM Debite WHERE IDSERV = ? ORDER BY DATADEB", {idserv},
                    [&](const QVector<QVariant>& r) {
                      list.append(r[0].toLongLong());
                      return true;
                    });
    return list;
  };
  EXPECT_EQ(core::Bani(lineOf(1).value(0, 1)), 3750);
  QString out, err;
  QTextStream o(&out), e(&err);
  // Both streams write straight into out and err, so these are emptied before a command and then
  // hold the output of that command alone. The exit code is 0 for done, 1 for a refusal and 2 for
  // arguments that cannot be read.
  auto run = [&](auto fn, const QStringList& args) {
    out.clear();
    err.clear();
    return fn(args, o, e);
  };

  // Dated back to 1 June, the change also moves a debit already made: the line for 1 to 3 persons
  // loses June and keeps March to May, and the new line for 4 to 9 receives June. July is left to
  // the monthly run.
  ASSERT_EQ(run(reg::CliSubscriberPersons, {QString::number(idab), "4", "--date", "2024-06-01"}), 0)
      << err.toStdString();
  EXPECT_EQ(out, QStringLiteral("persoane idab=%1 3 -> 4\n").arg(idab));
  EXPECT_EQ(core::Bani(lineOf(1).value(0, 1)), 5000) << "per person: 4 x 12.50";
  EXPECT_EQ(lineOf(2).value(0, 2).toInt(), Day(2024, 6, 1)) << "out of its range from the change";
  EXPECT_EQ(months(lineOf(2).value(0, 0)), (QList<qint64>{202403, 202404, 202405}));
  ASSERT_EQ(lineOf(3).size(), 1);
  EXPECT_EQ(core::Bani(lineOf(3).value(0, 1)), 3000) << "fixed price";
  EXPECT_EQ(months(lineOf(3).value(0, 0)), (QList<qint64>{202406}));

  // Taken before the refusals and compared after them, so that a refused command which still wrote
  // something is noticed. 11 July is the day after today, and a change dated in the future is
  // refused.
  const QString before = Snapshot();
  EXPECT_EQ(run(reg::CliSubscriberPersons, {"999", "2"}), 1);
  EXPECT_EQ(err, "Abonatul 999 nu exista!\n");
  EXPECT_EQ(run(reg::CliSubscriberPersons, {QString::number(idab), "2", "--date", "2024-07-11"}), 1);
  EXPECT_EQ(run(reg::CliSubscriberPersons, {QString::number(idab), "abc"}), 2);

  // Deleting: a line's debit and an unused advance are refused, a manual debit goes.
  const qlonglong lineDebit = Count("SELECT MIN(IDDEB) FROM Debite WHERE IDAB = ?", {idab});
  EXPECT_EQ(run(reg::CliDebitDelete, {"delete", QString::number(lineDebit)}), 1);
  EXPECT_EQ(err, "Acest debit este de la un Abonament!\nCa sa-l stergeti, trebuie sa Modificati/Opriti abonamentul!\n");
  EXPECT_EQ(Snapshot(), before);
  // 1000.00 is far more than the few months owed, so the rest is booked as an advance, a debit
  // with a negative SOLD.
  receipts::ReceiptForm pay;
  pay.date = kToday;
  pay.amountBani = 100000;
  receipts::IssueReceipt(idab, pay);
  const qlonglong advance = Count("SELECT IDDEB FROM Debite WHERE IDAB = ? AND SOLD < 0", {idab});
  ASSERT_GT(advance, 0);
  const QString paid = Snapshot();
  EXPECT_EQ(run(reg::CliDebitDelete, {"delete", QString::number(advance)}), 1);
  // The window's text breaks its lines with "\r"; the tool prints the same text with "\n" and ends
  // it with one more.
  EXPECT_EQ(err, receipts::kDeleteAdvance.split('\r').join('\n') + "\n");
  EXPECT_EQ(Snapshot(), paid);
  // The -1 marks a debit that comes from no line, which is why this one may be deleted.
  AddDebit(900, idab, Today(), 7, 7, 0, 0, -1, "MANUAL");
  EXPECT_EQ(run(reg::CliDebitDelete, {"delete", "900"}), 0);
  EXPECT_EQ(out, "sters iddeb=900\n");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Debite WHERE IDDEB = 900"), 0);
  EXPECT_EQ(run(reg::CliDebitDelete, {"delete", "900"}), 1);
}

// Two subscribers get the same set of rows, so a delete that lacks its condition on IDAB would
// show up as rows missing from the second.
TEST_F(Subscribers, DeletingRemovesEveryRowOfTheSubscriber) {
  AddSubscriber(7, "ION POP");
  AddSubscriber(8, "ANA POP");
  // The IDAB also serves as the key of the other rows, which keeps the keys of the two subscribers
  // apart.
  for (qlonglong idab : {7, 8}) {
    store().exec("INSERT INTO AbOm (IDSERV, IDAB) VALUES (?, ?)", {idab, idab});
    AddDebit(idab, idab, Today(), 1, 1);
    store().exec("INSERT INTO Chitante (IDCHIT, IDAB) VALUES (?, ?)", {idab, idab});
    store().exec("INSERT INTO DetChit (IDDCHIT, IDCHIT, IDAB) VALUES (?, ?, ?)", {idab, idab, idab});
    store().exec("INSERT INTO DebiteArh (IDCHIT, IDDEB, IDAB) VALUES (?, ?, ?)", {idab, idab, idab});
    store().exec("INSERT INTO Urmarire (IDURM, IDAB) VALUES (?, ?)", {idab, idab});
  }
  // HasDocuments and DeleteQuestion give a caller what it needs to ask the user; DeleteSubscriber
  // is then called directly and deletes the receipts too.
  EXPECT_TRUE(reg::HasDocuments(7));
  EXPECT_EQ(reg::DeleteQuestion("ION POP"), "\rDoriti sa stergeti pe ION POP?");
  reg::DeleteSubscriber(7, "ION POP");
  for (const char* t : {"Abonat", "AbOm", "Debite", "DebiteArh", "Chitante", "DetChit", "Urmarire"}) {
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE IDAB = 7").arg(QLatin1String(t))), 0) << t;
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE IDAB = 8").arg(QLatin1String(t))), 1) << t;
  }
  // The deletion leaves two log entries, the subscriber's first and then that of the receipts.
  EXPECT_EQ(LogSentences(), (QStringList{"Stergere Abonat: ION POP", "Stergere Chitante Abonat: ION POP"}));
}

}  // namespace
}  // namespace receipts_test
