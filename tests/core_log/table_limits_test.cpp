// A table nearing the largest size a backup holds is announced, with how long
// the room lasts at the growth measured since the remembered sample.
#include <QDate>

#include <filesystem>
#include <fstream>

#include "activitylog.h"
#include "environment.h"
#include "logfixture.h"
#include "settings.h"
#include "sqlengine.h"
#include "table_limits.h"

namespace {

namespace fs = std::filesystem;

class TableLimits : public LogFixture {
 protected:
  // A sparse file: its size is what counts, not what it holds.
  void Grow(const char* name, std::int64_t bytes) {
    const fs::path file = core::Env().dataDir / name;
    { std::ofstream touch(file, std::ios::app); }
    fs::resize_file(file, static_cast<std::uintmax_t>(bytes));
  }
};

TEST_F(TableLimits, SmallTablesOnlyLeaveASampleAndBigOnesWarnWithTheMonthsLeft) {
  constexpr std::int64_t kMb = 1024 * 1024;
  Grow("Debite.DBF", 900 * kMb);
  EXPECT_TRUE(core::CheckTableSizes(QDate(2024, 3, 15)).isEmpty());
  EXPECT_EQ(core::ReadDataSetting(QStringLiteral("MARIMI"), QStringLiteral("Debite")),
            QStringLiteral("202403:%1").arg(900 * kMb));

  // Four months later the table has passed three quarters of the limit.
  Grow("Debite.DBF", 1700 * kMb);
  const QStringList warnings = core::CheckTableSizes(QDate(2024, 7, 2));
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_EQ(warnings[0], QStringLiteral("Tabela Debite are 1700 MB, 83% din cei 2048 MB pe care ii poate cuprinde o "
                                        "salvare. La cresterea actuala (200.0 MB pe luna) mai ajunge pentru "
                                        "aproximativ o luna. Anuntati furnizorul programului."));
  const QVariant logged = core::Store().scalar(QStringLiteral("SELECT ACTIUNE FROM Log WHERE ACTIUNE LIKE 'Tabela Debite%'"));
  EXPECT_EQ(logged.toString(), QStringLiteral("Tabela Debite are 1700 MB, 83% din limita unei salvari; mai ajunge ~o luna"));

  // A table past the limit says that backups no longer hold it.
  EXPECT_TRUE(core::TableSizeWarning(QStringLiteral("Chitante"), core::kLargestTableBytes, 0)
                  .endsWith(QStringLiteral("Salvarile nu mai pot cuprinde aceasta tabela!")));
}

}  // namespace
