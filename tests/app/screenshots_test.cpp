// Pictures of the windows as a clerk sees them, for looking at by eye:
// SALUBRITATE_SHOTS=DIR writes them there (run under Xvfb); otherwise skipped.
// With SALUBRITATE_SHOTS_ROOT=1 each picture is of the whole screen (under a
// window manager: captions and title-bar buttons as the desktop draws them).
#include <QCalendarWidget>
#include <QDateEdit>
#include <QDialog>
#include <QProcess>
#include <QVBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "appfixture.h"
#include "modal.h"
#include "openers.h"
#include "romanian.h"
#include "terori.h"
#include "startup.h"
#include "tform3.h"
#include "tform4.h"
#include "tform5.h"

namespace {

class Screenshots : public AppFixture {};

// Grabs the widget itself, or has the external program import take the root window. The wait gives
// the window manager time to draw, and execute returns only when that program has ended, so the
// window stays up for the picture.
void Shot(QWidget* w, const QString& file) {
  if (qEnvironmentVariableIsSet("SALUBRITATE_SHOTS_ROOT")) {
    QTest::qWait(300);
    QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
  } else {
    w->grab().save(file);
  }
}

TEST_F(Screenshots, Windows) {
  const QString dir = qEnvironmentVariable("SALUBRITATE_SHOTS");
  if (dir.isEmpty()) GTEST_SKIP() << "SALUBRITATE_SHOTS not set";
  app::InstallAvailableWindows();
  app::SetOpener(app::item::kEvidenta, [](QWidget*) { return false; });
  app::SetOpener(app::item::kRegistruCasa, [](QWidget*) { return false; });
  app::SetOpener(app::item::kBilant, [](QWidget*) { return false; });

  app::TStart start;
  // An interval of 1000000 ms, over 16 minutes, keeps the timer from firing while the picture is
  // taken.
  start.timer().setInterval(1000000);
  start.show();
  start.statusLabel()->setText(QStringLiteral("Verific baza de date ..."));
  start.setTotal(9);
  // Four steps of nine leave the bar partly filled.
  for (int i = 0; i < 4; ++i) start.step();
  QTest::qWait(200);
  Shot(&start, dir + "/start.png");
  start.hide();

  app::TForm3& main = app::Form3();
  main.ResetLock();
  main.SetModeText(QStringLiteral("Lucru local."));
  main.setWindowTitle(QStringLiteral("Salubritate  ver.1.0044"));
  main.show();
  QTest::qWait(200);
  Shot(&main, dir + "/main_locked.png");
  main.UnlockMenus();
  QTest::qWait(200);
  Shot(&main, dir + "/main_unlocked.png");

  app::TForm5 password;
  password.show();
  QTest::keyClicks(password.field(), QStringLiteral("abc"));
  QTest::qWait(200);
  Shot(&password, dir + "/password.png");
  password.hide();

  app::TForm4& admin = app::Form4();
  admin.LoadAdminSettings();
  // The watch is made before the modal call, which gives control back only after the window
  // closes. The returned pointer has to be kept, because dropping it deletes the timer.
  auto shot = WhenShown(QStringLiteral("TForm4"), [&dir](QWidget* w) {
    // Waiting here runs events again, but ShownWatch stopped its timer before calling the action,
    // so the picture is not taken twice.
    QTest::qWait(200);
    Shot(w, dir + "/admin.png");
    static_cast<QDialog*>(w)->reject();
  });
  admin.ShowAdministration();

  // A question whose "Da" destroys data: "Nu" has the focus.
  core::TErori::StopScript();
  // With scripted answers off the question opens a real window; rejecting it below lets Mesaj
  // return.
  auto asked = WhenShown(QStringLiteral("Erori"), [&dir](QWidget* w) {
    Shot(w, dir + "/question_nu.png");
    static_cast<QDialog*>(w)->reject();
  });
  core::TErori::Mesaj(QStringLiteral("Stergere Abonat"),
                      QStringLiteral("\rDoriti sa stergeti abonatul POPESCU ION?"),
                      core::kDa | core::kNu | core::kNuImplicit, core::kAtentie);

  // The calendar of a date field, in Romanian.
  app::InstallRomanian(*qApp);
  // Built after InstallRomanian, so that the widgets start out with the Romanian texts.
  QDialog dates;
  dates.setWindowTitle(QStringLiteral("Perioada"));
  auto* layout = new QVBoxLayout(&dates);
  auto* date = new QDateEdit(QDate(2024, 3, 15), &dates);
  date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  date->setCalendarPopup(true);
  layout->addWidget(date);
  auto* calendar = new QCalendarWidget(&dates);
  calendar->setSelectedDate(QDate(2024, 3, 15));
  layout->addWidget(calendar);
  dates.move(400, 200);
  dates.show();
  QTest::qWait(200);
  Shot(&dates, dir + "/calendar.png");
  dates.hide();
  main.hide();
  app::SetOpener(app::item::kEvidenta, {});
  app::SetOpener(app::item::kRegistruCasa, {});
  app::SetOpener(app::item::kBilant, {});
}

}  // namespace
