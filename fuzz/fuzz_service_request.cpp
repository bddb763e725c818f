// Fuzz target: any bytes as what a client sends the service. They are cut
// into packets; each payload is tried as a login and as an offer; the bytes
// are read as a request body and checked as an uploaded archive. The readers
// must refuse what does not fit without crashing, hanging or holding more
// than one packet.
#include <QBuffer>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_workdir.h"
#include "packet_framing.h"
#include "store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  remote::PacketReader reader;
  // Fed in two pieces, as a socket would hand them over.
  reader.feed(bytes.left(bytes.size() / 2));
  while (auto p = reader.next()) (void)remote::DecodeLoginStrings(p->payload);
  reader.feed(bytes.mid(bytes.size() / 2));
  while (auto p = reader.next()) {
    if (auto strings = remote::DecodeLoginStrings(p->payload))
      if (strings->size() != 2 || (*strings)[0].size() > 1024 || (*strings)[1].size() > 1024) std::abort();
    (void)remote::OfferSize(p->payload);
  }
  if (reader.buffered() > static_cast<qsizetype>(remote::kMaxPacket)) std::abort();

  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  if (auto body = remote::ReadBody(buffer, false)) {
    qint64 sum = 0;
    for (const auto& a : body->attachments) {
      if (a.size < 0) std::abort();
      sum += a.size;
    }
    if (body->attachmentsStart + sum != bytes.size() || body->attachmentsStart < 0) std::abort();
  }

  const QString file = QString::fromStdString((fuzz_support::WorkDir("service-request") / "upload.tmv").string());
  {
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return 0;
    out.write(bytes);
  }
  (void)service::IsWholeArchive(file);
  return 0;
}
