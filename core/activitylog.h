#pragma once
// The activity log: one row of table Log per change of data and per start and
// end of the program, with the date, the time, the sentence and the operator.
// It is the office's record of who changed what; only the viewer reads it.
#include <QString>

namespace core {

// Longest sentence and operator name a Log row holds (ACTIUNE, UTILIZATOR).
constexpr int kLogSentenceLength = 120;
constexpr int kLogOperatorLength = 16;
// Pruning keeps the entries numbered from the newest minus this up to the newest.
constexpr int kLogKeep = 1000;

// Writes one entry numbered from the counter IDLOG; the caller passes the
// finished sentence. Engine errors pass on as core::SqlError.
void LogAction(const QString& sentence);

// Start-up only, once the tables exist: when the log holds kLogKeep rows or
// more, deletes every row numbered below the newest entry's number minus kLogKeep.
void PruneLog();

}  // namespace core
