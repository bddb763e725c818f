// Demonstration data made with the program's own operations: the accounts,
// the subscribers as the clerks would type them, the monthly debit runs, the
// receipts of most months, some advances, part payments and cancellations,
// leavers, exemptions and changes of the number of persons, month by month
// over the years before today.
#include <QRandomGenerator>

#include <filesystem>

#include "accounts.h"
#include "agricultural_import.h"
#include "cli_register.h"
#include "clock.h"
#include "common.h"
#include "datastore.h"
#include "debits.h"
#include "environment.h"
#include "penalty.h"
#include "ra_backup.h"
#include "receipts.h"
#include "settings.h"
#include "sqlengine.h"
#include "subscribers.h"

namespace reg {

namespace fs = std::filesystem;

namespace {

const char* const kFirstNames[] = {"ION",    "GHEORGHE", "VASILE", "CONSTANTIN", "MARIA",  "ELENA",  "IOANA",
                                   "ANDREI", "MIHAI",    "ANA",    "NICOLAE",    "FLORIN", "CRISTINA", "DANIELA",
                                   "GABRIEL", "ADRIAN",  "LUMINITA", "PETRU",    "SIMONA", "DUMITRU"};
const char* const kLastNames[] = {"POPESCU", "IONESCU",  "POPA",    "RADU",     "DUMITRU", "STAN",   "STOICA",
                                  "GHEORGHE", "MATEI",   "CIOBANU", "ROTARU",   "MUNTEANU", "CONSTANTIN", "MARIN",
                                  "TUDOR",    "DOBRE",   "BARBU",   "NISTOR",   "FLOREA",  "ENE",    "SERBAN"};
const char* const kFirms[] = {"SC AGROMEC SRL", "SC MAGAZIN MIXT SRL", "PFA BRUTARIA", "SC FERMA VERDE SRL",
                              "SC TRANSPORT RAPID SRL", "II ATELIER AUTO", "SC BAR CENTRAL SRL", "SC MOARA SRL"};
// Repeated entries act as weights for Pick: half the households fall in VALENI, a third in POIANA
// and a sixth in SATU NOU.
const char* const kLocalities[] = {"VALENI", "VALENI", "VALENI", "POIANA", "POIANA", "SATU NOU"};
// The empty last entry leaves about one address in ten without a street.
const char* const kStreets[] = {"PRINCIPALA", "BISERICII", "SCOLII", "GARII", "LIBERTATII", "VIILOR",
                                "MORII",      "PACII",     "UNIRII", ""};

// A valid personal numeric code for a birth date and sex.
QString MakeCnp(QRandomGenerator& rng, const QDate& birth, bool male) {
  // The first digit joins century and sex: 1 or 2 for births before 2000, 5 or 6 from 2000 on.
  const int century = birth.year() >= 2000 ? (male ? 5 : 6) : (male ? 1 : 2);
  QString digits = QString::number(century) + birth.toString(QStringLiteral("yyMMdd")) +
                   QStringLiteral("%1").arg(rng.bounded(1, 47), 2, 10, QLatin1Char('0')) +
                   QStringLiteral("%1").arg(rng.bounded(1, 1000), 3, 10, QLatin1Char('0'));
  static const char weights[] = "279146358279";
  int sum = 0;
  for (int i = 0; i < 12; ++i) sum += digits[i].digitValue() * (weights[i] - '0');
  // The control digit is the weighted sum modulo 11, with 10 written as 1 to keep a single digit.
  // For 180010101001 the sum is 2+56+4+3+8+9 = 82, and 82 % 11 gives 5.
  const int control = sum % 11 == 10 ? 1 : sum % 11;
  return digits + QString::number(control);
}

// The array's length is deduced, so a name can be added to a list without touching a count.
template <class T, size_t N>
const T& Pick(QRandomGenerator& rng, const T (&items)[N]) {
  return items[rng.bounded(static_cast<int>(N))];
}

// Builds a monthly account charged per person. The rate is in bani (850 is 8.50 lei), and the
// callers' ranges 1-4 and 5-20 must meet without gap or overlap, or a household size would match
// no account or two.
billing::AccountForm Periodic(const QString& name, qint64 rata, int minPers, int maxPers, int start) {
  billing::AccountForm f;
  f.denum = name;
  f.rataBani = rata;
  f.periodic = true;
  f.perLuni = 1;
  f.ziuaImp = 20;
  f.pePers = true;
  f.minPers = minPers;
  f.maxPers = maxPers;
  f.penalHundredths = 100;  // 1% per started month
  f.penalPe = QStringLiteral("luna");
  f.penalDeLaP = QStringLiteral("ziua");
  f.penalDeLa = 30;
  f.maxSold = true;
  f.dataStart = start;
  return f;
}

SubscriberForm NewHousehold(QRandomGenerator& rng, const QDate& in, bool firm) {
  SubscriberForm f;
  if (firm) {
    f.nume = QString::fromLatin1(Pick(rng, kFirms));
    f.juridica = true;
    f.nrPers = QString::number(rng.bounded(1, 4));
  } else {
    const bool male = rng.bounded(2) == 0;
    f.nume = QString::fromLatin1(Pick(rng, kLastNames)) + QLatin1Char(' ') + QString::fromLatin1(Pick(rng, kFirstNames));
    // The latest possible birth date is 1999-12-16, as the bound of 21900 days is exclusive.
    const QDate birth = QDate(1940, 1, 1).addDays(rng.bounded(0, 60 * 365));
    // About two persons in ten get no code, so the data also shows subscribers without one.
    f.cnp = rng.bounded(10) < 8 ? MakeCnp(rng, birth, male) : QString();
    // Mostly small households, now and then a large family.
    const int r = rng.bounded(100);
    // The limits are cumulative: 15% have one person, 30% two, 25% three, 18% four, and the last
    // 12% have five to eight.
    f.nrPers = QString::number(r < 15 ? 1 : r < 45 ? 2 : r < 70 ? 3 : r < 88 ? 4 : rng.bounded(5, 9));
  }
  f.rol = QString::number(rng.bounded(100, 99999));
  f.loc = QString::fromLatin1(Pick(rng, kLocalities));
  f.strada = QString::fromLatin1(Pick(rng, kStreets));
  f.nr = QString::number(rng.bounded(1, 250));
  if (rng.bounded(12) == 0) f.nr += QStringLiteral(" BL. A%1 AP. %2").arg(rng.bounded(1, 5)).arg(rng.bounded(1, 40));
  f.dataIn = in;
  // Both dates get a value, but their Checked flags are not set here; the monthly loop sets them
  // for leavers and exemptions.
  f.dataOut = f.dataScut = in;
  f.nrCon = QString::number(rng.bounded(1, 5000));
  f.dataCon = in;
  if (rng.bounded(15) == 0) f.obs = QStringLiteral("Pubela proprie, ridicare saptamanala");
  return f;
}

}  // namespace

DemoSummary MakeDemoData(const DemoOptions& o, QTextStream* progress) {
  // One generator feeds the draws in this function, so a draw added or removed changes everything
  // that follows it for the same seed.
  QRandomGenerator rng(o.seed);
  // Read before the clock is moved, since core::Today() gives the simulated day afterwards.
  const QDate end = core::Today();
  const QDate start = QDate(end.year() - o.years, end.month(), 1);
  core::CreateMissingTables();
  // Made at the current level: its first start upgrades nothing.
  core::SetNextId(QStringLiteral("VERSIUNE"), core::kSchemaLevel);
  core::WriteDataSetting(QStringLiteral("CONST"), QStringLiteral("CHITSERIA"), QStringLiteral("SV"));

  // The destructor gives the clock back on every way out, exceptions included; otherwise the
  // caller would go on working in a simulated month.
  struct ClockBack {
    ~ClockBack() { core::SetTodayForTests(QDate()); }
  } clockBack;
  const QDate realToday = end;
  // The simulated day is capped at the real one, so the current month gets no documents dated in
  // the future.
  auto setToday = [&](const QDate& d) { core::SetTodayForTests(d > realToday ? realToday : d); };
  setToday(start);

  const int startDay = core::DayNumber(start);
  billing::StoreAccount(Periodic(QStringLiteral("SALUBRIZARE 1-4 PERSOANE"), 850, 1, 4, startDay), core::NoProgress());
  billing::StoreAccount(Periodic(QStringLiteral("SALUBRIZARE 5-20 PERSOANE"), 700, 5, 20, startDay),
                        core::NoProgress());
  billing::AccountForm manual;
  manual.denum = QStringLiteral("RIDICARE DESEURI VOLUMINOASE");
  manual.rataBani = 6000;
  manual.dataStart = startDay;
  billing::StoreAccount(manual, core::NoProgress());
  // The account for single charges is found again by its perLuni of 0; the two periodic ones have
  // 1.
  billing::Account bulky;
  for (const billing::Account& a : billing::ReadAccounts())
    if (a.perLuni == 0) bulky = a;

  DemoSummary sum;
  QVector<qlonglong> people;
  // Whole-number division: of 150 subscribers 127 are there on the first day, and 23 are left for
  // the later months.
  const int atStart = o.subscribers * 85 / 100;
  // The extra month is the current one: three years make 37 steps, from the start month to this
  // month inclusive.
  const int months = o.years * 12 + 1;
  if (o.fromAgriculturalRegister) {
    // A commune starting with the program: the first day's households come
    // from the agricultural register.
    ragen::Options ra;
    ra.households = atStart;
    ra.seed = o.seed;
    const fs::path backup = core::Env().tempDir / "demo.rg3";
    fs::create_directories(core::Env().tempDir);
    ragen::WriteBackup(ragen::MakeRegister(ra), backup);
    ImportAgriculturalBackup(QString::fromStdString(backup.string()), [&](QDate* d) {
      *d = start;
      return true;
    });
    core::RemoveDirectoryTree(backup);
    // The import returns counts and no keys, so the new IDABs are read back from the table.
    core::Store().forEach(QStringLiteral("SELECT IDAB FROM Abonat ORDER BY IDAB"), {}, [&](const QVector<QVariant>& r) {
      people.append(core::Whole(r[0]));
      return true;
    });
  } else {
    for (int i = 0; i < atStart; ++i) {
      SubscriberForm f = NewHousehold(rng, start, rng.bounded(12) == 0);
      if (ValidateSubscriber(f).ok()) people.append(AddSubscriber(f));
    }
  }

  for (int m = 0; m < months; ++m) {
    const QDate first = start.addMonths(m);
    if (first > realToday) break;
    setToday(first);
    // The debits are added on the first of the month, before the payments below, so the balances
    // already hold that month's charge.
    billing::AddMonthlyDebits();
    if (progress) {
      *progress << "\r" << first.toString(QStringLiteral("MM.yyyy")) << " ";
      progress->flush();
    }
    // Newcomers over the years.
    const int later = o.subscribers - atStart;
    for (int i = 0; i < later; ++i) {
      // Each remaining slot has one chance in `months` every month, about one newcomer per slot
      // over the whole run. The total is therefore near the requested number, not equal to it.
      if (rng.bounded(months) != 0) continue;
      setToday(first.addDays(rng.bounded(1, 20)));
      SubscriberForm f = NewHousehold(rng, core::Today(), rng.bounded(12) == 0);
      if (ValidateSubscriber(f).ok()) people.append(AddSubscriber(f));
    }

    // One day from the 20th to the 25th serves the whole month. Newcomers register by the 20th at
    // the latest, so nobody pays before being registered.
    setToday(first.addDays(19 + rng.bounded(0, 6)));
    for (qlonglong idab : people) {
      Subscriber s;
      if (!ReadSubscriber(idab, &s)) continue;
      // A dataOut of 0 means no leaving date. Leavers stay in the list and can still pay what they
      // owe.
      const bool gone = s.dataOut > 0 && s.dataOut <= core::TodayNumber();
      if (!gone && rng.bounded(200) == 0 && s.dataOut == 0) {
        receipts::AddManualDebit(idab, s.nume, bulky, core::Today(), bulky.rataBani);
      }
      if (!gone && m > 2 && rng.bounded(400) == 0 && s.dataIn < core::TodayNumber()) {
        SubscriberForm f = FormFromRow(s);
        f.dataOutChecked = true;
        f.dataOut = core::Today();
        if (ValidateSubscriber(f).ok()) EditSubscriber(s, f);
        // Whoever leaves makes no payment in that month.
        continue;
      }
      if (!gone && rng.bounded(300) == 0 && s.dataOut == 0 && s.nrPers > 0) {
        SubscriberForm f = FormFromRow(s);
        // One person more or less, but at least one. Going from 4 to 5 also moves the household
        // into the other account's range.
        f.nrPers = QString::number(qMax(1, s.nrPers + (rng.bounded(2) ? 1 : -1)));
        if (ValidateSubscriber(f).ok()) EditSubscriber(s, f);
        // The row is read again because the exemption below builds its form from it; the old row
        // would bring back the old count.
        ReadSubscriber(idab, &s);
      }
      // Exemptions are given in the seventh month only, and end three to twelve months later.
      if (m == 6 && rng.bounded(30) == 0 && s.dataOut == 0) {
        SubscriberForm f = FormFromRow(s);
        f.dataScutChecked = true;
        f.dataScut = core::Today().addMonths(rng.bounded(3, 13));
        if (ValidateSubscriber(f).ok()) EditSubscriber(s, f);
      }
      // Most households pay every month or two; some fall behind for a while.
      if (rng.bounded(100) >= 55) continue;
      const qint64 total = billing::SubscriberBalance(idab).totalBani();
      qint64 amount = 0;
      const int kind = rng.bounded(100);
      if (total <= 0) continue;
      // Of the payments, 72% settle the balance, 12% are advances and 16% are partial. A debt of
      // 12300 bani gives 12300, (2+2)*5000 = 20000 or 61*100 = 6100.
      if (kind < 72) amount = total;
      else if (kind < 84) amount = (total / 5000 + 2) * 5000;  // rounds up: an advance
      else amount = qMax<qint64>(100, total / 200 * 100);     // about half: a part payment
      receipts::ReceiptForm f;
      // Only subscribers with tipPF "J" pay by transfer, about half the time. A transfer takes a
      // drawn number, while a receipt is numbered automatically in series SV.
      f.kind = s.tipPF == QLatin1String("J") && rng.bounded(2) ? receipts::kVirament : receipts::kChitanta;
      f.autoNr = f.kind == receipts::kChitanta;
      if (f.kind == receipts::kVirament) f.number = rng.bounded(1, 9999);
      else f.series = QStringLiteral("SV");
      f.date = core::Today();
      f.amountBani = amount;
      f.payer = receipts::PayerDescription(s.nume, s.cnp);
      f.reprez = QStringLiteral("incasare debite ") + f.payer;
      // A payment that the rules refuse is left out and the run goes on.
      if (!receipts::ValidateReceipt(f, receipts::NewestDocumentDay(idab)).ok()) continue;
      const receipts::IssuedReceipt r = receipts::IssueReceipt(idab, f);
      ++sum.documents;
      // A cancelled document stays in sum.documents, so that count includes the cancelled ones.
      if (rng.bounded(60) == 0) {  // a mistake, cancelled at once
        receipts::CancelReceipt(r.idchit);
        ++sum.cancelled;
      }
    }
  }
  if (progress) {
    *progress << "\n";
    progress->flush();
  }
  // The real day is restored before the last debit run, which therefore works as of today.
  core::SetTodayForTests(QDate());
  billing::AddMonthlyDebits();
  // Both totals are counted in the tables, so they include imported households and debits that the
  // loop did not count.
  sum.subscribers = static_cast<int>(core::Store().scalar(QStringLiteral("SELECT COUNT(*) FROM Abonat")).toLongLong());
  sum.debits = static_cast<int>(core::Store().scalar(QStringLiteral("SELECT COUNT(*) FROM Debite")).toLongLong());
  return sum;
}

}  // namespace reg
