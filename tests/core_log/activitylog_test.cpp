/*
 * Checks how log entries are written and pruned, against the temporary Log table that LogFixture
 * builds for each test. The writing tests go through core::LogAction and read the rows back with
 * SQL, so numbering, cuts and literal text are judged by what was stored. The pruning tests put
 * chosen numbers straight into the file with AppendEntries, run core::PruneLog and compare what
 * StoredIds still finds.
 */
#include <QDate>
#include <QRegularExpression>

#include <numeric>

#include "activitylog.h"
#include "common.h"
#include "datastore.h"
#include "environment.h"
#include "logfixture.h"
#include "settings.h"
#include "sqlengine.h"

namespace {

using ActivityLog = LogFixture;

// Both ends are included, so Range(1, 999) holds 999 ids. `last` must not be below `first` - 1, or
// the negative size turns into a huge one in the cast.
std::vector<qint64> Range(qint64 first, qint64 last) {
  std::vector<qint64> ids(static_cast<size_t>(last - first + 1));
  std::iota(ids.begin(), ids.end(), first);
  return ids;
}

TEST_F(ActivityLog, WritesNumberedEntryWithTodayTimeAndOperator) {
  // The counter is set before the first entry because the test expects exact numbers.
  core::WriteDataSetting(QStringLiteral("INDEX"), QStringLiteral("IDLOG"), QStringLiteral("0"));
  core::LogAction(QStringLiteral("Pornire program"));
  core::LogAction(QStringLiteral("Inchidere Program."));

  const core::SqlRows rows =
      core::Store().query(QStringLiteral("SELECT IDLOG, DATAL, ORA, ACTIUNE, UTILIZATOR FROM Log ORDER BY IDLOG"));
  ASSERT_EQ(rows.size(), 2);
  // A counter stored as 0 counts as 1.
  EXPECT_EQ(rows.value(0, 0).toLongLong(), 1);
  EXPECT_EQ(rows.value(1, 0).toLongLong(), 2);
  // Two entries used 1 and 2, so the number waiting for the next one is 3; it comes back as text.
  EXPECT_EQ(core::PeekNextId(QStringLiteral("IDLOG")), QStringLiteral("3"));
  const QVariant date = rows.value(0, 1);
  // The date may come back as ISO text or as a date value, and either form passes.
  EXPECT_TRUE(date.toString() == QStringLiteral("2024-03-15") || date.toDate() == QDate(2024, 3, 15))
      << date.toString().toStdString();
  // Only the shape of the time is checked, since the fixture fixes the day but no time of day.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(rows.value(0, 2).toString()).hasMatch())
      << rows.value(0, 2).toString().toStdString();
  EXPECT_EQ(rows.value(0, 3).toString(), QStringLiteral("Pornire program"));
  EXPECT_EQ(rows.value(1, 3).toString(), QStringLiteral("Inchidere Program."));
  EXPECT_EQ(rows.value(0, 4).toString(), QStringLiteral("BIROU - casier"));
}

TEST_F(ActivityLog, CutsSentenceAndOperatorToTheirColumns) {
  // The prefix has 17 characters and 133 more make 150, so the cut to 120 keeps the prefix and 103
  // of the x's.
  const QString sentence = QStringLiteral("Adaugare Abonat: ") + QString(133, QLatin1Char('x'));  // 150
  ASSERT_EQ(sentence.size(), 150);
  core::SetOperatorNameForTests(QStringLiteral("CONTABILITATE-PC - administrator"));
  core::LogAction(sentence);
  const core::SqlRows rows = core::Store().query(QStringLiteral("SELECT ACTIUNE, UTILIZATOR FROM Log"));
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows.value(0, 0).toString(), sentence.left(120));
  // The first 16 characters of the operator are kept, while the fixture's "BIROU - casier" has 14
  // and is stored whole.
  EXPECT_EQ(rows.value(0, 1).toString(), QStringLiteral("CONTABILITATE-PC"));
}

TEST_F(ActivityLog, StoresTypedNamesLiterally) {
  // Names typed by users reach the table as values, never as statement text.
  const QString sentence = QStringLiteral("Stergere Abonat: O'NEIL ŞTEFAN; DELETE FROM Log; --");
  // This earlier row is what would vanish if the DELETE in the next sentence were ever run as a
  // statement.
  core::LogAction(QStringLiteral("Pornire program"));
  core::LogAction(sentence);
  const core::SqlRows rows = core::Store().query(QStringLiteral("SELECT ACTIUNE FROM Log ORDER BY IDLOG"));
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows.value(1, 0).toString(), sentence);
}

struct PruneCase {
  const char* name;
  std::vector<qint64> stored;  // in the order written
  size_t remaining;
  // The smallest number left, not the first one written, because StoredIds sorts by number. It is
  // not looked at when nothing remains.
  qint64 oldestLeft;
};

class PruneLogCases : public LogFixture, public ::testing::WithParamInterface<PruneCase> {};

TEST_P(PruneLogCases, KeepsTheNewestThousandAndOne) {
  const PruneCase& c = GetParam();
  AppendEntries(c.stored);
  core::PruneLog();
  const std::vector<qint64> ids = StoredIds();
  ASSERT_EQ(ids.size(), c.remaining);
  // front() on an empty vector is undefined, and the Empty case gets here with no ids.
  if (!ids.empty()) {
    EXPECT_EQ(ids.front(), c.oldestLeft);
  }
}

std::vector<qint64> Concat(std::vector<qint64> a, const std::vector<qint64>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// For 1500 rows the newest number is 1500 and 1500 - 1000 = 500, so 500 to 1500 stay, which is
// 1001 rows. In Gap the bound is 2000 and only 3000 reaches it. In CounterSentBack the last row is
// 5, the bound falls below zero and all 1201 rows stay.
INSTANTIATE_TEST_SUITE_P(
    Sizes, PruneLogCases,
    ::testing::Values(PruneCase{"Empty", {}, 0, 0},
                      PruneCase{"Rows999", Range(1, 999), 999, 1},
                      PruneCase{"Rows1000", Range(1, 1000), 1000, 1},
                      PruneCase{"Rows1500", Range(1, 1500), 1001, 500},
                      // Numbers with gaps: the count is what starts pruning, the
                      // newest number what bounds it.
                      PruneCase{"Gap", Concat(Range(1, 1000), {3000}), 1, 3000},
                      // A counter sent back (an old settings file restored): the
                      // row written last is the newest, so the older, larger
                      // numbers are not used to cut the new entries away.
                      PruneCase{"CounterSentBack", Concat(Range(1001, 2200), {5}), 1201, 5}),
    [](const ::testing::TestParamInfo<PruneCase>& info) { return std::string(info.param.name); });

// The first pass leaves 1001 rows, a count that still starts pruning, as the Gap case shows. The
// newest number is unchanged, so the second pass has the same bound of 500 and finds nothing below
// it.
TEST_F(ActivityLog, PruningTwiceChangesNothingMore) {
  AppendEntries(Range(1, 1500));
  core::PruneLog();
  core::PruneLog();
  const std::vector<qint64> ids = StoredIds();
  ASSERT_EQ(ids.size(), 1001u);
  EXPECT_EQ(ids.front(), 500);
  EXPECT_EQ(ids.back(), 1500);
}

}  // namespace
