/*
 * Builds the type description and the desktop entry in memory, compares them with the files on
 * disk and writes both when either differs. A repeated call therefore costs two file reads and
 * starts no tool, while a moved program or icon changes the entry and leads to a new registration.
 * The database tools run last because they read the files just written.
 */
#include "filetype.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <stdexcept>

namespace app {

namespace {

QByteArray MimePackage() {
  return QByteArrayLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <mime-type type=\"application/x-salubritate-tmv\">\n"
      "    <comment>Salvare Salubritate</comment>\n"
      "    <glob pattern=\"*.tmv\"/>\n"
      "    <glob pattern=\"*.TMV\"/>\n"
      "  </mime-type>\n"
      "</mime-info>\n");
}

// Desktop entry values escape backslashes; Exec arguments are quoted so a
// program path with blanks stays one argument.
QString ExecQuoted(const QString& path) {
  QString escaped = path;
  // The backslash must come first; later in the list it would double the backslashes added for the
  // other characters. The path /opt/a$b becomes "/opt/a\$b", quotes included.
  for (const char* c : {"\\", "\"", "`", "$"}) escaped.replace(QLatin1String(c), QLatin1String("\\") + QLatin1String(c));
  return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QByteArray DesktopEntry(const QString& programFile, const QString& iconFile) {
  // arg() fills only the numbered places, so %f reaches the file as it is; the desktop puts the
  // path of the opened archive there.
  const QString text = QStringLiteral(
                           "[Desktop Entry]\n"
                           "Type=Application\n"
                           "Name=Salubritate\n"
                           "Comment=Taxa de salubritate\n"
                           "Exec=%1 %f\n"
                           "Icon=%2\n"
                           "MimeType=application/x-salubritate-tmv;\n"
                           "NoDisplay=true\n"
                           "Terminal=false\n")
                           .arg(ExecQuoted(programFile), iconFile);
  return text.toUtf8();
}

// A missing or unreadable file counts as different, so it gets written.
bool SameContent(const QString& file, const QByteArray& bytes) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) && f.readAll() == bytes;
}

void WriteFile(const QString& file, const QByteArray& bytes) {
  // The result is not tested here: if the directory could not be made, opening the file below
  // fails and throws.
  QDir().mkpath(QFileInfo(file).absolutePath());
  // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write leaves
  // the former file whole.
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
    throw std::runtime_error(("Nu pot scrie " + file).toStdString());
}

void RunIfInstalled(const QString& tool, const QString& dir) {
  const QString path = QStandardPaths::findExecutable(tool);
  if (path.isEmpty()) return;
  QProcess process;
  process.setProgram(path);
  process.setArguments({dir});
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start();
  // Waits ten seconds at most; a tool still running then is killed when `process` is destroyed.
  // Its exit status is not looked at.
  process.waitForFinished(10000);
}

}  // namespace

QString UserDataHome() { return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation); }

bool RegisterArchiveFileType(const QString& dataHome, const QString& programFile, const QString& iconFile) {
  // An empty path would make QDir mean the current directory, and the files would land there.
  if (dataHome.isEmpty()) return false;
  const QDir home(dataHome);
  const QString mimeDir = home.filePath(QStringLiteral("mime"));
  const QString appsDir = home.filePath(QStringLiteral("applications"));
  const QString package = QDir(mimeDir).filePath(QStringLiteral("packages/salubritate-tmv.xml"));
  const QString desktop = QDir(appsDir).filePath(QStringLiteral("salubritate.desktop"));
  const QByteArray mime = MimePackage();
  const QByteArray entry = DesktopEntry(programFile, iconFile);
  if (SameContent(package, mime) && SameContent(desktop, entry)) return false;
  WriteFile(package, mime);
  WriteFile(desktop, entry);
  RunIfInstalled(QStringLiteral("update-mime-database"), mimeDir);
  RunIfInstalled(QStringLiteral("update-desktop-database"), appsDir);
  return true;
}

}  // namespace app
