/*
 * Compares the sizes of the store's tables with the backup limit and forecasts how long the
 * remaining room will last. CheckTableSizes walks the table list, reads the remembered sample from
 * the settings, derives a monthly growth and hands size and growth to TableSizeWarning for the
 * text. What lasts between runs is kept in the settings: the sample and, once a table past the
 * threshold has been measured, its growth. The sample is replaced only after the growth has been
 * taken from it.
 */
#include "table_limits.h"

#include <system_error>

#include "activitylog.h"
#include "dbf.h"
#include "environment.h"
#include "settings.h"
#include "tables.h"

namespace core {

namespace {

QString Megabytes(std::int64_t bytes) { return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 0); }

QString MonthsText(std::int64_t months) {
  return months == 1 ? QStringLiteral("o luna") : QStringLiteral("%1 luni").arg(months);
}

// A key of 202311 against February 2024 gives (2024 - 2023) * 12 + (2 - 11) = 3. The result is
// negative when the key lies after `to`.
int MonthsBetween(int fromKey, const QDate& to) {
  return (to.year() - fromKey / 100) * 12 + (to.month() - fromKey % 100);
}

}  // namespace

QString TableSizeWarning(const QString& table, std::int64_t bytes, std::int64_t growthPerMonth) {
  QString text = QStringLiteral("Tabela %1 are %2 MB, %3% din cei %4 MB pe care ii poate cuprinde o salvare.")
                     .arg(table, Megabytes(bytes))
                     .arg(qRound(100.0 * double(bytes) / double(kLargestTableBytes)))
                     .arg(Megabytes(kLargestTableBytes));
  if (bytes >= kLargestTableBytes)
    return text + QStringLiteral(" Salvarile nu mai pot cuprinde aceasta tabela!");
  // A growth of 0 means not known, so no forecast is added. The division rounds down: 500 MB left
  // at 30 MB a month reads as 16 months.
  if (growthPerMonth > 0) {
    text += QStringLiteral(" La cresterea actuala (%1 MB pe luna) mai ajunge pentru aproximativ %2.")
                .arg(QString::number(double(growthPerMonth) / (1024.0 * 1024.0), 'f', 1),
                     MonthsText((kLargestTableBytes - bytes) / growthPerMonth));
  }
  return text + QStringLiteral(" Anuntati furnizorul programului.");
}

QStringList CheckTableSizes(const QDate& today) {
  QStringList warnings;
  const int monthKey = today.year() * 100 + today.month();
  for (const QString& table : TableList()) {
    const fs::path file = dbf::findNoCase(Env().dataDir, (table + QStringLiteral(".dbf")).toStdString());
    if (file.empty()) continue;
    std::error_code ec;
    const std::int64_t bytes = static_cast<std::int64_t>(fs::file_size(file, ec));
    if (ec) continue;
    // A sample of the size at most a year old ("YYYYMM:bytes") tells the
    // growth; it is written only the first time and once a year, so an
    // ordinary start writes nothing.
    const QString sample = ReadDataSetting(QStringLiteral("MARIMI"), table);
    const int sampleMonth = sample.section(QLatin1Char(':'), 0, 0).toInt();
    const std::int64_t sampleBytes = sample.section(QLatin1Char(':'), 1).toLongLong();
    const int months = sampleMonth > 0 ? MonthsBetween(sampleMonth, today) : -1;
    // A sample that is missing, dated in the future, over a year old or larger than the table is
    // now gets replaced below.
    const bool usable = months >= 0 && months <= 12 && sampleBytes > 0 && sampleBytes <= bytes;
    if (bytes >= kTableWarnBytes) {
      const QString growthKey = table + QStringLiteral("_LUNAR");
      std::int64_t growth = ReadDataSetting(QStringLiteral("MARIMI"), growthKey).toLongLong();
      // At least one full step of the month number is needed, or the division would be by zero. A
      // sample over a year old still serves here one last time; in the month it is renewed, the
      // stored growth is used instead.
      if (months >= 1 && sampleBytes > 0 && sampleBytes <= bytes) {
        const std::int64_t measured = (bytes - sampleBytes) / months;
        if (measured != growth) WriteDataSetting(QStringLiteral("MARIMI"), growthKey, QString::number(measured));
        growth = measured;
      }
      warnings << TableSizeWarning(table, bytes, growth);
      const QString left = growth > 0 && bytes < kLargestTableBytes
                               ? QStringLiteral("; mai ajunge ~%1").arg(MonthsText((kLargestTableBytes - bytes) / growth))
                               : QString();
      LogAction(QStringLiteral("Tabela %1 are %2 MB, %3% din limita unei salvari%4")
                    .arg(table, Megabytes(bytes))
                    .arg(qRound(100.0 * double(bytes) / double(kLargestTableBytes)))
                    .arg(left)
                    .left(kLogSentenceLength));
    }
    if (!usable) WriteDataSetting(QStringLiteral("MARIMI"), table, QStringLiteral("%1:%2").arg(monthKey).arg(bytes));
  }
  return warnings;
}

}  // namespace core
