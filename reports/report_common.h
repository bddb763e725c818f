#pragma once
// What the money reports share: the copy of a carried template opened in the
// filler, the unit's name, money read as whole bani, work tables that never
// outlive their report, and the date texts of a period.
#include <QDate>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <vector>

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

// Runs a SELECT of whole numbers on a connection of its own over the data
// directory of the store, so that it may run on another thread while the
// store reads something else; `row` gets each row's values. The statement is
// stepped straight on the engine: the reading thread never runs the windows'
// event pump nor shows the store's warnings (the windows' thread shows those
// after its next statement). Not while a Transaction of the store holds the
// table (the other connection would wait for it). Throws core::SqlError.
void ForEachWholeAside(const std::filesystem::path& dataDir, const QString& sql,
                       const std::vector<qlonglong>& params,
                       const std::function<void(const std::vector<qlonglong>&)>& row);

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
