#pragma once
#include "common.h"
// The plain operations behind the administration window: the county list, the
// settings it shows and stores, the checks of the network and backup
// directories.
#include <QString>
#include <QStringList>

namespace app {

// The 42 counties; JUDET stores the index, so the order is part of the data.
using core::CountyList;

// What the administration window shows and stores.
struct AdminFields {
  QString unitate;    // UNITATE
  int judet = 0;      // JUDET, index into CountyList (-1: none)
  QString localit;    // LOCALIT
  QString chitSeria;  // CHITSERIA
};

// UNITATE, JUDET (whole part; an index outside the list gives -1), LOCALIT
// and CHITSERIA from the data settings file.
AdminFields ReadAdminFields();
// Stores the fields (unit and locality cleaned, series as typed, county when
// one is selected).
void WriteAdminFields(const AdminFields& fields);
// The counters of the window: written only when the text differs from the
// one shown when the window opened, so numbers other workstations took
// meanwhile are not set back.
void WriteChangedCounter(const QString& counter, const QString& shown, const QString& typed);

// The directory of the automatic backups as the window shows it: the machine
// setting CALESALVARI; when empty, "Salvari_Date" in the user's home directory
// (created if needed) becomes the setting; when that cannot be made, "-" and
// nothing is stored, so the search repeats at the next start.
QString ChooseBackupDirectory();
// The server label: SERVER of Local.set, or "-" when empty.
QString ServerLabelText();

// A picked network data directory, trailing separator dropped.
enum class ServerCheck { DataDirectory, Complete, Incomplete };
// DataDirectory: the current or the local data directory (ignoring case);
// Complete: every table file of the table list is there.
ServerCheck CheckServerDirectory(const QString& dir);

// Creates and deletes "test.txt" in `dir`; false when it cannot be created.
bool CanWriteIn(const QString& dir);

// Drops one trailing "/" (not of the root).
QString WithoutTrailingSeparator(const QString& dir);

}  // namespace app
