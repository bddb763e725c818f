#pragma once
// The program speaks Romanian in Qt's own pieces too: the standard buttons,
// the context menus of the fields, the file and folder dialogs, and the
// month and day names of the calendars.
class QApplication;

namespace app {

// Installs the Romanian texts of Qt's dialogs and menus (Qt's own translation
// when the system has one, our table for the texts the program shows
// otherwise) and gives every calendar and date field the Romanian locale.
// Numbers keep the program's fixed format: the default locale stays as
// start-up set it.
void InstallRomanian(QApplication& app);

}  // namespace app
