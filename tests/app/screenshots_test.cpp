// Pictures of the windows as a clerk sees them, for looking at by eye:
// SALUBRITATE_SHOTS=DIR writes them there (run under Xvfb); otherwise skipped.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "appfixture.h"
#include "modal.h"
#include "openers.h"
#include "startup.h"
#include "tform3.h"
#include "tform4.h"
#include "tform5.h"

namespace {

class Screenshots : public AppFixture {};

TEST_F(Screenshots, Windows) {
  const QString dir = qEnvironmentVariable("SALUBRITATE_SHOTS");
  if (dir.isEmpty()) GTEST_SKIP() << "SALUBRITATE_SHOTS not set";
  app::InstallAvailableWindows();
  app::SetOpener(app::item::kEvidenta, [](QWidget*) { return false; });
  app::SetOpener(app::item::kRegistruCasa, [](QWidget*) { return false; });
  app::SetOpener(app::item::kBilant, [](QWidget*) { return false; });

  app::TStart start;
  start.timer().setInterval(1000000);
  start.show();
  start.statusLabel()->setText(QStringLiteral("Verific baza de date ..."));
  start.setTotal(9);
  for (int i = 0; i < 4; ++i) start.step();
  QTest::qWait(200);
  start.grab().save(dir + "/start.png");
  start.hide();

  app::TForm3& main = app::Form3();
  main.ResetLock();
  main.SetModeText(QStringLiteral("Lucru local."));
  main.setWindowTitle(QStringLiteral("Salubritate  ver.1.0044"));
  main.show();
  QTest::qWait(200);
  main.grab().save(dir + "/main_locked.png");
  main.UnlockMenus();
  QTest::qWait(200);
  main.grab().save(dir + "/main_unlocked.png");

  app::TForm5 password;
  password.show();
  QTest::keyClicks(password.field(), QStringLiteral("abc"));
  QTest::qWait(200);
  password.grab().save(dir + "/password.png");
  password.hide();

  app::TForm4& admin = app::Form4();
  admin.LoadAdminSettings();
  auto shot = WhenShown(QStringLiteral("TForm4"), [&dir](QWidget* w) {
    QTest::qWait(200);
    w->grab().save(dir + "/admin.png");
    static_cast<QDialog*>(w)->reject();
  });
  admin.ShowAdministration();
  main.hide();
  app::SetOpener(app::item::kEvidenta, {});
  app::SetOpener(app::item::kRegistruCasa, {});
  app::SetOpener(app::item::kBilant, {});
}

}  // namespace
