#include "romanian_collation.h"

#include <QCollator>
#include <QLocale>

#include <sqlite3.h>

#include <algorithm>

namespace core {

namespace {

// One collator per thread: the engine sorts large results on helper threads.
const QCollator& Collator() {
  thread_local const QCollator collator = [] {
    QCollator c(QLocale(QLocale::Romanian, QLocale::Romania));
    c.setCaseSensitivity(Qt::CaseSensitive);
    c.setNumericMode(false);
    return c;
  }();
  return collator;
}

int Compare(void*, int lengthA, const void* a, int lengthB, const void* b) {
  const QString left = QString::fromUtf8(static_cast<const char*>(a), lengthA);
  const QString right = QString::fromUtf8(static_cast<const char*>(b), lengthB);
  const int c = Collator().compare(left, right);
  if (c != 0) return c;
  // Texts the collation holds equal (ş and ș) still need one fixed order.
  return left.compare(right);
}

}  // namespace

int RomanianCompare(const QString& a, const QString& b) {
  const int c = Collator().compare(a, b);
  return c != 0 ? c : a.compare(b);
}

void SortRomanian(QStringList& list) {
  std::sort(list.begin(), list.end(), RomanianLess);
}

void RegisterRomanianCollation(sqlite3* db) {
  sqlite3_create_collation_v2(db, kRomanianCollation, SQLITE_UTF8, nullptr, &Compare, nullptr);
}

}  // namespace core
