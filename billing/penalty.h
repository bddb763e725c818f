#pragma once
// Late-payment penalties and the balance of a subscriber. Penalties are never
// stored: they are computed as of a day from the terms each debit carries.
// Money is in whole bani; a penalty comes out in whole lei.
#include <QString>
#include <QVector>

namespace billing {

// Penalty in whole lei (never negative) on `amountBani` owed since the due day
// `dueDay` (day number), as of the day `asOfDay`. `kind` is the debit's
// PENALPE ("luna" per started month, anything else per day), `cap` its MAXSOLD
// ("X": never more than the amount), `percentHundredths` its PENAL in
// hundredths of a percent (2% is 200).
qint64 ComputePenalty(const QString& kind, const QString& cap, int asOfDay, qint64 amountBani,
                      qint64 percentHundredths, int dueDay);

// One open debit as the balance reads it.
struct OpenDebit {
  qint64 soldBani = 0;          // SOLD: > 0 owed, < 0 advance
  qint64 penalHundredths = 0;   // PENAL
  QString penalPe;              // PENALPE
  QString maxSold;              // MAXSOLD
  int penalData = 0;            // PENALDATA
};

// The four figures of the register's "Rest de incasat" panel, in bani.
struct Balance {
  qint64 debitBani = 0;      // "- debit"
  qint64 penaltyBani = 0;    // "- penalitati" (whole lei)
  qint64 advanceBani = 0;    // "- avans"
  qint64 totalBani() const { return penaltyBani + debitBani - advanceBani; }

  // The texts shown: the shortest decimal text; "0" for a figure not above 0,
  // except the total, which may be negative.
  QString debitText() const;
  QString penaltyText() const;
  QString advanceText() const;
  QString totalText() const;
};

// Walks the open debits in their order (DATADEB, then IDDEB): an advance
// covers only the debits after it; every uncovered amount draws its penalty.
Balance WalkBalance(const QVector<OpenDebit>& debits, int asOfDay);

// The open debits (SOLD <> 0) of a subscriber in their order, read from Debite.
QVector<OpenDebit> ReadOpenDebits(qlonglong idab);

// The balance of a subscriber as of today. Engine errors pass on as core::SqlError.
Balance SubscriberBalance(qlonglong idab);

// The shortest decimal text of an amount in bani ("70", "70.5", "-0.25").
QString MoneyText(qint64 bani);

}  // namespace billing
