#pragma once
// The four lists of the register window: subscribers (Ax), read once per
// opening, and the subscription lines (Bx), open debits (Cx) and documents
// (Dx) of a subscriber, read by IDAB (an indexed look-up) the first time the
// subscriber is shown and kept for the next visit. So the opening costs what
// the town has in households, not in years of history; moving back to a
// subscriber already seen runs no query. A bounded number of subscribers'
// rows is kept; after a change of one subscriber only its rows are read again.
#include <QHash>
#include <QString>
#include <QVector>

#include <functional>
#include <unordered_map>

#include "penalty.h"
#include "lines.h"
#include "receipts.h"
#include "subscribers.h"

namespace reg {

using LineView = billing::Line;  // AbOm

using DebitView = receipts::DebitRow;  // Debite, SOLD <> 0

struct DocView {  // Chitante
  qlonglong idchit = 0;
  qlonglong idab = 0;
  bool anulat = false;
  QString docJus;
  QString docSeria;
  qint64 docNr = 0;
  int docData = 0;
  qint64 incasatBani = 0;
  qint64 platitBani = 0;
  QString reprez;
};

// The rows of the subscribers seen lately, each group read when first asked
// for. A group handed out stays where it is until it is read again or dropped
// (the grids keep a pointer to it); at most `kKept` groups are kept, and the
// two asked for last are never the ones dropped.
template <class Row>
class LazyGroups {
 public:
  static constexpr size_t kKept = 4096;
  using Loader = std::function<QVector<Row>(qlonglong idab)>;
  const QVector<Row>& Get(qlonglong idab, const Loader& load) {
    auto it = groups_.find(idab);
    if (it == groups_.end()) {
      QVector<Row> rows = load(idab);
      if (groups_.size() >= kKept) Trim(idab);
      it = groups_.emplace(idab, std::move(rows)).first;
    }
    Asked(idab);
    return it->second;
  }
  // Replaces a group already kept (in place, so a grid showing it stays valid).
  void Refresh(qlonglong idab, QVector<Row> rows) {
    auto it = groups_.find(idab);
    if (it != groups_.end()) it->second = std::move(rows);
  }
  // Drops every group but the one asked for last, which `load` reads again.
  void Renew(const Loader& load) {
    for (auto it = groups_.begin(); it != groups_.end();)
      if (it->first != lastAsked_)
        it = groups_.erase(it);
      else
        ++it;
    previousAsked_ = -1;
    if (Has(lastAsked_)) Refresh(lastAsked_, load(lastAsked_));
  }
  void Clear() {
    groups_.clear();
    lastAsked_ = previousAsked_ = -1;
  }
  bool Has(qlonglong idab) const { return groups_.count(idab) > 0; }

 private:
  void Asked(qlonglong idab) {
    if (idab == lastAsked_) return;
    previousAsked_ = lastAsked_;
    lastAsked_ = idab;
  }
  void Trim(qlonglong keepToo) {
    for (auto it = groups_.begin(); it != groups_.end();)
      if (it->first != lastAsked_ && it->first != previousAsked_ && it->first != keepToo)
        it = groups_.erase(it);
      else
        ++it;
  }
  std::unordered_map<qlonglong, QVector<Row>> groups_;
  qlonglong lastAsked_ = -1;
  qlonglong previousAsked_ = -1;
};

class RegisterData {
 public:
  // Reads the subscribers (the rest is read per subscriber when shown).
  // Engine errors pass on as core::SqlError.
  void LoadAll();
  void Clear();
  // Reads again the rows of one subscriber (its Abonat row, lines, open
  // debits and documents); a subscriber that no longer exists is removed.
  void ReloadSubscriber(qlonglong idab);
  // Forgets the lines of every subscriber (a change may touch other
  // subscribers' lines); the one shown last is read again at once.
  void ReloadLines();

  const QVector<Subscriber>& subscribers() const { return subs_; }
  int IndexOf(qlonglong idab) const { return subIndex_.value(idab, -1); }
  const QVector<LineView>& LinesOf(qlonglong idab) const;
  const QVector<DebitView>& DebitsOf(qlonglong idab) const;
  const QVector<DocView>& DocsOf(qlonglong idab) const;

  // The balance of the subscriber's open debits as of `today`.
  billing::Balance BalanceOf(qlonglong idab, int today) const;

 private:
  void IndexSubscribers();
  QVector<Subscriber> subs_;
  QHash<qlonglong, int> subIndex_;
  mutable LazyGroups<LineView> lines_;
  mutable LazyGroups<DebitView> debits_;
  mutable LazyGroups<DocView> docs_;
};

// The orders of the lists.
bool LineBefore(const LineView& a, const LineView& b);    // DATASTOP, then DENUM
bool DebitBefore(const DebitView& a, const DebitView& b); // DATADEB, then IDDEB
bool DocBefore(const DocView& a, const DocView& b);       // DOCDATA desc, then IDCHIT desc

}  // namespace reg
