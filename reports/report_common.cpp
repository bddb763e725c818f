#include "report_common.h"

#include <exception>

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
  names_.append(name);
  core::Store().exec(statement, params);
}

void WorkTables::drop(const QString& name) {
  core::Store().exec(QStringLiteral("DROP TABLE IF EXISTS temp.") + name);
  names_.removeAll(name);
}

ProgressScope::ProgressScope(core::Progress& progress, const QString& text, int total) : progress_(progress) {
  progress_.setText(text);
  progress_.show();
  progress_.setTotal(total);
}

ProgressScope::~ProgressScope() { progress_.hide(); }

}  // namespace reports
