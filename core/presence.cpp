/*
 * Records this workstation in a slot of a shared file and blocks table changes when another
 * station's lock cannot be seen. JoinNetworkDataDirectory drives it: Presence::Join scans the
 * slots, takes one and returns the stations with a fresh record but no visible lock; if there are
 * any, the event is logged, the write guard is set and the user is told. Beat and Leave then work
 * on the slot that Join stored in the process-wide State, and do nothing without it. The refusal
 * lives in the same State but has its own life: Leave does not lift it, only
 * ConfirmSingleWorkstation does.
 */
#include "presence.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "activitylog.h"
#include "common.h"
#include "cp1250.h"
#include "environment.h"
#include "hooks.h"
#include "sqlengine.h"

namespace core {

namespace {

// Fixed slots, so every workstation finds every record without a directory
// listing and locks exactly its own bytes.
constexpr int kSlotSize = 128;
// Slot 3 covers bytes 384 to 511, and the whole file takes at most 8192. Stations must agree on
// both numbers, or they would lock and read different ranges.
constexpr int kSlots = 64;

// An fd of -1 means not joined. While joined, the open descriptor is also what holds the slot's
// lock, so it must stay open.
struct State {
  int fd = -1;
  int slot = -1;
  QString computer, user;
  std::optional<QString> refusal;
};

State& state() {
  static State s;
  return s;
}

// Test builds can make this process's presence locks invisible, standing in
// for a share mounted without byte-range locks.
bool locksOff() {
#ifdef SALUBRITATE_STOP_POINTS
  const char* off = std::getenv("SALUBRITATE_TEST_LOCKS_OFF");
  return off && std::strcmp(off, "1") == 0;
#else
  return false;
#endif
}

qint64 now() { return QDateTime::currentSecsSinceEpoch(); }

// Does not wait: a slot locked by another open file fails at once. The lock belongs to the open
// file, not the process, and may cover bytes past the end, so it works on a newly created file.
bool lockSlot(int fd, int slot) {
  if (locksOff()) return true;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(slot) * kSlotSize;
  fl.l_len = kSlotSize;
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Whether another open file holds the slot's lock, as seen from here.
bool slotLockVisible(int fd, int slot) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(slot) * kSlotSize;
  fl.l_len = kSlotSize;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;  // cannot tell: assume the share is sound
  // The query takes no lock. The kernel sets l_type to F_UNLCK when nothing stands in the way, and
  // otherwise describes the conflicting lock.
  return fl.l_type != F_UNLCK;
}

// Returns nothing for a slot past the end of the file, a blanked one, or one without exactly three
// tab-separated parts and a numeric heartbeat. Join treats all of these as free to try.
std::optional<Workstation> readSlot(int fd, int slot) {
  char buf[kSlotSize];
  const ssize_t n = ::pread(fd, buf, kSlotSize, static_cast<off_t>(slot) * kSlotSize);
  if (n != kSlotSize) return std::nullopt;
  const QStringList parts = fromCp1250ToQString(std::string_view(buf, kSlotSize)).trimmed().split(QLatin1Char('\t'));
  if (parts.size() != 3) return std::nullopt;
  bool ok = false;
  Workstation w{parts[0], parts[1], parts[2].toLongLong(&ok)};
  if (!ok) return std::nullopt;
  return w;
}

// The limit is inclusive: an age of 20 seconds is fresh, 21 is not. A heartbeat ahead of this
// computer's clock gives a negative age and counts as fresh.
bool fresh(const Workstation& w) { return w.heartbeat > 0 && now() - w.heartbeat <= kFreshSeconds; }

// Always writes a full slot: 127 bytes of text and padding, then a newline. A 40-byte record gets
// 87 spaces, which also wipe the tail of a longer earlier one; empty text blanks the slot.
void writeSlot(int fd, int slot, const QString& text) {
  std::string bytes = toCp1250(text).substr(0, kSlotSize - 1);
  bytes.append(kSlotSize - 1 - bytes.size(), ' ');
  bytes.push_back('\n');
  if (::pwrite(fd, bytes.data(), kSlotSize, static_cast<off_t>(slot) * kSlotSize) != kSlotSize)
    throw std::runtime_error("Nu pot scrie in fisierul statiilor de lucru: " + std::string(std::strerror(errno)));
}

QString record(const State& s) {
  QString computer = s.computer, user = s.user;
  // The tab separates the fields, so one inside a name would make readSlot reject the record.
  computer.remove(QLatin1Char('\t'));
  user.remove(QLatin1Char('\t'));
  return computer + QLatin1Char('\t') + user + QLatin1Char('\t') + QString::number(now());
}

}  // namespace

std::vector<Workstation> Presence::Join(const fs::path& dataDir, const QString& computer, const QString& user) {
  // Joining again first gives up the earlier slot, so the process never holds two and does not
  // meet its own record in the scan.
  Leave();
  State& s = state();
  const fs::path file = dataDir / kPresenceFile;
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0)
    throw std::runtime_error("Nu pot deschide " + file.string() + ": " + std::strerror(errno));
  std::vector<Workstation> unseen;
  int mine = -1;
  // The scan goes on after a slot is found, because every later slot may still hold a station
  // whose lock is not visible.
  for (int slot = 0; slot < kSlots; ++slot) {
    const std::optional<Workstation> w = readSlot(fd, slot);
    const bool taken = w && fresh(*w);
    if (taken) {
      if (!slotLockVisible(fd, slot)) unseen.push_back(*w);
      continue;
    }
    // A stale or blank record is not enough to claim a slot: the lock decides, so of two stations
    // starting together only one gets it.
    if (mine < 0 && lockSlot(fd, slot)) mine = slot;
  }
  if (mine < 0) {
    ::close(fd);
    throw std::runtime_error("Prea multe statii de lucru pe aceeasi baza de date");
  }
  // Stored before the first write, so that Leave can still close the file if writeSlot throws.
  s.fd = fd;
  s.slot = mine;
  s.computer = computer;
  s.user = user;
  writeSlot(fd, mine, record(s));
  return unseen;
}

void Presence::Beat() {
  State& s = state();
  if (s.fd < 0) return;
  try {
    writeSlot(s.fd, s.slot, record(s));
  } catch (const std::exception&) {
    // A share that went away shows on the next statement anyway.
  }
}

void Presence::Leave() {
  State& s = state();
  if (s.fd < 0) return;
  try {
    // Blanked while the lock is still held: a fresh heartbeat left without its lock would be
    // reported by the next Join as an unseen station. If the write fails, the record simply ages
    // out.
    writeSlot(s.fd, s.slot, QString());
  } catch (const std::exception&) {
  }
  ::close(s.fd);  // gives the lock up with the open file
  s.fd = -1;
  s.slot = -1;
}

bool Presence::Joined() { return state().fd >= 0; }

void RefuseChanges(const QString& why) {
  state().refusal = why;
  // The guard reads the State each time it runs, so a later call with another text changes the
  // message thrown.
  DataStore::SetWriteGuard([] {
    if (const std::optional<QString>& refusal = state().refusal) throw SqlError(refusal->toStdString());
  });
}

bool ChangesRefused() { return state().refusal.has_value(); }

QString RefusalText() { return state().refusal.value_or(QString()); }

void ConfirmSingleWorkstation() {
  state().refusal.reset();
  DataStore::SetWriteGuard({});
}

QString LocklessShareText(const std::vector<Workstation>& seen) {
  QStringList names;
  for (const Workstation& w : seen) names << w.computer + QStringLiteral(" - ") + w.user;
  return QStringLiteral(
             "Statia %1 lucreaza pe aceeasi baza de date, dar blocarile ei nu se vad de pe acest calculator: "
             "dosarul partajat nu transmite blocarile intre calculatoare (de exemplu este montat cu optiunea "
             "nobrl).\rPana cand administratorul confirma ca se lucreaza de pe o singura statie, datele nu pot fi "
             "modificate.")
      .arg(names.join(QStringLiteral(", ")));
}

bool JoinNetworkDataDirectory() {
  const Environment& env = Env();
  if (env.mode != Mode::Network) return false;
  // Only the first " - " splits the name: "PC1 - Ana - Birou" gives computer "PC1" and user "Ana -
  // Birou".
  const QString op = OperatorName();
  const QString computer = op.section(QStringLiteral(" - "), 0, 0);
  const QString user = op.section(QStringLiteral(" - "), 1);
  const std::vector<Workstation> unseen = Presence::Join(env.dataDir, computer, user);
  if (unseen.empty()) return false;
  const QString text = LocklessShareText(unseen);
  QStringList names;
  for (const Workstation& w : unseen) names << w.computer + QStringLiteral(" - ") + w.user;
  // Written before the refusal starts; the log's sentences are short.
  LogAction(QStringLiteral("Retea fara blocari, modificari oprite; statii nevazute: ") + names.join(QStringLiteral(", ")));
  // The guard is in place before the message box opens, so changes are already refused while it
  // waits for an answer.
  RefuseChanges(QStringLiteral("Datele nu pot fi modificate: blocarile nu se transmit prin dosarul partajat. "
                               "Confirmati in Administrare ca se lucreaza de pe o singura statie."));
  Ask(QStringLiteral("Retea fara blocari"), text, kOk, kAtentie);
  return true;
}

}  // namespace core
