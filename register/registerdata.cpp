/*
 * Holds the subscribers in memory, sorted by name, and fetches the lines, open debits and
 * documents of one subscriber when they are asked for. Rows come from the store as positional
 * values, are turned into structs, sorted here and kept in the caches, from which the accessors
 * return references. The map from IDAB to position decides who counts as a known subscriber, so
 * the accessors give no rows until LoadAll or ReloadSubscriber has filled it.
 */
#include "registerdata.h"

#include <algorithm>
#include <vector>

#include "environment.h"
#include "romanian_collation.h"
#include "sqlengine.h"

namespace reg {

namespace {

using core::Text;
using core::Whole;

// Texts that repeat over a subscriber's rows (kinds, series, "incasare
// debite ...") are kept once: thousands of subscribers' groups stay small.
class Interner {
 public:
  // Equal texts come back as QStrings sharing one buffer. Trimming comes before the look-up, so "
  // AB " and "AB" give the same entry; null gives an empty string and is not stored.
  QString operator()(const QVariant& v) {
    if (v.isNull()) return {};
    const QString t = v.toString().trimmed();
    auto it = seen_.constFind(t);
    if (it != seen_.constEnd()) return *it;
    seen_.insert(t, t);
    return t;
  }

 private:
  QHash<QString, QString> seen_;
};

// The order of the names fixes the indexes in SubscriberFrom: DATAIN stands ninth and is read as
// v[8]. A column put in the middle shifts the later indexes; the three lists below are tied to
// their converters in the same way.
const char* const kSubscriberColumns =
    "IDAB, TIPPF, NUME, ROL, CNP, LOC, STRADA, NR, DATAIN, DATAOUT, DATASCUT, NRPERS, NRCON, DATACON, OBS, OBS2";
const char* const kLineColumns =
    "IDSERV, IDAB, IDCON, DENUM, RATA, ZIUAIMP, PERLUNI, PENAL, PENALPE, PENALDELA, PENALDELAP, MAXSOLD, DATASTART, "
    "DATASTOP, LUNAADD";
const char* const kDebitColumns = "IDDEB, IDSERV, IDAB, DATADEB, DENUM, RATA, SOLD, PENAL, PENALPE, PENALDATA, MAXSOLD";
const char* const kDocColumns = "IDCHIT, IDAB, ANULAT, DOCJUS, DOCSERIA, DOCNR, DOCDATA, INCASAT, PLATIT, REPREZ";

Subscriber SubscriberFrom(const QVector<QVariant>& v) {
  Subscriber s;
  s.idab = Whole(v[0]);
  s.tipPF = Text(v[1]);
  s.nume = Text(v[2]);
  s.rol = Text(v[3]);
  s.cnp = Text(v[4]);
  s.loc = Text(v[5]);
  s.strada = Text(v[6]);
  s.nr = Text(v[7]);
  s.dataIn = static_cast<int>(Whole(v[8]));
  s.dataOut = static_cast<int>(Whole(v[9]));
  s.dataScut = static_cast<int>(Whole(v[10]));
  s.nrPers = static_cast<int>(Whole(v[11]));
  s.nrCon = Text(v[12]);
  s.dataCon = static_cast<int>(Whole(v[13]));
  s.obs = v[14].isNull() ? QString() : v[14].toString();
  s.obs2 = v[15].isNull() ? QString() : v[15].toString();
  return s;
}

LineView LineFrom(const QVector<QVariant>& v) {
  LineView l;
  l.idserv = Whole(v[0]);
  l.idab = Whole(v[1]);
  l.idcon = Whole(v[2]);
  l.denum = Text(v[3]);
  l.rataBani = core::Bani(v[4]);
  l.ziuaImp = static_cast<int>(Whole(v[5]));
  l.perLuni = static_cast<int>(Whole(v[6]));
  l.penalHundredths = core::Bani(v[7]);
  l.penalPe = Text(v[8]);
  l.penalDeLa = static_cast<int>(Whole(v[9]));
  l.penalDeLaP = Text(v[10]);
  l.maxSold = Text(v[11]);
  l.dataStart = static_cast<int>(Whole(v[12]));
  l.dataStop = static_cast<int>(Whole(v[13]));
  l.lunaAdd = Whole(v[14]);
  return l;
}

DebitView DebitFrom(const QVector<QVariant>& v, Interner& intern) {
  DebitView d;
  d.iddeb = Whole(v[0]);
  d.idserv = Whole(v[1]);
  d.idab = Whole(v[2]);
  d.dataDeb = static_cast<int>(Whole(v[3]));
  d.denum = intern(v[4]);
  d.rataBani = core::Bani(v[5]);
  d.soldBani = core::Bani(v[6]);
  d.penalHundredths = core::Bani(v[7]);
  d.penalPe = intern(v[8]);
  d.penalData = static_cast<int>(Whole(v[9]));
  d.maxSold = intern(v[10]);
  return d;
}

DocView DocFrom(const QVector<QVariant>& v, Interner& intern) {
  DocView d;
  d.idchit = Whole(v[0]);
  d.idab = Whole(v[1]);
  // Only X marks a document as cancelled; other content leaves the flag false.
  d.anulat = Text(v[2]) == QLatin1String("X");
  d.docJus = intern(v[3]);
  d.docSeria = intern(v[4]);
  d.docNr = Whole(v[5]);
  d.docData = static_cast<int>(Whole(v[6]));
  d.incasatBani = core::Bani(v[7]);
  d.platitBani = core::Bani(v[8]);
  d.reprez = intern(v[9]);
  return d;
}

bool NameBefore(const Subscriber& a, const Subscriber& b) {
  const int c = core::RomanianCompare(a.nume, b.nume);
  // The IDAB breaks ties because std::sort keeps no order among equals, and namesakes could change
  // places at a reload.
  return c != 0 ? c < 0 : a.idab < b.idab;
}

// The accessors return references, so the answer for an unknown subscriber must be an object that
// outlives the call.
const QVector<LineView> kNoLines;
const QVector<DebitView> kNoDebits;
const QVector<DocView> kNoDocs;

}  // namespace

// The smaller DATASTOP comes first, so 0 stands before 45000. DENUM is compared by character code,
// not by the collation used for names, and IDSERV settles what is left.
bool LineBefore(const LineView& a, const LineView& b) {
  if (a.dataStop != b.dataStop) return a.dataStop < b.dataStop;
  const int c = a.denum.compare(b.denum);
  return c != 0 ? c < 0 : a.idserv < b.idserv;
}
bool DebitBefore(const DebitView& a, const DebitView& b) {
  return a.dataDeb != b.dataDeb ? a.dataDeb < b.dataDeb : a.iddeb < b.iddeb;
}
bool DocBefore(const DocView& a, const DocView& b) {
  return a.docData != b.docData ? a.docData > b.docData : a.idchit > b.idchit;
}

void RegisterData::Clear() {
  subs_.clear();
  subIndex_.clear();
  lines_.Clear();
  debits_.Clear();
  docs_.Clear();
}

// Must follow each change of subs_, since the map holds positions and sorting moves the rows.
// Should an IDAB occur twice, the later position wins.
void RegisterData::IndexSubscribers() {
  std::sort(subs_.begin(), subs_.end(), NameBefore);
  subIndex_.clear();
  subIndex_.reserve(subs_.size());
  for (int i = 0; i < subs_.size(); ++i) subIndex_.insert(subs_[i].idab, i);
}

void RegisterData::LoadAll() {
  Clear();
  core::DataStore& store = core::Store();
  // The look-ups of the register (a subscriber's lines, debits and documents
  // as it is shown; balances, receipts and their cancellation) get their
  // indexes ready meanwhile: kept from the last run, only the rows added since
  // are read.
  store.prepareIndexes({QStringLiteral("Debite.IDAB"), QStringLiteral("Debite.IDDEB"), QStringLiteral("Chitante.IDAB"),
                        QStringLiteral("Chitante.IDCHIT"), QStringLiteral("DetChit.IDCHIT"),
                        QStringLiteral("DebiteArh.IDCHIT"), QStringLiteral("AbOm.IDAB"), QStringLiteral("AbOm.IDSERV"),
                        QStringLiteral("Abonat.IDAB")});
  try {
    store.forEach(QStringLiteral("SELECT %1 FROM Abonat").arg(QLatin1String(kSubscriberColumns)), {},
                  [&](const QVector<QVariant>& v) {
                    subs_.append(SubscriberFrom(v));
                    return true;
                  });
    IndexSubscribers();
  } catch (...) {
    // An error half way would leave rows neither sorted nor indexed, so the list is emptied before
    // the error goes on.
    Clear();
    throw;
  }
}

namespace {

QVector<LineView> ReadLines(qlonglong idab) {
  QVector<LineView> lines;
  core::Store().forEach(QStringLiteral("SELECT %1 FROM AbOm WHERE IDAB = ?").arg(QLatin1String(kLineColumns)), {idab},
                        [&](const QVector<QVariant>& v) {
                          lines.append(LineFrom(v));
                          return true;
                        });
  std::sort(lines.begin(), lines.end(), LineBefore);
  return lines;
}

QVector<DebitView> ReadOpenDebits(qlonglong idab) {
  Interner intern;
  QVector<DebitView> debits;
  // SOLD <> 0 lets negative balances through as well as positive ones.
  core::Store().forEach(
      QStringLiteral("SELECT %1 FROM Debite WHERE IDAB = ? AND SOLD <> 0").arg(QLatin1String(kDebitColumns)), {idab},
      [&](const QVector<QVariant>& v) {
        debits.append(DebitFrom(v, intern));
        return true;
      });
  std::sort(debits.begin(), debits.end(), DebitBefore);
  return debits;
}

QVector<DocView> ReadDocs(qlonglong idab) {
  Interner intern;
  QVector<DocView> docs;
  core::Store().forEach(QStringLiteral("SELECT %1 FROM Chitante WHERE IDAB = ?").arg(QLatin1String(kDocColumns)), {idab},
                        [&](const QVector<QVariant>& v) {
                          docs.append(DocFrom(v, intern));
                          return true;
                        });
  std::sort(docs.begin(), docs.end(), DocBefore);
  return docs;
}

}  // namespace

// References taken earlier from LinesOf die here, except that of the subscriber asked for last,
// whose group is refilled in place.
void RegisterData::ReloadLines() { lines_.Renew(ReadLines); }

void RegisterData::ReloadSubscriber(qlonglong idab) {
  core::DataStore& store = core::Store();
  // Read before anything is changed: if this query throws, the list and its index stay as they
  // were.
  const core::SqlRows sub =
      store.query(QStringLiteral("SELECT %1 FROM Abonat WHERE IDAB = ?").arg(QLatin1String(kSubscriberColumns)), {idab});
  const int at = IndexOf(idab);
  if (at >= 0) subs_.remove(at);
  // An IDAB not yet in the list is added here too. A changed name can move the row, so positions
  // taken from IndexOf before the call may no longer hold.
  if (!sub.empty()) subs_.append(SubscriberFrom(sub.rows.first()));
  IndexSubscribers();
  // Only what is kept is read again; the rest is read when shown.
  if (lines_.Has(idab)) lines_.Refresh(idab, ReadLines(idab));
  if (debits_.Has(idab)) debits_.Refresh(idab, ReadOpenDebits(idab));
  if (docs_.Has(idab)) docs_.Refresh(idab, ReadDocs(idab));
}

// Only a subscriber of the register has rows to read (cash register entries
// carry IDAB -1 and are nobody's).
const QVector<LineView>& RegisterData::LinesOf(qlonglong idab) const {
  // Though const, this may run a query and, once 4096 groups are kept, drop others. A reference to
  // A survives asking for B and then C, because the last two asked for are spared; asking for D
  // may drop A.
  return IndexOf(idab) < 0 ? kNoLines : lines_.Get(idab, ReadLines);
}
const QVector<DebitView>& RegisterData::DebitsOf(qlonglong idab) const {
  return IndexOf(idab) < 0 ? kNoDebits : debits_.Get(idab, ReadOpenDebits);
}
const QVector<DocView>& RegisterData::DocsOf(qlonglong idab) const {
  return IndexOf(idab) < 0 ? kNoDocs : docs_.Get(idab, ReadDocs);
}

billing::Balance RegisterData::BalanceOf(qlonglong idab, int today) const {
  QVector<billing::OpenDebit> open;
  // Going through DebitsOf uses the kept rows, or reads them on first use, and hands the debits on
  // oldest first. An unknown IDAB walks an empty list.
  for (const DebitView& d : DebitsOf(idab))
    open.append({d.soldBani, d.penalHundredths, d.penalPe, d.maxSold, d.penalData});
  return billing::WalkBalance(open, today);
}

}  // namespace reg
