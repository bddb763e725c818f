// The office and the service as two processes on loopback: an account is made
// and confirmed with the code from the outbox, a copy of the data goes up,
// is listed, comes back and is restored byte for byte, and is deleted; the
// same inside TLS; a service killed while a stream flows, a silent one, a
// wrong password.
#include <QThread>

#include "service_fixture.h"

namespace service_test {
namespace {

// Runs the office's command-line tool against a real service process on loopback, and judges both
// by exit status, printed text and the files left on disk. Office keeps one installation with demo
// data and hands its folders, the fixed day and the password to the tool through the environment.
// OpenAccount comes first where a test needs an account confirmed by e-mail. Accounts and copies
// live in the service's folder and not in its process, so tests stop one service and start another
// on the same folder to carry them over.
const QString kEmail = QStringLiteral("ion@primarie.ro");

// One office in a temporary directory: home holds the program's Data and Temp, while machine and
// xdg take the settings kept outside it. Each test that makes an Office starts from fresh demo
// data.
class Office {
 public:
  // ASSERT macros cannot be used in a constructor, so a failed demo run is recorded as a failure
  // and the test carries on.
  Office() {
    QDir().mkpath(Q(root_ / "machine"));
    const Result demo = RunTool({QStringLiteral("demo"), data(), QStringLiteral("--subscribers"), QStringLiteral("5"),
                                 QStringLiteral("--years"), QStringLiteral("1")},
                                baseEnv());
    EXPECT_EQ(demo.status, 0) << qPrintable(demo.err);
  }
  QString home() const { return Q(root_ / "home"); }
  QString data() const { return Q(root_ / "home" / "Data"); }
  QString temp() const { return Q(root_ / "home" / "Temp"); }
  QString path(const char* name) const { return Q(root_ / name); }
  // Entries are in NAME=value form. Each call builds a new list, so a caller can append to the
  // result without touching later runs.
  QStringList baseEnv() const {
    return {QStringLiteral("SALUBRITATE_MACHINE_DIR=") + Q(root_ / "machine"),
            QStringLiteral("SALUBRITATE_TODAY=2024-03-15"), QStringLiteral("XDG_CONFIG_HOME=") + Q(root_ / "xdg"),
            QStringLiteral("SALUBRITATE_NO_SECRET_SERVICE=1")};
  }
  // Opening for writing empties the file, so it then holds this one key and loses whatever the
  // tool had stored there. Call it before a step whose stored result is needed later.
  void setMachine(const QString& key, const QString& value) {
    QFile f(Q(root_ / "machine" / "KVT.dII"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(("[88]\r\n" + key + "=" + value + "\r\n").toUtf8());
  }
  QString machineText() {
    QFile f(Q(root_ / "machine" / "KVT.dII"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  // Runs one remote command as kEmail with `password`, on this office's home and against service
  // `s`. Extra variables go in `env`, such as a shorter ping interval.
  Result remote(const ServiceProcess& s, QStringList args, const QString& password = QStringLiteral("PAROLA"),
                QStringList env = {}) {
    // Prepending builds the front backwards: {"list"} ends up as --home, the home path, remote,
    // list, and then --email with the address.
    args.prepend(QStringLiteral("remote"));
    args.prepend(home());
    args.prepend(QStringLiteral("--home"));
    args << QStringLiteral("--email") << kEmail;
    env << baseEnv() << QStringLiteral("SALUBRITATE_WEB=") + s.web()
        << QStringLiteral("SALUBRITATE_REMOTE_PASSWORD=") + password << QStringLiteral("SALUBRITATE_REMOTE_WAIT_MS=8000");
    return RunTool(args, env);
  }
  // Nothing of an exchange is left in the program's Temp folder.
  QStringList tempLeft() const {
    QStringList left;
    // Only plain files directly in Temp are looked at. Comanda1 or a name starting with a digit
    // would be reported, other names are passed over, and a Temp that does not exist gives an
    // empty list.
    for (const QString& f : QDir(temp()).entryList(QDir::Files))
      if (f.startsWith(QLatin1String("Comanda")) || f.startsWith(QLatin1String("Primit")) || f == QLatin1String("Srv") ||
          f.startsWith(QLatin1String("Down")) || f.at(0).isDigit())
        left << f;
    return left;
  }

 private:
  // Must stay declared before root_, which is initialised from it; members are set up in the order
  // of their declaration.
  TempDir dir_;
  fs::path root_ = dir_.path();
};

// The first group of `pattern` in the newest e-mail of the outbox that has it.
QString FromOutbox(const QString& outbox, const QString& pattern) {
  QString found;
  // Files are read in name order and a later match replaces an earlier one, so "newest" rests on
  // names that sort by time. Without a match the result is an empty string.
  for (const QString& f : QDir(outbox).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
    QFile file(QDir(outbox).filePath(f));
    file.open(QIODevice::ReadOnly);
    const QRegularExpressionMatch m = QRegularExpression(pattern).match(QString::fromUtf8(file.readAll()));
    if (m.hasMatch()) found = m.captured(1);
  }
  return found;
}

// Skips whatever is not a digit after the word and takes six digits, leading zeros included:
// "verificare: 004217" gives 004217.
QString CodeFromOutbox(const QString& outbox) { return FromOutbox(outbox, QStringLiteral("verificare[^0-9]*([0-9]{6})")); }

// Makes the account and confirms it with the code from the outbox.
void OpenAccount(Office& office, ServiceProcess& service, const QString& serviceDir) {
  // The first info both creates the account and has the code mailed, so the outbox can be read
  // only after it.
  Result info = office.remote(service, {QStringLiteral("info")});
  ASSERT_EQ(info.status, 0) << qPrintable(info.err);
  EXPECT_TRUE(info.out.contains(QStringLiteral("Cod confirmat: NU"))) << qPrintable(info.out);
  const QString code = CodeFromOutbox(serviceDir + QStringLiteral("/outbox"));
  ASSERT_EQ(code.size(), 6);
  // Codes are compared as numbers, so "1" would be right for 000001; in that one case "2" is sent
  // as the wrong code.
  Result wrong = office.remote(service, {QStringLiteral("check-code"), code == QLatin1String("000001") ? QStringLiteral("2") : QStringLiteral("1")});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_TRUE(wrong.err.contains(QStringLiteral("Codul introdus este incorect!")));
  // toInt drops leading zeros, so 004217 is typed as 4217 and must still be accepted.
  Result check = office.remote(service, {QStringLiteral("check-code"), QString::number(code.toInt())});
  ASSERT_EQ(check.status, 0) << qPrintable(check.err);
  EXPECT_TRUE(check.out.contains(QStringLiteral("Cod confirmat: DA"))) << qPrintable(check.out);
}

struct Mode {
  bool tls;
};

// The parameter chooses the transport: false for plain TCP, true for TLS. The cycle is the same
// for both, with extra refusal checks under TLS.
class RemoteCycle : public ::testing::TestWithParam<bool> {};

TEST_P(RemoteCycle, UploadListDownloadRestoreDelete) {
  const bool tls = GetParam();
  Office office;
  TempDir serviceRoot;
  const QString dir = Q(serviceRoot.path() / "svc");
  // With room for one copy, the second upload already meets the limit.
  QStringList extra{QStringLiteral("--max-copies"), QStringLiteral("1")};
  if (tls) {
    const QString cert = Q(serviceRoot.path() / "cert.pem"), key = Q(serviceRoot.path() / "key.pem");
    QProcess openssl;
    // The certificate is self-signed, so the same file can later serve as the office's authority.
    // The service is reached by address and not by host name, hence the IP entry in
    // subjectAltName. The openssl program must be installed.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0);
    extra << QStringLiteral("--tls-cert") << cert << QStringLiteral("--tls-key") << key;
    // Without the office's certificate the service is not trusted, and the
    // client does not fall back to plain TCP.
    ServiceProcess untrusted;
    // Runs on a folder of its own, so the account checks on the main service start from an empty
    // one.
    ASSERT_TRUE(untrusted.start(Q(serviceRoot.path() / "other"), extra));
    Result refused = office.remote(untrusted, {QStringLiteral("info")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("Serverul nu raspunde!"))) << qPrintable(refused.err);
    // Set only after the refused attempt, since from here on the tool accepts this certificate.
    office.setMachine(QStringLiteral("REMOTECA"), cert);
  }
  ServiceProcess service;
  ASSERT_TRUE(service.start(dir, extra));
  OpenAccount(office, service, dir);

  const QMap<QString, QByteArray> before = Snapshot(office.data());
  // The remark is left empty, and the list further down is expected to show it as three asterisks.
  Result up = office.remote(service, {QStringLiteral("upload"), QStringLiteral("--remark"), QString()});
  ASSERT_EQ(up.status, 0) << qPrintable(up.err);
  EXPECT_TRUE(up.out.contains(QStringLiteral("Salvarea a fost pastrata pe server."))) << qPrintable(up.out);
  // The limit on copies answers with the service's message.
  Result second = office.remote(service, {QStringLiteral("upload")});
  EXPECT_TRUE(second.out.contains(QStringLiteral("Aveti deja 1 salvari"))) << qPrintable(second.out);

  Result list = office.remote(service, {QStringLiteral("list")});
  ASSERT_EQ(list.status, 0) << qPrintable(list.err);
  const QStringList rows = list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // The heading and one copy: the upload refused for the limit must not have added a row.
  ASSERT_EQ(rows.size(), 2) << qPrintable(list.out);
  EXPECT_EQ(rows[0], QStringLiteral("IDSTOC\tDATAORA\tOBS"));
  const QStringList fields = rows[1].split(QLatin1Char('\t'));
  ASSERT_EQ(fields.size(), 3);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")).match(fields[1]).hasMatch());
  EXPECT_EQ(fields[2], QStringLiteral("***"));
  const QString id = fields[0];

  // The office's data change; the copy from the service brings them back.
  Result change = RunTool({QStringLiteral("--home"), office.home(), QStringLiteral("sql"),
                           QStringLiteral("DELETE FROM Abonat")},
                          office.baseEnv());
  ASSERT_EQ(change.status, 0) << qPrintable(change.err);
  // Shows that the delete really changed the files; without it the comparison after the restore
  // would prove nothing.
  ASSERT_NE(Snapshot(office.data()), before);
  const QString got = office.path("got.tmv");
  Result down = office.remote(service, {QStringLiteral("download"), id, QStringLiteral("--out"), got});
  ASSERT_EQ(down.status, 0) << qPrintable(down.err);
  Result restore = RunTool({QStringLiteral("--home"), office.home(), QStringLiteral("restore"), got}, office.baseEnv());
  ASSERT_EQ(restore.status, 0) << qPrintable(restore.err);
  // Compares file contents and not just the restored rows, so a copy that went through the service
  // must come back unchanged.
  EXPECT_EQ(Snapshot(office.data()), before);

  Result del = office.remote(service, {QStringLiteral("delete"), id});
  ASSERT_EQ(del.status, 0) << qPrintable(del.err);
  Result empty = office.remote(service, {QStringLiteral("list")});
  // The heading is printed even when there are no copies.
  EXPECT_EQ(empty.out.trimmed(), QStringLiteral("IDSTOC\tDATAORA\tOBS"));
  EXPECT_TRUE(office.tempLeft().isEmpty()) << qPrintable(office.tempLeft().join(' '));
  if (tls) {
    // The tool has noted the address and port that spoke TLS, and the refusal below rests on that
    // note.
    EXPECT_TRUE(office.machineText().contains(QStringLiteral("127.0.0.1:%1").arg(service.port())));
    // Once a service has spoken TLS, a plain service in its place is refused.
    ASSERT_TRUE(service.terminate());
    ServiceProcess plain;
    // Takes the same port, because the note is kept by address and port; the TLS service had to
    // end first to free it.
    ASSERT_TRUE(plain.start(Q(serviceRoot.path() / "plain"), {QStringLiteral("--port"), QString::number(service.port())}));
    Result downgraded = office.remote(plain, {QStringLiteral("info")});
    EXPECT_EQ(downgraded.status, 1);
    // A login for an unknown account would have mailed a code, so an empty outbox shows that none
    // arrived.
    EXPECT_TRUE(QDir(Q(serviceRoot.path() / "plain" / "outbox")).isEmpty()) << "the login reached a plain service";
  } else {
    EXPECT_TRUE(service.terminate());
  }
  // Looked at after the service has ended in both branches, so no running transfer can still own a
  // file there.
  EXPECT_TRUE(FilesUnder(dir + QStringLiteral("/tmp")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, RemoteCycle, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

// Follows one account through its passwords: a wrong one, a mailed one, the end of the old one and
// a new one chosen by the user. The order of the logins matters, as using the mailed password
// changes which ones are valid.
TEST(RemoteFailures, WrongPasswordAndEmailedPassword) {
  Office office;
  TempDir root;
  const QString dir = Q(root.path() / "svc");
  ServiceProcess service;
  ASSERT_TRUE(service.start(dir));
  OpenAccount(office, service, dir);
  Result wrong = office.remote(service, {QStringLiteral("list")}, QStringLiteral("ALTA"));
  EXPECT_EQ(wrong.status, 1);
  EXPECT_TRUE(wrong.err.contains(QStringLiteral("Parola este incorecta!"))) << qPrintable(wrong.err);
  // A new password by e-mail; the old one stays good until the new one is used.
  Result mail = office.remote(service, {QStringLiteral("email-pass")}, QStringLiteral("ALTA"));
  EXPECT_EQ(mail.status, 0) << qPrintable(mail.err);
  const QString fresh =
      FromOutbox(dir + QStringLiteral("/outbox"), QStringLiteral("Parola noua a contului dvs. este: ([A-Z0-9]{8})"));
  ASSERT_FALSE(fresh.isEmpty());
  // Must run before the login with the fresh password, which is the step that ends the old one.
  EXPECT_EQ(office.remote(service, {QStringLiteral("info")}).status, 0);
  EXPECT_EQ(office.remote(service, {QStringLiteral("info")}, fresh).status, 0);
  EXPECT_EQ(office.remote(service, {QStringLiteral("info")}).status, 1) << "the old password ended with the new one's use";
  // Here the passwords come from standard input, the present one on the first line and the new one
  // on the second. RunTool is called directly because Office::remote would put a password in the
  // environment and has no way to pass input.
  Result set = RunTool({QStringLiteral("--home"), office.home(), QStringLiteral("remote"), QStringLiteral("set-pass"),
                        QStringLiteral("--email"), kEmail},
                       office.baseEnv() << QStringLiteral("SALUBRITATE_WEB=") + service.web(),
                       (fresh + QStringLiteral("\nNOUA\n")).toUtf8());
  EXPECT_EQ(set.status, 0) << qPrintable(set.err);
  EXPECT_EQ(office.remote(service, {QStringLiteral("info")}, QStringLiteral("NOUA")).status, 0);
  // Nothing is expected to listen on port 1, so the web address itself fails. The message differs
  // from the one for a service that does not answer.
  Result noService = RunTool({QStringLiteral("--home"), office.home(), QStringLiteral("remote"), QStringLiteral("info"),
                              QStringLiteral("--email"), kEmail},
                             office.baseEnv() << QStringLiteral("SALUBRITATE_WEB=http://127.0.0.1:1")
                                              << QStringLiteral("SALUBRITATE_REMOTE_PASSWORD=X"));
  EXPECT_EQ(noService.status, 1);
  EXPECT_TRUE(noService.err.contains(QStringLiteral("Nu aveti internet!")));
}

// A service killed while the copy flows in or out: the tool says
// "Eroare la transmisie.", neither side keeps part of a copy, the data
// directory stays as it was.
TEST(RemoteFailures, ServiceKilledMidUploadAndMidDownload) {
  Office office;
  TempDir root;
  const QString dir = Q(root.path() / "svc");
  {
    // This run only prepares the account and has no stop point; the later services find it in the
    // same folder.
    ServiceProcess service;
    ASSERT_TRUE(service.start(dir));
    OpenAccount(office, service, dir);
    ASSERT_TRUE(service.terminate());
  }
  // A copy large enough for several data packets.
  const QString archive = office.path("big.tmv");
  {
    const Result b = RunTool({QStringLiteral("--home"), office.home(), QStringLiteral("backup"), archive}, office.baseEnv());
    ASSERT_EQ(b.status, 0) << qPrintable(b.err);
    QFile f(archive);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(QByteArray(300000, 'x'));  // not a whole archive any more, but never checked: the stream is cut first
  }
  const QMap<QString, QByteArray> before = Snapshot(office.data());
  {
    ServiceProcess service;
    // The stop point ends the service while data are coming in. It needs a stream of several
    // packets, which is why the archive was padded.
    ASSERT_TRUE(service.start(dir, {}, {QStringLiteral("SALUBRITATE_STOP_AT=service.data-in@3")}));
    Result up = office.remote(service, {QStringLiteral("upload"), QStringLiteral("--archive"), archive});
    EXPECT_EQ(up.status, 1);
    EXPECT_TRUE(up.err.contains(QStringLiteral("Eroare la transmisie."))) << qPrintable(up.err);
    // Makes sure the process really ended, so the tool's error comes from the cut and not from a
    // refusal.
    EXPECT_TRUE(service.waitGone());
  }
  EXPECT_EQ(Snapshot(office.data()), before);
  EXPECT_TRUE(office.tempLeft().isEmpty()) << qPrintable(office.tempLeft().join(' '));
  {
    ServiceProcess service;
    ASSERT_TRUE(service.start(dir));
    EXPECT_TRUE(FilesUnder(dir + QStringLiteral("/tmp")).isEmpty()) << "a restart clears what a cut stream left";
    // Only the heading: the part that had arrived must not be listed as a copy.
    EXPECT_EQ(office.remote(service, {QStringLiteral("list")}).out.trimmed(), QStringLiteral("IDSTOC\tDATAORA\tOBS"));
    // Now a whole copy, for the download.
    Result up = office.remote(service, {QStringLiteral("upload")});
    ASSERT_EQ(up.status, 0) << qPrintable(up.err);
    ASSERT_TRUE(service.terminate());
  }
  {
    QFile f(archive);
    f.resize(0);
  }
  {
    ServiceProcess service;
    ASSERT_TRUE(service.start(dir, {}, {QStringLiteral("SALUBRITATE_STOP_AT=service.data-out@1")}));
    const QString out = office.path("down.tmv");
    // The whole copy is asked for as number 1, so the cut upload must not have used up that
    // number.
    Result down = office.remote(service, {QStringLiteral("download"), QStringLiteral("1"), QStringLiteral("--out"), out});
    EXPECT_EQ(down.status, 1);
    EXPECT_TRUE(down.err.contains(QStringLiteral("Eroare la transmisie."))) << qPrintable(down.err);
    // Not even a partial file may stand under the name the user chose.
    EXPECT_FALSE(QFile::exists(out));
  }
  EXPECT_EQ(Snapshot(office.data()), before);
  EXPECT_TRUE(office.tempLeft().isEmpty()) << qPrintable(office.tempLeft().join(' '));
}

// A service that stops answering (pings included) after the login: the
// transfer fails at the second ping tick instead of hanging.
TEST(RemoteFailures, ServiceThatStopsAnsweringPings) {
  Office office;
  TempDir root;
  const QString dir = Q(root.path() / "svc");
  const QString stops = Q(root.path() / "stops");
  // The folder must exist before the service starts, as the marker checked below is written into
  // it.
  QDir().mkpath(stops);
  ServiceProcess service;
  // In wait mode the process lives on with its connection open, so the tool sees no disconnect and
  // can notice the trouble only through unanswered pings.
  ASSERT_TRUE(service.start(dir, {},
                            {QStringLiteral("SALUBRITATE_STOP_AT=service.after-login"),
                             QStringLiteral("SALUBRITATE_STOP_MODE=wait"), QStringLiteral("SALUBRITATE_STOP_DIR=") + stops}));
  // With a ping every 150 ms, the second tick comes after about 300 ms, far below the 8000 ms wait
  // that Office::remote sets.
  Result r = office.remote(service, {QStringLiteral("info")}, QStringLiteral("PAROLA"),
                           {QStringLiteral("SALUBRITATE_REMOTE_PING_MS=150")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("Eroare la transmisie."))) << qPrintable(r.err);
  // The marker proves that the service got past the login and was held there, so the error is not
  // a failed connection.
  EXPECT_TRUE(QFile::exists(stops + QStringLiteral("/service.after-login.reached")));
  service.kill();
  EXPECT_TRUE(office.tempLeft().isEmpty());
}

// Sends a suggestion through the tool and reads it back from the service's folder, then tries a
// refused name and a wrong web address. Status 2 stands for rejected input and 1 for a failed
// sending.
TEST(Suggestions, ReachTheServiceIntact) {
  Office office;
  TempDir root;
  ServiceProcess service;
  ASSERT_TRUE(service.start(Q(root.path() / "svc")));
  Result r = RunTool({QStringLiteral("--home"), office.home(), QStringLiteral("suggest"), QStringLiteral("--name"),
                      QStringLiteral("Ion Pop"), QStringLiteral("--locality"), QStringLiteral("Brasov / Brasov"),
                      QStringLiteral("--phone"), QStringLiteral("0722123456"), QStringLiteral("--email"),
                      QStringLiteral("ion@primarie.ro"), QStringLiteral("--text"), QStringLiteral("a & b = {c} ţ")},
                     office.baseEnv() << QStringLiteral("SALUBRITATE_WEB=") + service.web());
  ASSERT_EQ(r.status, 0) << qPrintable(r.err);
  const QStringList files = QDir(Q(root.path() / "svc" / "suggestions")).entryList(QDir::Files);
  ASSERT_EQ(files.size(), 1);
  QFile f(Q(root.path() / "svc" / "suggestions") + QStringLiteral("/") + files[0]);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(f.readAll());
  // The text carries &, =, braces and a letter outside ASCII, which would be split or garbled if
  // the request were not encoded properly.
  EXPECT_TRUE(text.contains(QStringLiteral("produs: Salubritate: a & b = {c} ţ\r\n"))) << qPrintable(text);
  // The locality arrives in capitals although it was typed in mixed case, while the text keeps its
  // own.
  EXPECT_TRUE(text.contains(QStringLiteral("comuna: BRASOV / BRASOV\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("mail: ion@primarie.ro\n")));
  Result bad = RunTool({QStringLiteral("suggest"), QStringLiteral("--name"), QStringLiteral("Io"), QStringLiteral("--locality"),
                        QStringLiteral("X"), QStringLiteral("--phone"), QStringLiteral("0722123456"), QStringLiteral("--email"),
                        QStringLiteral("ion@primarie.ro"), QStringLiteral("--text"), QStringLiteral("ab")},
                       office.baseEnv() << QStringLiteral("SALUBRITATE_WEB=") + service.web());
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(bad.err.contains(QStringLiteral("Nume incorect!")));
  // The host answers but the path beneath it is wrong, so this covers a server reached without the
  // suggestion page.
  Result noServer = RunTool({QStringLiteral("--home"), office.home(), QStringLiteral("suggest"), QStringLiteral("--name"),
                             QStringLiteral("Ion Pop"), QStringLiteral("--locality"), QStringLiteral("X"),
                             QStringLiteral("--phone"), QStringLiteral("0722123456"), QStringLiteral("--email"),
                             QStringLiteral("ion@primarie.ro"), QStringLiteral("--text"), QStringLiteral("ab")},
                            office.baseEnv() << QStringLiteral("SALUBRITATE_WEB=") + service.web() + QStringLiteral("/nu"));
  EXPECT_EQ(noServer.status, 1);
}

// Manages accounts by running the service's own program on its folder, then checks that a service
// started there honours them. No service is running whenever the command line touches the folder.
TEST(ServiceAccounts, AddListRemoveFromTheCommandLine) {
  TempDir root;
  const QString dir = Q(root.path() / "svc");
  // Closing the write channel ends the input, so a command that reads a password never waits for
  // more. Returns the exit code and the standard output.
  auto run = [&](const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.start(QStringLiteral(SALUBRITATE_SERVICE_BIN), QStringList{QStringLiteral("--dir"), dir} + args);
    p.waitForStarted();
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()));
  };
  EXPECT_EQ(run({QStringLiteral("account"), QStringLiteral("add"), kEmail}, "parola\n").first, 0);
  // Adding the same address again must fail and not replace the account.
  EXPECT_NE(run({QStringLiteral("account"), QStringLiteral("add"), kEmail}, "parola\n").first, 0);
  const auto listed = run({QStringLiteral("account"), QStringLiteral("list")});
  EXPECT_TRUE(listed.second.startsWith(kEmail + QStringLiteral("\tconfirmat\t"))) << qPrintable(listed.second);
  QFile accounts(dir + QStringLiteral("/accounts.json"));
  ASSERT_TRUE(accounts.open(QIODevice::ReadOnly));
  const QByteArray stored = accounts.readAll();
  // The account was added with "parola" in small letters while Office::remote logs in with
  // "PAROLA", so both must lead to the same stored hash. The file may hold that hash but not the
  // password.
  EXPECT_FALSE(stored.contains("PAROLA"));
  EXPECT_TRUE(stored.contains("$argon2id$"));
  accounts.close();
  // An account added here is already confirmed: it can upload at once.
  Office office;
  ServiceProcess service;
  ASSERT_TRUE(service.start(dir));
  Result up = office.remote(service, {QStringLiteral("upload"), QStringLiteral("--remark"), QStringLiteral("prima")});
  EXPECT_EQ(up.status, 0) << qPrintable(up.err);
  ASSERT_TRUE(service.terminate());
  // A copy larger than the service keeps is answered with its limit.
  ServiceProcess strict;
  // A limit of 0 MB makes even the small demo copy too large.
  ASSERT_TRUE(strict.start(dir, {QStringLiteral("--max-copy-mb"), QStringLiteral("0")}));
  Result big = office.remote(strict, {QStringLiteral("upload")});
  // A refusal for size counts as an answer from the service, so the tool ends with 0 and only the
  // printed text tells it from a success.
  EXPECT_EQ(big.status, 0) << qPrintable(big.err);
  EXPECT_TRUE(big.out.contains(QStringLiteral("Salvarea depaseste marimea admisa pe server (0 MB)."))) << qPrintable(big.out);
  // Two lines, the heading and "prima": the earlier copy stays although it is over the new limit,
  // and the refused one was not kept.
  EXPECT_EQ(office.remote(strict, {QStringLiteral("list")}).out.count(QLatin1Char('\n')), 2);
  ASSERT_TRUE(strict.terminate());
  EXPECT_EQ(run({QStringLiteral("account"), QStringLiteral("remove"), kEmail}).first, 0);
  EXPECT_TRUE(run({QStringLiteral("account"), QStringLiteral("list")}).second.isEmpty());
  // Removing the account must take its stored copy with it.
  EXPECT_TRUE(FilesUnder(dir + QStringLiteral("/copies")).isEmpty());
}

}  // namespace
}  // namespace service_test
