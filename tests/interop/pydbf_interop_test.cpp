// Our dBase files are read by another dBase implementation (Debian's
// python3-dbf) with every value intact, and its files are read by ours: the
// office's tables must stay usable by other dBase readers and by older
// workstations, and files made elsewhere must open here.
#include <gtest/gtest.h>
#include <sys/wait.h>


#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <cmath>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "clock.h"
#include "dbf.h"
#include "sqlengine.h"
#include "testsupport.h"

namespace {

using testing_support::TempDir;
namespace fs = std::filesystem;

// The columns: text, money, a whole number, a date, and a narrow signed amount.
const std::vector<dbf::Field> kFields = {
    {"NUME", 'C', 30, 0}, {"LOC", 'C', 20, 0}, {"SUMA", 'N', 10, 2},
    {"NR", 'N', 6, 0},    {"DATA", 'D', 8, 0}, {"SOLD", 'N', 8, 2},
};

struct Case {
  // What is written (UTF-8 text; money in bani; null where blank)...
  QVariant nume, loc;
  std::optional<qint64> suma;
  qint64 nr;
  QDate data;
  std::optional<qint64> sold;
  // ...and how the text reads back where it differs (comma-below letters are
  // stored as the cedilla ones).
  QString numeBack;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {QString("ŞTEFĂNESCU ŢĂRAN"), QString("ÎNVĂRTITA"), 1235, 1, QDate(2024, 2, 29), -50, {}},
      {QString("Șoseaua Țării"), QString("Mihăileşti"), -50, 2, QDate(1999, 12, 31), 0, "Şoseaua Ţării"},
      {QVariant(), QVariant(), std::nullopt, 3, QDate(), std::nullopt, {}},
      {QString("ăâîşţĂÂÎŞŢăâîşţĂÂÎŞŢăâîşţĂÂÎŞŢ"), QString("Câmpulung"), 999999999, 4, QDate(2000, 1, 1), -99999,
       {}},
      {QString("Popa Ana"), QString("Ţigăneşti"), 1, 5, QDate(2026, 12, 1), 123450, {}},
  };
  return cases;
}

QString ExpectedText(const QVariant& written, const QString& back) {
  if (!back.isEmpty()) return back;
  return written.isNull() ? QString() : written.toString();
}

QString DecimalText(std::optional<qint64> bani) {
  if (!bani) return {};
  return QString::fromStdString(dbf::formatDecimal(static_cast<double>(*bani) / 100.0, 2));
}

// The rows as the other reader must see them (and as the other writer writes them).
QByteArray ExpectedJson() {
  QJsonArray fields;
  for (const dbf::Field& f : kFields)
    fields.append(QJsonArray{QString::fromStdString(f.name), QString(QChar(f.type)), f.length, f.decimals});
  auto orNull = [](const QString& s, bool null) { return null ? QJsonValue() : QJsonValue(s); };
  QJsonArray rows;
  for (const Case& c : Cases()) {
    rows.append(QJsonArray{
        orNull(ExpectedText(c.nume, c.numeBack), c.nume.isNull()),
        orNull(ExpectedText(c.loc, {}), c.loc.isNull()),
        orNull(DecimalText(c.suma), !c.suma),
        QString::number(c.nr),
        orNull(c.data.toString("yyyy-MM-dd"), !c.data.isValid()),
        orNull(DecimalText(c.sold), !c.sold),
    });
  }
  return QJsonDocument(QJsonObject{{"fields", fields}, {"rows", rows}}).toJson();
}

std::vector<QVariant> RowToWrite(const Case& c) {
  auto lei = [](std::optional<qint64> b) { return b ? QVariant(static_cast<double>(*b) / 100.0) : QVariant(); };
  return {c.nume, c.loc, lei(c.suma), QVariant(static_cast<qlonglong>(c.nr)),
          c.data.isValid() ? QVariant(c.data) : QVariant(), lei(c.sold)};
}

std::optional<qint64> BaniOf(const QVariant& v) {
  if (v.isNull()) return std::nullopt;
  return static_cast<qint64>(std::llround(v.toDouble() * 100.0));
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char ch : s) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return q + "'";
}

// Debian's interpreter first: python3-dbf is installed for it, not for others on the path.
std::string PythonWithDbf() {
  for (const char* candidate : {"/usr/bin/python3", "python3"}) {
    const std::string cmd = Quote(candidate) + " -c 'import dbf' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) return candidate;
  }
  return {};
}

class PyDbfInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    core::SetTodayForTests(QDate(2026, 12, 1));
    python_ = PythonWithDbf();
    if (python_.empty()) GTEST_SKIP() << "python3-dbf is not installed (python3 -c 'import dbf' fails)";
    json_ = dir_ / "rows.json";
    testing_support::WriteFileBytes(json_, ExpectedJson().toStdString());
  }
  void TearDown() override { core::SetTodayForTests(QDate()); }

  // Runs the script; returns its exit status and leaves its output in `out`.
  int RunScript(const char* mode, const fs::path& table, std::string& out) {
    const fs::path log = dir_ / "script.out";
    const std::string cmd = Quote(python_) + " " + Quote(SALUBRITATE_PYDBF_SCRIPT) + " " + mode + " " +
                            Quote(table.string()) + " " + Quote(json_.string()) + " >" + Quote(log.string()) +
                            " 2>&1";
    const int rc = std::system(cmd.c_str());
    out = testing_support::ReadFileBytes(log);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

  // Every value of a table holding the cases, read by dbf::readAll.
  void ExpectReadAllMatches(const fs::path& file) {
    const dbf::Rows got = dbf::readAll(file);
    ASSERT_EQ(got.fields.size(), kFields.size());
    for (size_t i = 0; i < kFields.size(); ++i) {
      EXPECT_EQ(got.fields[i].name, kFields[i].name);
      EXPECT_EQ(got.fields[i].type, kFields[i].type);
      EXPECT_EQ(got.fields[i].length, kFields[i].length);
      EXPECT_EQ(got.fields[i].decimals, kFields[i].decimals);
    }
    ASSERT_EQ(got.rows.size(), Cases().size());
    for (size_t r = 0; r < Cases().size(); ++r) {
      const Case& c = Cases()[r];
      const auto& row = got.rows[r];
      SCOPED_TRACE("row " + std::to_string(r));
      EXPECT_EQ(row[0].toString(), ExpectedText(c.nume, c.numeBack));
      EXPECT_EQ(row[0].isNull(), c.nume.isNull());
      EXPECT_EQ(row[1].toString(), ExpectedText(c.loc, {}));
      EXPECT_EQ(BaniOf(row[2]), c.suma);
      EXPECT_EQ(row[3].toLongLong(), c.nr);
      EXPECT_EQ(row[4].toDate(), c.data);
      EXPECT_EQ(BaniOf(row[5]), c.sold);
    }
  }

  // The same values through the SQL engine's virtual table of the file.
  void ExpectSelectMatches(const QString& table) {
    core::DataStore store(dir_.path());
    const core::SqlRows got = store.query("SELECT * FROM " + table + " ORDER BY NR");
    ASSERT_EQ(got.size(), static_cast<int>(Cases().size()));
    for (int r = 0; r < got.size(); ++r) {
      const Case& c = Cases()[static_cast<size_t>(r)];
      SCOPED_TRACE("row " + std::to_string(r));
      EXPECT_EQ(got.value(r, "NUME").toString(), ExpectedText(c.nume, c.numeBack));
      EXPECT_EQ(got.value(r, "NUME").isNull(), c.nume.isNull());
      EXPECT_EQ(got.value(r, "LOC").toString(), ExpectedText(c.loc, {}));
      EXPECT_EQ(BaniOf(got.value(r, "SUMA")), c.suma);
      EXPECT_EQ(got.value(r, "NR").toLongLong(), c.nr);
      EXPECT_EQ(got.value(r, "DATA").toString(), c.data.isValid() ? c.data.toString("yyyy-MM-dd") : QString());
      EXPECT_EQ(BaniOf(got.value(r, "SOLD")), c.sold);
    }
  }

  TempDir dir_;
  fs::path json_;
  std::string python_;
};

TEST_F(PyDbfInterop, OurFileReadsTheSameInPythonDbf) {
  const fs::path file = dir_ / "Interop.dbf";
  dbf::createFile(file, kFields);
  std::vector<std::vector<QVariant>> rows;
  for (const Case& c : Cases()) rows.push_back(RowToWrite(c));
  // Two appends, so the record count of a grown file is checked too.
  dbf::appendRows(file, {rows.begin(), rows.begin() + 2});
  dbf::appendRows(file, {rows.begin() + 2, rows.end()});

  std::string out;
  EXPECT_EQ(RunScript("read", file, out), 0) << out;
  ExpectReadAllMatches(file);
  ExpectSelectMatches("Interop");
}

TEST_F(PyDbfInterop, PythonDbfFileReadsTheSameHere) {
  const fs::path file = dir_ / "Pyscris.dbf";
  std::string out;
  ASSERT_EQ(RunScript("write", file, out), 0) << out;
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(dbf::readFields(file).size(), kFields.size());
  ExpectReadAllMatches(file);
  ExpectSelectMatches("Pyscris");
}

// A table python3-dbf wrote, changed here, still reads in python3-dbf.
TEST_F(PyDbfInterop, PythonDbfFileAppendedHereStillReadsThere) {
  const fs::path file = dir_ / "Pyscris.dbf";
  std::string out;
  ASSERT_EQ(RunScript("write", file, out), 0) << out;
  // Rewrite the expectation with every row twice: once from python, once ours.
  QJsonDocument doc = QJsonDocument::fromJson(ExpectedJson());
  QJsonObject obj = doc.object();
  QJsonArray rows = obj["rows"].toArray();
  const QJsonArray original = rows;
  for (const QJsonValue& r : original) rows.append(r);
  obj["rows"] = rows;
  testing_support::WriteFileBytes(json_, QJsonDocument(obj).toJson().toStdString());

  std::vector<std::vector<QVariant>> ours;
  for (const Case& c : Cases()) ours.push_back(RowToWrite(c));
  dbf::appendRows(file, ours);
  EXPECT_EQ(RunScript("read", file, out), 0) << out;
  EXPECT_EQ(dbf::readAll(file).rows.size(), 2 * Cases().size());
}

}  // namespace
