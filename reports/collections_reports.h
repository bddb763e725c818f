#pragma once
// The collections and enforcement reports: "Borderou Incasari" (every
// collection document of a period), "Centralizator incasari pe ani" (what each
// payer paid in a year, split by the year of the debt) and "Centralizator
// Urmariri" (the enforcement acts of one kind issued in a period).
#include <QDate>
#include <QString>
#include <QStringList>

#include "hooks.h"

namespace reports {

// Each writes its workbook to `targetFile`, or without one opens it for the
// user, and returns the path written.
QString MakeBorderouIncasari(const QDate& d0, const QDate& d1, const QString& targetFile = QString());

// The years that can be chosen: those of the debits that received any
// payment, latest first.
QStringList CollectionYears();
QString MakeCollectionsByYear(int year, core::Progress& progress, const QString& targetFile = QString());

enum class ActKind { Notice, Summons };
// "Centralizator Instiintari" / "Centralizator Somatii/Titluri".
QString ActsTitle(ActKind kind);
// The act kind as Urmarire.TIPACT holds it.
QString ActsKindText(ActKind kind);
// The message when the period holds no act of the kind.
extern const char kNoActsMessage[];
// Returns an empty text, and writes nothing, when there is no act.
QString MakeActsSummary(ActKind kind, const QDate& d0, const QDate& d1, const QString& targetFile = QString());

}  // namespace reports
