// Two workstations on one network data directory: a share that carries locks
// lets both work silently; one whose locks do not travel (the other process's
// lock calls turned into no-ops) makes the second warn and refuse changes.
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>

#include <cstdlib>
#include <fstream>

#include "datastore.h"
#include "environment.h"
#include "hooks.h"
#include "logfixture.h"
#include "presence.h"
#include "sqlengine.h"

namespace {

// Another workstation: a child process that joins and stays until told.
class OtherWorkstation {
 public:
  // Two pipes tie the processes together: `joined` brings back one letter with the outcome, and
  // `stop` holds the child until the parent closes its end. The constructor returns only after
  // that letter or the child's end, so the other workstation has joined before the test goes on.
  OtherWorkstation(const std::filesystem::path& dataDir, bool locksOff) {
    int joined[2], stop[2];
    if (::pipe(joined) != 0 || ::pipe(stop) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(joined[0]);
      ::close(stop[1]);
      // Set after the fork, so only the child runs without locks.
      if (locksOff) ::setenv("SALUBRITATE_TEST_LOCKS_OFF", "1", 1);
      const auto unseen = core::Presence::Join(dataDir, QStringLiteral("GHISEU2"), QStringLiteral("maria"));
      // An empty result means nobody unseen was found and is sent as 'q'; anything else is sent as
      // 'w', a warning.
      const char answer = unseen.empty() ? 'q' : 'w';
      (void)!::write(joined[1], &answer, 1);
      // Nothing is ever written to `stop`: the read returns when the parent closes its end. The
      // child then leaves by _exit, without running the destructors and exit handlers it
      // inherited.
      char c;
      (void)!::read(stop[0], &c, 1);
      ::_exit(0);
    }
    ::close(joined[1]);
    ::close(stop[0]);
    stop_ = stop[1];
    // A child that ends without answering leaves '?', which does not count as a warning.
    if (::read(joined[0], &answer_, 1) != 1) answer_ = '?';
    ::close(joined[0]);
  }
  ~OtherWorkstation() {
    ::close(stop_);
    // Closing `stop_` lets the child go, and waiting for it means it has ended before the fixture
    // takes the directory down.
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  bool warned() const { return answer_ == 'w'; }

 private:
  pid_t pid_ = -1;
  int stop_ = -1;
  char answer_ = '?';
};

class Presence : public LogFixture {
 protected:
  void SetUp() override {
    LogFixture::SetUp();
    // This must follow LogFixture::SetUp, which replaces the whole environment.
    core::Env().mode = core::Mode::Network;
    // Messages are recorded as title|text and answered with OK at once, so no dialog waits for a
    // user.
    previous_ = core::SetMessageHandler([this](const QString& title, const QString& text, int, int) {
      asked_ << title + QLatin1Char('|') + text;
      return core::kResOk;
    });
  }
  void TearDown() override {
    // Leaving comes while the data directory still exists, and the confirmation lifts a refusal of
    // changes that would otherwise reach the next test.
    core::Presence::Leave();
    core::ConfirmSingleWorkstation();
    core::SetMessageHandler(previous_);
    LogFixture::TearDown();
  }
  // Numbers start at 900, away from those LogAction gives, so a count from 900 up finds only these
  // rows. A refused write uses up its number too.
  void Write() {
    core::Store().exec(QStringLiteral("INSERT INTO Log (IDLOG, ACTIUNE) VALUES (?, ?)"),
                       {qlonglong(900 + written_++), QStringLiteral("o modificare")});
  }
  core::MessageFn previous_;
  QStringList asked_;
  int written_ = 0;
};

TEST_F(Presence, AShareThatCarriesLocksLetsBothWorkSilently) {
  OtherWorkstation other(core::Env().dataDir, false);
  EXPECT_FALSE(other.warned()) << "the first one sees nobody";
  EXPECT_FALSE(core::JoinNetworkDataDirectory());
  EXPECT_TRUE(asked_.isEmpty());
  EXPECT_FALSE(core::ChangesRefused());
  EXPECT_NO_THROW(Write());
}

TEST_F(Presence, AShareWithoutLocksIsToldOnceAndRefusesChangesUntilConfirmed) {
  OtherWorkstation other(core::Env().dataDir, true);
  EXPECT_TRUE(core::JoinNetworkDataDirectory());
  ASSERT_EQ(asked_.size(), 1);
  EXPECT_TRUE(asked_[0].startsWith(QStringLiteral("Retea fara blocari|Statia GHISEU2 - maria lucreaza")));
  EXPECT_TRUE(asked_[0].contains(QStringLiteral("nobrl")));
  // The warning gets its own log entry even though other changes are refused from then on.
  const QVariant logged = core::Store().scalar(QStringLiteral("SELECT ACTIUNE FROM Log WHERE ACTIUNE LIKE 'Retea fara blocari%'"));
  EXPECT_TRUE(logged.toString().endsWith(QStringLiteral("GHISEU2 - maria"))) << "the warning is in the log";

  // The exception is caught by hand because its text must be checked as well as its type.
  try {
    Write();
    ADD_FAILURE() << "a change went through";
  } catch (const core::SqlError& e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("Confirmati in Administrare")));
  }
  // The refused insert must leave no row behind.
  EXPECT_EQ(core::Store().scalar(QStringLiteral("SELECT COUNT(*) FROM Log WHERE IDLOG >= 900")).toInt(), 0);

  core::ConfirmSingleWorkstation();
  EXPECT_NO_THROW(Write());
}

TEST_F(Presence, AStaleRecordIsNoWorkstationAndLocalRunsJoinNothing) {
  {
    // A workstation that died long ago left its record behind, lock gone.
    std::ofstream file(core::Env().dataDir / core::kPresenceFile);
    // The record is three fields parted by tabs, the last a time in seconds set one hour back.
    // Padding to 127 characters plus the newline makes 128 bytes.
    std::string slot = "GHISEU3\tion\t" + std::to_string(QDateTime::currentSecsSinceEpoch() - 3600);
    slot.resize(127, ' ');
    file << slot << '\n';
  }
  EXPECT_FALSE(core::JoinNetworkDataDirectory());
  EXPECT_TRUE(asked_.isEmpty());

  // Leaving first makes the last check meaningful: if Joined() were true there, the local run
  // would have joined.
  core::Presence::Leave();
  core::Env().mode = core::Mode::Local;
  EXPECT_FALSE(core::JoinNetworkDataDirectory());
  EXPECT_FALSE(core::Presence::Joined());
}

}  // namespace
