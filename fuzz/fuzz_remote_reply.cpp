// Fuzz target: any bytes as what the service sends the client. They are cut
// into packets as the exchange does, and read whole as a reply body into a
// Temp folder. Every attachment must land directly in that folder under a
// bare name, and the reply file must be gone afterwards.
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_workdir.h"
#include "packet_framing.h"
#include "remote_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  remote::PacketReader reader;
  reader.feed(bytes);
  while (auto p = reader.next()) {
    if (p->payload.size() > remote::kMaxData) std::abort();
    (void)remote::OfferSize(p->payload);
  }
  if (reader.buffered() > static_cast<qsizetype>(remote::kMaxPacket)) std::abort();

  const QString work = QString::fromStdString(fuzz_support::WorkDir("remote-reply").string());
  const QString temp = work + QStringLiteral("/Temp");
  QDir(temp).removeRecursively();
  QDir().mkpath(temp);
  const QString file = work + QStringLiteral("/Primit0.cmd");
  {
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return 0;
    out.write(bytes);
  }
  const remote::ReplyResult r = remote::ReadReply(file, temp);
  if (QFile::exists(file)) std::abort();
  for (const QString& name : r.written) {
    if (name.contains(QLatin1Char('/')) || name == QLatin1String("..") || name == QLatin1String(".")) std::abort();
    if (!QFileInfo(temp + QStringLiteral("/") + name).isFile()) std::abort();
  }
  if (r.passWrong && !r.written.isEmpty()) std::abort();
  // Nothing outside Temp: the work directory holds only it.
  if (QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden) != QStringList{QStringLiteral("Temp")})
    std::abort();
  return 0;
}
