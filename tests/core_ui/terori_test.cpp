// The message box: captions, bands, buttons and their places, results,
// Escape, the beep of errors, and answering from a script.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include "hooks.h"
#include "terori.h"

namespace {

using core::TErori;

// What the box looked like while it was open.
struct Seen {
  // Stays false if the box never became visible; the other fields then hold just their defaults.
  bool shown = false;
  QString caption;
  QString title;
  QString text;
  QStringList buttons;  // visible ones, left to right
  // Positions belonging to the texts in `buttons`, index by index.
  QList<int> lefts;
  QColor topFrom, topTo, bottomFrom, bottomTo;
  bool onTop = false;
  bool modal = false;
};

// Runs Mesaj; once the box is open, records it and lets `act` press something.
int RunMesaj(const QString& title, const QString& text, int buttons, int kind, Seen& seen,
             const std::function<void(TErori*)>& act) {
  // Mesaj returns only after the box is answered, so the looking and the pressing must come from a
  // timer that fires inside the box's own event loop.
  auto* poll = new QTimer;
  int tries = 0;
  // Refers to the locals of this function, which is sound because the timer is deleted before they
  // go out of scope.
  QObject::connect(poll, &QTimer::timeout, [&, poll] {
    auto* box = qobject_cast<TErori*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) {
      // Stops looking after about 500 ticks of 5 ms, some 2.5 seconds.
      if (++tries > 500) poll->stop();
      return;
    }
    // Stopped before `act` runs: the press handles events too, and another tick would record and
    // press a second time.
    poll->stop();
    seen.shown = true;
    seen.caption = box->windowTitle();
    seen.title = box->findChild<QLabel*>(QStringLiteral("Titlu"))->text();
    seen.text = box->findChild<QLabel*>(QStringLiteral("Text"))->text();
    QList<QPushButton*> visible;
    for (QPushButton* b : box->findChildren<QPushButton*>())
      if (b->isVisible()) visible.append(b);
    // findChildren gives the buttons in the order of the object tree, not of the screen, so they
    // are sorted by position.
    std::sort(visible.begin(), visible.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    for (QPushButton* b : visible) {
      seen.buttons.append(b->text());
      seen.lefts.append(b->x());
      EXPECT_EQ(b->width(), TErori::kButtonWidth);
    }
    auto* top = box->findChild<core::TGradientPanel*>(QStringLiteral("SusPnl"));
    auto* bottom = box->findChild<core::TGradientPanel*>(QStringLiteral("JosPnl"));
    seen.topFrom = top->fromColor();
    seen.topTo = top->toColor();
    seen.bottomFrom = bottom->fromColor();
    seen.bottomTo = bottom->toColor();
    seen.onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    seen.modal = box->isModal();
    // Comes last because it normally closes the box; what Seen needs has been read by then.
    act(box);
  });
  poll->start(5);
  const int result = TErori::Mesaj(title, text, buttons, kind);
  // Needed when Mesaj returned without showing a box, as the timer is then still running.
  poll->stop();
  delete poll;
  return result;
}

// The returned function keeps the pointer and not a copy of the name, so `name` must outlive it;
// the callers pass literals.
std::function<void(TErori*)> Click(const char* name) {
  return [name](TErori* box) {
    QTest::mouseClick(box->findChild<QPushButton*>(QString::fromLatin1(name)), Qt::LeftButton);
  };
}
void PressEscape(TErori* box) { QTest::keyClick(box, Qt::Key_Escape); }

class MesajTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Answers left over from a script would be used up without a box being shown.
    TErori::StopScript();
    // Counts the beeps instead of sounding them. The function holds `this`, so TearDown must
    // remove it before the fixture is gone.
    TErori::SetBeepForTests([this] { ++beeps; });
  }
  void TearDown() override { TErori::SetBeepForTests(nullptr); }
  int beeps = 0;
};

TEST_F(MesajTest, ConfirmationShowsDaNuAndReturnsTheirResults) {
  struct Case {
    std::function<void(TErori*)> act;
    // Escape gives kResRenunt even though this box has no Renunt button.
    int result;
  } cases[] = {{Click("DaBut"), core::kResDa}, {Click("NuBut"), core::kResNu}, {PressEscape, core::kResRenunt}};
  for (const Case& c : cases) {
    Seen seen;
    const int result = RunMesaj(QStringLiteral("Stergere"), QStringLiteral("Stergeti abonatul?"),
                                core::kDa | core::kNu, core::kConfirmare, seen, c.act);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(seen.caption, QStringLiteral("Confirmare"));
    EXPECT_EQ(seen.title, QStringLiteral("Stergere"));
    EXPECT_EQ(seen.buttons, (QStringList{QStringLiteral("&Da"), QStringLiteral("&Nu")}));
    // gap = (342 - 2*73) / 3 = 65
    EXPECT_EQ(seen.lefts, (QList<int>{65, 65 * 2 + 73}));
    EXPECT_TRUE(seen.onTop);
    EXPECT_TRUE(seen.modal);
  }
  // Counted over the three boxes: a confirmation is silent.
  EXPECT_EQ(beeps, 0);
}

// Enter answers the default button: "Da" normally, "Nu" for a question whose
// "Da" destroys data.
TEST_F(MesajTest, EnterAnswersDaUnlessTheQuestionDestroysData) {
  // In the last row kNuImplicit has no effect, because there is no Nu button to make the default
  // and Enter answers OK.
  const struct {
    int flags;
    int result;
  } cases[] = {{core::kDa | core::kNu, core::kResDa},
               {core::kDa | core::kNu | core::kNuImplicit, core::kResNu},
               {core::kDa | core::kNu | core::kRenunt | core::kNuImplicit, core::kResNu},
               {core::kOk | core::kNuImplicit, core::kResOk}};
  for (const auto& c : cases) {
    Seen seen;
    // Return goes to the box and not to a chosen button, so the answer shows which button is the
    // default.
    const int result = RunMesaj(QStringLiteral("Stergere Abonat"), QStringLiteral("Stergeti?"), c.flags,
                                core::kAtentie, seen, [](TErori* box) { QTest::keyClick(box, Qt::Key_Return); });
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(result, c.result) << c.flags;
  }
}

// A question asked during a long operation shows the normal pointer; the
// busy one comes back after the answer.
TEST_F(MesajTest, AQuestionShowsTheNormalPointerDuringABusyOne) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Starts with the shape that must not be seen, so the check below also fails if the box was
  // never reached.
  Qt::CursorShape during = Qt::WaitCursor;
  Seen seen;
  RunMesaj(QStringLiteral("Deschidere fisier"), QStringLiteral("?"), core::kDa | core::kNu, core::kEroare, seen,
           [&](TErori* box) {
             during = QApplication::overrideCursor()->shape();
             QTest::keyClick(box, Qt::Key_Escape);
           });
  EXPECT_EQ(during, Qt::ArrowCursor);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  // Takes off the one cursor set by the test. Nothing may remain after it, which shows that the
  // box removed its own arrow cursor.
  QApplication::restoreOverrideCursor();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MesajTest, ErrorBeepsAndShowsOk) {
  Seen seen;
  const int result = RunMesaj(QStringLiteral("Eroare la scriere"), QStringLiteral("Fisierul nu poate fi scris"),
                              core::kOk, core::kEroare, seen, Click("OKBut"));
  EXPECT_EQ(result, core::kResOk);
  EXPECT_EQ(seen.caption, QStringLiteral("Eroare"));
  EXPECT_EQ(seen.buttons, QStringList{QStringLiteral("&OK")});
  // One button is centred: (342 - 73) / 2 = 134 in whole pixels.
  EXPECT_EQ(seen.lefts, QList<int>{(342 - 73) / 2});
  EXPECT_EQ(beeps, 1);
}

// The order is Da, Nu, Renunt, OK, from left to right, and the free width is shared equally
// between the gaps. With two buttons the gap is (342 - 146) / 3 = 65, so the second one stands at
// 65 + 73 + 65 = 203.
TEST_F(MesajTest, ButtonsKeepTheirOrderWhateverTheFlags) {
  struct Case {
    int flags;
    QStringList buttons;
    QList<int> lefts;
  } cases[] = {
      {core::kDa | core::kNu | core::kOk | core::kRenunt,
       {QStringLiteral("&Da"), QStringLiteral("&Nu"), QStringLiteral("&Renunt"), QStringLiteral("&OK")},
       {10, 93, 176, 259}},  // gap = (342 - 292) / 5 = 10
      {core::kOk | core::kRenunt, {QStringLiteral("&Renunt"), QStringLiteral("&OK")}, {65, 203}},
      {core::kDa | core::kNu | core::kRenunt,
       {QStringLiteral("&Da"), QStringLiteral("&Nu"), QStringLiteral("&Renunt")},
       {30, 133, 236}},  // gap = whole part of (342 - 219) / 4 = 30
  };
  for (const Case& c : cases) {
    Seen seen;
    RunMesaj(QStringLiteral("T"), QStringLiteral("x"), c.flags, core::kAtentie, seen, PressEscape);
    EXPECT_EQ(seen.buttons, c.buttons) << c.flags;
    EXPECT_EQ(seen.lefts, c.lefts) << c.flags;
  }
}

TEST_F(MesajTest, KindsHaveTheirCaptionsAndColours) {
  // Kind 7 is none of the four named kinds and is treated as an error, with its caption, colours
  // and beep.
  struct Case {
    int kind;
    const char* caption;
    QColor from, to;
    int beeps;
  } cases[] = {
      {core::kAtentie, "Atentie !", QColor(0xB7, 0xB1, 0x8A), QColor(0x38, 0x36, 0x23), 0},
      {core::kInformatie, "Informatie", QColor(0xE1, 0xDE, 0xFA), QColor(0x00, 0x00, 0xBB), 0},
      {core::kConfirmare, "Confirmare", QColor(0x81, 0xA2, 0xD3), QColor(0x36, 0x5F, 0x9C), 0},
      {core::kEroare, "Eroare", QColor(0xFF, 0xD5, 0xD5), QColor(0xFF, 0x00, 0x00), 1},
      {7, "Eroare", QColor(0xFF, 0xD5, 0xD5), QColor(0xFF, 0x00, 0x00), 1},
  };
  for (const Case& c : cases) {
    // The fixture's counter runs on through the loop, so it is set back for each kind.
    beeps = 0;
    Seen seen;
    RunMesaj(QStringLiteral("T"), QStringLiteral("x"), core::kOk, c.kind, seen, Click("OKBut"));
    EXPECT_EQ(seen.caption, QString::fromLatin1(c.caption)) << c.kind;
    EXPECT_EQ(seen.topFrom, c.from) << c.kind;
    EXPECT_EQ(seen.topTo, c.to) << c.kind;
    // The lower band repeats the colours of the upper one, in the same direction.
    EXPECT_EQ(seen.bottomFrom, c.from) << c.kind;
    EXPECT_EQ(seen.bottomTo, c.to) << c.kind;
    EXPECT_EQ(beeps, c.beeps) << c.kind;
  }
}

TEST_F(MesajTest, NoButtonsReturnsTwoWithoutShowing) {
  Seen seen;
  // With no button there would be no way to answer, so Mesaj returns at once as if Escape were
  // pressed. The timer gets no chance to fire, and even the error kind stays silent.
  const int result = RunMesaj(QStringLiteral("T"), QStringLiteral("x"), 0, core::kEroare, seen, PressEscape);
  EXPECT_EQ(result, core::kResRenunt);
  EXPECT_FALSE(seen.shown);
  EXPECT_EQ(beeps, 0);
  // Flags outside the four buttons count as none.
  EXPECT_EQ(TErori::Mesaj(QStringLiteral("T"), QStringLiteral("x"), 16, core::kEroare), core::kResRenunt);
}

TEST_F(MesajTest, LineBreaksAndRomanianTexts) {
  Seen seen;
  // The carriage return in the message arrives in the label as a line feed, and the Romanian
  // letters arrive unchanged.
  RunMesaj(QStringLiteral("Atenţie"), QStringLiteral("Prima linie\rA doua linie: ăâîşţ"), core::kOk,
           core::kInformatie, seen, PressEscape);
  EXPECT_EQ(seen.title, QStringLiteral("Atenţie"));
  EXPECT_EQ(seen.text, QStringLiteral("Prima linie\nA doua linie: ăâîşţ"));
}

TEST_F(MesajTest, InstalledAsTheMessageHandlerOfAsk) {
  // Takes the current handler out and keeps it, so that the end of the test can put it back for
  // the tests that follow.
  const core::MessageFn previous = core::SetMessageHandler({});
  TErori::Install();
  Seen seen;
  auto* poll = new QTimer;
  // RunMesaj calls TErori::Mesaj directly. This test has to go through core::Ask, so it needs a
  // timer of its own.
  QObject::connect(poll, &QTimer::timeout, [&, poll] {
    if (auto* box = qobject_cast<TErori*>(QApplication::activeModalWidget())) {
      poll->stop();
      seen.shown = true;
      QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("NuBut")), Qt::LeftButton);
    }
  });
  poll->start(5);
  EXPECT_EQ(core::Ask(QStringLiteral("T"), QStringLiteral("x"), core::kDa | core::kNu, core::kConfirmare),
            core::kResNu);
  delete poll;
  EXPECT_TRUE(seen.shown);
  core::SetMessageHandler(previous);
}

TEST_F(MesajTest, ScriptAnswersInOrderAndRecordsTheQuestions) {
  const core::MessageFn previous = core::SetMessageHandler({});
  TErori::Install();
  // Ask and direct calls of Mesaj draw on the same queue: the first answer goes to Ask, the second
  // to Mesaj.
  TErori::ScriptAnswers({core::kResDa, core::kResNu});
  EXPECT_EQ(core::Ask(QStringLiteral("Intai"), QStringLiteral("a"), core::kDa | core::kNu, core::kConfirmare),
            core::kResDa);
  EXPECT_EQ(TErori::Mesaj(QStringLiteral("Apoi"), QStringLiteral("b"), core::kDa | core::kNu, core::kAtentie),
            core::kResNu);
  // Out of answers: as Escape.
  EXPECT_EQ(TErori::Mesaj(QStringLiteral("Ultima"), QStringLiteral("c"), core::kOk, core::kEroare),
            core::kResRenunt);
  // A scripted question opens no box and makes no sound, even for the error kind of the last one.
  EXPECT_EQ(beeps, 0);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  // The question that found the queue empty is recorded as well, with the answer it was given.
  const QList<TErori::Asked> asked = TErori::AskedQuestions();
  ASSERT_EQ(asked.size(), 3);
  EXPECT_EQ(asked[0].title, QStringLiteral("Intai"));
  EXPECT_EQ(asked[0].answer, core::kResDa);
  EXPECT_EQ(asked[1].text, QStringLiteral("b"));
  EXPECT_EQ(asked[1].kind, core::kAtentie);
  EXPECT_EQ(asked[2].buttons, core::kOk);
  EXPECT_EQ(asked[2].answer, core::kResRenunt);
  EXPECT_EQ(TErori::UnusedAnswers(), 0);
  // Without this the later tests would get scripted answers instead of real boxes.
  TErori::StopScript();
  EXPECT_FALSE(TErori::Scripted());
  core::SetMessageHandler(previous);
}

}  // namespace

namespace {

// A paper the desktop cannot open is never left silently in its folder: the
// clerk reads its full path and may open the folder.
TEST(ShowFile, SaysWhenNoProgramOpensThePaperAndOffersItsFolder) {
  // The paths handed to the opener, in the order of the attempts.
  QStringList asked;
  bool fileOpens = false, folderOpens = true;
  // Stands in for the desktop: the ending .xlsx tells the paper from its folder, and each has its
  // own flag for success. The function refers to the locals above, so it is removed again at the
  // end of the test.
  core::SetDesktopOpenerForTests([&](const QString& path) {
    asked << path;
    return path.endsWith(QLatin1String(".xlsx")) ? fileOpens : folderOpens;
  });
  const QString file = QStringLiteral("/tmp/salubritate-test/TEMP/XLSTmp3.xlsx");
  // One row for each course: the paper opens; the clerk accepts the folder; the clerk declines it;
  // the folder fails too, which brings a second message. The answer 0 in the first row is never
  // used, since nothing is asked.
  const struct {
    bool fileOpens;
    bool folderOpens;
    int answer;
    QStringList opened;
    int questions;
  } cases[] = {
      {true, true, 0, {file}, 0},
      {false, true, core::kResDa, {file, "/tmp/salubritate-test/TEMP"}, 1},
      {false, true, core::kResNu, {file}, 1},
      {false, false, core::kResDa, {file, "/tmp/salubritate-test/TEMP"}, 2},
  };
  for (const auto& c : cases) {
    fileOpens = c.fileOpens;
    folderOpens = c.folderOpens;
    asked.clear();
    // The second answer is for the message about the folder and is left over in the other rows.
    // Each call starts a new record, so the number of questions below is that of one row.
    TErori::ScriptAnswers({c.answer, core::kResOk});
    // The result tells whether the paper itself opened; opening its folder instead still gives
    // false.
    EXPECT_EQ(core::ShowFile(file), c.fileOpens);
    EXPECT_EQ(asked, c.opened);
    const auto questions = TErori::AskedQuestions();
    ASSERT_EQ(questions.size(), c.questions);
    if (c.questions > 0) {
      EXPECT_TRUE(questions[0].text.contains(file)) << questions[0].text.toStdString();
      EXPECT_EQ(questions[0].buttons, core::kDa | core::kNu);
      EXPECT_EQ(questions[0].kind, core::kEroare);
    }
    // The second message names the folder that could not be opened.
    if (c.questions > 1) EXPECT_TRUE(questions[1].text.contains(QStringLiteral("/tmp/salubritate-test/TEMP")));
  }
  TErori::StopScript();
  core::SetDesktopOpenerForTests({});
}

}  // namespace
