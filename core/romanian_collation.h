#pragma once
// Romanian alphabetical order: A Ă Â B ... I Î ... S Ş T Ţ ... Z, the
// comma-below letters (ș ț) and the cedilla ones (ş ţ) alike, case after
// letter. Names are ordered this way wherever the program orders them: the
// register, the papers and, through the collation "ROMANA" the statements
// name (ORDER BY NUME COLLATE ROMANA), the engine.
#include <QString>
#include <QStringList>

struct sqlite3;

namespace core {

// <0, 0, >0 as a comes before, with, after b in Romanian order.
int RomanianCompare(const QString& a, const QString& b);
inline bool RomanianLess(const QString& a, const QString& b) { return RomanianCompare(a, b) < 0; }
void SortRomanian(QStringList& list);

// The name statements give the collation.
inline constexpr const char* kRomanianCollation = "ROMANA";
// Registers the collation on an engine connection.
void RegisterRomanianCollation(sqlite3* db);

}  // namespace core
