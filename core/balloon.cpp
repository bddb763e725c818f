/*
 * Shows one error balloon at a field and takes it away after a time, on a click or when the
 * field's window goes. ShowProblemHint removes the previous balloon, evens out the line breaks and
 * records the new one in current(). The constructor builds the labels first and then calls place,
 * which measures them and picks the side and the pointer position. Painting and the window mask
 * both use outline, so the drawn and the real shape agree.
 */
#include "balloon.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace core {

namespace {

constexpr int kMaxWidth = 300;   // the whole balloon, border included
constexpr int kPad = 8;          // inner margin
constexpr int kTail = 12;        // height of the pointer
constexpr int kTailBase = 14;    // width of the pointer where it meets the body
constexpr int kTipOffset = 16;   // from the balloon's left edge to the tip, when room allows
constexpr int kIcon = 16;
constexpr int kLifetimeMs = 5000;

const QColor kBack(0xFF, 0xFF, 0xE1);
const QColor kBorder(0x76, 0x76, 0x76);

// A child of the field's window, so it is destroyed with that window. Without a control it has no
// parent and relies on closing or HideProblemHint to be freed.
class ProblemHint : public QWidget {
 public:
  ProblemHint(const QString& message, QWidget* control)
      : QWidget(control ? control->window() : nullptr,
                Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
        message_(message) {
    setObjectName(QStringLiteral("ProblemHint"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The timer, a click and the event filter all end in close(), which therefore also frees the
    // object.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::NoFocus);

    icon_ = new QLabel(this);
    icon_->setObjectName(QStringLiteral("Icon"));
    icon_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(kIcon, kIcon));
    title_ = new QLabel(QStringLiteral("Problema !"), this);
    title_->setObjectName(QStringLiteral("Titlu"));
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    text_ = new QLabel(message_, this);
    text_->setObjectName(QStringLiteral("Mesaj"));
    // A message holding "<" or "&" is shown as written, and place can measure it as plain
    // characters.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    for (QLabel* label : {icon_, title_, text_}) label->setFocusPolicy(Qt::NoFocus);

    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBack);
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);

    const QPoint tip = control ? control->mapToGlobal(QPoint(10, 10)) : QCursor::pos();
    place(tip);

    // Gone when its time is up, when clicked, or when the field's window goes.
    auto* lifetime = new QTimer(this);
    lifetime->setObjectName(QStringLiteral("Lifetime"));
    lifetime->setSingleShot(true);
    lifetime->setInterval(kLifetimeMs);
    connect(lifetime, &QTimer::timeout, this, &QWidget::close);
    lifetime->start();
    if (control) {
      // The filter sits on the whole window, because hiding that window must remove the balloon
      // too. Qt drops the filter when the balloon is deleted.
      watched_ = control->window();
      watched_->installEventFilter(this);
    }
  }

  const QString& message() const { return message_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kBorder, 1));
    painter.setBrush(kBack);
    // A pen 1 pixel wide is centred on its path, so half a pixel of inset keeps the border inside
    // the window.
    painter.drawPath(outline(0.5));
  }

  void mousePressEvent(QMouseEvent*) override { close(); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == watched_ && (event->type() == QEvent::Hide || event->type() == QEvent::Close))
      close();
    // The event is only observed: returning false lets the window go on hiding or closing.
    return false;
  }

 private:
  // The body and the pointer as one outline, drawn `inset` inside the window.
  QPainterPath outline(qreal inset) const {
    const qreal w = width() - 2 * inset;
    const qreal bodyTop = below_ ? kTail + inset : inset;
    const qreal bodyBottom = below_ ? height() - inset : height() - kTail - inset;
    QPainterPath body;
    body.addRoundedRect(QRectF(inset, bodyTop, w, bodyBottom - bodyTop), 6, 6);
    QPainterPath tail;
    // With the body under the pointer and no inset, the body starts at 12, the edge is 13 and the
    // tip is 0. The shared pixel lets united() merge both shapes without a border line between
    // them.
    const qreal edge = below_ ? bodyTop + 1 : bodyBottom - 1;  // overlaps the body
    const qreal tipY = below_ ? inset : height() - inset;
    tail.moveTo(tipX_, tipY);
    tail.lineTo(tipX_, edge);
    tail.lineTo(tipX_ + kTailBase, edge);
    tail.closeSubpath();
    return body.united(tail);
  }

  void place(const QPoint& tip) {
    // The message's own width, wrapped at the widest the balloon may be.
    const QFontMetrics fm(text_->font());
    const int maxText = kMaxWidth - 2 * kPad;
    int natural = 0;
    for (const QString& line : message_.split(QLatin1Char('\n')))
      natural = std::max(natural, fm.horizontalAdvance(line));
    const int titleWidth = kIcon + 6 + QFontMetrics(title_->font()).horizontalAdvance(title_->text());
    // The 2 spare pixels keep a line that just fits from wrapping. A message 150 wide with a
    // shorter title gives 152 and a balloon of 168; one 400 wide is held to 284, so the balloon is
    // 300.
    const int contentWidth = std::min(maxText, std::max({natural + 2, titleWidth, 120}));
    const int textHeight = text_->heightForWidth(contentWidth);
    const int titleHeight = std::max(kIcon, title_->sizeHint().height());
    const int bodyHeight = kPad + titleHeight + 4 + textHeight + kPad;
    const int w = contentWidth + 2 * kPad;
    const int h = bodyHeight + kTail;

    // A stand-by area around the tip, used when Qt reports no screen at all.
    QRect area(tip - QPoint(2000, 2000), QSize(4000, 4000));
    if (QScreen* screen = QGuiApplication::screenAt(tip)) area = screen->availableGeometry();
    else if (QScreen* primary = QGuiApplication::primaryScreen()) area = primary->availableGeometry();

    int left = tip.x() - kTipOffset;
    // QRect::right() is inclusive, hence the + 1. The inner max keeps the bounds in order on a
    // screen narrower than the balloon, as std::clamp requires. On a screen from 0 to 1919 with w
    // 300, a tip at 1900 moves left from 1884 to 1620, and tipX_ becomes 280.
    left = std::clamp(left, area.left(), std::max(area.left(), area.right() + 1 - w));
    tipX_ = std::clamp(tip.x() - left, 4, w - kTailBase - 4);
    // The balloon hangs below the tip if it fits, else it stands above. With the screen's bottom
    // at 1079 and h 90, a tip at 1000 would need 1090, so top becomes 910. The pointer ends at the
    // tip either way.
    below_ = tip.y() + h <= area.bottom() + 1;
    const int top = below_ ? tip.y() : tip.y() - h;
    const int bodyTop = below_ ? kTail : 0;

    icon_->setGeometry(kPad, bodyTop + kPad + (titleHeight - kIcon) / 2, kIcon, kIcon);
    title_->setGeometry(kPad + kIcon + 6, bodyTop + kPad, contentWidth - kIcon - 6, titleHeight);
    text_->setGeometry(kPad, bodyTop + kPad + titleHeight + 4, contentWidth, textHeight);
    setGeometry(left, top, w, h);
    // The window takes the balloon's shape, so no compositor is needed.
    setMask(QRegion(outline(0).toFillPolygon().toPolygon()));
  }

  QString message_;
  QLabel* icon_;
  QLabel* title_;
  QLabel* text_;
  QPointer<QWidget> watched_;
  int tipX_ = kTipOffset;
  bool below_ = true;
};

// The QPointer turns null by itself when the balloon is deleted, so a balloon that closed on its
// own leaves no dangling pointer.
QPointer<ProblemHint>& current() {
  static QPointer<ProblemHint> hint;
  return hint;
}

}  // namespace

void ShowProblemHint(const QString& message, QWidget* control) {
  HideProblemHint();
  QString text = message;
  // Pairs go first: otherwise "\r\n" would end up as two line breaks.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  auto* hint = new ProblemHint(text, control);
  current() = hint;
  hint->show();
}

QWidget* CurrentProblemHint() {
  ProblemHint* hint = current().data();
  // A closed balloon can exist until its deferred deletion runs, so being non-null is not enough.
  return hint && hint->isVisible() ? hint : nullptr;
}

QString CurrentProblemHintText() {
  ProblemHint* hint = current().data();
  return hint && hint->isVisible() ? hint->message() : QString();
}

void HideProblemHint() {
  if (ProblemHint* hint = current().data()) {
    current().clear();
    hint->hide();
    // hide() does not trigger WA_DeleteOnClose, so the deletion is asked for here. It waits for
    // the event loop, which keeps the object alive if one of its handlers is still running.
    hint->deleteLater();
  }
}

}  // namespace core
