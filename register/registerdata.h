#pragma once
// The four lists of the register window, read once per opening: subscribers
// (Ax), subscription lines (Bx), open debits (Cx) and documents (Dx). The last
// three are kept grouped by IDAB in their display order, so that moving from
// one subscriber to the next runs no query. After a change of one subscriber
// only that subscriber's rows are read again (by IDAB, an indexed look-up).
#include <QHash>
#include <QString>
#include <QVector>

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

class RegisterData {
 public:
  // Reads the four tables whole. Engine errors pass on as core::SqlError.
  void LoadAll();
  void Clear();
  // Reads again the rows of one subscriber (its Abonat row, lines, open
  // debits and documents); a subscriber that no longer exists is removed.
  void ReloadSubscriber(qlonglong idab);
  // Reads the whole lines table again (a change may touch other subscribers' lines).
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
  QHash<qlonglong, QVector<LineView>> lines_;
  QHash<qlonglong, QVector<DebitView>> debits_;
  QHash<qlonglong, QVector<DocView>> docs_;
};

// The orders of the lists.
bool LineBefore(const LineView& a, const LineView& b);    // DATASTOP, then DENUM
bool DebitBefore(const DebitView& a, const DebitView& b); // DATADEB, then IDDEB
bool DocBefore(const DocView& a, const DocView& b);       // DOCDATA desc, then IDCHIT desc

}  // namespace reg
