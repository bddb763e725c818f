// The windows and services of the other folders, plugged into the main and
// administration windows by name.
#include "agricultural_import.h"
#include "cash_register_window.h"
#include "contlistf.h"
#include "contor.h"
#include "debits.h"
#include "enforcement_acts_window.h"
#include "logview.h"
#include "money_reports.h"
#include "openers.h"
#include "persons.h"
#include "receiptprint.h"
#include "receipts.h"
#include "backup.h"
#include "remote_backup_window.h"
#include "suggestions_window.h"
#include "teditpassf.h"
#include "tevidenta.h"
#include "tform6.h"

namespace app {

// RunProgram calls this before it makes the main and administration windows, so a name looked up
// while they are built is already registered. The lambdas that return a fixed false tell the main
// window that the data directory is still the same one.
void InstallAvailableWindows() {
  SetOpener(item::kIstoric, [](QWidget* parent) {
    core::ShowLog(parent);
    return false;
  });
  SetOpener(item::kEvidenta, [](QWidget* parent) { return reg::OpenEvidenta(parent); });
  reg::TEvidenta::SetImportOffer(reg::RunAgriculturalImport);
  reg::TEvidenta::SetEnforcementOpener(&reg::OpenActsOf);
  SetOpener(item::kListaAbonati, [](QWidget*) {
    reports::Rap1Click();
    return false;
  });
  SetOpener(item::kRegistruCasa, [](QWidget*) {
    reports::OpenCashRegister();
    return false;
  });
  SetOpener(item::kBilant, [](QWidget*) {
    reports::Bilantanaliticsintetic1Click();
    return false;
  });
  SetOpener(item::kBorderou, [](QWidget*) {
    reports::BorderouIncasari1Click();
    return false;
  });
  SetOpener(item::kIncasariPeAni, [](QWidget*) {
    reports::Centralizatorincasaripeani1Click();
    return false;
  });
  // One function draws up both summaries: true stands for the payment notices, false for the item
  // registered next.
  SetOpener(item::kCentralizatorInstiintari, [](QWidget*) {
    reports::CentralizatorUrm(true);
    return false;
  });
  SetOpener(item::kCentralizatorSomatii, [](QWidget*) {
    reports::CentralizatorUrm(false);
    return false;
  });
  SetOpener(item::kDefinireConturi, [](QWidget*) {
    billing::ContListF().ShowAccounts();
    return false;
  });
  SetOpener(item::kSalvare, [](QWidget*) {
    // The static pointer keeps one window for later openings; as it is on the heap, static
    // destruction does not touch it after QApplication is gone. DataReplacedThisRun is asked only
    // when Execute returned false.
    static safety::TForm6* window = new safety::TForm6;
    // A copy restored from the remote service ends the program as a local one does.
    return window->Execute() || safety::DataReplacedThisRun();
  });
  SetOpener(item::kSugestii, [](QWidget*) {
    remote::Sugestii().Execute();
    return false;
  });
  safety::TForm6::SetRemoteBackupWindow([](const QString& archive) { remote::NetF().Execute(archive); });
  // The new password goes back through the pointer. When the dialog is refused the result is false
  // and the caller's string keeps what it held.
  remote::TNetF::SetNewPasswordDialog([](QString* password) {
    if (!EditPassF().AskNewPassword()) return false;
    *password = EditPassF().password();
    return true;
  });

  // WindowProgress() is called inside the lambdas, so the progress display is made when the work
  // runs and not here, where the windows do not exist yet.
  AppServices().addMonthlyDebits = [] { billing::AddMonthlyDebits(core::WindowProgress()); };
  // The unpacker is built and run at once for the given archive and directory. RunStartupSequence
  // wraps this service to show its own text first.
  AppServices().unpackArchive = [](const QString& archive, const std::filesystem::path& dir) {
    safety::BackupModeUnpacker(core::WindowProgress())(archive, dir);
  };
  AppServices().exitBackup = [] { safety::ExitBackup(core::WindowProgress()); };
  // A receipt prints into the receipt workbook, which opens for the clerk.
  receipts::SetReceiptPrinter([](qlonglong idchit, const QString& locality) { reports::PrintReceipt(idchit, locality); });
}

}  // namespace app
