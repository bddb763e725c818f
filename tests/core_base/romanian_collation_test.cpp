// Romanian order in the program and in the engine's statements.
#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>

#include "dbf.h"
#include "romanian_collation.h"
#include "sqlengine.h"
#include "testsupport.h"

namespace {

// The alphabet's own order, comma-below and cedilla forms side by side; never
// after Z as a byte or code-point order would put them.
const QStringList kOrdered = {"ALBU", "ĂLBAN", "ÂRSENE", "BRAN", "IONESCU", "ÎNCIU", "SAVA", "ŞERBAN",
                              "ȘTEFAN", "TOMA", "ŢEPEŞ", "ȚURCANU", "ZAHARIA"};

TEST(RomanianCollation, OrdersTheRomanianLetters) {
  QStringList list = kOrdered;
  std::reverse(list.begin(), list.end());
  core::SortRomanian(list);
  EXPECT_EQ(list, kOrdered);
  EXPECT_TRUE(core::RomanianLess(QStringLiteral("ŞA"), QStringLiteral("ȘB")));
  EXPECT_TRUE(core::RomanianLess(QStringLiteral("ȘA"), QStringLiteral("ŞB")));
  EXPECT_NE(core::RomanianCompare(QStringLiteral("ŞA"), QStringLiteral("ȘA")), 0) << "one fixed order";
}

TEST(RomanianCollation, StatementsCanNameIt) {
  testing_support::TempDir dir;
  dbf::createFile(dir / "Abonat.dbf", {{"IDAB", 'N', 10, 0}, {"NUME", 'C', 40, 0}});
  core::DataStore db(dir.path());
  QStringList reversed = kOrdered;
  std::reverse(reversed.begin(), reversed.end());
  for (int i = 0; i < reversed.size(); ++i)
    db.exec("INSERT INTO Abonat (IDAB, NUME) VALUES (?, ?)", {i + 1, reversed[i]});
  QStringList listed;
  for (const auto& row : db.query("SELECT NUME FROM Abonat ORDER BY NUME COLLATE ROMANA").rows)
    listed << row[0].toString();
  // The tables hold CP1250: the comma-below letters are stored with a cedilla.
  QStringList stored = kOrdered;
  for (QString& name : stored) name.replace(QChar(0x0218), QChar(0x015E)).replace(QChar(0x021A), QChar(0x0162));
  EXPECT_EQ(listed, stored);
  EXPECT_EQ(db.scalar("SELECT MAX(NUME COLLATE ROMANA) FROM Abonat").toString(), "ZAHARIA");
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Abonat WHERE NUME < 'T' COLLATE ROMANA").toLongLong(), 9);
}

}  // namespace
