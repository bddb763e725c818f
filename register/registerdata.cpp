#include "registerdata.h"

#include <sqlite3.h>

#include <algorithm>
#include <future>
#include <vector>

#include "environment.h"
#include "romanian_collation.h"
#include "sqlengine.h"

namespace reg {

namespace {

using core::Text;
using core::Whole;

// Texts that repeat over many rows (kinds, series, "incasare debite ..." of
// one subscriber) are kept once: a million documents stay small in memory.
class Interner {
 public:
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

const char* const kSubscriberColumns =
    "IDAB, TIPPF, NUME, ROL, CNP, LOC, STRADA, NR, DATAIN, DATAOUT, DATASCUT, NRPERS, NRCON, DATACON, OBS, OBS2";
const char* const kLineColumns =
    "IDSERV, IDAB, IDCON, DENUM, RATA, ZIUAIMP, PERLUNI, PENAL, PENALPE, PENALDELA, PENALDELAP, MAXSOLD, DATASTART, "
    "DATASTOP, LUNAADD";
const char* const kDebitColumns = "IDDEB, IDSERV, IDAB, DATADEB, DENUM, RATA, SOLD, PENAL, PENALPE, PENALDATA, MAXSOLD";
const char* const kDocColumns = "IDCHIT, IDAB, ANULAT, DOCJUS, DOCSERIA, DOCNR, DOCDATA, INCASAT, PLATIT, REPREZ";

// The big lists are read on their own connections, in parallel, straight
// from the engine's rows: a town has a million documents, and values made one
// by one for each field would take most of the opening.
class RawRows {
 public:
  RawRows(core::DataStore& db, const QString& sql, std::initializer_list<qlonglong> params) : db_(db) {
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db.handle(), text.constData(), static_cast<int>(text.size()), &st_, nullptr) != SQLITE_OK)
      throw core::SqlError(sqlite3_errmsg(db.handle()));
    int i = 1;
    for (qlonglong p : params) sqlite3_bind_int64(st_, i++, p);
  }
  ~RawRows() { sqlite3_finalize(st_); }
  bool next() {
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw core::SqlError(sqlite3_errmsg(db_.handle()));
  }
  qlonglong whole(int c) const {
    switch (sqlite3_column_type(st_, c)) {
      case SQLITE_INTEGER: return sqlite3_column_int64(st_, c);
      case SQLITE_FLOAT: {
        const double d = sqlite3_column_double(st_, c);
        return static_cast<qlonglong>(d >= 0 ? d + 0.5 : d - 0.5);
      }
      default: return 0;
    }
  }
  qint64 bani(int c) const {
    switch (sqlite3_column_type(st_, c)) {
      case SQLITE_INTEGER: return sqlite3_column_int64(st_, c) * 100;
      case SQLITE_FLOAT: return std::llround(sqlite3_column_double(st_, c) * 100.0);
      default: return 0;
    }
  }
  // The text of a field, or null.
  const char* text(int c, int* size) const {
    const unsigned char* t = sqlite3_column_text(st_, c);
    *size = sqlite3_column_bytes(st_, c);
    return reinterpret_cast<const char*>(t);
  }

 private:
  core::DataStore& db_;
  sqlite3_stmt* st_ = nullptr;
};

// Texts read raw, kept once each.
class RawInterner {
 public:
  QString operator()(const RawRows& r, int c) {
    int size = 0;
    const char* t = r.text(c, &size);
    if (!t) return {};
    while (size > 0 && t[size - 1] == ' ') --size;
    const QByteArray key = QByteArray::fromRawData(t, size);
    auto it = seen_.constFind(key);
    if (it != seen_.constEnd()) return *it;
    const QString value = QString::fromUtf8(t, size).trimmed();
    seen_.insert(QByteArray(t, size), value);
    return value;
  }

 private:
  QHash<QByteArray, QString> seen_;
};

using DocGroups = QHash<qlonglong, QVector<DocView>>;
using DebitGroups = QHash<qlonglong, QVector<DebitView>>;

// The documents of the subscribers whose IDAB falls in part `part` of `parts`.
DocGroups ReadDocPart(const core::fs::path& dir, int part, int parts) {
  core::DataStore db(dir);
  RawRows r(db,
            QStringLiteral("SELECT IDCHIT, IDAB, ANULAT, DOCJUS, DOCSERIA, DOCNR, DOCDATA, INCASAT, PLATIT, REPREZ "
                           "FROM Chitante WHERE ((IDAB % ?) + ?) % ? = ?"),
            {parts, parts, parts, part});
  RawInterner intern;
  DocGroups groups;
  while (r.next()) {
    DocView d;
    d.idchit = r.whole(0);
    d.idab = r.whole(1);
    int size = 0;
    const char* anulat = r.text(2, &size);
    d.anulat = anulat && size >= 1 && anulat[0] == 'X';
    d.docJus = intern(r, 3);
    d.docSeria = intern(r, 4);
    d.docNr = r.whole(5);
    d.docData = static_cast<int>(r.whole(6));
    d.incasatBani = r.bani(7);
    d.platitBani = r.bani(8);
    d.reprez = intern(r, 9);
    groups[d.idab].append(std::move(d));
  }
  for (auto it = groups.begin(); it != groups.end(); ++it) std::sort(it->begin(), it->end(), DocBefore);
  return groups;
}

DebitGroups ReadOpenDebits(const core::fs::path& dir) {
  core::DataStore db(dir);
  RawRows r(db,
            QStringLiteral("SELECT IDDEB, IDSERV, IDAB, DATADEB, DENUM, RATA, SOLD, PENAL, PENALPE, PENALDATA, MAXSOLD "
                           "FROM Debite WHERE SOLD <> 0"),
            {});
  RawInterner intern;
  DebitGroups groups;
  while (r.next()) {
    DebitView d;
    d.iddeb = r.whole(0);
    d.idserv = r.whole(1);
    d.idab = r.whole(2);
    d.dataDeb = static_cast<int>(r.whole(3));
    d.denum = intern(r, 4);
    d.rataBani = r.bani(5);
    d.soldBani = r.bani(6);
    d.penalHundredths = r.bani(7);
    d.penalPe = intern(r, 8);
    d.penalData = static_cast<int>(r.whole(9));
    d.maxSold = intern(r, 10);
    groups[d.idab].append(std::move(d));
  }
  for (auto it = groups.begin(); it != groups.end(); ++it) std::sort(it->begin(), it->end(), DebitBefore);
  return groups;
}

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
  return c != 0 ? c < 0 : a.idab < b.idab;
}

template <class T, class Less>
void SortGroups(QHash<qlonglong, QVector<T>>& groups, Less less) {
  for (auto it = groups.begin(); it != groups.end(); ++it) std::sort(it->begin(), it->end(), less);
}

const QVector<LineView> kNoLines;
const QVector<DebitView> kNoDebits;
const QVector<DocView> kNoDocs;

}  // namespace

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
  lines_.clear();
  debits_.clear();
  docs_.clear();
}

void RegisterData::IndexSubscribers() {
  std::sort(subs_.begin(), subs_.end(), NameBefore);
  subIndex_.clear();
  subIndex_.reserve(subs_.size());
  for (int i = 0; i < subs_.size(); ++i) subIndex_.insert(subs_[i].idab, i);
}

void RegisterData::LoadAll() {
  Clear();
  core::DataStore& store = core::Store();
  const core::fs::path dir = store.dataDir();
  // Documents and open debits are read on connections of their own, in
  // parallel with the small lists read here; the documents in several parts
  // split by IDAB, so the groups of the parts never overlap. Rows come in file
  // order and are put in their display order by groups: sorting small groups
  // is much cheaper than ordering whole tables.
  constexpr int kDocParts = 2;
  // The look-ups of the register's operations (balances, receipts and their
  // cancellation, subscriber changes) get their indexes built meanwhile, so
  // the first receipt of the day does not wait for scans of the large tables.
  store.prepareIndexes({QStringLiteral("Debite.IDAB"), QStringLiteral("Debite.IDDEB"), QStringLiteral("Chitante.IDAB"),
                        QStringLiteral("Chitante.IDCHIT"), QStringLiteral("DetChit.IDCHIT"),
                        QStringLiteral("DebiteArh.IDCHIT"), QStringLiteral("AbOm.IDAB"), QStringLiteral("AbOm.IDSERV"),
                        QStringLiteral("Abonat.IDAB")});
  std::vector<std::future<DocGroups>> docParts;
  for (int part = 0; part < kDocParts; ++part)
    docParts.push_back(std::async(std::launch::async, ReadDocPart, dir, part, kDocParts));
  auto debits = std::async(std::launch::async, ReadOpenDebits, dir);
  std::exception_ptr failed;
  try {
    ReloadLines();
    store.forEach(QStringLiteral("SELECT %1 FROM Abonat").arg(QLatin1String(kSubscriberColumns)), {},
                  [&](const QVector<QVariant>& v) {
                    subs_.append(SubscriberFrom(v));
                    return true;
                  });
    IndexSubscribers();
  } catch (...) {
    failed = std::current_exception();
  }
  // Every reader is waited for, also after a failure, before anything is thrown.
  for (auto& part : docParts) {
    try {
      DocGroups groups = part.get();
      if (docs_.isEmpty()) {
        docs_ = std::move(groups);
      } else {
        for (auto it = groups.begin(); it != groups.end(); ++it) docs_.insert(it.key(), std::move(it.value()));
      }
    } catch (...) {
      if (!failed) failed = std::current_exception();
    }
  }
  try {
    debits_ = debits.get();
  } catch (...) {
    if (!failed) failed = std::current_exception();
  }
  if (failed) {
    Clear();
    std::rethrow_exception(failed);
  }
}

void RegisterData::ReloadLines() {
  lines_.clear();
  core::Store().forEach(QStringLiteral("SELECT %1 FROM AbOm").arg(QLatin1String(kLineColumns)), {},
                        [&](const QVector<QVariant>& v) {
                          LineView l = LineFrom(v);
                          lines_[l.idab].append(std::move(l));
                          return true;
                        });
  SortGroups(lines_, LineBefore);
}

void RegisterData::ReloadSubscriber(qlonglong idab) {
  core::DataStore& store = core::Store();
  Interner intern;
  const core::SqlRows sub =
      store.query(QStringLiteral("SELECT %1 FROM Abonat WHERE IDAB = ?").arg(QLatin1String(kSubscriberColumns)), {idab});
  const int at = IndexOf(idab);
  if (at >= 0) subs_.remove(at);
  if (!sub.empty()) subs_.append(SubscriberFrom(sub.rows.first()));
  IndexSubscribers();

  QVector<LineView> lines;
  store.forEach(QStringLiteral("SELECT %1 FROM AbOm WHERE IDAB = ?").arg(QLatin1String(kLineColumns)), {idab},
                [&](const QVector<QVariant>& v) {
                  lines.append(LineFrom(v));
                  return true;
                });
  std::sort(lines.begin(), lines.end(), LineBefore);
  QVector<DebitView> debits;
  store.forEach(
      QStringLiteral("SELECT %1 FROM Debite WHERE IDAB = ? AND SOLD <> 0").arg(QLatin1String(kDebitColumns)), {idab},
      [&](const QVector<QVariant>& v) {
        debits.append(DebitFrom(v, intern));
        return true;
      });
  std::sort(debits.begin(), debits.end(), DebitBefore);
  QVector<DocView> docs;
  store.forEach(QStringLiteral("SELECT %1 FROM Chitante WHERE IDAB = ?").arg(QLatin1String(kDocColumns)), {idab},
                [&](const QVector<QVariant>& v) {
                  docs.append(DocFrom(v, intern));
                  return true;
                });
  std::sort(docs.begin(), docs.end(), DocBefore);
  auto put = [idab](auto& map, auto&& rows) {
    if (rows.isEmpty())
      map.remove(idab);
    else
      map.insert(idab, std::move(rows));
  };
  put(lines_, std::move(lines));
  put(debits_, std::move(debits));
  put(docs_, std::move(docs));
}

const QVector<LineView>& RegisterData::LinesOf(qlonglong idab) const {
  auto it = lines_.constFind(idab);
  return it == lines_.constEnd() ? kNoLines : *it;
}
const QVector<DebitView>& RegisterData::DebitsOf(qlonglong idab) const {
  auto it = debits_.constFind(idab);
  return it == debits_.constEnd() ? kNoDebits : *it;
}
const QVector<DocView>& RegisterData::DocsOf(qlonglong idab) const {
  auto it = docs_.constFind(idab);
  return it == docs_.constEnd() ? kNoDocs : *it;
}

billing::Balance RegisterData::BalanceOf(qlonglong idab, int today) const {
  QVector<billing::OpenDebit> open;
  for (const DebitView& d : DebitsOf(idab))
    open.append({d.soldBani, d.penalHundredths, d.penalPe, d.maxSold, d.penalData});
  return billing::WalkBalance(open, today);
}

}  // namespace reg
