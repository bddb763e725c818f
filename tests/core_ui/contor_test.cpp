// The progress window: bar positions for the announced number of items, and
// the window it disables while it is shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include "contor.h"

namespace {

using core::TContor;

// Drives the progress window through the free functions in their working order: show, announce the
// total, step, hide. The results are read back from the single TContor instance, which is shared
// by the tests and outlives each of them. The fixture puts up an ordinary window, active and with
// a focused field, because showing the progress disables the active window and hiding must give
// back both the window and the focus.
class ContorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    field = new QLineEdit(window.get());
    // This edit comes before `field` in the window, so focus found on `field` after a hide was
    // really restored and did not just land on the first widget.
    layout->addWidget(new QLineEdit(window.get()));
    layout->addWidget(field);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    field->setFocus();
    QApplication::processEvents();
  }
  // Runs after a failed test too, so the shared progress window never stays up for the next one.
  // Override cursors form a stack for the whole application, hence the loop that empties it.
  void TearDown() override {
    core::ProgressHide();
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    window.reset();
  }
  // A reference to the shared instance; the fixture does not own it.
  TContor& contor = TContor::Instance();
  std::unique_ptr<QWidget> window;
  QLineEdit* field = nullptr;
};

TEST_F(ContorTest, ManyItemsMoveAHundredPositionBar) {
  core::ProgressShow();
  core::ProgressSetTotal(250);
  // Totals above 100 are spread over 100 positions, here 0.4 of a position per item.
  EXPECT_EQ(contor.positions(), 100);
  int changes = 0;
  // The bar outlives the test: the counter goes with this context object.
  QObject context;
  QObject::connect(contor.bar(), &QProgressBar::valueChanged, &context, [&](int) { ++changes; });
  int previous = 0;
  for (int i = 1; i <= 250; ++i) {
    core::ProgressStep();
    // A step may leave the bar where it is or move it by one, but never back and never by two.
    EXPECT_GE(contor.position(), previous);
    EXPECT_LE(contor.position() - previous, 1);
    previous = contor.position();
    // Halfway: 125 * 100 / 250 = 50.
    if (i == 125) {
      EXPECT_EQ(contor.position(), 50);
    }
  }
  EXPECT_EQ(contor.bar()->value(), 100);
  EXPECT_EQ(contor.bar()->maximum(), 100);
  // QProgressBar signals only real changes of value, so 250 steps cause no more than 100 signals.
  EXPECT_LE(changes, 100);  // the bar repaints at most a hundred times
}

TEST_F(ContorTest, FewItemsGiveOnePositionEach) {
  // 100 is the largest total that still gets one position per item; with a total of 1 a single
  // step fills the bar.
  for (int total : {40, 100, 1}) {
    core::ProgressShow();
    core::ProgressSetTotal(total);
    EXPECT_EQ(contor.positions(), total);
    for (int i = 1; i <= total; ++i) {
      core::ProgressStep();
      ASSERT_EQ(contor.bar()->value(), i) << total;
    }
    // Steps beyond the announced total leave the bar full.
    core::ProgressStep();
    EXPECT_EQ(contor.bar()->value(), total);
    core::ProgressHide();
  }
}

TEST_F(ContorTest, LargeTotalsRoundToTheNearestPosition) {
  core::ProgressShow();
  core::ProgressSetTotal(1000);
  for (int i = 0; i < 14; ++i) core::ProgressStep();
  EXPECT_EQ(contor.position(), 1);  // 1.4 -> 1
  core::ProgressStep();
  EXPECT_EQ(contor.position(), 2);  // 1.5 -> 2
  // Adds the 985 steps still missing from 1000, so rounding along the way must not keep the bar
  // from ending full.
  for (int i = 15; i < 1000; ++i) core::ProgressStep();
  EXPECT_EQ(contor.position(), 100);
}

TEST_F(ContorTest, ShowAgainRestartsTheBar) {
  core::ProgressShow();
  core::ProgressSetTotal(40);
  for (int i = 0; i < 10; ++i) core::ProgressStep();
  // Shows again with no hide in between: the count starts from zero, but the window is not
  // disabled a second time.
  core::ProgressShow();
  EXPECT_EQ(contor.bar()->value(), 0);
  EXPECT_EQ(contor.steps(), 0);
  core::ProgressHide();
  // Only one show took the window away, so one hide gives it back.
  EXPECT_TRUE(window->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ContorTest, DisablesTheActiveWindowWhileShown) {
  // The rest depends on this: the window that is active at the time of the show is the one
  // disabled.
  ASSERT_EQ(QApplication::activeWindow(), window.get());
  core::ProgressShow();
  EXPECT_TRUE(contor.isVisible());
  EXPECT_FALSE(window->isEnabled());
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  EXPECT_TRUE(contor.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(contor.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(contor.windowTitle(), QStringLiteral("Contor"));

  core::ProgressHide();
  EXPECT_FALSE(contor.isVisible());
  EXPECT_TRUE(window->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // Activation and focus come back through events, which have to be delivered before the next
  // checks.
  QApplication::processEvents();
  EXPECT_EQ(QApplication::activeWindow(), window.get());
  EXPECT_EQ(QApplication::focusWidget(), field);

  // Hiding a hidden window changes nothing.
  core::ProgressHide();
  EXPECT_TRUE(window->isEnabled());
}

TEST_F(ContorTest, OperationsReportThroughTheProgressInterface) {
  // The interface drives the same TContor window as the free functions, so its effects can be read
  // from `contor`.
  core::Progress& progress = core::WindowProgress();
  progress.show();
  progress.setText(QStringLiteral("Adaug debite pe luna curenta..."));
  progress.setTotal(4);
  progress.step();
  progress.step();
  EXPECT_EQ(contor.description(), QStringLiteral("Adaug debite pe luna curenta..."));
  EXPECT_EQ(contor.bar()->value(), 2);
  EXPECT_EQ(contor.bar()->maximum(), 4);
  // Two steps of four give 2 * 100 / 4 = 50.
  EXPECT_EQ(contor.bar()->text(), QStringLiteral("50%"));
  EXPECT_FALSE(window->isEnabled());
  progress.hide();
  EXPECT_TRUE(window->isEnabled());
}

}  // namespace
