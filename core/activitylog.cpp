#include "activitylog.h"

#include "clock.h"
#include "common.h"
#include "datastore.h"
#include "environment.h"
#include "hooks.h"
#include "sqlengine.h"

namespace core {

void LogAction(const QString& sentence) {
  const QString id = TakeNextId(QStringLiteral("IDLOG"));
  const QDateTime now = Now();
  // Every value is bound: sentences carry names typed by users.
  Store().exec(QStringLiteral("INSERT INTO Log (IDLOG, DATAL, ORA, ACTIUNE, UTILIZATOR) VALUES (?, ?, ?, ?, ?)"),
               {id.toLongLong(), now.date().toString(QStringLiteral("yyyy-MM-dd")),
                now.time().toString(QStringLiteral("HH:mm:ss")), sentence.left(kLogSentenceLength),
                OperatorName().left(kLogOperatorLength)});
  LetEventsRun();
}

void PruneLog() {
  // The newest entry is the row stored last, not the largest number: when a
  // restored settings file has sent the counter back, the largest number is an
  // old entry, and measuring from it would delete everything written since.
  qint64 count = 0;
  QVariant newest;
  Store().forEach(QStringLiteral("SELECT IDLOG FROM Log"), {}, [&](const QVector<QVariant>& row) {
    ++count;
    newest = row.value(0);
    return true;
  });
  if (count < kLogKeep || newest.isNull()) return;
  Store().exec(QStringLiteral("DELETE FROM Log WHERE IDLOG < ?"), {newest.toLongLong() - kLogKeep});
  LetEventsRun();
}

}  // namespace core
