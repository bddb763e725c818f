#pragma once
// What the money reports share: the copy of a carried template opened in the
// filler, the unit's name, money read as whole bani, work tables that never
// outlive their report, and the date texts of a period.
#include <QDate>
#include <QString>
#include <QStringList>

#include "hooks.h"

namespace reports {

// Writes the carried template `resource` to a fresh temporary copy named
// `base` + number and opens it in the filler. Throws WorkbookError or
// std::runtime_error when that cannot be done.
void OpenCarriedTemplate(const QString& resource, const QString& base);

// The unit's name (setting "UNITATE").
QString UnitName();

// "dd.MM.yyyy".
QString DateText(const QDate& date);

// An SQL expression of whole bani of a money column (the engine stores lei
// with two decimals; bani are summed exactly as integers).
#define SALUBRITATE_BANI(column) "CAST(ROUND(COALESCE(" column ",0)*100) AS INTEGER)"

// The engine's temporary tables of one report: dropped when the report ends,
// also when it ends with an error, so nothing of a run stays behind.
class WorkTables {
 public:
  WorkTables() = default;
  ~WorkTables();
  WorkTables(const WorkTables&) = delete;
  WorkTables& operator=(const WorkTables&) = delete;
  // Runs a CREATE TEMP TABLE `name` ... statement and remembers the table.
  void create(const QString& name, const QString& statement, const QVariantList& params = {});
  void drop(const QString& name);

 private:
  QStringList names_;
};

// A progress report that is always hidden at the end of a scope.
class ProgressScope {
 public:
  ProgressScope(core::Progress& progress, const QString& text, int total);
  ~ProgressScope();
  void step() { progress_.step(); }

 private:
  core::Progress& progress_;
};

}  // namespace reports
