/*
 * Starts the service and the command-line tool as child processes and hands their output, exit
 * status and directory contents to the tests. ServiceProcess holds one service: start() launches
 * it and reads the ports it announces, and the port getters and web() are useful from then on.
 * RunTool runs one tool call to its end and returns a Result. Snapshot and FilesUnder read a
 * directory so that a test can compare its states.
 */
#pragma once
// salubritate-service and salubritate-cli as separate processes on loopback:
// a service in a directory of its own, an office (program directory with a
// demonstration data directory) talking to it through the tool.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <memory>

#include "testsupport.h"

namespace service_test {

namespace fs = std::filesystem;
using testing_support::TempDir;

inline QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

// A status of -1 means that no normal exit was seen: the tool crashed or ran out of time.
struct Result {
  int status = -1;
  QString out, err;
};

class ServiceProcess {
 public:
  // Starts the service; extra arguments and environment (stop points).
  bool start(const QString& dir, const QStringList& extra = {}, const QStringList& env = {}) {
    // Replacing the pointer destroys an earlier QProcess, which kills a service still running
    // under it.
    process_ = std::make_unique<QProcess>();
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // Splits at the first equals sign, so A=b=c sets A to b=c.
    for (const QString& kv : env) e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    process_->setProcessEnvironment(e);
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    // Both ports are 0 on a first start; a later start of the same object passes the ports
    // announced before, so the address stays the same.
    QStringList args = {QStringLiteral("--dir"), dir, QStringLiteral("--listen"), QStringLiteral("127.0.0.1"),
                        QStringLiteral("--port"), QString::number(port_), QStringLiteral("--http-port"),
                        QString::number(httpPort_), QStringLiteral("--login-delay-ms"), QStringLiteral("20")};
    process_->start(QStringLiteral(SALUBRITATE_SERVICE_BIN), args + extra);
    if (!process_->waitForStarted(10000)) {
      ADD_FAILURE() << "the service does not start: " << qPrintable(process_->errorString());
      return false;
    }
    // Output can arrive in pieces, so reading goes on until a line is complete; the loop also ends
    // when 10 seconds pass without output or the process exits.
    QByteArray line;
    while (!line.contains('\n') && process_->waitForReadyRead(10000)) line += process_->readAllStandardOutput();
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("port=(\\d+) http-port=(\\d+)")).match(QString::fromUtf8(line));
    if (!m.hasMatch()) {
      // Gives a failing service a moment to exit, so that its error output is there for the
      // message.
      process_->waitForFinished(2000);
      ADD_FAILURE() << "the service did not say where it listens: " << line.constData()
                    << qPrintable(QString::fromUtf8(process_->readAllStandardError()));
      return false;
    }
    port_ = m.captured(1).toInt();
    httpPort_ = m.captured(2).toInt();
    return true;
  }
  // Ends it the way an operator does (SIGTERM); true when it exited cleanly.
  bool terminate() {
    if (!process_ || process_->state() == QProcess::NotRunning) return true;
    process_->terminate();
    // A service killed by the signal itself counts as a crash exit and gives false; it has to
    // catch SIGTERM and exit with 0.
    return process_->waitForFinished(10000) && process_->exitStatus() == QProcess::NormalExit &&
           process_->exitCode() == 0;
  }
  // waitForFinished() also returns false for a process that has already ended, hence the second
  // look at the state.
  bool waitGone(int ms = 10000) { return !process_ || process_->waitForFinished(ms) || process_->state() == QProcess::NotRunning; }
  void kill() {
    if (process_ && process_->state() != QProcess::NotRunning) {
      process_->kill();
      process_->waitForFinished(5000);
    }
  }
  qint64 pid() const { return process_ ? process_->processId() : 0; }
  int port() const { return port_; }
  int httpPort() const { return httpPort_; }
  QString web() const { return QStringLiteral("http://127.0.0.1:%1").arg(httpPort_); }
  ~ServiceProcess() { kill(); }

 private:
  std::unique_ptr<QProcess> process_;
  int port_ = 0, httpPort_ = 0;
};

inline Result RunTool(const QStringList& args, const QStringList& env, const QByteArray& input = {},
                      int timeoutMs = 60000) {
  QProcess p;
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  for (const QString& kv : env) e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
  p.setProcessEnvironment(e);
  p.start(QStringLiteral(SALUBRITATE_CLI_BIN), args);
  p.waitForStarted(10000);
  p.write(input);
  // End of input lets a tool that reads standard input to its end finish.
  p.closeWriteChannel();
  Result r;
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    r.err = QStringLiteral("timed out");
    return r;
  }
  r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

// Every file of a directory (not below it) by name, with its bytes.
inline QMap<QString, QByteArray> Snapshot(const QString& dir) {
  QMap<QString, QByteArray> out;
  for (const QFileInfo& info : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden)) {
    QFile f(info.filePath());
    if (f.open(QIODevice::ReadOnly)) out.insert(info.fileName(), f.readAll());
  }
  return out;
}

// Every file under a directory tree, relative names.
inline QStringList FilesUnder(const QString& dir) {
  QStringList out;
  QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) out << QDir(dir).relativeFilePath(it.next());
  // The iterator promises no order; sorting makes two lists comparable.
  out.sort();
  return out;
}

}  // namespace service_test
