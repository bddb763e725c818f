/*
 * Puts a question to the user and hands back a number for the answer. Mesaj takes one of two ways:
 * an active script records the question and answers it, otherwise run fills a window through
 * prepare, places it and blocks in exec until done delivers the result. The shared window, the
 * script, the beep and the desktop opener are static objects inside functions, so the whole
 * process uses the same ones. ShowFile builds on this and turns to Mesaj when the desktop does not
 * open a file.
 */
#include "terori.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QUrl>

#include <algorithm>

#include "hooks.h"

namespace core {

// --- TGradientPanel ---

TGradientPanel::TGradientPanel(QWidget* parent) : QWidget(parent) {
  // Qt does not erase the background of an opaque widget, so paintEvent has to fill the whole
  // rectangle.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGradientPanel::setColors(const QColor& from, const QColor& to) {
  from_ = from;
  to_ = to;
  update();
}

void TGradientPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Both ends lie at y = 0, so the shade changes from left to right only. The width is read at
  // each paint and so follows a resize.
  QLinearGradient gradient(0, 0, width(), 0);
  gradient.setColorAt(0, from_);
  gradient.setColorAt(1, to_);
  painter.fillRect(rect(), gradient);
}

// --- TErori ---

namespace {

struct KindLook {
  const char* caption;
  QColor from;
  QColor to;
  QStyle::StandardPixmap icon;
};

// A number without a case of its own gets the error look. isErrorKind lists the same three
// exceptions, so a new kind has to be added in both places or it would beep.
KindLook lookOf(int kind) {
  switch (kind) {
    case kAtentie:
      return {"Atentie !", QColor(0xB7, 0xB1, 0x8A), QColor(0x38, 0x36, 0x23), QStyle::SP_MessageBoxWarning};
    case kInformatie:
      return {"Informatie", QColor(0xE1, 0xDE, 0xFA), QColor(0x00, 0x00, 0xBB), QStyle::SP_MessageBoxInformation};
    case kConfirmare:
      return {"Confirmare", QColor(0x81, 0xA2, 0xD3), QColor(0x36, 0x5F, 0x9C), QStyle::SP_MessageBoxQuestion};
    default:
      return {"Eroare", QColor(0xFF, 0xD5, 0xD5), QColor(0xFF, 0x00, 0x00), QStyle::SP_MessageBoxCritical};
  }
}

bool isErrorKind(int kind) { return kind != kAtentie && kind != kInformatie && kind != kConfirmare; }

// Texts of the program break lines with "\r".
QString withLineBreaks(QString text) {
  // Pairs go first: if single "\r" were replaced first, "a\r\nb" would get two line breaks instead
  // of one.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

// Answers are taken from the front as questions arrive. The record in asked outlives the script,
// until the next ScriptAnswers clears it.
struct Script {
  bool active = false;
  QList<int> answers;
  QList<TErori::Asked> asked;
};
Script& script() {
  static Script s;
  return s;
}

std::function<void()>& beepFn() {
  static std::function<void()> fn;
  return fn;
}

void beep() {
  if (beepFn())
    beepFn()();
  else
    QApplication::beep();
}

// Heights and margin in pixels; 52 leaves 10 above and below the 32 pixel icon.
constexpr int kTopBandMin = 52;
constexpr int kBottomBand = 41;
constexpr int kButtonHeight = 25;
constexpr int kTextMargin = 14;

}  // namespace

TErori::TErori(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Erori"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
  setModal(true);

  topBand_ = new TGradientPanel(this);
  topBand_->setObjectName(QStringLiteral("SusPnl"));
  icon_ = new QLabel(topBand_);
  icon_->setObjectName(QStringLiteral("Icon"));
  title_ = new QLabel(topBand_);
  title_->setObjectName(QStringLiteral("Titlu"));
  title_->setWordWrap(true);
  QFont titleFont = title_->font();
  titleFont.setBold(true);
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
  title_->setFont(titleFont);

  text_ = new QLabel(this);
  text_->setObjectName(QStringLiteral("Text"));
  text_->setWordWrap(true);
  text_->setAlignment(Qt::AlignCenter);
  // Without this QLabel guesses the format itself and could read a message with angle brackets as
  // markup.
  text_->setTextFormat(Qt::PlainText);
  title_->setTextFormat(Qt::PlainText);

  bottomBand_ = new TGradientPanel(this);
  bottomBand_->setObjectName(QStringLiteral("JosPnl"));

  struct ButtonDef {
    QPushButton** button;
    const char* name;
    const char* caption;
    int result;
  };
  // Creation order is the tab order: Da, Nu, Renunt, OK, as they stand.
  const ButtonDef defs[] = {{&da_, "DaBut", "&Da", kResDa},
                        {&nu_, "NuBut", "&Nu", kResNu},
                        {&renunt_, "RenuntBut", "&Renunt", kResRenunt},
                        {&ok_, "OKBut", "&OK", kResOk}};
  for (const ButtonDef& def : defs) {
    auto* button = new QPushButton(QString::fromLatin1(def.caption), bottomBand_);
    button->setObjectName(QString::fromLatin1(def.name));
    button->setAutoDefault(true);
    // Copied out because defs is gone once the constructor returns, while the lambda runs at a
    // later click.
    const int result = def.result;
    connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
    *def.button = button;
  }
  // Has to come last, since it uses the bands, the labels and all four buttons.
  prepare(QString(), QString(), kOk, kInformatie);
}

QString TErori::KindCaption(int kind) { return QString::fromLatin1(lookOf(kind).caption); }

// Sets everything that depends on the message, because the reused window still carries the
// previous one. The layout is worked out from top to bottom: each band starts where the measured
// height of the one above it ends.
void TErori::prepare(const QString& title, const QString& text, int buttons, int kind) {
  const KindLook look = lookOf(kind);
  setWindowTitle(QString::fromLatin1(look.caption));
  topBand_->setColors(look.from, look.to);
  bottomBand_->setColors(look.from, look.to);
  icon_->setPixmap(style()->standardIcon(look.icon).pixmap(32, 32));
  title_->setText(withLineBreaks(title));
  text_->setText(withLineBreaks(text));

  // Sizes: the bands keep the width; the title and the text take the height
  // their wrapped lines need.
  const int titleLeft = 10 + 32 + 10;
  const int titleWidth = kWidth - titleLeft - 10;
  const int titleHeight = title_->heightForWidth(titleWidth);
  // A title 20 high keeps the minimum of 52; one 50 high gives 66, which leaves 8 above and below
  // it.
  const int topHeight = std::max(kTopBandMin, titleHeight + 16);
  topBand_->setGeometry(0, 0, kWidth, topHeight);
  icon_->setGeometry(10, (topHeight - 32) / 2, 32, 32);
  title_->setGeometry(titleLeft, (topHeight - titleHeight) / 2, titleWidth, titleHeight);

  const int textWidth = kWidth - 2 * kTextMargin;
  // An empty text still gets the height of one line.
  const int textHeight = std::max(text_->heightForWidth(textWidth), fontMetrics().height());
  // A text 20 high needs 20 + 28 = 48 and gets 56; from 29 on the body grows with the text.
  const int bodyHeight = std::max(textHeight + 2 * kTextMargin, 56);
  text_->setGeometry(kTextMargin, topHeight + (bodyHeight - textHeight) / 2, textWidth, textHeight);

  bottomBand_->setGeometry(0, topHeight + bodyHeight, kWidth, kBottomBand);

  // The shown buttons spread evenly in their fixed order.
  QPushButton* const ordered[] = {da_, nu_, renunt_, ok_};
  const int flags[] = {kDa, kNu, kRenunt, kOk};
  QList<QPushButton*> shown;
  for (int i = 0; i < 4; ++i) {
    const bool visible = (buttons & flags[i]) != 0;
    ordered[i]->setVisible(visible);
    if (visible) shown.append(ordered[i]);
  }
  const int n = static_cast<int>(shown.size());
  if (n > 0) {
    // There is one gap more than there are buttons. Two buttons give (342 - 146) / 3 = 65, so they
    // start at 65 and 203; four give a gap of 10.
    const int gap = (kWidth - kButtonWidth * n) / (n + 1);
    for (int k = 1; k <= n; ++k)
      shown[k - 1]->setGeometry(k * gap + (k - 1) * kButtonWidth, (kBottomBand - kButtonHeight) / 2,
                                kButtonWidth, kButtonHeight);
    // Enter presses the first button, or "Nu" when a "Da" would destroy data.
    QPushButton* implicit = (buttons & kNuImplicit) && (buttons & kNu) ? nu_ : shown.first();
    // The default is cleared on the other buttons too, as an earlier message may have set it
    // there. The focus has to move along, because Enter presses a focused auto-default button
    // before the default one.
    for (QPushButton* b : shown) b->setDefault(b == implicit);
    implicit->setFocus();
  }
  // Fixed again for each message, so the window can shrink as well as grow between two of them.
  setFixedSize(kWidth, topHeight + bodyHeight + kBottomBand);
}

// QDialog's own version would end with 0, which is none of the box's results. Callers can get this
// answer even when no "&Renunt" button was shown.
void TErori::reject() { done(kResRenunt); }

int TErori::run(const QString& title, const QString& text, int buttons, int kind) {
  prepare(title, text, buttons, kind);
  // Centred on the screen the user works on, above every window.
  QScreen* screen = nullptr;
  // With no active window the screen under the mouse pointer is taken, and the primary one if the
  // pointer is on none.
  if (QWidget* active = QApplication::activeWindow()) screen = active->screen();
  if (!screen) screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) {
    const QRect area = screen->availableGeometry();
    // Needs the final size, so prepare has to run before this.
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  if (isErrorKind(kind)) beep();
  raise();
  activateWindow();
  // Asked in the middle of a long operation: the question itself shows the
  // normal pointer, the busy one comes back after the answer.
  const bool busy = QApplication::overrideCursor() != nullptr;
  // Override cursors form a stack: this pushes the arrow and restoreOverrideCursor pops it. Both
  // calls depend on the same earlier test, so they stay paired.
  if (busy) QApplication::setOverrideCursor(Qt::ArrowCursor);
  const int result = exec();
  if (busy) QApplication::restoreOverrideCursor();
  return result;
}

int TErori::Mesaj(const QString& title, const QString& text, int buttons, int kind) {
  // Tested before the script, so a question without buttons is neither recorded nor uses up an
  // answer.
  if ((buttons & (kDa | kNu | kOk | kRenunt)) == 0) return kResRenunt;

  Script& s = script();
  if (s.active) {
    // The scripted number is returned as it stands, without a check that its button was asked for.
    const int answer = s.answers.isEmpty() ? int(kResRenunt) : s.answers.takeFirst();
    s.asked.append(Asked{title, text, buttons, kind, answer});
    return answer;
  }

  // A message raised while the box is already open (from a timer, say) gets
  // a window of its own instead of taking over the open one.
  TErori& box = Instance();
  if (box.isVisible()) {
    // A local window is enough, because run returns only after it has been answered.
    TErori other;
    return other.run(title, text, buttons, kind);
  }
  return box.run(title, text, buttons, kind);
}

void TErori::Install() { SetMessageHandler(&TErori::Mesaj); }

TErori& TErori::Instance() {
  // Lives as long as the process: created once, reused for every message.
  static QPointer<TErori> box;
  // If the box is ever deleted, the QPointer turns null and the next call builds a new one.
  if (!box) box = new TErori;
  return *box;
}

// Starts afresh: answers left from an earlier script are replaced and its record is dropped.
void TErori::ScriptAnswers(const QList<int>& answers) {
  Script& s = script();
  s.active = true;
  s.answers = answers;
  s.asked.clear();
}

QList<TErori::Asked> TErori::AskedQuestions() { return script().asked; }

// Read this before StopScript, which empties the list and makes the count 0.
int TErori::UnusedAnswers() { return static_cast<int>(script().answers.size()); }

void TErori::StopScript() {
  Script& s = script();
  s.active = false;
  s.answers.clear();
}

bool TErori::Scripted() { return script().active; }

void TErori::SetBeepForTests(std::function<void()> beep) { beepFn() = std::move(beep); }

namespace {

std::function<bool(const QString&)>& DesktopOpener() {
  static std::function<bool(const QString&)> open;
  return open;
}

bool OpenOnDesktop(const QString& path) {
  if (DesktopOpener()) return DesktopOpener()(path);
  // Built from a local path, so that characters with a meaning in a URL, such as "#", stay part of
  // the file name.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace

// A relative path is resolved against the current directory first, so the messages show where the
// file really is.
bool ShowFile(const QString& path) {
  const QString full = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
  if (OpenOnDesktop(full)) return true;
  const QString folder = QDir::toNativeSeparators(QFileInfo(full).absolutePath());
  // The order of the conditions matters: the folder is tried only after "Da", and the second
  // message appears only if that fails too. Opening the folder still returns false, since the file
  // itself was not opened.
  if (TErori::Mesaj(QStringLiteral("Deschidere fisier"),
                    QStringLiteral("\rNu am gasit un program care sa deschida fisierul\r") + full +
                        QStringLiteral("\rDoriti sa deschideti directorul in care se afla?"),
                    kDa | kNu, kEroare) == kResDa &&
      !OpenOnDesktop(folder))
    TErori::Mesaj(QStringLiteral("Deschidere fisier"), QStringLiteral("\rNu pot deschide directorul\r") + folder,
                  kOk, kEroare);
  return false;
}

void SetDesktopOpenerForTests(std::function<bool(const QString& path)> open) { DesktopOpener() = std::move(open); }

}  // namespace core
