/*
 * Reads the backup's path and the date, in either order, and runs the import with them. The import
 * asks for its date through a callback, which here answers at once with the date already checked.
 * Both kinds of exception end in the shared return 1 at the bottom.
 */
#include "cli_import.h"

#include <QDate>

#include "agricultural_import.h"

namespace reg {

int CliImportRa(const QStringList& argsIn, QTextStream& out, QTextStream& err) {
  QStringList args = argsIn;
  QString file;
  QDate date;
  while (!args.isEmpty()) {
    const QString a = args.takeFirst();
    if (a == QLatin1String("--date")) {
      // A missing value becomes an invalid date, so it gets the same message as a malformed one.
      date = args.isEmpty() ? QDate() : QDate::fromString(args.takeFirst(), QStringLiteral("yyyy-MM-dd"));
      if (!date.isValid()) {
        err << "salubritate-cli: --date needs YYYY-MM-DD\n";
        return 2;
      }
    } else if (a.startsWith(QLatin1String("--")) || !file.isEmpty()) {
      err << "salubritate-cli: usage: import-ra FILE --date YYYY-MM-DD\n";
      return 2;
    } else {
      file = a;
    }
  }
  if (file.isEmpty() || !date.isValid()) {
    err << "salubritate-cli: usage: import-ra FILE --date YYYY-MM-DD\n";
    return 2;
  }
  try {
    const ImportCounts c = ImportAgriculturalBackup(file, [&](QDate* d) {
      *d = date;
      return true;
    });
    out << "abonati=" << c.abonati << " linii=" << c.linii << " debite=" << c.debite << "\n";
    return 0;
  } catch (const ImportStopped& stop) {
    QString text = stop.text();
    // The message's carriage returns become new lines, so that a terminal does not overwrite its
    // own text.
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    err << text.trimmed() << "\n";
  } catch (const std::exception& e) {
    err << "salubritate-cli: " << QString::fromUtf8(e.what()) << "\n";
  }
  return 1;
}

}  // namespace reg
