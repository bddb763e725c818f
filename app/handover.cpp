/*
 * Replaces the program file over two processes and starts the carried updater.
 * HandOverToNewProgram, in the old program, launches the new file with the old one's path;
 * CompleteHandOver, in the new process, puts a copy at that path and launches it. The two share
 * nothing but that argument and the files on disk. Processes are started through the Launcher
 * passed in, so the caller decides how that happens.
 */
#include "handover.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "datastore.h"
#include "startupdata.h"

namespace app {

namespace {

// The usual rwxr-xr-x: all may run the file, only its owner may change it.
constexpr QFileDevice::Permissions kExecutable =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
    QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;

// An empty result means the file could not be read. Callers must test for it, or two unreadable
// files would pass as identical.
QByteArray Digest(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&f)) return {};
  return hash.result();
}

}  // namespace

Launcher DetachedLauncher() {
  return [](const QString& program, const QStringList& args, const QString& workDir) {
    return QProcess::startDetached(program, args, workDir);
  };
}

bool OpenableForReadWrite(const QString& file) {
  const QByteArray name = QFile::encodeName(file);
  // Without O_CREAT a missing file is not created but fails the test. O_CLOEXEC keeps the
  // descriptor out of programs started meanwhile.
  const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool HandOverToNewProgram(const QString& programDir, const QString& programFile, const Launcher& launch) {
  const QString candidate = QDir(programDir).filePath(kNewProgramName);
  if (!QFileInfo(candidate).isFile() || !OpenableForReadWrite(candidate)) return false;
  const QByteArray own = Digest(programFile);
  // If the running program cannot be read, its digest is empty and the candidate is started, not
  // deleted.
  if (!own.isEmpty() && own == Digest(candidate)) {
    QFile::remove(candidate);
    return false;
  }
  // A file copied from a shared folder may lack the execute bit, and the launch would then fail.
  QFile::setPermissions(candidate, QFile::permissions(candidate) | QFileDevice::ExeOwner);
  return launch(candidate, {programFile}, programDir);
}

bool IsHandOverRun(const QString& selfFile, const QStringList& args) {
  return args.size() == 1 && QFileInfo(selfFile).fileName() == kNewProgramName;
}

int CompleteHandOver(const QString& selfFile, const QString& oldProgram, const Launcher& launch) {
  int status = 1;
  const QFileInfo old(oldProgram);
  if (old.isFile() && QFileInfo(selfFile).isFile()) {
    // The copy is made in the old file's own directory because rename() cannot cross file systems.
    const QString part = old.absoluteDir().filePath(old.fileName() + QStringLiteral(".nou"));
    // QFile::copy does not overwrite, so a remnant of an interrupted run would block the copy.
    QFile::remove(part);
    if (QFile::copy(selfFile, part)) {
      QFile::setPermissions(part, kExecutable);
      // rename() replaces the old file in one step, even while it still runs.
      if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(old.absoluteFilePath()).constData()) == 0)
        status = 0;
      else
        QFile::remove(part);
    }
  }
  // Gone whatever happened: a hand-over is tried once.
  QFile::remove(selfFile);
  // Also done when the replacement failed, as the old program is then still in place. The empty
  // argument list keeps IsHandOverRun false in the started program.
  if (old.isFile()) launch(old.absoluteFilePath(), {}, old.absolutePath());
  return status;
}

QStringList UpdaterArguments(int judet, const QString& localit, const QString& programFile,
                             const QString& updateFolder) {
  // The locality is one element of the list, blanks and all; the double
  // quotes a command line would need are not part of it.
  QStringList args = {QString::number(core::kProgramCode), core::kProgramVersionText, QString::number(judet),
                      localit.trimmed().isEmpty() ? QStringLiteral("nespecificata") : localit.trimmed(),
                      QStringLiteral("--program"), programFile};
  // A folder of blanks only counts as not set, and --din is left out with it.
  if (!updateFolder.trimmed().isEmpty()) args << QStringLiteral("--din") << updateFolder.trimmed();
  return args;
}

bool StartUpdater(const QString& programDir, const QStringList& args, const Launcher& launch) {
  const QString updater = QDir(programDir).filePath(kUpdaterName);
  if (QFileInfo::exists(updater)) {
    // A running updater refuses to be opened for writing: leave it alone.
    if (!OpenableForReadWrite(updater) || !QFile::remove(updater)) return false;
  }
  // Written anew on each start, so the updater is the one this program carries and not a leftover
  // from another.
  core::WriteCarriedFile(QStringLiteral("UpDate"), QStringLiteral("UpDate"), updater.toStdString());
  // Has to follow the writing and precede the launch, since a file without the execute bit cannot
  // be started.
  if (!QFile::setPermissions(updater, kExecutable))
    throw std::runtime_error(("Nu pot face executabil " + updater).toStdString());
  return launch(updater, args, programDir);
}

}  // namespace app
