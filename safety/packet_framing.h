#pragma once
// The remote backup exchange on the wire: packets (a 32-bit little-endian
// length, the 8-byte header included, then a 32-bit kind and the payload), the
// two login strings, and the request and reply bodies (command or key lines,
// "#ATTACH" lines, "/END", then the attachments' bytes). Shared by the client
// and by salubritate-service, so both read the same bytes the same way. No
// sockets here: the readers take bytes and refuse what does not fit.
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace remote {

enum Kind : uint32_t {
  kNeedMore = 1,
  kOffer = 2,
  kRefused = 4,
  kAccepted = 5,
  kStopReceiving = 6,
  kStopSending = 7,
  kPing = 9,
  kPong = 10,
  kLogin = 11,
  kLoginRequest = 12,
  kDisconnected1 = 13,
  kDisconnected2 = 14,
  kKicked = 15,
  kNameInUse = 16,
  kNotLetIn = 17,
  kLoginAccepted = 18,
  kData = 19,
  kReceived = 20,
};

constexpr int kDefaultPort = 1235;
constexpr int kHeaderSize = 8;
constexpr int kMaxData = 65535;
// Nothing in the exchange needs a larger packet than a data packet; the login
// packet of an address of 100 characters and a 140-character room is far below.
constexpr uint32_t kMaxPacket = kHeaderSize + kMaxData;

// The receiver of a stream may ask for up to this many data packets ahead of
// their arrival (each "need more data" still answers with one packet), so the
// line is not idle for a round trip between packets. It never asks for more
// packets than the bytes still due could fill, and keeps at least one asked.
constexpr int kAskAhead = 8;
// How many more "need more data" requests to send now.
int AsksDue(qint64 received, qint64 size, int outstanding);

struct Packet {
  uint32_t kind = 0;
  QByteArray payload;
};

QByteArray EncodePacket(uint32_t kind, const QByteArray& payload = {});
// Kind 2: the 4-byte stream size, then the information text.
QByteArray EncodeOffer(uint32_t size, const QByteArray& text);
// The stream size of an offer's payload; nothing when it is shorter than 4.
std::optional<uint32_t> OfferSize(const QByteArray& payload);

// Cuts packets out of the bytes as they arrive. A length under 8 or past
// kMaxPacket is a fault of the peer: the reader stops for good (failed()),
// having kept at most one packet's worth of bytes.
class PacketReader {
 public:
  void feed(const char* data, qsizetype size);
  void feed(const QByteArray& bytes) { feed(bytes.constData(), bytes.size()); }
  // The next complete packet, if any.
  std::optional<Packet> next();
  bool failed() const { return failed_; }
  qsizetype buffered() const { return buffer_.size() - pos_; }

 private:
  QByteArray buffer_;
  qsizetype pos_ = 0;
  bool failed_ = false;
};

// One login string: type 6 + one length byte (at most 255 ASCII characters),
// type 12 + a 4-byte length (longer ASCII), type 20 + a 4-byte length + UTF-8
// (any character outside ASCII).
QByteArray EncodeLoginString(const QString& text);
// The two strings of a login payload; nothing when the payload does not hold
// exactly two well-formed strings of at most `maxChars` bytes each.
std::optional<QStringList> DecodeLoginStrings(const QByteArray& payload, int maxChars = 1024);

// "088" + the e-mail address.
QString LoginUserName(const QString& email);
// The password padded to 40, then "locality/county", the whole padded to 140.
// `place` is the already cleaned "locality/county".
QString RoomField(const QString& password, const QString& place);
// The password of a room field: its first 40 characters, trailing blanks dropped.
QString RoomPassword(const QString& room);

// --- Bodies ---

struct Attachment {
  QString name;
  qint64 size = 0;
};

struct Body {
  // The lines before "/END" (without "#ATTACH" lines), as key and argument.
  struct Line {
    QString key;
    QString argument;
  };
  std::vector<Line> lines;
  std::vector<Attachment> attachments;
  qint64 attachmentsStart = 0;  // offset of the first attachment byte
  bool stoppedByPass = false;  // a "/PASS NO" line ended the reading
};

struct BodyLimits {
  qint64 maxHeadBytes = 1 << 20;  // the lines up to "/END"
  int maxLines = 10000;
  int maxArgument = 1000;
  int maxAttachments = 64;
};

// Reads a body from `device` (positioned at its start; its size must be
// known). Lines are split at the first blank into a key (trimmed, upper case)
// and an argument (trimmed, at most maxArgument characters). `stopAtPassNo`:
// the client stops at a "/PASS" line whose argument is "NO". Attachment names
// keep what the line says; sizes must be whole numbers and add up to no more
// than the bytes after the lines. Nothing when the body cannot be read that way.
std::optional<Body> ReadBody(QIODevice& device, bool stopAtPassNo, const BodyLimits& limits = {});

// The head of a body: the lines (each ended by CR LF), an "#ATTACH" line per
// attachment and "/END". The attachments' bytes follow it.
QByteArray BodyHead(const QStringList& lines, const std::vector<Attachment>& attachments);

// A bare file name: the part after the last "/", "\" or ":"; empty when
// nothing usable is left ("", ".", "..", control characters).
QString BareName(const QString& name);

// The service address of the web server's "adr.txt" body: trimmed, and when
// its lines (each with a line break) make more than 6 and at most 20
// characters, the first line. "host:port" names another port.
struct ServiceAddress {
  QString host;
  int port = kDefaultPort;
};
std::optional<ServiceAddress> ParseServiceAddress(const QByteArray& body);

}  // namespace remote
