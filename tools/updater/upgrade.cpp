// UpGrade: the updater the program writes to its directory and starts at
// every start, in the program directory, with the arguments
//
//   CODE VERSION COUNTY LOCALITY --program FILE [--din FOLDER]
//
// FOLDER (the machine setting CALEACTUALIZARI) is where new program files
// arrive: a program file named as FILE and a text file "salubritate.ver"
// holding its version (1.0045). When that version is newer than VERSION, the
// new file is copied into the working directory as UpTomvera, which the next
// start of the program hands over to. Nothing is done otherwise.
// Exit status: 0 done or nothing to do, 1 the copy failed, 2 wrong usage.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace {

// Versions compare as numbers with four decimals (1.0044 < 1.0100).
qint64 Fixed4(const QString& text, bool* ok) {
  const double value = text.trimmed().toDouble(ok);
  return *ok ? static_cast<qint64>(std::llround(value * 10000.0)) : 0;
}

QString ReadVersion(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  return QString::fromUtf8(f.readLine()).trimmed();
}

bool SameBytes(const QString& a, const QString& b) {
  QFile fa(a), fb(b);
  if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size()) return false;
  while (!fa.atEnd())
    if (fa.read(1 << 16) != fb.read(1 << 16)) return false;
  return true;
}

int Fail(const QString& message) {
  std::fprintf(stderr, "UpGrade: %s\n", message.toLocal8Bit().constData());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QStringList args = QCoreApplication::arguments();
  args.removeFirst();
  if (args.size() < 4) {
    std::fprintf(stderr, "Usage: UpGrade CODE VERSION COUNTY LOCALITY --program FILE [--din FOLDER]\n");
    return 2;
  }
  QString program;
  QString folder;
  for (int i = 4; i + 1 < args.size(); i += 2) {
    if (args.at(i) == QLatin1String("--program"))
      program = args.at(i + 1);
    else if (args.at(i) == QLatin1String("--din"))
      folder = args.at(i + 1);
  }
  bool ok = false;
  const qint64 running = Fixed4(args.at(1), &ok);
  if (!ok || program.isEmpty()) {
    std::fprintf(stderr, "UpGrade: wrong VERSION or no --program\n");
    return 2;
  }
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return 0;

  const QDir source(folder);
  const QString offered = source.filePath(QFileInfo(program).fileName());
  if (!QFileInfo(offered).isFile() || QFileInfo(offered).size() == 0) return 0;
  const qint64 version = Fixed4(ReadVersion(source.filePath(QStringLiteral("salubritate.ver"))), &ok);
  if (!ok || version <= running) return 0;

  // Already the running program (a folder whose version file was not updated).
  if (SameBytes(offered, program)) return 0;

  // The hand-over replaces the program file in its directory: without the
  // right to write there it could never finish, and would be tried at every start.
  const QString programDir = QFileInfo(program).absolutePath();
  if (::access(QFile::encodeName(programDir).constData(), W_OK) != 0)
    return Fail(QStringLiteral("nu pot inlocui programul din ") + programDir);

  const QDir here(QDir::currentPath());
  const QString target = here.filePath(QStringLiteral("UpTomvera"));
  if (QFileInfo(target).isFile() && SameBytes(offered, target)) return 0;
  const QString part = here.filePath(QStringLiteral("UpTomvera.part"));
  QFile::remove(part);
  if (!QFile::copy(offered, part)) return Fail(QStringLiteral("nu pot copia ") + offered);
  QFile::setPermissions(part, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                  QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                  QFileDevice::ExeOther);
  // Renamed into place only when complete, so a start never finds half a file.
  if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0) {
    QFile::remove(part);
    return Fail(QStringLiteral("nu pot scrie ") + target);
  }
  return 0;
}
