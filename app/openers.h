#pragma once
// The windows other parts of the program provide, plugged into the main and
// administration windows by name. A button or menu item whose window is not
// registered is not shown (a hidden button takes no room), so plugging a new
// window in is one SetOpener call in InstallAvailableWindows (plugins.cpp).
#include <QString>

#include <functional>

#include "datastore.h"

class QWidget;

namespace app {

// Opens a window modally over `parent`. Returns true only when the window
// replaced the data directory with other data (the local backup window after
// loading a backup): the main window then closes without its questions.
using WindowOpener = std::function<bool(QWidget* parent)>;

// The names, as the buttons and menu items are captioned.
namespace item {
inline const QString kEvidenta = QStringLiteral("Evidenta");
inline const QString kRegistruCasa = QStringLiteral("Registru de casa");
inline const QString kListaAbonati = QStringLiteral("Lista Abonati - Numar de persoane");
inline const QString kBorderou = QStringLiteral("Borderou Incasari");
inline const QString kBilant = QStringLiteral("Bilant analitic/sintetic");
inline const QString kCentralizatorInstiintari = QStringLiteral("Centralizator Instiintari de plata");
inline const QString kCentralizatorSomatii = QStringLiteral("Centralizator Somatii/Titluri executorii");
inline const QString kIncasariPeAni = QStringLiteral("Centralizator incasari pe ani");
inline const QString kSalvare = QStringLiteral("Salvare / Incarcare baza de date");
inline const QString kSugestii = QStringLiteral("Condica de sugestii");
inline const QString kIstoric = QStringLiteral("Istoricul modificarii datelor");
inline const QString kDefinireConturi = QStringLiteral("Definire Conturi");
}  // namespace item

// Registers (or, with an empty function, removes) the opener of an item.
void SetOpener(const QString& name, WindowOpener opener);
// The opener of an item; empty when none is registered.
WindowOpener Opener(const QString& name);
bool HasOpener(const QString& name);

// The other parts start-up and shutdown call when they are present.
struct Services {
  // Unpacks a backup archive into the work directory's Data (backup mode);
  // without it an archive argument is ignored and the run is local.
  core::UnpackFn unpackArchive;
  // The monthly debit run, before the main window shows.
  std::function<void()> addMonthlyDebits;
  // The exit backup, when the closing question set the save-on-exit flag:
  // backup mode writes the archive it was started with back, otherwise a new
  // archive goes to the automatic backup directory; tells the user of a
  // failure itself. Without it no exit backup is taken.
  std::function<void()> exitBackup;
};
Services& AppServices();

// Registers what this build of the program holds (the log viewer always).
void InstallAvailableWindows();

}  // namespace app
