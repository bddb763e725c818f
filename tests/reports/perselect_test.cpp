// The period dialog: its defaults, the refusal of a reversed period, the keys.
#include <gtest/gtest.h>

#include <QDateEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "balloon.h"
#include "clock.h"
#include "tperselect.h"

namespace {

using reports::TPerSelect;

// Fixture that pins today to 15 March 2024, so defaults counted from the current day stay
// constant. Tests act on the dialog while Execute is running and compare the captured values after
// it returns.
class PerSelectTest : public ::testing::Test {
 protected:
  void SetUp() override { core::SetTodayForTests(QDate(2024, 3, 15)); }
  void TearDown() override {
    // The hint is reached through core and not through the dialog, so it is cleared here to keep
    // one test's text out of the next.
    core::HideProblemHint();
    core::SetTodayForTests(QDate());
  }
  // Runs `action` once the dialog is shown, then returns Execute's result.
  bool Run(TPerSelect& dialog, const std::function<void()>& action) {
    // Queued before Execute because that call returns only once the dialog closes; the zero timer
    // fires inside its event loop. Capturing by reference works since Run is still on the stack
    // then.
    QTimer::singleShot(0, [&] {
      action();
      // An action that leaves the dialog open would block Execute forever, so a second timer
      // rejects it and the result is false.
      if (dialog.isVisible()) QTimer::singleShot(0, [&] { dialog.reject(); });
    });
    return dialog.Execute(QStringLiteral("Borderou Incasari"));
  }
};

TEST_F(PerSelectTest, StartsWithTheLastSixMonthsAndNamesItsControls) {
  TPerSelect dialog;
  EXPECT_EQ(dialog.Data1->date(), QDate(2024, 3, 15));
  // Six calendar months back keeps the day of the month: 15 March 2024 gives 15 September 2023.
  EXPECT_EQ(dialog.Data0->date(), QDate(2023, 9, 15));
  EXPECT_EQ(dialog.findChild<QPushButton*>("MemoBut")->text(), "&Am ales");
  EXPECT_EQ(dialog.findChild<QPushButton*>("CloseBut")->text(), "&Renunt");
  EXPECT_NE(dialog.findChild<QWidget*>("Label2"), nullptr);
  EXPECT_NE(dialog.findChild<QWidget*>("Label3"), nullptr);
}

TEST_F(PerSelectTest, AcceptsAPeriodOfOneDayAndKeepsTheChosenDates) {
  TPerSelect dialog;
  // Equal ends are the boundary case: the period is inclusive, so only a last day strictly before
  // the first is refused.
  dialog.setPeriod(QDate(2024, 2, 1), QDate(2024, 2, 1));
  QString caption;
  const bool chosen = Run(dialog, [&] {
    caption = dialog.windowTitle();
    QTest::mouseClick(dialog.findChild<QPushButton*>("MemoBut"), Qt::LeftButton);
  });
  EXPECT_TRUE(chosen);
  EXPECT_EQ(caption, "Borderou Incasari");
  EXPECT_EQ(dialog.firstDay(), QDate(2024, 2, 1));
  EXPECT_EQ(dialog.lastDay(), QDate(2024, 2, 1));
}

TEST_F(PerSelectTest, RefusesALastDayBeforeTheFirst) {
  TPerSelect dialog;
  dialog.setPeriod(QDate(2024, 2, 10), QDate(2024, 2, 9));
  bool stayed = false;
  QString hint;
  const bool chosen = Run(dialog, [&] {
    QTest::mouseClick(dialog.findChild<QPushButton*>("MemoBut"), Qt::LeftButton);
    // Read inside the action, because Run rejects a dialog that is still open right afterwards. A
    // false result alone could not tell a refusal from a dialog that closed.
    stayed = dialog.isVisible();
    hint = core::CurrentProblemHintText();
  });
  EXPECT_FALSE(chosen);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(hint, "Perioada incorecta!");
}

TEST_F(PerSelectTest, EnterMovesOnAndEscapeCancels) {
  TPerSelect dialog;
  QWidget* afterFirst = nullptr;
  QWidget* start = nullptr;
  const bool chosen = Run(dialog, [&] {
    dialog.activateWindow();
    start = dialog.focusWidget();
    QTest::keyClick(dialog.Data0, Qt::Key_Return);
    afterFirst = dialog.focusWidget();
    QTest::keyClick(&dialog, Qt::Key_Escape);
  });
  EXPECT_FALSE(chosen);
  ASSERT_NE(start, nullptr);
  // Focus may rest on the date edit itself or on a child widget inside it, so both count.
  EXPECT_TRUE(start == dialog.Data0 || start->parent() == dialog.Data0);
  EXPECT_TRUE(afterFirst == dialog.Data1 || (afterFirst && afterFirst->parent() == dialog.Data1));
}

}  // namespace
