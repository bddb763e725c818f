// The windows and services of the other folders, plugged into the main and
// administration windows by name.
#include "cash_register_window.h"
#include "contlistf.h"
#include "contor.h"
#include "debits.h"
#include "logview.h"
#include "money_reports.h"
#include "openers.h"
#include "persons.h"
#include "receiptprint.h"
#include "receipts.h"
#include "backup.h"
#include "tevidenta.h"
#include "tform6.h"

namespace app {

void InstallAvailableWindows() {
  SetOpener(item::kIstoric, [](QWidget* parent) {
    core::ShowLog(parent);
    return false;
  });
  SetOpener(item::kEvidenta, [](QWidget* parent) { return reg::OpenEvidenta(parent); });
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
    static safety::TForm6* window = new safety::TForm6;
    return window->Execute();
  });

  AppServices().addMonthlyDebits = [] { billing::AddMonthlyDebits(core::WindowProgress()); };
  AppServices().unpackArchive = [](const QString& archive, const std::filesystem::path& dir) {
    safety::BackupModeUnpacker(core::WindowProgress())(archive, dir);
  };
  AppServices().exitBackup = [] { safety::ExitBackup(core::WindowProgress()); };
  // A receipt prints into the receipt workbook, which opens for the clerk.
  receipts::SetReceiptPrinter([](qlonglong idchit, const QString& locality) { reports::PrintReceipt(idchit, locality); });
}

}  // namespace app
