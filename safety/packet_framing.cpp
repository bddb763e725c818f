/*
 * Turns packets, login strings and body heads into bytes and back, refusing input that breaks the
 * format. PacketReader collects bytes through feed() and gives up whole packets through next(),
 * until a bad length stops it for good. ReadBody reads the lines of a body and works out where its
 * attachments lie, leaving their bytes to the caller. The rest are small conversions that keep no
 * state.
 */
#include "packet_framing.h"

#include <QRegularExpression>

#include <cstring>

namespace remote {

namespace {

// The bytes are taken by shifting, so the result does not depend on the machine's byte order.
void PutU32(QByteArray& out, uint32_t value) {
  char bytes[4] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                   static_cast<char>((value >> 16) & 0xFF), static_cast<char>((value >> 24) & 0xFF)};
  out.append(bytes, 4);
}

uint32_t GetU32(const char* p) {
  // Plain char may be signed; without this cast a byte such as 0x80 would spread its sign over the
  // higher bits.
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint32_t>(u[0]) | (static_cast<uint32_t>(u[1]) << 8) | (static_cast<uint32_t>(u[2]) << 16) |
         (static_cast<uint32_t>(u[3]) << 24);
}

bool IsAscii(const QString& text) {
  for (QChar c : text)
    if (c.unicode() > 0x7F) return false;
  return true;
}

}  // namespace

// Counts each packet already asked for as a full one. With size 200000, nothing received and none
// outstanding, it returns 4, since three packets bring 196605 bytes; with three outstanding it
// returns 1.
int AsksDue(qint64 received, qint64 size, int outstanding) {
  if (received >= size) return 0;
  int due = 0;
  while (outstanding + due < kAskAhead && received + qint64(outstanding + due) * kMaxData < size) ++due;
  if (outstanding + due == 0) due = 1;
  return due;
}

QByteArray EncodePacket(uint32_t kind, const QByteArray& payload) {
  QByteArray out;
  out.reserve(kHeaderSize + payload.size());
  // The length counts the header too: a 4-byte payload gives 12.
  PutU32(out, static_cast<uint32_t>(kHeaderSize + payload.size()));
  PutU32(out, kind);
  out.append(payload);
  return out;
}

QByteArray EncodeOffer(uint32_t size, const QByteArray& text) {
  QByteArray payload;
  PutU32(payload, size);
  payload.append(text);
  return EncodePacket(kOffer, payload);
}

std::optional<uint32_t> OfferSize(const QByteArray& payload) {
  if (payload.size() < 4) return std::nullopt;
  return GetU32(payload.constData());
}

// Bytes fed after a failure are dropped. A fully consumed buffer is emptied first, so it does not
// keep growing.
void PacketReader::feed(const char* data, qsizetype size) {
  if (failed_ || size <= 0) return;
  if (pos_ > 0 && pos_ == buffer_.size()) {
    buffer_.clear();
    pos_ = 0;
  }
  buffer_.append(data, size);
}

// One feed() may complete several packets, so callers repeat this until it returns nothing. Taking
// a packet only moves pos_; the consumed bytes are cut off once no whole packet is left, which
// saves shifting the buffer for each packet.
std::optional<Packet> PacketReader::next() {
  if (failed_) return std::nullopt;
  const qsizetype left = buffer_.size() - pos_;
  if (left < kHeaderSize) {
    if (pos_ > 0) {
      buffer_.remove(0, pos_);
      pos_ = 0;
    }
    return std::nullopt;
  }
  const uint32_t length = GetU32(buffer_.constData() + pos_);
  // Checked before waiting for the rest: a length under 8 would make the payload size below
  // negative, and a huge one would keep the buffer growing.
  if (length < static_cast<uint32_t>(kHeaderSize) || length > kMaxPacket) {
    failed_ = true;
    buffer_.clear();
    pos_ = 0;
    return std::nullopt;
  }
  // pos_ still marks the header, so the next call reads the length again and goes on from there.
  if (left < static_cast<qsizetype>(length)) {
    if (pos_ > 0) {
      buffer_.remove(0, pos_);
      pos_ = 0;
    }
    return std::nullopt;
  }
  Packet packet;
  packet.kind = GetU32(buffer_.constData() + pos_ + 4);
  packet.payload = buffer_.mid(pos_ + kHeaderSize, length - kHeaderSize);
  pos_ += length;
  return packet;
}

// The length counts encoded bytes, not characters. For 300 ASCII characters the output is the byte
// 12, then 2C 01 00 00, then the text.
QByteArray EncodeLoginString(const QString& text) {
  QByteArray out;
  if (!IsAscii(text)) {
    const QByteArray utf8 = text.toUtf8();
    out.append(char(20));
    PutU32(out, static_cast<uint32_t>(utf8.size()));
    out.append(utf8);
    return out;
  }
  const QByteArray latin = text.toLatin1();
  if (latin.size() <= 255) {
    out.append(char(6));
    out.append(static_cast<char>(latin.size()));
  } else {
    out.append(char(12));
    PutU32(out, static_cast<uint32_t>(latin.size()));
  }
  out.append(latin);
  return out;
}

std::optional<QStringList> DecodeLoginStrings(const QByteArray& payload, int maxChars) {
  QStringList strings;
  qsizetype pos = 0;
  while (strings.size() < 2) {
    if (pos >= payload.size()) return std::nullopt;
    const char type = payload[pos++];
    uint32_t length = 0;
    if (type == 6) {
      if (pos + 1 > payload.size()) return std::nullopt;
      length = static_cast<unsigned char>(payload[pos++]);
    } else if (type == 12 || type == 20) {
      if (pos + 4 > payload.size()) return std::nullopt;
      length = GetU32(payload.constData() + pos);
      pos += 4;
    } else {
      return std::nullopt;
    }
    // pos never passes the payload's end, so the subtraction cannot go negative; a string claiming
    // more bytes than remain is refused.
    if (length > static_cast<uint32_t>(maxChars) || length > static_cast<uint32_t>(payload.size() - pos))
      return std::nullopt;
    const QByteArray bytes = payload.mid(pos, length);
    pos += length;
    strings << (type == 20 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes));
  }
  // Bytes left over after the second string make the whole payload invalid.
  if (pos != payload.size()) return std::nullopt;
  return strings;
}

QString LoginUserName(const QString& email) { return QStringLiteral("088") + email; }

// leftJustified pads but does not cut, so RoomPassword gives the password back only if it has at
// most 40 characters and no trailing blanks.
QString RoomField(const QString& password, const QString& place) {
  return (password.leftJustified(40, QLatin1Char(' ')) + place).leftJustified(140, QLatin1Char(' '));
}

QString RoomPassword(const QString& room) {
  QString password = room.left(40);
  while (password.endsWith(QLatin1Char(' '))) password.chop(1);
  return password;
}

std::optional<Body> ReadBody(QIODevice& device, bool stopAtPassNo, const BodyLimits& limits) {
  Body body;
  const qint64 total = device.size();
  qint64 headBytes = 0;
  bool ended = false;
  while (!device.atEnd()) {
    // The extra byte lets a head that is too long be noticed below, and keeps the argument from
    // reaching 0, which readLine takes as no limit.
    const QByteArray raw = device.readLine(limits.maxHeadBytes - headBytes + 1);
    if (raw.isEmpty()) break;
    // Counts the raw bytes, line breaks included, because the space left for attachments is
    // measured from here.
    headBytes += raw.size();
    if (headBytes > limits.maxHeadBytes) return std::nullopt;
    if (static_cast<int>(body.lines.size() + body.attachments.size()) >= limits.maxLines) return std::nullopt;
    QString line = QString::fromUtf8(raw);
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (line.trimmed().toUpper() == QLatin1String("/END")) {
      ended = true;
      break;
    }
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    Body::Line entry;
    entry.key = (blank < 0 ? line : line.left(blank)).trimmed().toUpper();
    entry.argument = blank < 0 ? QString() : line.mid(blank + 1).trimmed().left(limits.maxArgument);
    if (entry.key == QLatin1String("#ATTACH")) {
      // The last " : " separates the size, so a name may contain one: "a : b.dbf : 12" gives the
      // name "a : b.dbf" and size 12.
      const qsizetype colon = entry.argument.lastIndexOf(QLatin1String(" : "));
      if (colon < 0) return std::nullopt;
      bool ok = false;
      const QString sizeText = entry.argument.mid(colon + 3).trimmed();
      // Fifteen digits fit in 64 bits, and so does the sum of the default 64 attachments; signs
      // are refused.
      static const QRegularExpression digits(QStringLiteral("^[0-9]{1,15}$"));
      if (!digits.match(sizeText).hasMatch()) return std::nullopt;
      const qint64 size = sizeText.toLongLong(&ok);
      if (!ok) return std::nullopt;
      if (static_cast<int>(body.attachments.size()) >= limits.maxAttachments) return std::nullopt;
      body.attachments.push_back({entry.argument.left(colon), size});
      continue;
    }
    if (stopAtPassNo && entry.key == QLatin1String("/PASS") &&
        entry.argument.compare(QLatin1String("NO"), Qt::CaseInsensitive) == 0) {
      body.lines.push_back(entry);
      body.stoppedByPass = true;
      // Attachments listed before the refusal are dropped, and attachmentsStart keeps its 0.
      body.attachments.clear();
      return body;
    }
    body.lines.push_back(entry);
  }
  (void)ended;
  // The attachments are the last bytes of the body, in the order of their lines.
  qint64 sum = 0;
  for (const Attachment& a : body.attachments) {
    sum += a.size;
    if (sum > total - headBytes) return std::nullopt;
  }
  // Counted back from the end: with 1000 bytes, a head of 100 and sizes 300 and 200, the start is
  // 500 and the bytes between are passed over.
  body.attachmentsStart = total - sum;
  return body;
}

// A line must not contain a line break itself, because ReadBody would split it in two.
QByteArray BodyHead(const QStringList& lines, const std::vector<Attachment>& attachments) {
  QByteArray head;
  for (const QString& line : lines) head += line.toUtf8() + "\r\n";
  for (const Attachment& a : attachments)
    head += QStringLiteral("#ATTACH %1 : %2").arg(a.name).arg(a.size).toUtf8() + "\r\n";
  head += "/END\r\n";
  return head;
}

// "C:\date\a.zip" gives "a.zip" and "dir/" gives an empty name. Without a separator cut stays -1
// and the whole name is kept.
QString BareName(const QString& name) {
  qsizetype cut = -1;
  for (QChar c : {QLatin1Char('/'), QLatin1Char('\\'), QLatin1Char(':')}) cut = qMax(cut, name.lastIndexOf(c));
  const QString bare = name.mid(cut + 1).trimmed();
  if (bare.isEmpty() || bare == QLatin1String(".") || bare == QLatin1String("..")) return {};
  for (QChar c : bare)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return {};
  return bare;
}

std::optional<ServiceAddress> ParseServiceAddress(const QByteArray& body) {
  const QString text = QString::fromUtf8(body).trimmed();
  if (text.isEmpty()) return std::nullopt;
  QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
  qsizetype length = 0;
  for (const QString& line : lines) length += line.size() + 2;
  if (length <= 6 || length > 20) return std::nullopt;
  ServiceAddress address;
  QString first = lines.first().trimmed();
  const qsizetype colon = first.lastIndexOf(QLatin1Char(':'));
  // A colon in first place is not taken as a port separator; the host check below then refuses the
  // line.
  if (colon > 0) {
    bool ok = false;
    const int port = first.mid(colon + 1).toInt(&ok);
    if (!ok || port <= 0 || port > 65535) return std::nullopt;
    address.port = port;
    first = first.left(colon);
  }
  static const QRegularExpression hostChars(QStringLiteral("^[A-Za-z0-9.-]+$"));
  if (!hostChars.match(first).hasMatch()) return std::nullopt;
  address.host = first;
  return address;
}

}  // namespace remote
