// salubritate-service: the remote backup service and the suggestions endpoint
// the office's program talks to, run by an operator on a server.
//
//   salubritate-service --dir DIR [--port 1235] [--http-port N]
//                       [--tls-cert FILE --tls-key FILE] [--outbox DIR]
//   salubritate-service --dir DIR account add|list|remove EMAIL
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>

#include "server.h"
#include "store.h"

namespace {

// Both ends are opened in main() before the handlers are installed: the handler writes to [1] and
// the notifier in the event loop reads from [0].
int signalPipe[2] = {-1, -1};

// Runs in signal context, where Qt calls are not allowed but write() is. The byte only wakes the
// notifier; its value does not matter.
void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// Flushes each time, because stdout is block buffered when it goes to a pipe or file and the text
// would otherwise sit there while the service runs.
void Say(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
  std::fflush(stdout);
}

// Returns the exit status 1, so callers can write "return Fail(...)" straight from main().
int Fail(const QString& text) {
  const QByteArray bytes = ("salubritate-service: " + text + "\n").toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
  return 1;
}

// Runs one account command and returns the exit status. args[0] is the word "account" and args[1]
// the verb; value(1) gives an empty text when the verb is missing, so a bare "account" ends in the
// usage message.
int Account(service::Store& store, const QStringList& args) {
  const QString what = args.value(1);
  if (what == QLatin1String("list") && args.size() == 2) {
    for (const service::Account& a : store.accounts())
      Say(QStringLiteral("%1\t%2\t%3\n")
              .arg(a.email, a.confirmed ? QStringLiteral("confirmat") : QStringLiteral("neconfirmat"),
                   a.created.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    return 0;
  }
  if (args.size() != 3) return Fail(QStringLiteral("usage: account add|list|remove EMAIL"));
  const QString email = args[2].trimmed();
  if (what == QLatin1String("add")) {
    // The password comes from standard input, never from the command line.
    std::string line;
    std::getline(std::cin, line);
    // The hash is made from the trimmed upper-case form: "abc " is stored as the hash of "ABC". An
    // empty line or closed input gives an empty password and is refused below.
    const QString password = QString::fromStdString(line).trimmed().toUpper();
    if (password.isEmpty() || password.size() > 40) return Fail(QStringLiteral("a password of 1 to 40 characters is needed on standard input"));
    if (store.find(email)) return Fail(QStringLiteral("the account exists: ") + email);
    service::Account a;
    a.email = email;
    a.hash = service::HashPassword(password);
    // An account added here needs no code by e-mail; an unconfirmed one could use only /CHECKCOD
    // and /INFO.
    a.confirmed = true;
    a.created = QDateTime::currentDateTime();
    store.save(a);
    return 0;
  }
  if (what == QLatin1String("remove")) return store.remove(email) ? 0 : Fail(QStringLiteral("no such account: ") + email);
  return Fail(QStringLiteral("usage: account add|list|remove EMAIL"));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("salubritate-service"));
  // Must come before any hashing. sodium_init() returns 1 when the library was already started, so
  // only a negative result is a failure.
  if (sodium_init() < 0) return Fail(QStringLiteral("libsodium cannot start"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Remote backup service and suggestions endpoint of Salubritate."));
  parser.addHelpOption();
  const QCommandLineOption dir(QStringLiteral("dir"), QStringLiteral("The service's directory."), QStringLiteral("DIR"));
  const QCommandLineOption listen(QStringLiteral("listen"), QStringLiteral("Address to listen on (default: all)."), QStringLiteral("ADDRESS"));
  const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port of the backup exchange (default 1235)."), QStringLiteral("N"), QStringLiteral("1235"));
  const QCommandLineOption httpPort(QStringLiteral("http-port"), QStringLiteral("Port of the HTTP endpoints (none by default)."), QStringLiteral("N"));
  const QCommandLineOption publicHost(QStringLiteral("public-host"), QStringLiteral("Host named in adr.txt (default: the host the request used)."), QStringLiteral("HOST"));
  const QCommandLineOption cert(QStringLiteral("tls-cert"), QStringLiteral("PEM certificate (chain) for TLS."), QStringLiteral("FILE"));
  const QCommandLineOption key(QStringLiteral("tls-key"), QStringLiteral("PEM private key for TLS."), QStringLiteral("FILE"));
  const QCommandLineOption outbox(QStringLiteral("outbox"), QStringLiteral("Folder for e-mails as .eml files (default DIR/outbox)."), QStringLiteral("DIR"));
  const QCommandLineOption sendmail(QStringLiteral("sendmail"), QStringLiteral("Hand e-mails to this sendmail program instead."), QStringLiteral("PROGRAM"));
  const QCommandLineOption maxCopyMb(QStringLiteral("max-copy-mb"), QStringLiteral("Largest copy kept, in MiB (default 2048)."), QStringLiteral("N"), QStringLiteral("2048"));
  const QCommandLineOption maxCopies(QStringLiteral("max-copies"), QStringLiteral("Copies kept per account (default 30)."), QStringLiteral("N"), QStringLiteral("30"));
  const QCommandLineOption idle(QStringLiteral("idle-timeout-ms"), QStringLiteral("A client silent this long is dropped (default 120000)."), QStringLiteral("MS"), QStringLiteral("120000"));
  const QCommandLineOption delay(QStringLiteral("login-delay-ms"), QStringLiteral("First delay after a failed login; doubles up to 30 s (default 1000)."), QStringLiteral("MS"), QStringLiteral("1000"));
  parser.addOptions({dir, listen, port, httpPort, publicHost, cert, key, outbox, sendmail, maxCopyMb, maxCopies, idle, delay});
  parser.addPositionalArgument(QStringLiteral("account"), QStringLiteral("account add|list|remove EMAIL"), QStringLiteral("[account ...]"));
  // Ends the process by itself on --help or on an option it does not know.
  parser.process(app);

  if (!parser.isSet(dir)) return Fail(QStringLiteral("--dir DIR is needed"));
  const QStringList args = parser.positionalArguments();
  // An account command works on the store directly and returns before any socket is opened.
  if (!args.isEmpty()) {
    if (args[0] != QLatin1String("account")) return Fail(QStringLiteral("unknown command: ") + args[0]);
    service::Store store(parser.value(dir));
    try {
      return Account(store, args);
    } catch (const std::exception& e) {
      return Fail(QString::fromUtf8(e.what()));
    }
  }

  service::Options o;
  o.dir = parser.value(dir);
  if (parser.isSet(listen)) o.address = QHostAddress(parser.value(listen));
  o.port = parser.value(port).toInt();
  // -1 leaves HTTP off, while 0 is a valid choice that lets the system pick a free port;
  // Server::start() tests for >= 0.
  o.httpPort = parser.isSet(httpPort) ? parser.value(httpPort).toInt() : -1;
  o.publicHost = parser.value(publicHost);
  o.tlsCert = parser.value(cert);
  o.tlsKey = parser.value(key);
  if (o.tlsCert.isEmpty() != o.tlsKey.isEmpty()) return Fail(QStringLiteral("--tls-cert and --tls-key go together"));
  o.outbox = parser.value(outbox);
  o.sendmail = parser.value(sendmail);
  // MiB to bytes, in 64 bits: 2048 << 20 is 2147483648, one more than a 32-bit int holds.
  o.maxCopyBytes = parser.value(maxCopyMb).toLongLong() << 20;
  o.maxCopies = parser.value(maxCopies).toInt();
  // Text that is no number becomes 0, and a 0 ms timer would drop each client at once; the floor
  // of 100 ms prevents that.
  o.idleMs = qMax(100, parser.value(idle).toInt());
  o.loginDelayMs = qMax(0, parser.value(delay).toInt());
  o.loginDelayMaxMs = 30000;

  // SIGTERM and SIGINT end the event loop; the sessions close and the
  // half-received streams are removed on the way out.
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return Fail(QStringLiteral("socketpair failed"));
  // The order matters: the socket pair first, then the notifier, then the handlers, so a signal
  // always finds somewhere to write. One that arrives before exec() leaves its byte waiting until
  // the loop starts.
  QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
  // Runs in the event loop, where quit() may be called. The byte has to be read, or the socket
  // stays readable and the notifier fires again.
  QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] {
    char byte;
    [[maybe_unused]] ssize_t n = ::read(signalPipe[0], &byte, 1);
    QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // Writing to a connection the client has closed would otherwise kill the whole process; now the
  // write just returns an error.
  std::signal(SIGPIPE, SIG_IGN);

  int status = 0;
  {
    // The inner block destroys the server, and with it the sessions it owns, while the application
    // object still exists.
    service::Server server(o);
    QString error;
    if (!server.start(&error)) return Fail(error);
    // Prints the ports really bound, which differ from the options when port 0 was asked for.
    Say(QStringLiteral("listening port=%1 http-port=%2 tls=%3\n")
            .arg(server.port())
            .arg(server.httpPort())
            .arg(o.tlsCert.isEmpty() ? QStringLiteral("no") : QStringLiteral("yes")));
    status = app.exec();
  }
  return status;
}
