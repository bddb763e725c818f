/*
 * Reads and stores the administration window's fields through the core settings functions, and
 * judges directories by looking at the disk. Nothing is remembered between calls, so each function
 * answers from the settings or files as they are at that moment. Directory texts are normalised
 * before they are compared, which keeps a different spelling of the same path from passing as
 * another directory.
 */
#include "adminops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <system_error>

#include "common.h"
#include "datastore.h"
#include "dbf.h"
#include "environment.h"
#include "settings.h"
#include "tables.h"

namespace app {

namespace {

const QString kConst = QStringLiteral("CONST");

QString PathText(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// Resolves "." and ".." by text alone, so "/srv/x/../data/" and "/srv/data" compare equal.
// Symbolic links are not followed.
QString Normalised(const QString& dir) {
  return WithoutTrailingSeparator(QDir::cleanPath(QDir::fromNativeSeparators(dir)));
}

}  // namespace


AdminFields ReadAdminFields() {
  AdminFields f;
  f.unitate = core::ReadDataSetting(kConst, QStringLiteral("UNITATE"));
  f.localit = core::ReadDataSetting(kConst, QStringLiteral("LOCALIT"));
  f.chitSeria = core::ReadDataSetting(kConst, QStringLiteral("CHITSERIA"));
  // JUDET holds the index times 10000: 120000 gives county 12. A fraction is cut, so 125000 gives
  // 12 as well.
  const qint64 index = core::ReadDataNumber(kConst, QStringLiteral("JUDET")) / 10000;
  f.judet = index >= 0 && index < CountyList().size() ? static_cast<int>(index) : -1;
  return f;
}

void WriteAdminFields(const AdminFields& f) {
  core::WriteDataSetting(kConst, QStringLiteral("LOCALIT"), core::CleanText(f.localit));
  // With -1 the stored county stays as it was; it is not cleared.
  if (f.judet >= 0) core::WriteDataNumber(kConst, QStringLiteral("JUDET"), qint64(f.judet) * 10000);
  core::WriteDataSetting(kConst, QStringLiteral("UNITATE"), core::CleanText(f.unitate));
  core::WriteDataSetting(kConst, QStringLiteral("CHITSERIA"), f.chitSeria);
}

void WriteChangedCounter(const QString& counter, const QString& shown, const QString& typed) {
  // The texts are compared, not their numbers: "07" typed over "7" counts as a change.
  if (typed != shown) core::SetNextId(counter, typed);
}

QString ChooseBackupDirectory() {
  const QString stored = core::ReadMachineSetting(QStringLiteral("CALESALVARI"));
  // A stored directory is returned as it stands, without a look at whether it still exists.
  if (!stored.isEmpty()) return stored;
  // The backups go to a directory of their own in the user's home, where the
  // office finds them (the old program used the first of drives D: to G:).
  const QString home = QDir::homePath();
  if (home.isEmpty()) return QStringLiteral("-");
  const QString dir = QDir(home).filePath(QStringLiteral("Salvari_Date"));
  if (!QDir().mkpath(dir) || !QFileInfo(dir).isDir()) return QStringLiteral("-");
  core::WriteMachineSetting(QStringLiteral("CALESALVARI"), dir);
  return dir;
}

QString ServerLabelText() {
  const QString server = core::ReadLocalSetting(kConst, QStringLiteral("SERVER"));
  return server.isEmpty() ? QStringLiteral("-") : server;
}

QString WithoutTrailingSeparator(const QString& dir) {
  // Trailing separators of both kinds go, however many: "/a//" becomes "/a". The last character is
  // kept, so "/" stays "/".
  QString d = dir;
  while (d.size() > 1 && (d.endsWith(QLatin1Char('/')) || d.endsWith(QLatin1Char('\\')))) d.chop(1);
  return d;
}

ServerCheck CheckServerDirectory(const QString& dir) {
  const QString picked = Normalised(dir);
  const core::Environment& env = core::Env();
  // The program's own directories are ruled out first; one holding all the tables would otherwise
  // come back as Complete.
  for (const auto& own : {env.dataDir, env.programDir / "Data"}) {
    if (picked.compare(Normalised(PathText(own)), Qt::CaseInsensitive) == 0) return ServerCheck::DataDirectory;
  }
  const std::filesystem::path base(picked.toStdString());
  for (const QString& table : core::TableList()) {
    const auto file = dbf::findNoCase(base, (table + QStringLiteral(".dbf")).toStdString());
    // With an error code, a path that cannot be examined does not throw; it counts as a missing
    // table.
    std::error_code ec;
    if (file.empty() || !std::filesystem::is_regular_file(file, ec)) return ServerCheck::Incomplete;
  }
  return ServerCheck::Complete;
}

bool CanWriteIn(const QString& dir) {
  // A real attempt to create a file also detects a read-only mount, which permission bits would
  // not show.
  QFile test(QDir(dir).filePath(QStringLiteral("test.txt")));
  if (!test.open(QIODevice::WriteOnly)) return false;
  test.close();
  test.remove();
  return true;
}

}  // namespace app
