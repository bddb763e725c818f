// Clients that misbehave cost the service a bounded amount of memory and time
// and do not stop it serving the others.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTcpSocket>

#include "packet_framing.h"
#include "service_fixture.h"

namespace service_test {
namespace {

// Plays badly behaved TCP clients against a real service process started with a 400 ms idle
// timeout. The outcome is read from three places: the state of the client's socket, the files left
// in the service's tmp folder, and the resident memory that /proc reports for its pid. Offers,
// data and pings are sent only after login has seen the service accept the client.
qint64 RssKiB(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  // A line such as "VmRSS:   5120 kB" loses its six-character label and the padding, and the first
  // word left gives 5120.
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
  return -1;
}

// No event loop runs here, so the socket learns of a disconnect only inside waitForReadyRead.
// Input is thrown away, and the wait goes on in 50 ms slices until `ms` is used up.
bool Gone(QTcpSocket& s, int ms) {
  QElapsedTimer t;
  t.start();
  while (s.state() == QAbstractSocket::ConnectedState && t.elapsed() < ms) {
    s.waitForReadyRead(50);
    s.readAll();
  }
  return s.state() != QAbstractSocket::ConnectedState;
}

// Both numbers go out lowest byte first, whatever the host's order: a length of 258 becomes the
// bytes 2, 1, 0, 0.
QByteArray Header(uint32_t length, uint32_t kind) {
  QByteArray b(8, '\0');
  for (int i = 0; i < 4; ++i) {
    b[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    b[4 + i] = static_cast<char>((kind >> (8 * i)) & 0xFF);
  }
  return b;
}

class BadClients : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = Q(root_.path() / "svc");
    ASSERT_TRUE(service_.start(dir_, {QStringLiteral("--idle-timeout-ms"), QStringLiteral("400")}));
  }
  void connect(QTcpSocket& s) {
    s.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(service_.port()));
    ASSERT_TRUE(s.waitForConnected(3000));
  }
  void login(QTcpSocket& s) {
    connect(s);
    s.write(remote::EncodePacket(remote::kLogin, remote::EncodeLoginString(QStringLiteral("088a@b.ro")) +
                                                     remote::EncodeLoginString(QStringLiteral("X"))));
    // TCP may deliver the reply in pieces, so it is gathered up to 16 bytes. The first 8 are
    // skipped and the rest must be exactly the acceptance packet.
    QByteArray got;
    while (got.size() < 16 && s.waitForReadyRead(3000)) got += s.readAll();
    ASSERT_EQ(got.mid(8), remote::EncodePacket(remote::kLoginAccepted));
  }
  TempDir root_;
  QString dir_;
  ServiceProcess service_;
};

TEST_F(BadClients, SilentOrImpossibleLengthsAreDropped) {
  QTcpSocket silent;
  connect(silent);
  EXPECT_TRUE(Gone(silent, 3000)) << "a client that says nothing is dropped after the idle time";
  // The two ends of the 32-bit range: no length at all, and one that must not lead to a buffer of
  // that size.
  for (uint32_t length : {0u, 0xFFFFFFFFu}) {
    QTcpSocket s;
    connect(s);
    s.write(Header(length, remote::kLogin));
    EXPECT_TRUE(Gone(s, 1000)) << length;
  }
}

TEST_F(BadClients, CutStreamLeavesNothingAndOthersAreServed) {
  {
    QTcpSocket s;
    login(s);
    // 1048576 bytes are offered but only 60000 sent before the abort, so the service is left with
    // a partial copy to clear away.
    s.write(remote::EncodeOffer(1 << 20, "\"trimit\""));
    s.write(remote::EncodePacket(remote::kData, QByteArray(60000, 'x')));
    s.waitForBytesWritten(1000);
    s.waitForReadyRead(500);
    s.abort();
  }
  QElapsedTimer t;
  t.start();
  while (!FilesUnder(dir_ + QStringLiteral("/tmp")).isEmpty() && t.elapsed() < 3000) QThread::msleep(20);
  EXPECT_TRUE(FilesUnder(dir_ + QStringLiteral("/tmp")).isEmpty());

  // A silent client and a flood of pings at the same time as a good client.
  QTcpSocket silent, flood;
  connect(silent);
  login(flood);
  // Measured once the flooding client is logged in, so the growth checked later comes from the
  // pings and the good client's visit.
  const qint64 before = RssKiB(service_.pid());
  QByteArray pings;
  for (int i = 0; i < 20000; ++i) pings += remote::EncodePacket(remote::kPing);
  flood.write(pings);
  flood.waitForBytesWritten(1000);
  QTemporaryDir home;
  const Result r = RunTool({QStringLiteral("--home"), home.path(), QStringLiteral("remote"), QStringLiteral("info"),
                            QStringLiteral("--email"), QStringLiteral("ana@primarie.ro")},
                           {QStringLiteral("SALUBRITATE_WEB=") + service_.web(),
                            QStringLiteral("SALUBRITATE_MACHINE_DIR=") + home.path(),
                            QStringLiteral("SALUBRITATE_REMOTE_PASSWORD=PAROLA"), QStringLiteral("SALUBRITATE_NO_SECRET_SERVICE=1")});
  EXPECT_EQ(r.status, 0) << qPrintable(r.err);
  EXPECT_TRUE(Gone(flood, 3000)) << "a flood of pings ends the connection";
  const qint64 after = RssKiB(service_.pid());
  // The limit is 32 MiB, as both readings are in KiB.
  EXPECT_LT(after - before, 32 * 1024) << before << " -> " << after << " KiB";
  EXPECT_TRUE(service_.terminate());
}

}  // namespace
}  // namespace service_test
