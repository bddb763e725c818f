#pragma once
// The debits of the subscription lines: the monthly run of every start-up and
// the back debits of one new line.
#include <QString>

#include "hooks.h"

namespace billing {

struct MonthlyRun {
  int lines = 0;   // lines that received at least one debit
  int debits = 0;  // debits written
};

// Brings every active line up to the month of today (months are its unit: the
// current month is written whatever the day). A line's debits and its LUNAADD
// are written in one atomic change, so a run cut at any point never debits a
// month twice at the next start. A line with a stop date or a subscriber with
// an exit date, passed or to come, is debited for the months whose debit day
// falls before that date, whenever the run happens. The progress
// shows "Adaug debite pe luna curenta..." and is always hidden at the end.
// Engine errors pass on as core::SqlError (nothing of the run is kept then).
MonthlyRun AddMonthlyDebits(core::Progress& progress = core::NoProgress());

// Writes the back debits of one line (`IDSERV` as text) from its start up to
// today, days being the unit: only debits dated strictly before the earliest of
// today, the stop date and the subscriber's exit. Sets the line's LUNAADD.
// Returns the IDDEB of the last debit written, or empty.
QString AddLineDebits(const QString& idserv);

}  // namespace billing
