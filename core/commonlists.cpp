// The pick-list helpers of common.h; apart from the rest because they read the
// data store.
#include <QComboBox>
#include <QRegularExpression>

#include <stdexcept>

#include "common.h"
#include "environment.h"
#include "sqlengine.h"

namespace core {

namespace {

// Table and column names are pasted into the statement (they cannot be bound),
// so only plain names get through.
void requirePlainName(const QString& name, const char* what) {
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
  if (!plain.match(name).hasMatch())
    throw std::invalid_argument(std::string("FillDistinctList: ") + what + " '" +
                                name.toStdString() + "' nu este un nume simplu");
}

}  // namespace

void FillDistinctList(QComboBox* list, const QString& table, const QString& filter,
                      const QString& column) {
  requirePlainName(table, "tabela");
  requirePlainName(column, "coloana");
  // The names go in unquoted: SQLite reads an unknown name in double quotes
  // as a text constant, which would fill the list with the column's name
  // instead of failing.
  QString sql = QStringLiteral("SELECT DISTINCT %1 FROM %2").arg(column, table);
  const QString condition = filter.trimmed();
  if (!condition.isEmpty()) sql += QStringLiteral(" WHERE ") + condition;
  sql += QStringLiteral(" ORDER BY %1").arg(column);

  const SqlRows rows = Store().query(sql);
  for (const auto& row : rows.rows) {
    const QVariant& value = row.value(0);
    if (value.isNull()) continue;
    const QString text = value.toString();
    if (text.trimmed().isEmpty()) continue;
    list->addItem(text);
  }
  if (list->count() > 0) list->setCurrentIndex(0);
}

void SelectListItem(QComboBox* list, const QString& text) {
  for (int i = 0; i < list->count(); ++i) {
    if (list->itemText(i).compare(text, Qt::CaseInsensitive) == 0) {
      list->setCurrentIndex(i);
      return;
    }
  }
  list->setCurrentIndex(-1);
}

}  // namespace core
