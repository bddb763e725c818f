#pragma once
// The operations of the remote backup window that do not need a window:
// the login strings from the settings, the requests, the list of copies.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

namespace remote {

// "locality/county" of the administration settings, cleaned.
QString AdministrationPlace();
// The user name and the room field for an account.
QString UserFor(const QString& email);
QString RoomFor(const QString& password);

// The command lines of each request.
QStringList InfoRequest();
QStringList CheckCodeRequest(qint64 code);  // "/CHECKCOD 001234", "/INFO"
QStringList EmailPassRequest();
QStringList SetPassRequest(const QString& password);
QStringList PutFileRequest(const QString& remark);  // empty remark -> "***", at most 120
QStringList ListRequest();
QStringList GetFileRequest(qint64 id);
QStringList DeleteRequest(qint64 id);

// The program's "Temp" folder, where "Srv", "Stoc.dbf" and downloads go.
QString TempFolder();

struct CopyRow {
  qint64 id = 0;
  QDateTime when;
  QString remark;
};
// The rows of "Stoc.dbf" (IDSTOC, DATAORA as days since 30.12.1899 with the
// time as fraction, OBS); nothing when the table cannot be read.
std::vector<CopyRow> ReadCopies(const QString& stocFile);
// Removes the row of `id` from the local "Stoc.dbf".
void RemoveCopyRow(const QString& stocFile, qint64 id);

}  // namespace remote
