#pragma once
// The presence of the workstations that work on one network data directory.
//
// Byte-range locks are all that keeps two workstations from writing over each
// other, and a share mounted without them (CIFS's `nobrl`, some NAS defaults)
// silently loses that. So each workstation keeps a record (computer, user, a
// heartbeat) in a slot of the presence file while it runs, and holds a lock on
// that slot. A workstation that sees another's fresh heartbeat but cannot see
// its lock knows that locks do not travel between the computers: it refuses to
// change the data until the administrator confirms that only one workstation
// works on it.
#include <QString>

#include <filesystem>
#include <vector>

namespace core {

namespace fs = std::filesystem;

// The presence file's name in the data directory.
inline const char kPresenceFile[] = "Statii.prz";

struct Workstation {
  QString computer;
  QString user;
  qint64 heartbeat = 0;  // seconds since the epoch
};

class Presence {
 public:
  // Joins `dataDir`: takes a free slot under a lock held until Leave, writes
  // the record, and returns the other workstations whose heartbeat is fresh
  // but whose lock cannot be seen from here. Throws std::runtime_error when
  // the presence file cannot be written.
  static std::vector<Workstation> Join(const fs::path& dataDir, const QString& computer, const QString& user);
  // Rewrites this workstation's heartbeat (the program does it on a timer).
  static void Beat();
  // Clears the record and gives the slot up.
  static void Leave();
  static bool Joined();
};

// How often a running workstation renews its heartbeat, and how old one may be
// and still count as a workstation at work.
constexpr int kHeartbeatSeconds = 5;
constexpr int kFreshSeconds = 20;

// --- The refusal of changes on a share without locks ---
// After a warning the run refuses every change of a table (the engine's write
// guard) with RefusalText(), until ConfirmSingleWorkstation.
void RefuseChanges(const QString& why);
bool ChangesRefused();
QString RefusalText();
void ConfirmSingleWorkstation();

// The sentence shown to the administrator and written to the log.
QString LocklessShareText(const std::vector<Workstation>& seen);

// Network mode: joins the data directory, and when the share does not carry
// locks, warns once (message box and log) and refuses changes. Returns
// whether it warned. Local and backup runs do nothing.
bool JoinNetworkDataDirectory();

}  // namespace core
