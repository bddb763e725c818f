// The remote backup window and the suggestion window against a service
// process on loopback: the panels as the account goes from new to confirmed,
// a copy sent, listed and deleted, a wrong password, the window closed while
// the reply is awaited; the suggestion's hints, its sending and the
// remembered contact data. SALUBRITATE_SHOTS=DIR also saves pictures.
#include <QCheckBox>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include "backup.h"
#include "balloon.h"
#include "http_get.h"
#include "packet_framing.h"
#include "remote_exchange.h"
#include "environment.h"
#include "hooks.h"
#include "programdir.h"
#include "remote_backup_window.h"
#include "service_fixture.h"
#include "dbf.h"
#include "settings.h"
#include "tables.h"
#include "suggestions_window.h"
#include "terori.h"

namespace service_test {
namespace {

using remote::TNetF;

// Without SALUBRITATE_SHOTS it returns at once, so ordinary runs neither wait nor write. With it,
// `name` becomes the file stem: "tnetf_login" is saved as DIR/tnetf_login.png. DIR must already
// exist, since saving a pixmap creates no directories.
void Shot(QWidget* w, const char* name) {
  const QString dir = qEnvironmentVariable("SALUBRITATE_SHOTS");
  if (dir.isEmpty()) return;
  // qWait keeps the event loop turning, so pending layout and paint events are handled before the
  // window is grabbed.
  QTest::qWait(150);
  w->grab().save(dir + QStringLiteral("/") + QString::fromLatin1(name) + QStringLiteral(".png"));
}

// Shared ground for the tests: a program directory under tmp_, a service directory beside it, and
// scripted answers for the program's questions. The client finds its server through
// SALUBRITATE_WEB, set by startService or by a test that brings its own server. Window tests queue
// their steps on a timer and then enter the modal Execute.
class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::UseProgramDirIn(tmp_, QDate(2024, 3, 15));
    // The suggestion test reads these two settings back as "BRAN / BRASOV", so county code 7 and
    // that expected text have to change together.
    core::WriteDataSetting(QStringLiteral("CONST"), QStringLiteral("LOCALIT"), QStringLiteral("BRAN"));
    core::WriteDataSetting(QStringLiteral("CONST"), QStringLiteral("JUDET"), QStringLiteral("7"));
    // A table in the data directory, for the copy.
    dbf::createFile(core::Env().dataDir / "Abonat.dbf", core::TableLayout(QStringLiteral("Abonat")));
    qputenv("SALUBRITATE_NO_SECRET_SERVICE", "1");
    // Per-user configuration goes under tmp_, so remembered logins and contact data neither come
    // from the real home nor end up in it.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((tmp_ / "xdg").string()));
    // 8000 lies below the 15000 ms that waitIdle allows, so a limit of this length runs out before
    // the test gives up.
    qputenv("SALUBRITATE_REMOTE_WAIT_MS", "8000");
    dir_ = Q(tmp_ / "svc");
    // The script is on from the start, even with no answers in it, because asked() reads the
    // questions recorded while it runs.
    core::TErori::ScriptAnswers({});
  }
  // The script and the environment belong to the whole process, not to the fixture object. Left in
  // place, the next test would inherit the address of a service that is gone.
  void TearDown() override {
    core::TErori::StopScript();
    qunsetenv("SALUBRITATE_WEB");
    qunsetenv("XDG_CONFIG_HOME");
    testing_support::LeaveProgramDir();
  }
  // The address is published only after a successful start. A failed ASSERT_TRUE leaves this
  // helper alone; the calling test goes on with its next line.
  void startService(const QStringList& env = {}) {
    ASSERT_TRUE(service_.start(dir_, {}, env));
    qputenv("SALUBRITATE_WEB", service_.web().toUtf8());
  }
  // Runs `script` inside the window's modal loop, then closes it.
  bool run(TNetF& w, std::function<void()> script, const QString& archive = {}) {
    // Execute blocks, so the script has to be queued first; a zero timer fires only once an event
    // loop runs, which here is the window's own. With &w as context the timer is dropped if the
    // window is destroyed.
    QTimer::singleShot(0, &w, [&w, script] {
      script();
      // The script may have closed the window already, or the window may have closed itself. A
      // failed ASSERT inside a script returns only from that lambda, so this close still happens
      // and Execute can return.
      if (w.isVisible()) w.close();
    });
    return w.Execute(archive);
  }
  // Handles events while polling and gives false after 15 seconds. It is true at once when no
  // exchange is running, so call it after the click that starts one.
  bool waitIdle(TNetF& w) { return QTest::qWaitFor([&] { return !w.exchangeRunning(); }, 15000); }
  // Joins title and text with "|", so one string checks both. The "\r" seen in many expected
  // strings is the first character of the text, not part of the separator.
  QStringList asked() {
    QStringList out;
    for (const auto& a : core::TErori::AskedQuestions()) out << a.title + QStringLiteral("|") + a.text;
    return out;
  }
  template <class T>
  T* child(QWidget& w, const char* name) {
    // Looks a control up by object name and type; both must match or the result is null. Renaming
    // a control in a window means renaming it here too.
    return w.findChild<T*>(QString::fromLatin1(name));
  }

  // Members are destroyed in reverse order, so service_ goes before the directory its process
  // works in.
  TempDir tmp_;
  QString dir_;
  ServiceProcess service_;
};

// One long session in which each step needs the one before: the account has to be confirmed before
// a copy can be sent, and a copy sent before it can be listed and deleted.
TEST_F(Windows, NetFFromNewAccountToCopies) {
  startService();
  TNetF w;
  // Supplies an empty remark in place of asking for one. The hook is static, so it holds for every
  // TNetF until it is cleared after the run.
  TNetF::SetRemarkInputForTests([](QString* remark) {
    remark->clear();
    return true;
  });
  run(w, [&] {
    Shot(&w, "tnetf_login");
    // panels() gives one digit per panel, 1 for shown. "01100" further down is the second and
    // third, the code and account panels whose heights are added up there.
    EXPECT_EQ(w.panels(), QStringLiteral("10000"));
    child<QPushButton>(w, "LoginB")->click();
    EXPECT_EQ(core::CurrentProblemHintText(), QStringLiteral("Email incorect!!"));
    // The blanks around the address are deliberate: EmailL must later show it trimmed. With the
    // address accepted, the next click gets as far as the missing password.
    child<QLineEdit>(w, "Email")->setText(QStringLiteral(" ion@primarie.ro "));
    child<QPushButton>(w, "LoginB")->click();
    EXPECT_EQ(core::CurrentProblemHintText(), QStringLiteral("Lipseste parola!!"));
    // Real key events are used here, so the field's handling of typing is at work: "parola" goes
    // in and "PAROLA" is read back.
    QTest::keyClicks(child<QLineEdit>(w, "Pass"), QStringLiteral("parola"));
    EXPECT_EQ(child<QLineEdit>(w, "Pass")->text(), QStringLiteral("PAROLA"));
    child<QCheckBox>(w, "MemoCheck")->setChecked(true);
    child<QPushButton>(w, "LoginB")->click();
    ASSERT_TRUE(waitIdle(w));
    EXPECT_EQ(w.panels(), QStringLiteral("01100"));
    // The window shrinks to what it shows: a fixed 30 plus the two visible panels. Hidden panels
    // must add nothing.
    EXPECT_EQ(w.height(), 30 + child<QFrame>(w, "CodePanel")->height() + child<QFrame>(w, "AccountPanel")->height());
    EXPECT_EQ(child<QLabel>(w, "EmailL")->text(), QStringLiteral("ion@primarie.ro"));
    EXPECT_EQ(child<QLabel>(w, "DataInL")->text().size(), 10);
    Shot(&w, "tnetf_code");
    // A wrong code, then the one from the outbox.
    child<QLineEdit>(w, "CodConf")->setText(QStringLiteral("1"));
    // "1" can never be right, since the code fetched below has six digits.
    child<QPushButton>(w, "CheckCodB")->click();
    ASSERT_TRUE(waitIdle(w));
    EXPECT_TRUE(asked().contains(QStringLiteral("Verificare Cod|\rCodul introdus este incorect!")));
    QString code;
    // Each file overwrites `code`, so the last one by name counts, and a file without six digits
    // in a row would leave it empty.
    for (const QString& f : QDir(dir_ + QStringLiteral("/outbox")).entryList(QDir::Files)) {
      QFile file(dir_ + QStringLiteral("/outbox/") + f);
      file.open(QIODevice::ReadOnly);
      code = QRegularExpression(QStringLiteral("([0-9]{6})")).match(QString::fromUtf8(file.readAll())).captured(1);
    }
    child<QLineEdit>(w, "CodConf")->setText(code);
    child<QPushButton>(w, "CheckCodB")->click();
    ASSERT_TRUE(waitIdle(w));
    EXPECT_EQ(w.panels(), QStringLiteral("00110"));
    Shot(&w, "tnetf_account");
    child<QPushButton>(w, "SaveBut")->click();
    ASSERT_TRUE(waitIdle(w));
    EXPECT_TRUE(asked().contains(QStringLiteral("Mesaj de la Server|\rSalvarea a fost pastrata pe server.")))
        << qPrintable(asked().join('\n'));
    child<QPushButton>(w, "LoadBut")->click();
    ASSERT_TRUE(waitIdle(w));
    EXPECT_EQ(w.panels(), QStringLiteral("00101"));
    auto* grid = child<QTableWidget>(w, "Grid");
    // ASSERT, not EXPECT: with no row, item(0, 2) below would be null.
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(grid->item(0, 2)->text(), QStringLiteral("***"));
    // Only the shape is checked, as in 15.03.2024, not which day it is.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4}$")).match(grid->item(0, 0)->text()).hasMatch());
    EXPECT_TRUE(child<QPushButton>(w, "DelSB")->isEnabled());
    Shot(&w, "tnetf_copies");
    // The answer to the delete question has to be queued before the click that raises it.
    core::TErori::ScriptAnswers({core::kResDa});
    child<QPushButton>(w, "DelSB")->click();
    ASSERT_TRUE(waitIdle(w));
    EXPECT_EQ(grid->rowCount(), 0);
    EXPECT_FALSE(child<QPushButton>(w, "LoadSB")->isEnabled());
    child<QPushButton>(w, "BackBut")->click();
    EXPECT_EQ(w.panels(), QStringLiteral("00110"));
  });
  TNetF::SetRemarkInputForTests({});
  // The login is remembered for the next opening, never in clear.
  EXPECT_FALSE(core::ReadLocalSetting(QStringLiteral("CONST"), QStringLiteral("PS")).contains(QStringLiteral("PAROLA")));
  // The same window object is opened a second time, so this also covers the return from the
  // account panel to the login panel.
  run(w, [&] {
    EXPECT_EQ(child<QLineEdit>(w, "Email")->text(), QStringLiteral("ion@primarie.ro"));
    EXPECT_EQ(child<QLineEdit>(w, "Pass")->text(), QStringLiteral("PAROLA"));
    // A wrong password shows the button that mails a new one.
    child<QLineEdit>(w, "Pass")->setText(QStringLiteral("ALTA"));
    child<QPushButton>(w, "LoginB")->click();
    ASSERT_TRUE(waitIdle(w));
    // isHidden reads the button's own state, while isVisible would also depend on its parents.
    EXPECT_FALSE(child<QPushButton>(w, "SendPassB")->isHidden());
    EXPECT_TRUE(asked().contains(QStringLiteral("Conectare la server|\rParola este incorecta!")));
    EXPECT_EQ(w.panels(), QStringLiteral("10000"));
    Shot(&w, "tnetf_wrong_password");
  });
  EXPECT_TRUE(service_.terminate());
}

// The service is told to wait just before its reply, which holds the window in the waiting state
// for as long as needed. Otherwise the reply could arrive before the close.
TEST_F(Windows, ClosingWhileTheReplyIsAwaitedStopsTheExchange) {
  const QString stops = Q(tmp_ / "stops");
  QDir().mkpath(stops);
  startService({QStringLiteral("SALUBRITATE_STOP_AT=service.before-reply"), QStringLiteral("SALUBRITATE_STOP_MODE=wait"),
                QStringLiteral("SALUBRITATE_STOP_DIR=") + stops});
  TNetF w;
  run(w, [&] {
    child<QLineEdit>(w, "Email")->setText(QStringLiteral("ion@primarie.ro"));
    child<QLineEdit>(w, "Pass")->setText(QStringLiteral("PAROLA"));
    child<QPushButton>(w, "LoginB")->click();
    // This text shows that the request is out and only the reply is missing, so the close hits
    // that stage and not the connecting or sending.
    ASSERT_TRUE(QTest::qWaitFor([&] { return child<QLabel>(w, "Descr")->text() == QStringLiteral("Astept raspuns..."); }, 10000));
    Shot(&w, "tnetf_waiting");
    // No wait follows: the exchange must be over by the time close() returns.
    w.close();
    EXPECT_FALSE(w.exchangeRunning());
  });
  // On failure the carriage returns are printed as "@", since a raw one would make the terminal
  // overwrite the line.
  EXPECT_TRUE(asked().contains(QStringLiteral("Transmitere date|\rOprire fortata."))) << qPrintable(asked().join(QStringLiteral("#")).replace(QLatin1Char(0x0d), QLatin1Char(0x40)));
  // A forced stop must clean up the exchange's work files just as a finished one does.
  EXPECT_TRUE(QDir(Q(core::Env().tempDir)).entryList({QStringLiteral("Comanda*"), QStringLiteral("Primit*")}).isEmpty());
  // The process is still held at its stop point, so it is killed rather than asked to end.
  service_.kill();
}

TEST_F(Windows, SugestiiHintsSendingAndRememberedContact) {
  startService();
  remote::TSugestii w;
  QTimer::singleShot(0, &w, [&] {
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Trimitere sugestie"));
    EXPECT_EQ(child<QLineEdit>(w, "comuna")->text(), QStringLiteral("BRAN / BRASOV"));
    // From here one field is put right at a time, which pins the order of the checks: name,
    // telephone, email, text. "Io" is refused and "Ion Pop" passes.
    child<QLineEdit>(w, "nume")->setText(QStringLiteral("Io"));
    child<QPushButton>(w, "MemoBut")->click();
    EXPECT_EQ(core::CurrentProblemHintText(), QStringLiteral("Nume incorect!"));
    child<QLineEdit>(w, "nume")->setText(QStringLiteral("Ion Pop"));
    // It differs from the accepted 0722123456 in the second digit alone, so the length is not what
    // gets it refused.
    QTest::keyClicks(child<QLineEdit>(w, "telefon_fax"), QStringLiteral("0822123456"));
    child<QPushButton>(w, "MemoBut")->click();
    EXPECT_EQ(core::CurrentProblemHintText(), QStringLiteral("Telefon incorect!"));
    child<QLineEdit>(w, "telefon_fax")->setText(QStringLiteral("0722123456"));
    child<QLineEdit>(w, "mail")->setText(QStringLiteral("io@primarie.ro"));
    child<QPushButton>(w, "MemoBut")->click();
    EXPECT_EQ(core::CurrentProblemHintText(), QStringLiteral("Email incorect!"));
    child<QLineEdit>(w, "mail")->setText(QStringLiteral("ion@primarie.ro"));
    child<QPlainTextEdit>(w, "produs")->setPlainText(QStringLiteral("x"));
    child<QPushButton>(w, "MemoBut")->click();
    EXPECT_EQ(core::CurrentProblemHintText(), QStringLiteral("Sugestia dvs este prea scurta!"));
    // "&" and "=" separate fields in form data, so this text arrives whole only if it is encoded
    // on the way. The stored file is compared with it below.
    child<QPlainTextEdit>(w, "produs")->setPlainText(QStringLiteral("Lista & totaluri = {bune}"));
    core::HideProblemHint();
    Shot(&w, "tsugestii");
    child<QPushButton>(w, "MemoBut")->click();
  });
  EXPECT_TRUE(w.Execute());
  EXPECT_TRUE(asked().last().startsWith(QStringLiteral("Transmitere Sugestie|Mesajul a fost transmis!")));
  EXPECT_EQ(core::ReadMachineSetting(QStringLiteral("telefon_fax")), QStringLiteral("0722123456"));
  EXPECT_EQ(core::ReadMachineSetting(QStringLiteral("SugestieNume")), QStringLiteral("Ion Pop"));
  const QStringList files = QDir(dir_ + QStringLiteral("/suggestions")).entryList(QDir::Files);
  ASSERT_EQ(files.size(), 1);
  QFile f(dir_ + QStringLiteral("/suggestions/") + files[0]);
  f.open(QIODevice::ReadOnly);
  // The program puts "Salubritate: " before the user's text.
  EXPECT_TRUE(f.readAll().contains("produs: Salubritate: Lista & totaluri = {bune}\r\n"));
  // A server that does not answer "SUCCES": the failure message, the text kept.
  qputenv("SALUBRITATE_WEB", (service_.web() + QStringLiteral("/nu")).toUtf8());
  // The window is reused: the text was cleared by the successful sending, while the contact fields
  // still hold valid values, so a new text is enough to send again.
  QTimer::singleShot(0, &w, [&] {
    EXPECT_TRUE(child<QPlainTextEdit>(w, "produs")->toPlainText().isEmpty());
    child<QPlainTextEdit>(w, "produs")->setPlainText(QStringLiteral("Alta idee"));
    child<QPushButton>(w, "MemoBut")->click();
  });
  EXPECT_FALSE(w.Execute());
  EXPECT_TRUE(asked().last().startsWith(QStringLiteral("Transmitere Sugestie|Mesajul nu poate fi transmis!")));
  EXPECT_EQ(child<QPlainTextEdit>(w, "produs")->toPlainText(), QStringLiteral("Alta idee"));
}

// After a local backup: the window logs in, sends that archive with the
// closing remark and closes by itself.
TEST_F(Windows, NetFSendsTheArchiveOfABackupAndCloses) {
  // The account is made on the service's own directory before the service starts, so the login
  // below needs no confirmation code.
  QProcess add;
  add.start(QStringLiteral(SALUBRITATE_SERVICE_BIN),
            {QStringLiteral("--dir"), dir_, QStringLiteral("account"), QStringLiteral("add"), QStringLiteral("ion@primarie.ro")});
  add.waitForStarted();
  add.write("PAROLA\n");
  // Closing the channel signals end of input, so the process does not wait for more after the
  // password line.
  add.closeWriteChannel();
  ASSERT_TRUE(add.waitForFinished());
  startService();
  const QString archive = Q(tmp_ / "copie.tmv");
  ASSERT_TRUE(safety::SaveDataCopy(archive));
  TNetF w;
  run(
      w,
      [&] {
        child<QLineEdit>(w, "Email")->setText(QStringLiteral("ion@primarie.ro"));
        child<QLineEdit>(w, "Pass")->setText(QStringLiteral("PAROLA"));
        child<QPushButton>(w, "LoginB")->click();
        // The script never closes the window; it waits for the window to do so, and the check in
        // run() then finds nothing left to close.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 15000));
      },
      archive);
  bool found = false;
  // The remark is looked for in the service's index.json, which proves that it was sent and
  // stored, not merely filled in by the client.
  for (const QString& f : FilesUnder(dir_ + QStringLiteral("/copies"))) {
    if (!f.endsWith(QLatin1String("index.json"))) continue;
    QFile file(dir_ + QStringLiteral("/copies/") + f);
    file.open(QIODevice::ReadOnly);
    found = file.readAll().contains("Salvare la inchiderea programului.");
  }
  EXPECT_TRUE(found);
  EXPECT_FALSE(QFile::exists(QDir(Q(core::Env().tempDir)).filePath(QStringLiteral("Srv"))));
}

// A service of our own making that goes wrong once the request is in: the
// client checks every size it is given before it takes a byte.
TEST_F(Windows, ExchangeRefusesWhatDoesNotFit) {
  struct Case {
    const char* what;
    QByteArray afterRequest;  // what the fake service sends once it has the request
    // Empty means the exchange must succeed; the checks below compare `ok` with error.isEmpty().
    QString error;
  };
  const QByteArray reply = remote::BodyHead({QStringLiteral("/MSG_DLG x")}, {});
  // The third case offers 4 bytes and then sends 5, one too many; the last sends exactly the size
  // it offered. The explicit 8 in the second is needed because the literal holds zero bytes, at
  // which a plain string would end.
  const Case cases[] = {
      {"offer past the limit", remote::EncodeOffer(0xFFFFFFFFu, "r"), QString::fromLatin1(remote::kTransferError)},
      {"packet length 3", QByteArray("\x03\x00\x00\x00\x13\x00\x00\x00", 8), QString::fromLatin1(remote::kTransferError)},
      {"data past the offer", remote::EncodeOffer(4, "r") + remote::EncodePacket(remote::kData, QByteArray(5, 'x')),
       QString::fromLatin1(remote::kTransferError)},
      {"a whole reply", remote::EncodeOffer(static_cast<uint32_t>(reply.size()), "r") + remote::EncodePacket(remote::kData, reply),
       QString()},
  };
  for (const Case& c : cases) {
    QTcpServer tcp;
    // Port 0 lets the system pick a free one, so serverPort() can be read only after this call.
    ASSERT_TRUE(tcp.listen(QHostAddress::LocalHost, 0));
    QHttpServer http;
    const QString address = QStringLiteral("127.0.0.1:%1\r\n").arg(tcp.serverPort());
    // The client first fetches this text over HTTP to learn where the packet service listens, then
    // connects there.
    http.route(QStringLiteral("/demo/BackUpS/adr.txt"), [address] { return QHttpServerResponse("text/plain", address.toUtf8()); });
    const quint16 httpPort = http.listen(QHostAddress::LocalHost, 0);
    qputenv("SALUBRITATE_WEB", QStringLiteral("http://127.0.0.1:%1").arg(httpPort).toUtf8());
    QObject::connect(&tcp, &QTcpServer::newConnection, &tcp, [&] {
      QTcpSocket* peer = tcp.nextPendingConnection();
      // The slot returns long before the data arrives, so the reader and the counts are shared
      // with the readyRead lambda and live as long as its connection.
      auto reader = std::make_shared<remote::PacketReader>();
      auto counts = std::make_shared<std::pair<qint64, qint64>>(0, 0);  // offered, got
      // Plain only: a TLS greeting is dropped, as a plain service would.
      QObject::connect(peer, &QTcpSocket::readyRead, peer, [&c, peer, reader, counts] {
        reader->feed(peer->readAll());
        if (reader->failed()) return peer->abort();
        // One read may bring several packets or only part of one, so the reader is drained until
        // it has no whole packet left.
        while (auto p = reader->next()) {
          if (p->kind == remote::kLogin) peer->write(remote::EncodePacket(remote::kLoginAccepted));
          if (p->kind == remote::kOffer) {
            counts->first = *remote::OfferSize(p->payload);
            peer->write(remote::EncodePacket(remote::kAccepted));
          }
          if (p->kind == remote::kData) {
            counts->second += p->payload.size();
            // Asks for more until the offered size is reached: with 10 offered and 6 received it
            // sends kNeedMore, and once the total is 10 it confirms and sends the case's bytes.
            if (counts->second < counts->first) {
              peer->write(remote::EncodePacket(remote::kNeedMore));
            } else {
              peer->write(remote::EncodePacket(remote::kReceived));
              peer->write(c.afterRequest);
            }
          }
          // The client confirms the reply with the same packet kind; only then does the service
          // hang up.
          if (p->kind == remote::kReceived) peer->disconnectFromHost();
        }
      });
      // The service speaks first; the client's login answers this request.
      peer->write(remote::EncodePacket(remote::kLoginRequest));
    });
    remote::Exchange exchange;
    bool done = false, ok = false;
    QObject::connect(&exchange, &remote::Exchange::finished, &exchange, [&](bool result) {
      done = true;
      ok = result;
    });
    exchange.start({QStringLiteral("/INFO")}, {}, QStringLiteral("088a@b.ro"), QStringLiteral("X"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 15000)) << c.what;
    EXPECT_EQ(ok, c.error.isEmpty()) << c.what;
    EXPECT_EQ(exchange.error(), c.error) << c.what;
    if (ok) {
      QFile r(exchange.replyFile());
      ASSERT_TRUE(r.open(QIODevice::ReadOnly));
      EXPECT_EQ(r.readAll(), reply);
      r.close();
      // After a success the reply file belongs to the caller, so it is read, closed and removed
      // before the check for leftover work files.
      QFile::remove(exchange.replyFile());
    }
    EXPECT_TRUE(QDir(Q(core::Env().tempDir)).entryList({QStringLiteral("Comanda*"), QStringLiteral("Primit*")}).isEmpty())
        << c.what;
  }
}

// The result codes of the HTTP download: saved, local file not made, and
// every way the answer is not a body worth taking.
TEST_F(Windows, HttpGetToFileCodes) {
  QHttpServer http;
  http.route(QStringLiteral("/ok"), [] { return QHttpServerResponse("text/plain", QByteArray("SUCCES")); });
  // One byte over the limit, the smallest body that must be refused.
  http.route(QStringLiteral("/big"), [] { return QHttpServerResponse("text/plain", QByteArray(remote::kMaxHttpBody + 1, 'x')); });
  // Redirects to itself, so the download ends only if the client limits how many redirects it
  // follows.
  http.route(QStringLiteral("/loop"), [] {
    QHttpServerResponse r(QHttpServerResponse::StatusCode::Found);
    r.setHeader("Location", "/loop");
    return r;
  });
  const quint16 port = http.listen(QHostAddress::LocalHost, 0);
  // listen gives 0 on failure.
  ASSERT_NE(port, 0);
  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
  const QString file = Q(tmp_ / "got.txt");
  EXPECT_EQ(remote::HttpGetToFile(base + QStringLiteral("/ok"), file), 0);
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("SUCCES"));
  f.close();
  // The address is good but the parent directory does not exist, which sets code 1 apart from code
  // 2.
  EXPECT_EQ(remote::HttpGetToFile(base + QStringLiteral("/ok"), Q(tmp_ / "no" / "such" / "dir.txt")), 1);
  // `file` still exists from the first download, so the first pass also shows that a failed
  // download leaves no older copy behind.
  for (const char* path : {"/missing", "/big", "/loop"}) {
    EXPECT_EQ(remote::HttpGetToFile(base + QString::fromLatin1(path), file), 2) << path;
    EXPECT_FALSE(QFile::exists(file)) << path;
  }
  // With no server to connect to, the result is the same 2 as for a bad answer.
  EXPECT_EQ(remote::HttpGetToFile(QStringLiteral("http://127.0.0.1:1/ok"), file), 2);
}

}  // namespace
}  // namespace service_test
