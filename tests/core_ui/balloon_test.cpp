// The field balloon: what it shows, where it points, that it leaves the
// focus alone, and when it goes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

#include "balloon.h"
#include "textguard.h"

namespace {

class BalloonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog = std::make_unique<QDialog>();
    auto* layout = new QVBoxLayout(dialog.get());
    first = new QLineEdit(dialog.get());
    second = new QLineEdit(dialog.get());
    layout->addWidget(first);
    layout->addWidget(second);
    dialog->move(200, 150);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    dialog->activateWindow();
    first->setFocus();
    QApplication::processEvents();
  }
  void TearDown() override {
    core::HideProblemHint();
    dialog.reset();
    QApplication::processEvents();
  }
  std::unique_ptr<QDialog> dialog;
  QLineEdit* first = nullptr;
  QLineEdit* second = nullptr;
};

TEST_F(BalloonTest, ShowsTitleAndMessageNextToTheField) {
  core::ShowProblemHint(QStringLiteral("Lipseste Suma!"), second);
  QWidget* hint = core::CurrentProblemHint();
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->isVisible());
  EXPECT_EQ(core::CurrentProblemHintText(), QStringLiteral("Lipseste Suma!"));
  EXPECT_EQ(hint->findChild<QLabel*>(QStringLiteral("Titlu"))->text(), QStringLiteral("Problema !"));
  EXPECT_EQ(hint->findChild<QLabel*>(QStringLiteral("Mesaj"))->text(), QStringLiteral("Lipseste Suma!"));
  EXPECT_FALSE(hint->findChild<QLabel*>(QStringLiteral("Icon"))->pixmap().isNull());
  EXPECT_LE(hint->width(), 300);

  // The pointer's tip is the point 10,10 of the field, at the balloon's top edge.
  const QPoint tip = second->mapToGlobal(QPoint(10, 10));
  const QRect frame = hint->geometry();
  EXPECT_EQ(frame.top(), tip.y());
  EXPECT_GE(tip.x(), frame.left());
  EXPECT_LT(tip.x(), frame.left() + 40);
}

TEST_F(BalloonTest, LeavesTheFocusWhereItWas) {
  core::ShowProblemHint(QStringLiteral("Nu ati scris numele si prenumele!"), second);
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), first);
  EXPECT_EQ(QApplication::activeWindow(), dialog.get());
  EXPECT_TRUE(dialog->isVisible());
}

TEST_F(BalloonTest, LongMessagesWrapWithinTheWidth) {
  const QString message = QStringLiteral(
      "Data de iesire nu poate fi inaintea datei de intrare; verificati datele abonatului şi ale "
      "contractului înainte de a memora.\rA doua linie");
  core::ShowProblemHint(message, first);
  QWidget* hint = core::CurrentProblemHint();
  ASSERT_NE(hint, nullptr);
  EXPECT_LE(hint->width(), 300);
  auto* text = hint->findChild<QLabel*>(QStringLiteral("Mesaj"));
  EXPECT_TRUE(text->text().contains(QLatin1Char('\n')));
  EXPECT_GT(text->height(), 3 * text->fontMetrics().height());  // wrapped onto several lines
  EXPECT_LE(text->geometry().right(), hint->width());
  EXPECT_LE(text->geometry().bottom(), hint->height());
}

TEST_F(BalloonTest, ANewBalloonReplacesTheOld) {
  core::ShowProblemHint(QStringLiteral("Primul"), first);
  QPointer<QWidget> old = core::CurrentProblemHint();
  core::ShowProblemHint(QStringLiteral("Al doilea"), second);
  QApplication::processEvents();
  EXPECT_TRUE(old.isNull() || !old->isVisible());
  EXPECT_EQ(core::CurrentProblemHintText(), QStringLiteral("Al doilea"));
}

TEST_F(BalloonTest, GoesWithItsWindow) {
  core::ShowProblemHint(QStringLiteral("Lipseste Suma!"), first);
  dialog->hide();
  QApplication::processEvents();
  EXPECT_EQ(core::CurrentProblemHint(), nullptr);
  EXPECT_TRUE(core::CurrentProblemHintText().isEmpty());
}

TEST_F(BalloonTest, GoesAfterFiveSeconds) {
  core::ShowProblemHint(QStringLiteral("Lipseste Suma!"), first);
  QPointer<QWidget> hint = core::CurrentProblemHint();
  ASSERT_FALSE(hint.isNull());
  auto* lifetime = hint->findChild<QTimer*>(QStringLiteral("Lifetime"));
  ASSERT_NE(lifetime, nullptr);
  EXPECT_EQ(lifetime->interval(), 5000);
  EXPECT_TRUE(lifetime->isSingleShot());
  EXPECT_TRUE(lifetime->isActive());
  lifetime->start(1);  // run the rest of its life at once
  QTRY_VERIFY_WITH_TIMEOUT(core::CurrentProblemHint() == nullptr, 2000);
}

TEST_F(BalloonTest, FlipsAboveAFieldAtTheBottomOfTheScreen) {
  const QRect area = dialog->screen()->availableGeometry();
  dialog->move(area.left() + 100, area.bottom() - dialog->height() - 5);
  QApplication::processEvents();
  core::ShowProblemHint(QStringLiteral("Lipseste Suma!"), second);
  QWidget* hint = core::CurrentProblemHint();
  ASSERT_NE(hint, nullptr);
  const QPoint tip = second->mapToGlobal(QPoint(10, 10));
  EXPECT_EQ(hint->geometry().bottom() + 1, tip.y());
  EXPECT_LE(hint->geometry().bottom(), area.bottom());
}

// Types text as a keyboard with any layout would (QTest only types ASCII).
void Type(QWidget* field, const QString& text) {
  const QList<uint> codes = text.toUcs4();
  for (uint code : codes) {
    const char32_t c = code;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUcs4(&c, 1));
    QApplication::sendEvent(field, &press);
  }
}

// What the tables cannot hold is refused as it is typed or pasted, with a
// balloon naming the character; Romanian letters (comma-below ones too) pass.
TEST_F(BalloonTest, TextTheTablesCannotHoldIsRefusedWhereTyped) {
  core::InstallTextGuard();
  second->setFocus();
  QApplication::processEvents();
  const struct {
    const char* typed;
    const char* kept;
    const char* named;  // empty: no balloon
  } cases[] = {
      {"ŞTEFAN ȚUȚEA ăâî", "ŞTEFAN ȚUȚEA ăâî", ""},
      {"PEÑA", "PEA", "Ñ"},
      {"ЖУК", "", "К"},  // each key refused in turn: the last one is named
      {"AB😀C", "ABC", "😀"},
  };
  for (const auto& c : cases) {
    core::HideProblemHint();
    second->clear();
    Type(second, QString::fromUtf8(c.typed));
    EXPECT_EQ(second->text(), QString::fromUtf8(c.kept)) << c.typed;
    const QString hint = core::CurrentProblemHintText();
    if (*c.named)
      EXPECT_TRUE(hint.contains(QString::fromUtf8(c.named))) << c.typed << " " << hint.toStdString();
    else
      EXPECT_TRUE(hint.isEmpty()) << c.typed;
  }
  // Pasted in the middle: the cursor stays where the paste ended.
  second->setText(QStringLiteral("AC"));
  second->setCursorPosition(1);
  second->insert(QString::fromUtf8("BЖ"));  // insert() is a user edit, as a paste is
  EXPECT_EQ(second->text(), QStringLiteral("ABC"));
  EXPECT_EQ(second->cursorPosition(), 2);
  // A password field says nothing of what was typed.
  core::HideProblemHint();
  second->setEchoMode(QLineEdit::Password);
  Type(second, QString::fromUtf8("Ж"));
  EXPECT_TRUE(core::CurrentProblemHintText().isEmpty());
}

}  // namespace
