#pragma once
// The file type of backup archives (".tmv"), registered the freedesktop way
// in the user's data directory: a shared-mime-info package naming the type and
// a desktop entry that opens such a file with this program, so that a double
// click starts the program in backup mode on the archive.
#include <QString>

namespace app {

inline const QString kArchiveMimeType = QStringLiteral("application/x-salubritate-tmv");

// The user's data directory (XDG_DATA_HOME, else ~/.local/share).
QString UserDataHome();

// Writes mime/packages/salubritate-tmv.xml and applications/salubritate.desktop
// under `dataHome` unless both already hold what would be written (then
// nothing is written and false is returned); after writing, runs
// update-mime-database and update-desktop-database when they are installed,
// ignoring their failures. Throws std::runtime_error when a file cannot be
// written (start-up ignores it).
bool RegisterArchiveFileType(const QString& dataHome, const QString& programFile, const QString& iconFile);

}  // namespace app
