/*
 * Builds and removes the surroundings of a log test: directory, environment, table file and open
 * store, in that order. AppendEntries writes to the table file without going through the log's own
 * code, and StoredIds reads back through the open store, so tests can choose any numbers and
 * order.
 */
#include "logfixture.h"

#include <QApplication>
#include <QDate>

#include "clock.h"
#include "common.h"
#include "dbf.h"
#include "environment.h"
#include "sqlengine.h"
#include "tables.h"

void LogFixture::SetUp() {
  dir_ = std::make_unique<testing_support::TempDir>();
  core::SetTodayForTests(QDate(2024, 3, 15));
  core::SetOperatorNameForTests(QStringLiteral("BIROU - casier"));
  // A fresh environment drops what an earlier test changed, such as the network mode.
  core::Env() = core::Environment();
  core::Env().machineDir = dir_->path() / "machine";
  core::SetProgramDir(dir_->path());
  std::filesystem::create_directories(core::Env().dataDir);
  dbf::createFile(core::Env().dataDir / "LOG.DBF", core::TableLayout(QStringLiteral("Log")));
  core::OpenStore();
}

void LogFixture::TearDown() {
  // The store closes first, so it is no longer open on the directory when dir_ is released.
  core::CloseStore();
  core::SetTodayForTests(QDate());
  core::SetOperatorNameForTests(QString());
  dir_.reset();
}

void LogFixture::AppendEntries(const std::vector<qint64>& ids) {
  std::vector<std::vector<QVariant>> rows;
  rows.reserve(ids.size());
  for (qint64 id : ids)
    rows.push_back({QVariant(qlonglong(id)), QVariant(QDate(2024, 3, 1)), QStringLiteral("10:00:00"),
                    QStringLiteral("Intrare %1").arg(id), QStringLiteral("BIROU - casier")});
  dbf::appendRows(core::Store().tablePath(QStringLiteral("Log")), rows);
}

// Ids come in ascending order, whatever order they were written in.
std::vector<qint64> LogFixture::StoredIds() {
  std::vector<qint64> ids;
  core::Store().forEach(QStringLiteral("SELECT IDLOG FROM Log ORDER BY IDLOG"), {},
                        [&](const QVector<QVariant>& row) {
                          ids.push_back(row.value(0).toLongLong());
                          return true;
                        });
  return ids;
}

void EnsureApplication() {
  if (QApplication::instance() != nullptr) return;
  // QApplication keeps referring to argc and argv for its whole life, so they are static; the
  // object itself is never deleted.
  static int argc = 1;
  static char name[] = "core_log_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}
