/*
 * Shows the log table in a modal dialog whose grid carries a band title over its date and time
 * columns. ShowLog keeps one dialog for the process, replaces it when the parent differs, and
 * fills it through LoadRows before each exec. LoadRows clears and refills the item model, and done
 * clears it again on closing, so a reused dialog holds no rows between showings. BandedHeader
 * deals only with drawing and height; its bands name sections by the same numbers as the model's
 * columns.
 */
#include "logview.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "environment.h"
#include "sqlengine.h"

namespace core {

// The label belongs to `parent`. Its size follows the font it starts with: 10 points become 14.
QLabel* MakeHeading(const QString& text, QWidget* parent) {
  auto* heading = new QLabel(text, parent);
  heading->setObjectName(QStringLiteral("TitluL"));
  heading->setAlignment(Qt::AlignCenter);
  QFont font = heading->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.4);
  heading->setFont(font);
  return heading;
}

// --- BandedHeader ---

BandedHeader::BandedHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  setDefaultAlignment(Qt::AlignCenter);
  setSectionsClickable(false);
  setHighlightSections(false);
}

void BandedHeader::setBands(QList<Band> bands) {
  bands_ = std::move(bands);
  // Having bands changes the height given by sizeHint, so the geometry is announced as changed
  // before the repaint.
  updateGeometry();
  viewport()->update();
}

// Both ends of a band are inclusive, and the first match in list order wins if bands overlap. The
// result points into bands_, so it must not be kept across a setBands call.
const BandedHeader::Band* BandedHeader::bandOf(int logicalIndex) const {
  for (const Band& band : bands_)
    if (logicalIndex >= band.first && logicalIndex <= band.last) return &band;
  return nullptr;
}

QSize BandedHeader::sizeHint() const {
  QSize size = QHeaderView::sizeHint();
  // The base height fits one row of titles and the bands need a second one as tall: 24 pixels
  // become 48.
  if (!bands_.isEmpty()) size.setHeight(size.height() * 2);
  return size;
}

void BandedHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  const Band* band = bandOf(logicalIndex);
  if (!band) {
    QHeaderView::paintSection(painter, rect, logicalIndex);
    return;
  }
  // An odd height gives its spare pixel to the lower row: 41 splits into 20 above and 21 below.
  const int upper = rect.height() / 2;
  const QRect lowerRect(rect.left(), rect.top() + upper, rect.width(), rect.height() - upper);
  painter->save();
  QHeaderView::paintSection(painter, lowerRect, logicalIndex);
  painter->restore();

  // The band is drawn whole over all its sections, clipped to this one's
  // share, so that the title stays centred over the run however it is repainted.
  int left = sectionViewportPosition(band->first);
  // Two sections of 96 and 80 pixels make a band 176 wide. The sum starts at the left edge of
  // `first`, so the sections of a band must stand side by side in logical order.
  int width = 0;
  for (int i = band->first; i <= band->last; ++i) width += sectionSize(i);
  QStyleOptionHeader option;
  initStyleOption(&option);
  option.rect = QRect(left, rect.top(), width, upper);
  option.section = band->first;
  option.text = band->title;
  option.textAlignment = Qt::AlignCenter;
  option.position = QStyleOptionHeader::Middle;
  option.state |= QStyle::State_Raised;
  if (isEnabled()) option.state |= QStyle::State_Enabled;
  painter->save();
  painter->setClipRect(QRect(rect.left(), rect.top(), rect.width(), upper));
  style()->drawControl(QStyle::CE_Header, &option, painter, this);
  painter->restore();
}

// --- TLogView ---

namespace {
// The header labels, the SELECT list and the texts array in LoadRows all follow this order, so a
// change must be made in each of them. kColumnCount stays last to give the count, 4.
enum Column { kData, kOra, kActiunea, kOperator, kColumnCount };

// Takes a real date or either text form: "2024-03-05" and "05.03.2024" both give "05.03.2024".
// Text that is no valid date, such as "31.02.2024", comes back trimmed but otherwise unchanged, so
// the user still sees what was stored.
QString DateText(const QVariant& value) {
  QDate date = value.typeId() == QMetaType::QDate
                   ? value.toDate()
                   : QDate::fromString(value.toString().trimmed(), QStringLiteral("yyyy-MM-dd"));
  if (!date.isValid()) date = QDate::fromString(value.toString().trimmed(), QStringLiteral("dd.MM.yyyy"));
  return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : value.toString().trimmed();
}
}  // namespace

TLogView::TLogView(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TLogView"));
  setWindowTitle(QStringLiteral("Istoric modificari date"));
  resize(900, 560);

  title_ = MakeHeading(QStringLiteral("Ultimele actiuni facute in program"), this);

  model_ = new QStandardItemModel(0, kColumnCount, this);
  model_->setHorizontalHeaderLabels(
      {QStringLiteral("Data"), QStringLiteral("Ora"), QStringLiteral("Actiunea"), QStringLiteral("Operator")});

  grid_ = new QTableView(this);
  grid_->setObjectName(QStringLiteral("LogGrid"));
  header_ = new BandedHeader(grid_);
  header_->setObjectName(QStringLiteral("LogHeader"));
  grid_->setHorizontalHeader(header_);
  // The model comes before the Stretch mode set below, because a mode can be given only to a
  // section that exists.
  grid_->setModel(model_);
  header_->setBands({{kData, kOra, QStringLiteral("Data si ora")}});
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setAlternatingRowColors(true);
  grid_->setWordWrap(false);
  grid_->verticalHeader()->hide();
  grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
  const int digit = grid_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
  grid_->setColumnWidth(kData, digit * 12);
  grid_->setColumnWidth(kOra, digit * 10);
  grid_->setColumnWidth(kOperator, digit * 20);
  header_->setSectionResizeMode(kActiunea, QHeaderView::Stretch);
  header_->setStretchLastSection(false);

  inchide_ = new QPushButton(QStringLiteral("&Inchide"), this);
  inchide_->setObjectName(QStringLiteral("InchideB"));
  inchide_->setAutoDefault(false);
  connect(inchide_, &QPushButton::clicked, this, &TLogView::InchideBClick);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(inchide_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title_);
  layout->addWidget(grid_, 1);
  layout->addLayout(buttons);

  setTabOrder(grid_, inchide_);
}

void TLogView::LoadRows() {
  // The old rows go before the query runs, so if it throws the grid is left empty rather than
  // showing outdated entries.
  ClearRows();
  const SqlRows rows =
      Store().query(QStringLiteral("SELECT DATAL, ORA, ACTIUNE, UTILIZATOR FROM Log ORDER BY IDLOG"));
  model_->setRowCount(rows.size());
  for (int r = 0; r < rows.size(); ++r) {
    const QString texts[kColumnCount] = {DateText(rows.value(r, 0)), rows.value(r, 1).toString().trimmed(),
                                         rows.value(r, 2).toString().trimmed(),
                                         rows.value(r, 3).toString().trimmed()};
    for (int c = 0; c < kColumnCount; ++c) {
      // setItem hands the item over to the model, which deletes it when ClearRows removes the row.
      auto* item = new QStandardItem(texts[c]);
      item->setEditable(false);
      if (c == kData || c == kOra) item->setTextAlignment(Qt::AlignCenter);
      // A long sentence is cut short by the column; the whole of it on hover.
      if (c == kActiunea) item->setToolTip(texts[c]);
      model_->setItem(r, c, item);
    }
  }
  // An empty log leaves nothing selected. Otherwise the IDLOG order puts the newest entry last: of
  // 50 rows it is index 49.
  if (rows.size() > 0) {
    const QModelIndex newest = model_->index(rows.size() - 1, kData);
    grid_->setCurrentIndex(newest);
    grid_->selectRow(newest.row());
    grid_->scrollTo(newest);
    // The grid has no size until it is shown; scroll again once it has.
    QTimer::singleShot(0, grid_, [grid = grid_] { grid->scrollTo(grid->currentIndex()); });
  }
  grid_->setFocus();
}

void TLogView::ClearRows() { model_->removeRows(0, model_->rowCount()); }

// Accepting, rejecting and closing the visible window all end here, so the rows are dropped
// whichever way the user leaves.
void TLogView::done(int result) {
  ClearRows();
  QDialog::done(result);
}

void TLogView::InchideBClick() { accept(); }

void ShowLog(QWidget* parent) {
  static QPointer<TLogView> view;
  // The QPointer turns null if the dialog was destroyed along with its parent, and a new one is
  // then made. On the first call the pointer is null too, and deleting null does nothing.
  if (!view || view->parentWidget() != parent) {
    delete view.data();
    view = new TLogView(parent);
  }
  view->LoadRows();
  view->exec();
}

}  // namespace core
