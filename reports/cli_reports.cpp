#include "cli_reports.h"

#include <QFileInfo>

#include <exception>

#include "datastore.h"
#include "environment.h"
#include "persons.h"

namespace reports {

int CliReportPersons(const QString& outFile, QTextStream& err) {
  if (outFile.isEmpty()) {
    err << "report persons: --out FILE is needed\n";
    err.flush();
    return 1;
  }
  try {
    if (!core::HasStore()) {
      core::ChooseDataDirectory({});
      core::OpenStore();
    }
    MakePersonsList(QFileInfo(outFile).absoluteFilePath());
    return 0;
  } catch (const std::exception& error) {
    err << "report persons: " << QString::fromUtf8(error.what()) << "\n";
    err.flush();
    return 1;
  }
}

}  // namespace reports
