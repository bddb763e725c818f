/*
 * Holds the helpers around a report's run: a template is copied and opened in the one shared
 * filler, and two scope objects drop temporary tables and hide the progress when they go, also on
 * an exception. The temp tables belong to the connection of core::Store(). ForEachWholeAside steps
 * its SELECT on a second connection, so its SQL cannot name those tables.
 */
#include "report_common.h"

#include <exception>

#include <sqlite3.h>

#include "datastore.h"
#include "environment.h"
#include "settings.h"
#include "sqlengine.h"
#include "texpxlsole.h"

namespace reports {

void OpenCarriedTemplate(const QString& resource, const QString& base) {
  const QString copy = core::NewTempFile(base, QStringLiteral(".xlsx"));
  if (copy.isEmpty()) throw WorkbookError("Nu gasesc un nume liber in directorul temporar");
  core::WriteCarriedFile(resource, QStringLiteral("model"), copy.toStdString());
  ExpXLS().OpenWorkbook(copy, false);
  ExpXLS().Book();  // a copy that did not open is an error here, not later
}

QString UnitName() { return core::ReadDataSetting(QStringLiteral("CONST"), QStringLiteral("UNITATE")); }

QString DateText(const QDate& date) { return date.toString(QStringLiteral("dd.MM.yyyy")); }

WorkTables::~WorkTables() {
  for (const QString& name : names_) {
    // Caught table by table: one failed drop does not keep the rest from being dropped, and no
    // exception leaves the destructor.
    try {
      core::Store().exec(QStringLiteral("DROP TABLE IF EXISTS temp.") + name);
    } catch (const std::exception&) {
      // the store is going away; its temporary tables go with it
    }
  }
}

void WorkTables::create(const QString& name, const QString& statement, const QVariantList& params) {
  core::Store().exec(QStringLiteral("DROP TABLE IF EXISTS temp.") + name);
  names_.removeAll(name);
  // Remembered before the statement runs: if that fails, the destructor still tries the name, and
  // IF EXISTS makes a missing table harmless.
  names_.append(name);
  core::Store().exec(statement, params);
}

void WorkTables::drop(const QString& name) {
  core::Store().exec(QStringLiteral("DROP TABLE IF EXISTS temp.") + name);
  names_.removeAll(name);
}

void ForEachWholeAside(const std::filesystem::path& dataDir, const QString& sql, const std::vector<qlonglong>& params,
                       const std::function<void(const std::vector<qlonglong>&)>& row) {
  core::DataStore store(dataDir);
  sqlite3* db = store.handle();
  const QByteArray text = sql.toUtf8();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), &st, nullptr) != SQLITE_OK)
    throw core::SqlError(sqlite3_errmsg(db));
  // Declared after the store, so it is destroyed first: the statement is finalized before its
  // connection closes, also when `row` throws.
  struct Finalize {
    sqlite3_stmt* st;
    ~Finalize() { sqlite3_finalize(st); }
  } finalize{st};
  for (size_t i = 0; i < params.size(); ++i) sqlite3_bind_int64(st, static_cast<int>(i + 1), params[i]);
  const int columns = sqlite3_column_count(st);
  // One buffer for the whole run, overwritten by each step: `row` must copy what it keeps. NULL
  // arrives as 0.
  std::vector<qlonglong> values(static_cast<size_t>(columns));
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    for (int c = 0; c < columns; ++c) values[static_cast<size_t>(c)] = sqlite3_column_int64(st, c);
    row(values);
  }
  // Rows handed over before an error stay handed over; the caller must discard them.
  if (rc != SQLITE_DONE) throw core::SqlError(sqlite3_errmsg(db));
}

ProgressScope::ProgressScope(core::Progress& progress, const QString& text, int total) : progress_(progress) {
  progress_.setText(text);
  progress_.show();
  progress_.setTotal(total);
}

ProgressScope::~ProgressScope() { progress_.hide(); }

}  // namespace reports
