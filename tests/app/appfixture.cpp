/*
 * Builds the directory tree and the fixed environment a test runs in, and takes them down again.
 * SetUp creates the directories before pointing the variables and the core state at them. TearDown
 * closes the store and resets the core state before the directory is deleted.
 */
#include "appfixture.h"

#include <QDate>

#include "clock.h"
#include "common.h"
#include "datastore.h"
#include "environment.h"
#include "startupdata.h"
#include "terori.h"

void AppFixture::SetUp() {
  dir_ = std::make_unique<testing_support::TempDir>();
  std::filesystem::create_directories(home());
  std::filesystem::create_directories(user());
  qputenv("SALUBRITATE_HOME", q(home()).toUtf8());
  qputenv("SALUBRITATE_MACHINE_DIR", q(machine()).toUtf8());
  qputenv("SALUBRITATE_TODAY", "2024-03-15");
  qputenv("HOME", q(user()).toUtf8());
  qputenv("XDG_DATA_HOME", q(user() / "share").toUtf8());
  core::SetTodayForTests(QDate(2024, 3, 15));
  core::SetOperatorNameForTests(QStringLiteral("BIROU - casier"));
  // Drops what an earlier test left in the shared environment; machineDir is set after this, or it
  // would be lost.
  core::Env() = core::Environment();
  core::Env().machineDir = machine();
  core::SetProgramDir(home());
  std::filesystem::create_directories(data());
  core::TErori::Install();
  core::TErori::ScriptAnswers({});
}

void AppFixture::TearDown() {
  core::TErori::StopScript();
  core::FinishRun();
  core::CloseStore();
  core::Env() = core::Environment();
  core::SetTodayForTests(QDate());
  core::SetOperatorNameForTests(QString());
  dir_.reset();
}

void AppFixture::MakeTables(const std::filesystem::path& dir) {
  // The store opens over whatever dataDir names, so it is redirected for the creation and the
  // whole environment is put back once the store is closed.
  const core::Environment saved = core::Env();
  core::Env().dataDir = dir;
  std::filesystem::create_directories(dir);
  core::OpenStore();
  core::CreateMissingTables();
  core::CloseStore();
  core::Env() = saved;
}

QStringList AskedSummary() {
  QStringList out;
  // Title and text go in with one arg() call, so a marker such as %2 inside a title is not
  // replaced by the text.
  for (const core::TErori::Asked& a : core::TErori::AskedQuestions())
    out << QStringLiteral("%1|%2|%3|%4").arg(a.title, a.text).arg(a.buttons).arg(a.kind);
  return out;
}

void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
