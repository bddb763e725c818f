// The windows and services of the other folders, plugged in when this build
// holds them (the build defines SALUBRITATE_HAVE_<FOLDER> for each library
// it links).
#include "contor.h"
#include "logview.h"
#include "openers.h"

#if SALUBRITATE_HAVE_BILLING
#include "contlistf.h"
#include "debits.h"
#endif
#if SALUBRITATE_HAVE_SAFETY
#include "backup.h"
#include "tform6.h"
#endif

namespace app {

void InstallAvailableWindows() {
  SetOpener(item::kIstoric, [](QWidget* parent) {
    core::ShowLog(parent);
    return false;
  });

#if SALUBRITATE_HAVE_BILLING
  SetOpener(item::kDefinireConturi, [](QWidget*) {
    billing::ContListF().ShowAccounts();
    return false;
  });
  AppServices().addMonthlyDebits = [] { billing::AddMonthlyDebits(core::WindowProgress()); };
#endif

#if SALUBRITATE_HAVE_SAFETY
  SetOpener(item::kSalvare, [](QWidget*) {
    static safety::TForm6* window = new safety::TForm6;
    return window->Execute();
  });
  AppServices().unpackArchive = [](const QString& archive, const std::filesystem::path& dir) {
    safety::BackupModeUnpacker(core::WindowProgress())(archive, dir);
  };
  AppServices().exitBackup = [] { safety::ExitBackup(core::WindowProgress()); };
#endif
}

}  // namespace app
