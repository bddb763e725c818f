/*
 * Drives the log viewer, core::TLogView, through its model, its grid and child widgets found by
 * object name. The fixture makes the QApplication first, since no widget can be built without one.
 * Tests that look at rows call LoadRows themselves, while the last one goes through core::ShowLog
 * and needs a timer to close the window while that call is waiting.
 */
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "activitylog.h"
#include "logfixture.h"
#include "logview.h"

namespace {

class LogViewTest : public LogFixture {
 protected:
  void SetUp() override {
    EnsureApplication();
    LogFixture::SetUp();
  }
};

// With no rows there is no last row to select, so the current index must stay invalid while the
// four columns remain.
TEST_F(LogViewTest, EmptyLogOpensWithEmptyGrid) {
  core::TLogView view;
  view.LoadRows();
  EXPECT_EQ(view.model()->rowCount(), 0);
  EXPECT_EQ(view.model()->columnCount(), 4);
  EXPECT_FALSE(view.grid()->currentIndex().isValid());
}

TEST_F(LogViewTest, ShowsEntriesOldestFirstWithTheNewestSelected) {
  core::LogAction(QStringLiteral("Pornire program"));
  core::LogAction(QStringLiteral("Adaugare Abonat: POPESCU ION"));
  core::LogAction(QStringLiteral("Inchidere Program."));

  core::TLogView view;
  view.LoadRows();
  QStandardItemModel* model = view.model();
  ASSERT_EQ(model->rowCount(), 3);
  EXPECT_EQ(model->item(0, 2)->text(), QStringLiteral("Pornire program"));
  EXPECT_EQ(model->item(2, 2)->text(), QStringLiteral("Inchidere Program."));
  // The stored day 2024-03-15 is shown day first.
  EXPECT_EQ(model->item(0, 0)->text(), QStringLiteral("15.03.2024"));
  EXPECT_EQ(model->item(0, 3)->text(), QStringLiteral("BIROU - casier"));
  EXPECT_EQ(model->item(0, 0)->textAlignment(), Qt::AlignCenter);
  EXPECT_EQ(model->item(0, 1)->textAlignment(), Qt::AlignCenter);

  QTableView* grid = view.grid();
  // The current cell and the selection are separate things in Qt, so both are checked to be on row
  // 2, the last of three.
  EXPECT_EQ(grid->currentIndex().row(), 2);
  const QModelIndexList selected = grid->selectionModel()->selectedRows();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(selected.first().row(), 2);
  EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_TRUE(grid->alternatingRowColors());
}

// LoadRows is not called here, so the title, headings and band must be in place as soon as the
// view is constructed.
TEST_F(LogViewTest, HeadingsAndBand) {
  core::TLogView view;
  EXPECT_EQ(view.windowTitle(), QStringLiteral("Istoric modificari date"));
  // The lookup goes by object name: renaming the widget in the viewer gives null here, and the
  // assertion stops the test before it is used.
  auto* heading = view.findChild<QLabel*>(QStringLiteral("TitluL"));
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->text(), QStringLiteral("Ultimele actiuni facute in program"));
  QStringList titles;
  for (int c = 0; c < view.model()->columnCount(); ++c)
    titles << view.model()->headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(titles, (QStringList{QStringLiteral("Data"), QStringLiteral("Ora"), QStringLiteral("Actiunea"),
                                 QStringLiteral("Operator")}));
  auto* header = view.findChild<core::BandedHeader*>(QStringLiteral("LogHeader"));
  ASSERT_NE(header, nullptr);
  ASSERT_EQ(header->bands().size(), 1);
  // Both ends of a band are included, so 0 to 1 spans the "Data" and "Ora" columns.
  EXPECT_EQ(header->bands().first().first, 0);
  EXPECT_EQ(header->bands().first().last, 1);
  EXPECT_EQ(header->bands().first().title, QStringLiteral("Data si ora"));
  auto* close = view.findChild<QPushButton*>(QStringLiteral("InchideB"));
  ASSERT_NE(close, nullptr);
  // The ampersand makes the next letter the button's keyboard shortcut.
  EXPECT_EQ(close->text(), QStringLiteral("&Inchide"));
}

TEST_F(LogViewTest, InchideAndEscapeCloseAndForgetTheRows) {
  core::LogAction(QStringLiteral("Pornire program"));
  // One view serves both rounds, so the second also shows that a closed view can be loaded and
  // shown again.
  core::TLogView view;
  for (int way = 0; way < 2; ++way) {
    view.LoadRows();
    view.show();
    // Input is sent only once the window is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    if (way == 0)
      QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("InchideB")), Qt::LeftButton);
    else
      QTest::keyClick(view.grid(), Qt::Key_Escape);
    EXPECT_FALSE(view.isVisible()) << "way " << way;
    EXPECT_EQ(view.model()->rowCount(), 0) << "way " << way;
  }
}

TEST_F(LogViewTest, ShowLogIsModalAndReadsWhatWasWrittenSinceLastTime) {
  QWidget owner;
  // -1 can't be a row count, so a round in which the viewer was never found fails the checks at
  // the end.
  int seen[2] = {-1, -1};
  for (int round = 0; round < 2; ++round) {
    core::LogAction(QStringLiteral("Intrare"));
    // Closes the viewer once it is up, looking for it again until it is.
    auto* closer = new QTimer(&owner);
    // Capturing `seen` by reference works because the timer belongs to `owner`, which is destroyed
    // after the last use of the array. `round` is copied, so each timer fills its own place.
    QObject::connect(closer, &QTimer::timeout, [&seen, round, closer] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* view = qobject_cast<core::TLogView*>(w);
        // A viewer that is not modal is passed over and never closed here, so the modal check is
        // part of the test.
        if (view == nullptr || !view->isVisible() || !view->isModal()) continue;
        seen[round] = view->model()->rowCount();
        // The timer stops before the click, so no later tick can act on a viewer that is closing.
        closer->stop();
        view->findChild<QPushButton*>(QStringLiteral("InchideB"))->click();
      }
    });
    closer->start(10);
    core::ShowLog(&owner);
  }
  // One entry is written before each opening, so the counts are 1 and then 2; rows kept from the
  // first opening would give 1 again.
  EXPECT_EQ(seen[0], 1);
  EXPECT_EQ(seen[1], 2);
}

}  // namespace
