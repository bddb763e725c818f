#pragma once
// The nine tables of the data directory: names, file names and layouts.
#include <QString>
#include <QStringList>

#include <vector>

#include "dbf.h"

namespace core {

// The table list in its fixed order: every visit of all tables (existence check
// of a network data directory, weekly packing, backups) goes in this order.
// The file of each is name + ".dbf" (looked up without regard to case).
const QStringList& TableList();

// The order in which several tables are locked at once (a transaction naming
// its tables, a backup locking all nine): the table list's order.
const QStringList& TableLockOrder();

// The file names exactly as new files are created: LOG.DBF, DefCont.DBF, ...
QString CreatedFileName(const QString& table);

// The full current layout of a table (with every column that upgrades add).
// Throws std::out_of_range for an unknown name.
const std::vector<dbf::Field>& TableLayout(const QString& table);

// The order in which missing tables are created.
const QStringList& CreationOrder();

}  // namespace core
