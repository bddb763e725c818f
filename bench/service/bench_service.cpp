// salubritate-bench-service: upload and download of a large archive through
// salubritate-cli and salubritate-service on loopback, plain and inside TLS
// (MB/s end to end, the tool's copies included), then the service's memory
// while ten offices upload at once. Never run by the tests.
//
//   salubritate-bench-service [--mb 500] [--concurrent-mb 100] [--work DIR]
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <zlib.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Set once in main before anything is launched; Service::start, Tool and AddAccount all build
// their program paths from it.
QString gBin;  // the build directory

void Say(const QString& text) {
  std::fputs(text.toUtf8().constData(), stdout);
  std::fflush(stdout);
}

// Writes four bytes, lowest first, whatever the host's byte order: 258 goes out as 02 01 00 00.
void PutI32(QFile& f, qint32 v) {
  char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
  f.write(b, 4);
}

// An archive of `mb` MiB: entries of random (incompressible) bytes kept as
// stored deflate blocks, so the archive is as large as its data.
bool MakeArchive(const QString& path, int mb) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  // One entry per full 100 MiB and at least one, which keeps each size within the signed 32-bit
  // field written below: 500 gives 5 entries of 100 MiB, 250 gives 2 of 125 MiB.
  const int entries = qMax(1, mb / 100);
  const qint64 each = (qint64(mb) << 20) / entries;
  PutI32(f, entries);
  QByteArray in(1 << 20, Qt::Uninitialized), out(compressBound(1 << 20) + 64, Qt::Uninitialized);
  for (int e = 0; e < entries; ++e) {
    const QByteArray name = QStringLiteral("T%1.DBF").arg(e).toLatin1();
    PutI32(f, name.size());
    f.write(name);
    // Only the unpacked size is recorded; no packed length follows, so the end of an entry has to
    // be found from its zlib stream.
    PutI32(f, static_cast<qint32>(each));
    z_stream z{};
    // Level 0 stores without compressing. Each entry is a stream of its own, closed by deflateEnd
    // after its last chunk.
    deflateInit(&z, 0);
    for (qint64 done = 0; done < each;) {
      const qint64 n = qMin<qint64>(in.size(), each - done);
      QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(in.data()), in.size() / 4);
      z.next_in = reinterpret_cast<Bytef*>(in.data());
      z.avail_in = static_cast<uInt>(n);
      done += n;
      // Z_FINISH goes with the last chunk alone, which is why done is advanced first; it makes
      // zlib write the closing block and checksum.
      const int flush = done >= each ? Z_FINISH : Z_NO_FLUSH;
      // A full output buffer means deflate may still hold data, so it is called again until it
      // leaves room.
      do {
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        f.write(out.constData(), out.size() - z.avail_out);
      } while (z.avail_out == 0);
    }
    deflateEnd(&z);
  }
  return f.flush();
}

struct Service {
  std::unique_ptr<QProcess> p = std::make_unique<QProcess>();
  int port = 0, http = 0;
  // Both ports are requested as 0 and the real numbers are read from the service's output:
  // "port=4001 http-port=4002" gives http 4002. Reading stops at a newline or when nothing arrives
  // for 10 seconds; text without both numbers makes the start fail.
  bool start(const QString& dir, const QStringList& extra) {
    p->start(gBin + QStringLiteral("/service/salubritate-service"),
             QStringList{QStringLiteral("--dir"), dir, QStringLiteral("--listen"), QStringLiteral("127.0.0.1"),
                         QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--http-port"), QStringLiteral("0"),
                         QStringLiteral("--max-copies"), QStringLiteral("1000")} +
                 extra);
    if (!p->waitForStarted()) return false;
    QByteArray line;
    while (!line.contains('\n') && p->waitForReadyRead(10000)) line += p->readAllStandardOutput();
    const auto m = QRegularExpression(QStringLiteral("port=(\\d+) http-port=(\\d+)")).match(QString::fromUtf8(line));
    port = m.captured(1).toInt();
    http = m.captured(2).toInt();
    return m.hasMatch();
  }
  // Asks the service to stop and waits up to 10 seconds; this also runs when main returns early
  // after a failed start.
  ~Service() {
    p->terminate();
    p->waitForFinished(10000);
  }
};

// The service must have started, since its HTTP port goes into the address. The password has to be
// the one AddAccount feeds in.
QProcessEnvironment Env(const QString& home, const Service& s) {
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  e.insert(QStringLiteral("SALUBRITATE_WEB"), QStringLiteral("http://127.0.0.1:%1").arg(s.http));
  e.insert(QStringLiteral("SALUBRITATE_MACHINE_DIR"), home + QStringLiteral("/machine"));
  e.insert(QStringLiteral("SALUBRITATE_REMOTE_PASSWORD"), QStringLiteral("PAROLA"));
  e.insert(QStringLiteral("SALUBRITATE_NO_SECRET_SERVICE"), QStringLiteral("1"));
  e.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/xdg"));
  return e;
}

// Does not wait for the tool. The caller owns the process and must delete it, which Run does for
// single transfers and main for the ten uploads.
QProcess* Tool(const QString& home, const Service& s, const QStringList& args) {
  auto* p = new QProcess;
  p->setProcessEnvironment(Env(home, s));
  p->start(gBin + QStringLiteral("/tools/salubritate-cli"), QStringList{QStringLiteral("--home"), home} + args);
  return p;
}

// Runs the service program as a one-off command. The password goes through standard input, and
// closing the channel gives the command its end of input. Main calls this before a service is
// started on the same directory.
bool AddAccount(const QString& dir, const QString& email) {
  QProcess p;
  p.start(gBin + QStringLiteral("/service/salubritate-service"),
          {QStringLiteral("--dir"), dir, QStringLiteral("account"), QStringLiteral("add"), email});
  p.waitForStarted();
  p.write("PAROLA\n");
  p.closeWriteChannel();
  return p.waitForFinished() && p.exitCode() == 0;
}

// Picks one number out of Linux's /proc status text. The key includes its colon: with "VmRSS:",
// the line "VmRSS:   51200 kB" yields 51200. Gives -1 when the file cannot be opened or the key is
// not found.
qint64 StatusKiB(qint64 pid, const char* key) {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(qstrlen(key)).trimmed().split(' ').first().toLongLong();
  return -1;
}

// Waits without a time limit and deletes p. A nonzero exit code prints the tool's error text, but
// the elapsed time is still returned and the benchmark goes on.
double Run(QProcess* p) {
  QElapsedTimer t;
  t.start();
  p->waitForFinished(-1);
  const double s = t.elapsed() / 1000.0;
  if (p->exitCode() != 0) Say(QStringLiteral("  failed: %1\n").arg(QString::fromUtf8(p->readAllStandardError())));
  delete p;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addHelpOption();
  const QCommandLineOption mbOpt(QStringLiteral("mb"), QStringLiteral("Archive size in MiB."), QStringLiteral("N"), QStringLiteral("500"));
  const QCommandLineOption cmbOpt(QStringLiteral("concurrent-mb"), QStringLiteral("Archive of each of the ten offices."), QStringLiteral("N"), QStringLiteral("100"));
  const QCommandLineOption workOpt(QStringLiteral("work"), QStringLiteral("Work directory (default a temporary one)."), QStringLiteral("DIR"));
  parser.addOptions({mbOpt, cmbOpt, workOpt});
  parser.process(app);
  // The other programs are found relative to this one, which must sit one level below the build
  // directory: run from /b/bench, gBin is /b.
  gBin = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).absolutePath();
  // Holds the files made below and is removed with its content when main returns. With --work it
  // is a uniquely named subdirectory, so DIR itself stays.
  QTemporaryDir temp(parser.isSet(workOpt) ? parser.value(workOpt) + QStringLiteral("/bench-XXXXXX") : QString());
  const QString work = temp.path();
  const int mb = parser.value(mbOpt).toInt();
  const QString archive = work + QStringLiteral("/big.tmv");
  Say(QStringLiteral("making a %1 MiB archive...\n").arg(mb));
  if (!MakeArchive(archive, mb)) return 1;
  const double size = QFileInfo(archive).size() / 1048576.0;

  // TLS: a certificate made now, trusted through the machine setting.
  const QString cert = work + QStringLiteral("/cert.pem"), key = work + QStringLiteral("/key.pem");
  QProcess::execute(QStringLiteral("openssl"),
                    {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                     QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                     QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                     QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});

  for (const bool tls : {false, true}) {
    const QString dir = work + (tls ? QStringLiteral("/svc-tls") : QStringLiteral("/svc-plain"));
    const QString home = work + (tls ? QStringLiteral("/home-tls") : QStringLiteral("/home-plain"));
    QDir().mkpath(home + QStringLiteral("/machine"));
    if (tls) {
      QFile m(home + QStringLiteral("/machine/KVT.dII"));
      m.open(QIODevice::WriteOnly);
      m.write(("[88]\r\nREMOTECA=" + cert + "\r\n").toUtf8());
    }
    AddAccount(dir, QStringLiteral("bench@primarie.ro"));
    Service s;
    if (!s.start(dir, tls ? QStringList{QStringLiteral("--tls-cert"), cert, QStringLiteral("--tls-key"), key} : QStringList{}))
      return 1;
    const double up = Run(Tool(home, s, {QStringLiteral("remote"), QStringLiteral("upload"), QStringLiteral("--archive"),
                                         archive, QStringLiteral("--email"), QStringLiteral("bench@primarie.ro")}));
    const double down = Run(Tool(home, s, {QStringLiteral("remote"), QStringLiteral("download"), QStringLiteral("1"),
                                           QStringLiteral("--out"), work + QStringLiteral("/down.tmv"),
                                           QStringLiteral("--email"), QStringLiteral("bench@primarie.ro")}));
    // Sizes are MiB but speeds are decimal MB, hence the factor 1.048576: 500 MiB in 2 s is
    // 524.288 / 2 = 262.1 MB/s. VmHWM is the kernel's high-water mark, so one reading covers both
    // transfers, but it must be taken while the service still runs.
    Say(QStringLiteral("%1: upload %2 MiB in %3 s = %4 MB/s; download in %5 s = %6 MB/s; service peak RSS %7 MiB\n")
            .arg(tls ? QStringLiteral("TLS  ") : QStringLiteral("plain"))
            .arg(size, 0, 'f', 0)
            .arg(up, 0, 'f', 2)
            .arg(size * 1.048576 / up, 0, 'f', 1)
            .arg(down, 0, 'f', 2)
            .arg(size * 1.048576 / down, 0, 'f', 1)
            .arg(StatusKiB(s.p->processId(), "VmHWM:") / 1024.0, 0, 'f', 1));
    QFile::remove(work + QStringLiteral("/down.tmv"));
    QDir(dir).removeRecursively();
  }

  // Ten offices at once, each with its own archive.
  const int cmb = parser.value(cmbOpt).toInt();
  const QString small = work + QStringLiteral("/small.tmv");
  MakeArchive(small, cmb);
  const QString dir = work + QStringLiteral("/svc-ten");
  for (int i = 0; i < 10; ++i) AddAccount(dir, QStringLiteral("office%1@primarie.ro").arg(i));
  Service s;
  if (!s.start(dir, {})) return 1;
  const qint64 idle = StatusKiB(s.p->processId(), "VmRSS:");
  std::vector<QProcess*> tools;
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < 10; ++i) {
    const QString home = work + QStringLiteral("/ten%1").arg(i);
    QDir().mkpath(home + QStringLiteral("/machine"));
    tools.push_back(Tool(home, s, {QStringLiteral("remote"), QStringLiteral("upload"), QStringLiteral("--archive"), small,
                                   QStringLiteral("--email"), QStringLiteral("office%1@primarie.ro").arg(i)}));
  }
  qint64 peak = 0;
  for (;;) {
    bool running = false;
    for (QProcess* p : tools) running = running || p->state() != QProcess::NotRunning;
    // Samples the current RSS about every 20 ms, so a shorter spike can be missed. Because running
    // is worked out first, one more sample is taken after the last tool has ended.
    peak = qMax(peak, StatusKiB(s.p->processId(), "VmRSS:"));
    if (!running) break;
    QThread::msleep(20);
    // QProcess notices an exit while events are handled; without this, state() would keep saying
    // Running and the loop would not end.
    QCoreApplication::processEvents();
  }
  int failed = 0;
  for (QProcess* p : tools) {
    failed += p->exitCode() != 0;
    delete p;
  }
  Say(QStringLiteral("ten offices uploading %1 MiB each at once: %2 s, %3 failed; service RSS idle %4 MiB, peak %5 MiB\n")
          .arg(cmb)
          .arg(t.elapsed() / 1000.0, 0, 'f', 2)
          .arg(failed)
          .arg(idle / 1024.0, 0, 'f', 1)
          .arg(peak / 1024.0, 0, 'f', 1));
  return 0;
}
