// The remote exchange's bytes and texts: packets, login strings, the room
// field, request and reply bodies, the address file, the checks and the query
// of the suggestions, and the remembered login.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>

#include "packet_framing.h"
#include "programdir.h"
#include "remote_ops.h"
#include "remote_reply.h"
#include "settings.h"
#include "suggestions.h"

namespace {

using namespace remote;
using testing_support::TempDir;

// Checks the remote exchange without a server, by comparing what the encoders produce with literal
// bytes and feeding the decoders both good and broken input. Packets go through PacketReader,
// login strings are decoded again, and bodies are read from memory or, in ReplyTest, from a file
// in a temporary program directory. Broken input has to end in a refusal, an empty optional or a
// failed state, and not in a partial result. Some tests set environment variables for the calls
// that follow and clear them, since later tests run in the same process.
TEST(Packets, CutFromBytesInAnyPieces) {
  const QByteArray wire = EncodePacket(kPing) + EncodeOffer(1234, "\"trimit\"") + EncodePacket(kData, QByteArray(5, 'z'));
  // The header is two little-endian numbers, the length and the kind. The length counts the header
  // too, so a packet without payload says 8 and not 0.
  EXPECT_EQ(wire.left(8), QByteArray("\x08\x00\x00\x00\x09\x00\x00\x00", 8));
  PacketReader reader;
  std::vector<Packet> got;
  for (char c : wire) {  // one byte at a time
    // Until the last byte of a packet is in, next() gives nothing and the reader keeps what it
    // has. The inner loop goes on until it is empty, as one feed may in general complete several
    // packets.
    reader.feed(&c, 1);
    while (auto p = reader.next()) got.push_back(*p);
  }
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].kind, uint32_t(kPing));
  EXPECT_EQ(got[1].kind, uint32_t(kOffer));
  // The first four bytes of an offer's payload are the size, 1234, and the quoted name follows
  // from byte 4.
  EXPECT_EQ(OfferSize(got[1].payload), 1234u);
  EXPECT_EQ(got[1].payload.mid(4), QByteArray("\"trimit\""));
  EXPECT_EQ(got[2].payload, QByteArray(5, 'z'));
}

TEST(Packets, ImpossibleLengthsStopTheReader) {
  // 0 and 7 are shorter than the 8-byte header that the length includes, and the other two are
  // above the largest packet. Waiting for the rest of such a packet would stall the reader or fill
  // the memory.
  for (uint32_t length : {0u, 7u, kMaxPacket + 1, 0xFFFFFFFFu}) {
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    bytes += QByteArray(4, '\x13');
    PacketReader reader;
    reader.feed(bytes);
    EXPECT_FALSE(reader.next()) << length;
    // An empty result from next() also means that more bytes are needed, so failed() is what tells
    // a broken stream from an unfinished one.
    EXPECT_TRUE(reader.failed()) << length;
    EXPECT_EQ(reader.buffered(), 0) << length;
  }
}

TEST(Packets, AskingAheadNeverPastTheBytesDue) {
  // The result is the number of further packets to ask for. With three packets' worth of data to
  // come and one request outstanding it is 2; with ten to come, the limit kAskAhead decides and
  // the one outstanding is taken off. Once everything is received it is 0.
  struct Case {
    qint64 received, size;
    int outstanding, due;
  } cases[] = {
      {0, 100, 1, 0},                   // one packet holds it all: the acceptance asked for it
      {0, 10LL * kMaxData, 1, kAskAhead - 1},
      {0, 3LL * kMaxData, 1, 2},
      {5LL * kMaxData, 6LL * kMaxData, 0, 1},
      {100, 200, 0, 1},                 // smaller packets than counted: always one asked
      {200, 200, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(AsksDue(c.received, c.size, c.outstanding), c.due) << c.received << "/" << c.size;
}

TEST(Login, StringsWithTheirTypeBytes) {
  // Type byte 6 is followed by a one-byte length, here 9. The literal is split because a hex
  // escape takes in every hex digit after it and would swallow the 088a.
  EXPECT_EQ(EncodeLoginString(QStringLiteral("088a@b.ro")), QByteArray("\x06\x09" "088a@b.ro"));
  const QString longText(300, QLatin1Char('x'));
  // 300 does not fit in one byte, so another type is used with a four-byte length: 2C 01 00 00 is
  // 0x12C.
  EXPECT_EQ(EncodeLoginString(longText).left(5), QByteArray("\x0c\x2c\x01\x00\x00", 5));
  // Text outside ASCII has a type of its own and goes as UTF-8. The length counts bytes, so this
  // single letter has length 2.
  EXPECT_EQ(EncodeLoginString(QStringLiteral("ţ")), QByteArray("\x14\x02\x00\x00\x00\xc5\xa3", 7));
  const auto decoded = DecodeLoginStrings(EncodeLoginString(QStringLiteral("088ion@x.ro")) + EncodeLoginString(longText));
  ASSERT_TRUE(decoded);
  EXPECT_EQ((*decoded)[0], QStringLiteral("088ion@x.ro"));
  EXPECT_EQ((*decoded)[1], longText);
  // Three refusals: a length of 5 with 2 bytes present, one string where two are expected, and a
  // length of 0xFFFFFFFF, which must not be added to a position before it is checked.
  EXPECT_FALSE(DecodeLoginStrings(QByteArray("\x06\x05" "ab", 4)));
  EXPECT_FALSE(DecodeLoginStrings(EncodeLoginString(QStringLiteral("a"))));
  EXPECT_FALSE(DecodeLoginStrings(QByteArray("\x0c\xff\xff\xff\xff", 5) + EncodeLoginString(QStringLiteral("a"))));
}

TEST(Login, RoomFieldOfExactly140) {
  const QString room = RoomField(QStringLiteral("ABCDE"), QStringLiteral("BRAN/BRASOV"));
  ASSERT_EQ(room.size(), 140);
  // The password is padded to 40 characters, then come the 11 of the place name and 89 spaces,
  // which makes 140. RoomPassword gets the password back without the padding.
  EXPECT_EQ(room, QStringLiteral("ABCDE") + QString(35, QLatin1Char(' ')) + QStringLiteral("BRAN/BRASOV") +
                      QString(140 - 40 - 11, QLatin1Char(' ')));
  EXPECT_EQ(RoomPassword(room), QStringLiteral("ABCDE"));
  EXPECT_EQ(LoginUserName(QStringLiteral("a@b.ro")), QStringLiteral("088a@b.ro"));
}

TEST(Requests, CommandLines) {
  // The code is padded with zeros to six digits. Below, a blank description turns into *** and a
  // long one is cut to 120 characters after the 10 of the command.
  EXPECT_EQ(CheckCodeRequest(1234), (QStringList{QStringLiteral("/CHECKCOD 001234"), QStringLiteral("/INFO")}));
  EXPECT_EQ(PutFileRequest(QStringLiteral("  ")), QStringList{QStringLiteral("/PUT_FILE ***")});
  EXPECT_EQ(PutFileRequest(QString(200, QLatin1Char('a'))).first().size(), 10 + 120);
  EXPECT_EQ(BodyHead({QStringLiteral("/PUT_FILE x")}, {{QStringLiteral("Srv"), 42}}),
            QByteArray("/PUT_FILE x\r\n#ATTACH Srv : 42\r\n/END\r\n"));
}

// Wraps the bytes in a device, as ReadBody reads from one. An empty result means that the body was
// refused.
std::optional<Body> Read(const QByteArray& bytes, bool stop = true) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  return ReadBody(buffer, stop);
}

TEST(Bodies, KeysArgumentsAndAttachmentsFromTheEnd) {
  // Keys are put in capitals and arguments trimmed, a line may have no argument, and the end mark
  // is found despite its spaces and small letters.
  const QByteArray body = "/codconf   NO  \r\nlone\r\n#ATTACH a.txt : 10\r\n#ATTACH dir/b.dbf : 20\r\n /end \r\n" +
                          QByteArray(10, 'a') + QByteArray(20, 'b');
  const auto b = Read(body);
  ASSERT_TRUE(b);
  ASSERT_EQ(b->lines.size(), 2u);
  EXPECT_EQ(b->lines[0].key, QStringLiteral("/CODCONF"));
  EXPECT_EQ(b->lines[0].argument, QStringLiteral("NO"));
  EXPECT_EQ(b->lines[1].key, QStringLiteral("LONE"));
  ASSERT_EQ(b->attachments.size(), 2u);
  // The attachments are located from the end of the body: 10 + 20 bytes make the start body.size()
  // - 30.
  EXPECT_EQ(b->attachmentsStart, body.size() - 30);
  EXPECT_EQ(b->attachments[1].name, QStringLiteral("dir/b.dbf"));
  EXPECT_EQ(b->attachments[1].size, 20);
}

TEST(Bodies, RefusedWhenTheCountsDoNotFit) {
  // One byte more than is present, a negative size, no size at all, and a number too large for 64
  // bits. Accepting any of them would put the start of the attachments in the wrong place.
  for (const QByteArray& bad : {QByteArray("#ATTACH a : 11\r\n/END\r\n0123456789"),
                                QByteArray("#ATTACH a : -1\r\n/END\r\n"), QByteArray("#ATTACH a\r\n/END\r\n"),
                                QByteArray("#ATTACH a : 99999999999999999999\r\n/END\r\n")})
    EXPECT_FALSE(Read(bad)) << bad.constData();
}

// Gives each test its own program directory and a fixed date, and takes them away afterwards.
// temp() asks for the folder at the time of the call, so it is valid once SetUp has run.
class ReplyTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::UseProgramDirIn(tmp_, QDate(2024, 3, 15)); }
  void TearDown() override { testing_support::LeaveProgramDir(); }
  // The file is closed when f goes out of scope, so the bytes are on disk before ReadReply opens
  // it. Each call overwrites the same Primit0.cmd.
  QString write(const QByteArray& bytes) {
    const QString path = QString::fromStdString((tmp_ / "Primit0.cmd").string());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
  }
  QString temp() const { return TempFolder(); }
  TempDir tmp_;
};

TEST_F(ReplyTest, PassNoStopsTheReading) {
  // The refusal comes first and in small letters. The message and the attachment after it are well
  // formed, so their absence below shows that reading stopped at the refusal; the reply file is
  // deleted all the same.
  const QString file = write("/PASS no\r\n/MSG_DLG nu se vede\r\n#ATTACH x : 3\r\n/END\r\nabc");
  const ReplyResult r = ReadReply(file, temp());
  EXPECT_TRUE(r.passWrong);
  EXPECT_TRUE(r.messages.isEmpty());
  EXPECT_TRUE(r.written.isEmpty());
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_FALSE(QFile::exists(temp() + QStringLiteral("/x")));
}

TEST_F(ReplyTest, AttachmentsLandInTempUnderTheirBareNames) {
  const QString file = write("/CODCONF DA\r\n/DATAIN 01.02.2024\r\n/MSG_DLG Salut\r\n#ATTACH ../../a.txt : 10\r\n"
                             "#ATTACH C:\\x\\Stoc.dbf : 20\r\n/END\r\n0123456789abcdefghijabcdefghij");
  const ReplyResult r = ReadReply(file, temp());
  ASSERT_TRUE(r.readable);
  // DA gives false here: the value says whether the button is wanted, not whether the code was
  // confirmed.
  EXPECT_EQ(r.codeButton, false);
  EXPECT_EQ(r.dataIn, QStringLiteral("01.02.2024"));
  EXPECT_EQ(r.messages, QStringList{QStringLiteral("Salut")});
  // Directory parts are cut at both kinds of slash and at the drive, so the files land in the
  // temporary folder whatever path the sender wrote.
  EXPECT_EQ(r.written, (QStringList{QStringLiteral("a.txt"), QStringLiteral("Stoc.dbf")}));
  QFile a(temp() + QStringLiteral("/a.txt")), s(temp() + QStringLiteral("/Stoc.dbf"));
  ASSERT_TRUE(a.open(QIODevice::ReadOnly) && s.open(QIODevice::ReadOnly));
  EXPECT_EQ(a.readAll(), QByteArray("0123456789"));
  EXPECT_EQ(s.readAll(), QByteArray("abcdefghijabcdefghij"));
  // No usable file name is left of "..", and then the whole reply counts as unreadable instead of
  // just the one attachment being skipped.
  const ReplyResult dots = ReadReply(write("#ATTACH .. : 1\r\n/END\r\nx"), temp());
  EXPECT_FALSE(dots.readable);
}

TEST(Address, TheFirstLineOfAShortFile) {
  // An empty host marks a body that must be refused. Blank lines and spaces around the address are
  // ignored, and without a port after the colon 1235 is used.
  struct Case {
    QByteArray body;
    QString host;
    int port;
  } cases[] = {
      {"\r\n\r\n  10.1.2.3 \r\n\r\n", QStringLiteral("10.1.2.3"), 1235},
      {"127.0.0.1:40123\n", QStringLiteral("127.0.0.1"), 40123},
      {"backup.exemplu.ro", QStringLiteral("backup.exemplu.ro"), 1235},
      {QByteArray(30, 'a'), {}, 0},
      {"a.b", {}, 0},
      {"", {}, 0},
      {"<html>x</html>", {}, 0},
  };
  for (const Case& c : cases) {
    const auto a = ParseServiceAddress(c.body);
    EXPECT_EQ(a.has_value(), !c.host.isEmpty()) << c.body.constData();
    if (a) {
      EXPECT_EQ(a->host, c.host);
      EXPECT_EQ(a->port, c.port);
    }
  }
}

TEST(Checks, EmailAndPhone) {
  for (const char* good : {"ion@abc.com", "ion.pop@mail.ro", "a_b@x-y.ro"}) EXPECT_TRUE(IsValidEmail(QString::fromLatin1(good))) << good;
  // Each sample fails in its own way: two characters before the @, two dots after it, no dot, a
  // second @, a space, a four-letter ending, and nothing at all.
  for (const char* bad : {"io@abc.com", "ion@a.b.com", "ion@abcdef", "ion@ab@c.ro", "ion pop@abc.ro", "ion@abc.info", ""})
    EXPECT_FALSE(IsValidEmail(QString::fromLatin1(bad))) << bad;
  // Brackets and dashes are ignored and ten digits remain. The samples refused below begin with
  // 08, have nine or eleven digits, or are empty.
  for (const char* good : {"0722123456", "0212345678", "(0722)123-456"}) EXPECT_TRUE(IsValidPhone(QString::fromLatin1(good))) << good;
  for (const char* bad : {"0822123456", "072212345", "07221234567", ""}) EXPECT_FALSE(IsValidPhone(QString::fromLatin1(bad))) << bad;
}

TEST(Checks, QueryEncoding) {
  EXPECT_EQ(EncodeQueryValue(QStringLiteral("a & b = {c}")), QStringLiteral("a+%26+b+%3D+%7Bc%7D"));
  // Letters, digits and - _ . ~ stay as they are, a space becomes +, and the rest is written as
  // the hex of its UTF-8 bytes.
  EXPECT_EQ(EncodeQueryValue(QStringLiteral("x@y/z-_.~\r\n")), QStringLiteral("x%40y%2Fz-_.~%0D%0A"));
  EXPECT_EQ(EncodeQueryValue(QStringLiteral("ţ")), QStringLiteral("%C5%A3"));
  qputenv("SALUBRITATE_WEB", "http://127.0.0.1:8088/");
  // The double space in the name becomes one, the quotes are dropped from the text, and the text
  // gets the program's name in front and a line end behind. The base address ends in a slash,
  // which is not doubled.
  EXPECT_EQ(SuggestionUrl({QStringLiteral("Ion  Pop"), QStringLiteral("BRAN / BRASOV"), QStringLiteral("0722123456"),
                           QStringLiteral("ion@abc.ro"), QStringLiteral("Bun \"program\" nou")}),
            QStringLiteral("http://127.0.0.1:8088/sugestii.php?nume=Ion+Pop&comuna=BRAN+%2F+BRASOV&telefon_fax=0722123456"
                           "&mail=ion%40abc.ro&produs=Salubritate%3A+Bun+program+nou%0D%0A"));
  qunsetenv("SALUBRITATE_WEB");
}

TEST_F(ReplyTest, RememberedLoginNeverReadable) {
  // Without the desktop's secret service the key is kept in a file, which the permission check
  // below needs. The next variable moves that file into the test's directory, away from the user's
  // own settings.
  qputenv("SALUBRITATE_NO_SECRET_SERVICE", "1");
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((tmp_ / "xdg").string()));
  // Three digits for each character: A is 65 and @ is 64. Five digits are not a whole number of
  // characters and are refused.
  EXPECT_EQ(DigitsEncode(QStringLiteral("A@")), QStringLiteral("065064"));
  EXPECT_EQ(DigitsDecode(QStringLiteral("065064")), QStringLiteral("A@"));
  EXPECT_FALSE(DigitsDecode(QStringLiteral("06506")));
  RememberLogin(QStringLiteral("ion@abc.ro"), QStringLiteral("SECRETA"));
  const QString ps = core::ReadLocalSetting(QStringLiteral("CONST"), QStringLiteral("PS"));
  // The stored password must not contain the plain text nor equal its digit form, which anyone
  // could turn back. The e-mail address is kept in the digit form.
  EXPECT_FALSE(ps.contains(QStringLiteral("SECRETA")));
  EXPECT_NE(ps, DigitsEncode(QStringLiteral("SECRETA")));
  EXPECT_EQ(core::ReadLocalSetting(QStringLiteral("CONST"), QStringLiteral("EM")), DigitsEncode(QStringLiteral("ion@abc.ro")));
  const QFileInfo key(QString::fromStdString((tmp_ / "xdg" / "salubritate" / "remote.key").string()));
  EXPECT_EQ(key.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
  Login l = RecallLogin();
  EXPECT_TRUE(l.remembered);
  EXPECT_EQ(l.email, QStringLiteral("ion@abc.ro"));
  EXPECT_EQ(l.password, QStringLiteral("SECRETA"));
  // The old three-digit form is read once and replaced.
  core::WriteLocalSetting(QStringLiteral("CONST"), QStringLiteral("PS"), DigitsEncode(QStringLiteral("VECHE")));
  EXPECT_EQ(RecallLogin().password, QStringLiteral("VECHE"));
  EXPECT_NE(core::ReadLocalSetting(QStringLiteral("CONST"), QStringLiteral("PS")), DigitsEncode(QStringLiteral("VECHE")));
  EXPECT_EQ(RecallLogin().password, QStringLiteral("VECHE"));
  ForgetLoginFlag();
  EXPECT_FALSE(RecallLogin().remembered);
  // Forgetting lowers the flag but keeps the stored address.
  EXPECT_FALSE(core::ReadLocalSetting(QStringLiteral("CONST"), QStringLiteral("EM")).isEmpty());
  qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
