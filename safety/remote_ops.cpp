/*
 * Builds the login strings and command lines for the remote service, and reads and edits the local
 * table of copies. The request functions only return text; sending it is left to the caller. The
 * room field takes in the administration settings as they stand at the call, and the table
 * functions open their file anew each time, so nothing is kept between calls.
 */
#include "remote_ops.h"

#include <QDir>

#include "common.h"
#include "dbf.h"
#include "environment.h"
#include "packet_framing.h"
#include "settings.h"

namespace remote {

QString AdministrationPlace() {
  const QString locality = core::ReadDataSetting(QStringLiteral("CONST"), QStringLiteral("LOCALIT"));
  // Integer division drops the last four digits of JUDET: 120345 gives 12, and CountyName is asked
  // for 12.
  const qint64 county = core::ReadDataNumber(QStringLiteral("CONST"), QStringLiteral("JUDET")) / 10000;
  return core::CleanText(locality + QStringLiteral("/") + core::CountyName(county));
}

QString UserFor(const QString& email) { return LoginUserName(email); }
QString RoomFor(const QString& password) { return RoomField(password, AdministrationPlace()); }

QStringList InfoRequest() { return {QStringLiteral("/INFO")}; }
QStringList CheckCodeRequest(qint64 code) {
  return {QStringLiteral("/CHECKCOD %1").arg(code, 6, 10, QLatin1Char('0')), QStringLiteral("/INFO")};
}
QStringList EmailPassRequest() { return {QStringLiteral("/EMAIL_PASS")}; }
QStringList SetPassRequest(const QString& password) { return {QStringLiteral("/SET_PASS ") + password}; }
QStringList PutFileRequest(const QString& remark) {
  // Cleaning comes before the emptiness test, so a remark that cleaning reduces to nothing also
  // becomes "***". The limit of 120 counts the remark alone, without the command word.
  QString text = core::CleanText(remark);
  if (text.isEmpty()) text = QStringLiteral("***");
  return {QStringLiteral("/PUT_FILE ") + text.left(120)};
}
QStringList ListRequest() { return {QStringLiteral("/GET_STOC")}; }
QStringList GetFileRequest(qint64 id) { return {QStringLiteral("/GET_FILE %1").arg(id)}; }
QStringList DeleteRequest(qint64 id) { return {QStringLiteral("/DEL %1").arg(id)}; }

QString TempFolder() { return QString::fromStdString(core::Env().tempDir.string()); }

std::vector<CopyRow> ReadCopies(const QString& stocFile) {
  std::vector<CopyRow> out;
  try {
    const dbf::Rows rows = dbf::readAll(stocFile.toStdString());
    int id = -1, when = -1, remark = -1;
    for (size_t i = 0; i < rows.fields.size(); ++i) {
      if (rows.fields[i].name == "IDSTOC") id = static_cast<int>(i);
      if (rows.fields[i].name == "DATAORA") when = static_cast<int>(i);
      if (rows.fields[i].name == "OBS") remark = static_cast<int>(i);
    }
    // Without IDSTOC no row can be named in a later request, so the list stays empty; the other
    // two columns may be missing.
    if (id < 0) return out;
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    for (const auto& row : rows.rows) {
      CopyRow r;
      r.id = row[id].toLongLong();
      // A value of 1.25 is 108000000 ms, which gives 31.12.1899 06:00; the added 0.5 rounds to the
      // nearest millisecond.
      if (when >= 0) r.when = epoch.addMSecs(static_cast<qint64>(row[when].toDouble() * 86400000.0 + 0.5));
      if (remark >= 0) r.remark = row[remark].toString().trimmed();
      out.push_back(r);
    }
  } catch (const std::exception&) {
    out.clear();
  }
  return out;
}

// The rows to keep go into a new table beside the old one, which is replaced only at the end, so
// an exception on the way leaves the old table as it was.
void RemoveCopyRow(const QString& stocFile, qint64 id) {
  try {
    dbf::Rows rows = dbf::readAll(stocFile.toStdString());
    const QString tmp = stocFile + QStringLiteral(".new");
    QFile::remove(tmp);
    dbf::createFile(tmp.toStdString(), rows.fields);
    std::vector<std::vector<QVariant>> keep;
    for (auto& row : rows.rows)
      if (row.empty() || row[0].toLongLong() != id) keep.push_back(row);
    // When no row is left, the new table keeps its columns and holds no rows.
    if (!keep.empty()) dbf::appendRows(tmp.toStdString(), keep);
    QFile::remove(stocFile);
    QFile::rename(tmp, stocFile);
  } catch (const std::exception&) {
  }
}

}  // namespace remote
