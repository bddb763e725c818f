// Enforcement acts: numbering per kind, the refusal, the frozen copy, the log
// entries, printing from the carried templates (read back through LibreOffice
// when it is installed), and the acts window with its dialog.
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "enforcement_acts.h"
#include "enforcement_acts_window.h"
#include "formhelpers.h"
#include "penalty.h"
#include "receipts.h"
#include "receipts_fixture.h"
#include "rtf_replace.h"
#include "settings.h"
#include "startupdata.h"
#include "subscribers.h"
#include "terori.h"
#include "tevidenta.h"

namespace receipts_test {
namespace {

using core::TErori;
using reg::kInstiintare;
using reg::kSomatie;

// Subscriber 1 owes 100 lei plus penalties, and has the contract, roll and personal numbers that
// the acts copy. Tests add acts through Add, which behaves like the dialog, and then look at the
// stored act, the counter of its kind, the log or the printed document.
class Acts : public StoreTest {
 public:
  void SetUp() override {
    StoreTest::SetUp();
    StartCounters();
    // The templates have to be in place before PrintAct can fill them. The unit, locality and
    // county set next appear in the printed text, where the printing tests look for them.
    core::WriteCarriedFiles();
    core::WriteDataSetting("CONST", "UNITATE", "COMUNA VALENI");
    core::WriteDataSetting("CONST", "LOCALIT", QString::fromUtf8("Văleni"));
    core::WriteDataNumber("CONST", "JUDET", 28 * 10000);  // NEAMT
    TErori::Install();
    AddSubscriber(1, "ANA POP", 2, Day(2020, 1, 1), 0, "VALENI", "2790423048351");
    store().exec("UPDATE Abonat SET NRCON = '3726', DATACON = ?, ROL = '84814' WHERE IDAB = 1", {Day(2022, 7, 1)});
    AddDebit(1, 1, Today() - 70, 100, 100, Today() - 60, 1);  // 1% a month, two months late
  }
  void TearDown() override {
    TErori::StopScript();
    // The shower is shared by all tests, and ActsWindow installs one that captures its own test
    // object. It has to be dropped before that object goes away.
    reg::TRTFReplace::SetDocumentShower({});
    StoreTest::TearDown();
  }
  // Takes the amounts as display texts, just as the window passes them on. They are worked out
  // anew at each call, so a later change to the debits shows up in the next one.
  reg::ActAmounts Amounts(qlonglong idab = 1) {
    const billing::Balance b = billing::SubscriberBalance(idab);
    return {b.debitText(), b.penaltyText(), b.totalText()};
  }
  // Adds an act as the dialog does: the proposed number unless one is typed.
  reg::Act Add(const QString& kind, const QString* typed = nullptr, const reg::ActAmounts* amounts = nullptr) {
    // The proposal is passed to AddAct next to the number in the form. Comparing the two lets
    // AddAct tell a number the clerk left alone from one that was typed.
    const QString proposed = reg::ProposedActNumber(kind);
    reg::ActForm form{kind, typed ? *typed : proposed, kToday};
    const qlonglong idurm = reg::AddAct(1, form, amounts ? *amounts : Amounts(), proposed);
    // Reading the act back by its id makes the tests check what was stored, not what the form
    // held.
    reg::Act act;
    EXPECT_TRUE(reg::ReadAct(idurm, &act));
    return act;
  }
  // The counters of the acts are kept under the name of the kind and are not among those
  // StartCounters sets, so the text is empty until the first act of that kind.
  QString Counter(const QString& kind) { return core::ReadDataSetting("INDEX", kind); }
};

TEST_F(Acts, EachKindNumbersOnItsOwn) {
  struct Step {
    const char* what;
    QString kind;
    const char* typed;  // null: the proposal
    const char* stored;
    const char* counter;
    const char* nextProposal;
  };
  // The steps build on each other, so their order matters. A typed number is trimmed and put in
  // upper case, " 7a " becoming "7A". One that is not a plain number sets the counter to 0, from
  // which the next proposal is 1; a typed 41 moves it to 42. The last row shows that the other
  // kind still stood at 2.
  const QVector<Step> steps = {
      {"no counter proposes 1", kInstiintare, nullptr, "1", "2", "2"},
      {"proposal kept", kInstiintare, nullptr, "2", "3", "3"},
      {"the other kind starts at 1", kSomatie, nullptr, "1", "2", "2"},
      {"a number with a letter", kInstiintare, " 7a ", "7A", "0", "1"},
      {"an empty number", kInstiintare, "", "", "0", "1"},
      {"a typed number", kInstiintare, "41", "41", "42", "42"},
      {"the summons did not move", kSomatie, nullptr, "2", "3", "3"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // A null pointer means that the proposal is kept, while an empty string is a number left blank
    // on purpose; the two must not be merged. The local copy lives until Add has returned.
    const QString typed = s.typed ? QString::fromLatin1(s.typed) : QString();
    const reg::Act act = Add(s.kind, s.typed ? &typed : nullptr);
    EXPECT_EQ(act.tipAct, s.kind);
    EXPECT_EQ(act.unr, s.stored);
    EXPECT_EQ(Counter(s.kind), s.counter);
    EXPECT_EQ(reg::ProposedActNumber(s.kind), s.nextProposal);
  }
}

TEST_F(Acts, AProposalTakenMeanwhileElsewhereIsNotStoredTwice) {
  const QString proposed = reg::ProposedActNumber(kInstiintare);
  ASSERT_EQ(proposed, "1");
  // The form still holds the proposal "1", so AddAct takes the number afresh from the counter: it
  // stores 5, writes that back into the form and leaves the counter at 6.
  core::SetNextId(kInstiintare, 5);  // another workstation stored 1 to 4 meanwhile
  reg::ActForm form{kInstiintare, proposed, kToday};
  reg::AddAct(1, form, Amounts(), proposed);
  EXPECT_EQ(form.number, "5");
  EXPECT_EQ(Counter(kInstiintare), "6");
  // A number the clerk typed is stored as typed.
  reg::ActForm typed{kInstiintare, "3", kToday};
  // Here the proposal is 6 and the form says 3. As they differ, the number counts as typed and is
  // not replaced.
  reg::AddAct(1, typed, Amounts(), reg::ProposedActNumber(kInstiintare));
  EXPECT_EQ(typed.number, "3");
}

TEST_F(Acts, ASubscriberWhoOwesNothingGetsNoAct) {
  AddSubscriber(2, "ION POP");
  AddDebit(2, 2, Today() - 40, 50, 50);
  // The debts come to 50 and the advance to -80, so the total is -30 although one debit is still
  // open.
  AddDebit(3, 2, Today() - 50, -80, -80, 0, 0, -1, "PLATA IN AVANS");  // the advance exceeds the debt
  const QString before = Snapshot();
  // The total alone decides, since the debit text stays at 50 in each case. A text that is not a
  // number is refused in the same way as zero.
  for (const char* total : {"-30", "0", "", "abc"}) {
    SCOPED_TRACE(total);
    reg::ActForm form{kInstiintare, "1", kToday};
    try {
      reg::AddAct(2, form, {"50", "0", QString::fromLatin1(total)}, "1");
      ADD_FAILURE() << "added";
    } catch (const receipts::RefusedError& e) {
      EXPECT_EQ(e.text(), "\rAcest Abonat NU are datorii!");
    }
  }
  EXPECT_EQ(Amounts(2).total, "-30");
  // The snapshot includes Urmarire and Log, so neither an act nor a log entry was written. The
  // counter lies outside it and is checked next.
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Counter(kInstiintare), "");
}

TEST_F(Acts, AnActKeepsItsCopyAndAmountsAndLogsEachChange) {
  // These amounts differ on purpose from the real balance, whose debit is 100. Finding 12550, 200
  // and 12750 bani in the act shows that the texts on screen were stored and not worked out again.
  const reg::ActAmounts shown{"125.5", "2", "127.5"};
  const reg::Act added = Add(kInstiintare, nullptr, &shown);
  EXPECT_EQ(added.nume, "ANA POP");
  EXPECT_EQ(added.loc, "VALENI");
  EXPECT_EQ(added.cnp, "2790423048351");
  EXPECT_EQ(added.rol, "84814");
  EXPECT_EQ(added.nrCon, "3726");
  EXPECT_EQ(added.dataCon, Day(2022, 7, 1));
  EXPECT_EQ(added.debitBani, 12550);
  EXPECT_EQ(added.penalBani, 200);
  EXPECT_EQ(added.totalBani, 12750);
  EXPECT_EQ(added.udata, kToday);

  // The subscriber pays and moves; the act stays as it was issued.
  store().exec("UPDATE Debite SET SOLD = 0");
  store().exec("UPDATE Abonat SET NUME = 'ANA POPESCU', LOC = 'RACARI', STRADA = 'NOUA', NR = '9'");
  // Kind, number and date are what a change may alter, and the number is put in upper case here
  // too. The name, address and amounts checked below must stay those of the first issue.
  reg::ActForm form{kSomatie, "s-12", QDate(2024, 7, 1)};
  reg::ModifyAct(added.idurm, form);
  reg::Act modified;
  ASSERT_TRUE(reg::ReadAct(added.idurm, &modified));
  EXPECT_EQ(modified.tipAct, kSomatie);
  EXPECT_EQ(modified.unr, "S-12");
  EXPECT_EQ(modified.udata, QDate(2024, 7, 1));
  EXPECT_EQ(modified.nume, "ANA POP");
  EXPECT_EQ(modified.loc, "VALENI");
  EXPECT_EQ(modified.strada, "PRINCIPALA");
  EXPECT_EQ(modified.totalBani, 12750);
  EXPECT_EQ(Counter(kSomatie), "");  // a change of kind moves no counter

  reg::DeleteAct(added.idurm);
  EXPECT_FALSE(reg::ReadAct(added.idurm, &modified));
  // Each entry names the kind the act had at that moment, so the deletion speaks of the summons
  // although the act was added as a notice. The modification writes the total with two decimals,
  // the other two without the trailing zero.
  EXPECT_EQ(LogSentences(), (QStringList{"Adaugare Instiintare de plata: ANA POP=127.5 lei.",
                                          "Modificare Somatie/Titlu executoriu: ANA POP=127.50 lei.",
                                          "Stergere Somatie/Titlu executoriu: ANA POP=127.5 lei."}));
}

TEST_F(Acts, ActsAreListedByDateThenNumberAndGoWithTheirSubscriber) {
  // The acts are added out of order: two share a date and differ by number, and the one with the
  // earliest date comes last. Only sorting by date and then by number gives 0, 1, 2.
  for (const auto& [number, date] : {std::pair{"2", QDate(2024, 7, 1)}, std::pair{"1", QDate(2024, 7, 1)},
                                     std::pair{"0", QDate(2024, 6, 30)}}) {
    reg::ActForm form{kInstiintare, number, date};
    // With an empty proposal none of these numbers can match it, so each one is stored as typed.
    reg::AddAct(1, form, Amounts(), {});
  }
  QStringList order;
  for (const reg::Act& a : reg::ListActs(1)) order << a.unr;
  EXPECT_EQ(order, (QStringList{"0", "1", "2"}));
  reg::DeleteSubscriber(1, "ANA POP");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Urmarire"), 0);
}

// ---------------------------------------------------------------- printing

std::string Document(const QString& path) { return testing_support::ReadFileBytes(path.toStdString()); }

TEST_F(Acts, PrintingFillsTheTemplateOfTheKind) {
  // Prepares three edge cases for one document: braces, which would open and close groups in RTF,
  // an empty house number and a contract without a date.
  store().exec("UPDATE Abonat SET NUME = 'Pop {Ana}', NR = '', DATACON = 0");
  const reg::Act notice = Add(kInstiintare);
  const std::string doc = Document(reg::PrintAct(notice.idurm));
  for (const char* expected : {"TIIN\\u538\\'deARE DE PLAT", "JUDE\\u538\\'deUL NEAMT", "Nr. 1 din 10.07.2024", "COMUNA VALENI",
                               "localitatea V{\\uc1\\u259 a}leni", "Pop (Ana)", "nr. ..........",
                               "3726 / ..........", "2790423048351", "[cod fiscal]"}) {
    EXPECT_NE(doc.find(expected), std::string::npos) << expected;
  }
  // Looks for the three amounts as neighbouring table cells, so they must be in the right order
  // and not merely somewhere in the text.
  const billing::Balance b = billing::SubscriberBalance(1);
  EXPECT_NE(doc.find(" " + b.debitText().toStdString() + "\\cell " + b.penaltyText().toStdString() + "\\cell\\b " +
                     b.totalText().toStdString()),
            std::string::npos);
  // No filled placeholder may be left over in either spelling. The year 1899 would mean that the
  // empty contract date had been printed as a real one.
  for (const char* left : {"[NUME]", "[Nume]", "[UNR]", "[Debit]", "[total]", "1899"})
    EXPECT_EQ(doc.find(left), std::string::npos) << left;

  const std::string summons = Document(reg::PrintAct(Add(kSomatie).idurm));
  EXPECT_NE(summons.find("TITLU EXECUTORIU"), std::string::npos);
  // This placeholder belongs to the part the office completes later and must survive the merge.
  EXPECT_NE(summons.find("din [DATA]"), std::string::npos);
}

TEST_F(Acts, ADocumentStillOpenKeepsItsNumber) {
  const qlonglong idurm = Add(kInstiintare).idurm;
  const fs::path temp = core::Env().tempDir;
  EXPECT_EQ(fs::path(reg::PrintAct(idurm).toStdString()), temp / "Executare0.rtf");
  // LibreOffice puts a lock file of this form beside a document it has open. PrintAct then skips
  // that name and takes Executare1; once the lock is gone, Executare0 is used again.
  testing_support::WriteFileBytes(temp / ".~lock.Executare0.rtf#", "ANA,pc,12.07.2024");
  EXPECT_EQ(fs::path(reg::PrintAct(idurm).toStdString()), temp / "Executare1.rtf");
  fs::remove(temp / ".~lock.Executare0.rtf#");
  EXPECT_EQ(fs::path(reg::PrintAct(idurm).toStdString()), temp / "Executare0.rtf");

  // A template an office broke is refused and nothing is written.
  testing_support::WriteFileBytes(core::Env().dataDir / "Instiintare.rtf", "{\\rtf1 no paragraphs at all}");
  // The earlier outputs are removed so that an empty directory afterwards shows that the failed
  // print left no partial file.
  fs::remove(temp / "Executare0.rtf");
  fs::remove(temp / "Executare1.rtf");
  EXPECT_THROW(reg::PrintAct(idurm), std::runtime_error);
  EXPECT_TRUE(fs::is_empty(temp));
}

// LibreOffice reads the merged acts as a word processor would: one run turns
// them into PDF, whose text and pages are then checked.
TEST_F(Acts, MergedActsReadRightInAWordProcessor) {
  // Both programs are needed, one to convert and one to read the result, so the test is skipped
  // where either is absent.
  if (QStandardPaths::findExecutable("soffice").isEmpty() || QStandardPaths::findExecutable("pdftotext").isEmpty())
    GTEST_SKIP() << "soffice or pdftotext is not installed";
  // The name contains RTF markup itself. If it were inserted without escaping, \par would break
  // the line and the braces would upset the groups of the document.
  const QString name = QString::fromUtf8("Ştefan Ţăran {x} \\par }{\\rtf1 \\b");
  const QString street = QString::fromUtf8("ăâîșț ĂÂÎȘȚ şţŞŢ");
  store().exec("UPDATE Abonat SET NUME = ?, STRADA = ?", {name, street});
  const fs::path out = tmp / "lo";
  fs::create_directories(out);
  const QString notice = QString::fromStdString((out / "notice.rtf").string());
  const QString summons = QString::fromStdString((out / "summons.rtf").string());
  reg::PrintAct(Add(kInstiintare).idurm, notice);
  reg::PrintAct(Add(kSomatie).idurm, summons);
  // Stored texts hold the cedilla forms; the comma forms a value may hold
  // otherwise go through a template of another code page.
  const QString stored = core::Text(store().scalar("SELECT STRADA FROM Abonat WHERE IDAB = 1"));
  const QString comma = QString::fromUtf8("ăâîșț ĂÂÎȘȚ şţŞŢ");
  // Code page 1252 lacks several of these letters, so they can only arrive intact as Unicode
  // escapes. The template writes [Value] while the pair below is given as [VALUE], so the match
  // must ignore case.
  testing_support::WriteFileBytes(out / "t1252.rtf",
                                  "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Liberation Serif;}}\r\n"
                                  "\\pard\\f0\\fs24 <[Value]>\\par\r\n}\r\n");
  reg::TRTFReplace other;
  other.RTFSursa = QString::fromStdString((out / "t1252.rtf").string());
  other.RTFDest = QString::fromStdString((out / "other.rtf").string());
  // BeginDocument comes first and its result is checked; the pairs have to be added before
  // WriteBody merges them, and EndDocument finishes the file before it is converted.
  ASSERT_TRUE(other.BeginDocument());
  other.AddPair("[VALUE]", comma);
  other.WriteBody(1);
  other.EndDocument();

  QProcess lo;
  // A profile of its own keeps the conversion apart from an office the user may have running and
  // from that user's settings.
  lo.start("soffice", {"-env:UserInstallation=file://" + QString::fromStdString((tmp / "profile").string()),
                       "--headless", "--convert-to", "pdf", "--outdir", QString::fromStdString(out.string()), notice,
                       summons, other.RTFDest});
  ASSERT_TRUE(lo.waitForFinished(180000));
  auto pages = [&](const char* pdf) {
    QProcess text;
    text.start("pdftotext", {QString::fromStdString((out / pdf).string()), "-"});
    EXPECT_TRUE(text.waitForFinished(60000));
    // A form feed ends each page in the output of pdftotext, so splitting leaves an empty piece
    // after the last page. It is removed to make the list size equal the page count.
    QStringList list = QString::fromUtf8(text.readAllStandardOutput()).split(QLatin1Char('\f'));
    if (!list.isEmpty() && list.last().trimmed().isEmpty()) list.removeLast();
    return list;
  };
  // Only the braces change, to parentheses. The backslashes must appear as plain characters, which
  // proves that \par and \b were not taken as commands.
  const QString shownName = QString::fromUtf8("Ştefan Ţăran (x) \\par )(\\rtf1 \\b");
  const billing::Balance b = billing::SubscriberBalance(1);
  const QStringList n = pages("notice.pdf");
  // The page counts are asserted because the checks below index these lists directly.
  ASSERT_EQ(n.size(), 1);
  const QStringList s = pages("summons.pdf");
  ASSERT_EQ(s.size(), 2);
  struct Check {
    QString page;
    QStringList texts;
  };
  const QString common = QString::fromUtf8("strada ") + stored;
  EXPECT_EQ(pages("other.pdf").value(0).trimmed(), "<" + comma + ">");
  for (const Check& c :
       {Check{n[0], {QString::fromUtf8("ÎNȘTIINȚARE DE PLATĂ"), shownName, common, "COMUNA VALENI",
                     QString::fromUtf8("JUDEȚUL NEAMT"), QString::fromUtf8("Văleni"), "nr. 1 din 10.07.2024",
                     "3726 / 01.07.2022", b.totalText(), "Domiciliul:"}},
        Check{s[0], {QString::fromUtf8("SOMAȚIE"), shownName, common, "nr. 1 din 10.07.2024", "art. 230"}},
        Check{s[1], {"TITLU EXECUTORIU", shownName, common, "nr. .......... din [DATA]", b.totalText(),
                     QString::fromUtf8("contestație")}}}) {
    for (const QString& t : c.texts) EXPECT_TRUE(c.page.contains(t)) << t.toStdString() << "\n" << c.page.toStdString();
    // A question mark on the page is the sign of a letter lost in a conversion, as none is
    // expected in the texts themselves.
    EXPECT_FALSE(c.page.contains(QLatin1Char('?'))) << c.page.toStdString();
  }
}

// ---------------------------------------------------------------- windows

class ActsWindow : public Acts {
 public:
  void SetUp() override {
    Acts::SetUp();
    // The window is made only after the base has prepared the store and the settings. The shower
    // collects the paths of printed documents in place of opening them.
    window = std::make_unique<reg::TUrmarireF>();
    reg::TRTFReplace::SetDocumentShower([this](const QString& f) { shown << f; });
  }
  void TearDown() override {
    // The window goes first, while the store it works on is still open.
    window.reset();
    Acts::TearDown();
  }
  template <class T>
  T* W(QWidget* in, const char* name) {
    T* w = in->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  bool Enabled() {
    // These three buttons act on a selected act and are expected to switch together, so one that
    // is off makes the result false.
    return W<QPushButton>(window.get(), "ModActB")->isEnabled() && W<QPushButton>(window.get(), "DelActB")->isEnabled() &&
           W<QPushButton>(window.get(), "ListActB")->isEnabled();
  }
  // Runs `act` on the dialog that opens next, then presses `button` in it.
  void InNextDialog(std::function<void(reg::TAddExecF*)> act, const char* button) {
    // Has to be called before the action that opens the dialog, since that action blocks until the
    // dialog closes. The timer fires inside the dialog's own event loop, where it is the active
    // modal widget.
    QTimer::singleShot(0, [this, act, button] {
      auto* d = qobject_cast<reg::TAddExecF*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      // The title is copied now because the dialog is no longer at hand when the test checks it.
      seenTitle = W<QLabel>(d, "Titlu")->text();
      if (act) act(d);
      // This press has to end the dialog, or the call that opened it would not return.
      W<QPushButton>(d, button)->click();
    });
  }
  std::unique_ptr<reg::TUrmarireF> window;
  QStringList shown;
  QString seenTitle;
};

TEST_F(ActsWindow, AddModifyPrintAndDeleteFromTheWindow) {
  reg::ActSubject subject{1, "ANA POP", Amounts()};
  window->Prepare(subject);
  window->show();
  EXPECT_EQ(window->windowTitle(), "Urmariri");
  EXPECT_EQ(W<QLabel>(window.get(), "NumeL")->text(), "ANA POP");
  // Nothing is selected while the list is empty, so there is nothing to modify.
  EXPECT_FALSE(W<QPushButton>(window.get(), "ModActB")->isEnabled());

  // A number the table cannot hold keeps the dialog open.
  InNextDialog(
      [this](reg::TAddExecF* d) {
        W<QLineEdit>(d, "UNr")->setText(QString::fromUtf8("№1"));
        // Presses the accept button inside the callback and finds the dialog still visible, so the
        // number was refused. CloseBut then ends it without adding an act.
        W<QPushButton>(d, "MemoBut")->click();
        EXPECT_TRUE(d->isVisible());
      },
      "CloseBut");
  window->AddActBClick();
  EXPECT_TRUE(window->acts().isEmpty());

  // Escape leaves nothing and moves no counter.
  InNextDialog([](reg::TAddExecF* d) { QTest::keyClick(d, Qt::Key_Escape); }, "CloseBut");
  window->AddActBClick();
  EXPECT_TRUE(window->acts().isEmpty());

  InNextDialog(
      [this](reg::TAddExecF* d) {
        EXPECT_EQ(W<QComboBox>(d, "TipAct")->currentText(), kInstiintare);
        // The number is still 1, so neither the refused input nor the Escape before it used one
        // up.
        EXPECT_EQ(W<QLineEdit>(d, "UNr")->text(), "1");
        EXPECT_EQ(W<QLabel>(d, "TotalL")->text(), Amounts().total);
        EXPECT_EQ(d->focusWidget(), W<QLineEdit>(d, "UNr"));
        // Moves the date away from today so that the next add can show that it is carried over.
        W<QDateEdit>(d, "UData")->setDate(QDate(2024, 7, 2));
      },
      "MemoBut");
  window->AddActBClick();
  EXPECT_EQ(seenTitle, "Adaugare Urmarire");
  ASSERT_EQ(window->acts().size(), 1);
  EXPECT_TRUE(Enabled());
  EXPECT_EQ(window->CurrentIdurm(), window->acts()[0].idurm);
  EXPECT_EQ(window->acts()[0].udata, QDate(2024, 7, 2));

  // The next add proposes the date shown last and the next number.
  InNextDialog(
      [this](reg::TAddExecF* d) {
        EXPECT_EQ(W<QLineEdit>(d, "UNr")->text(), "2");
        EXPECT_EQ(W<QDateEdit>(d, "UData")->date(), QDate(2024, 7, 2));
      },
      "CloseBut");
  window->AddActBClick();

  // A double click modifies; another kind proposes its own number.
  InNextDialog(
      [this](reg::TAddExecF* d) {
        auto* kind = W<QComboBox>(d, "TipAct");
        // Setting the index from code does not emit activated, which Qt keeps for a choice by the
        // user, so the signal is sent by hand.
        kind->setCurrentIndex(1);
        emit kind->activated(1);
        EXPECT_EQ(W<QLineEdit>(d, "UNr")->text(), "1");
        // When modifying, the dialog shows the total stored in the act and not the subscriber's
        // current balance.
        EXPECT_EQ(W<QLabel>(d, "TotalL")->text(), receipts::LeiEditText(window->acts()[0].totalBani));
      },
      "MemoBut");
  auto* grid = W<QTableView>(window.get(), "UrmGrid");
  // Row 0 is the only act. The emit returns only after the dialog has closed, so the checks that
  // follow see the changed list.
  emit grid->doubleClicked(grid->model()->index(0, 0));
  EXPECT_EQ(seenTitle, "Modificare Urmarire");
  EXPECT_EQ(window->acts()[0].tipAct, kSomatie);
  EXPECT_EQ(grid->model()->index(0, 5).data().toString(), receipts::LeiEditText(window->acts()[0].totalBani));

  window->ListActBClick();
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].endsWith("Executare0.rtf"));

  // The answers are used in order: the first click is answered No and keeps the act, the second is
  // answered Yes and deletes it.
  TErori::ScriptAnswers({core::kResNu, core::kResDa});
  window->DelActBClick();
  EXPECT_EQ(window->acts().size(), 1);
  window->DelActBClick();
  EXPECT_TRUE(window->acts().isEmpty());
  EXPECT_FALSE(Enabled());
  ASSERT_EQ(TErori::AskedQuestions().size(), 2);
  EXPECT_EQ(TErori::AskedQuestions()[0].title, "Stergere Act");
  EXPECT_EQ(TErori::AskedQuestions()[0].text, "\rDoriti sa stergeti Actul selectat?");
}

TEST_F(ActsWindow, NoDialogForASubscriberWhoOwesNothing) {
  TErori::ScriptAnswers({core::kResOk});
  window->Prepare({1, "ANA POP", {"0", "0", "0"}});
  // No callback is queued here, because the refusal has to come before a dialog opens; the single
  // message recorded below is the whole outcome.
  window->AddActBClick();
  ASSERT_EQ(TErori::AskedQuestions().size(), 1);
  EXPECT_EQ(TErori::AskedQuestions()[0].title, "Adaugare Act");
  EXPECT_EQ(TErori::AskedQuestions()[0].text, "\rAcest Abonat NU are datorii!");
  EXPECT_EQ(TErori::AskedQuestions()[0].kind, core::kEroare);
  EXPECT_TRUE(window->acts().isEmpty());
}

TEST_F(ActsWindow, TheRegisterOpensTheActsOfItsSubscriber) {
  reg::TEvidenta evidenta;
  evidenta.LoadLists();
  ASSERT_TRUE(evidenta.SelectSubscriber(1));
  // The register reaches the acts window through this opener, which is shared state and is
  // therefore cleared again after the click.
  reg::TEvidenta::SetEnforcementOpener(&reg::OpenActsOf);
  QString title;
  QString total;
  // Two modal loops are nested here. This timer runs inside the acts window and queues a second
  // one for the add dialog. AddActBClick returns once that dialog is closed, and Escape then
  // closes the acts window, so the click on ExecutareB can return.
  QTimer::singleShot(0, [&] {
    auto* acts = qobject_cast<reg::TUrmarireF*>(QApplication::activeModalWidget());
    ASSERT_NE(acts, nullptr);
    title = acts->findChild<QLabel*>("NumeL")->text();
    InNextDialog([&](reg::TAddExecF* d) { total = W<QLabel>(d, "TotalL")->text(); }, "CloseBut");
    acts->AddActBClick();
    QTest::keyClick(acts, Qt::Key_Escape);
  });
  evidenta.findChild<QPushButton*>("ExecutareB")->click();
  reg::TEvidenta::SetEnforcementOpener({});
  EXPECT_EQ(title, "ANA POP");
  EXPECT_EQ(total, evidenta.TotalText());
  // Rules out that the two totals agree only because both are zero.
  EXPECT_NE(total, "0");
}

}  // namespace
}  // namespace receipts_test
