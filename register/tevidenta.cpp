/*
 * Shows the register window: a filtered and sorted list of subscribers and, for the current one,
 * its lines, debits, documents and balance. Opening loads everything into data_; the models hold
 * row numbers or pointers into it, so they must be reset whenever it changes. A move in the list
 * runs AxAfterScroll, which fills the lower grids, the buttons and the balance. Each change is
 * written by a function outside the window, after which the touched subscriber is reloaded and
 * Filtru rebuilds the list. holdFilter_ and shownIdab_ keep signals raised on the way from
 * filtering too early or leaving an old subscriber on show.
 */
#include "tevidenta.h"

#include <QGuiApplication>
#include <QScreen>

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

#include "balloon.h"
#include "clock.h"
#include "common.h"
#include "contlistf.h"
#include "contor.h"
#include "formhelpers.h"
#include "hooks.h"
#include "logview.h"
#include "receipts.h"
#include "romanian_collation.h"
#include "taddabon.h"
#include "taddchit.h"
#include "tsetdebit.h"
#include "namedbutton.h"

namespace reg {

namespace {

// The first entry of the filter lists. The filters test for index 0 and not for this text.
const QString kIndiferent = QStringLiteral("* indiferent *");

QString DayText(int day) { return core::DateOfDayNumber(day).toString(QStringLiteral("dd.MM.yyyy")); }
// Small values count as no date here, while NonZeroDayText below takes just 0 as none: day 500
// gives "-" here and a date there.
QString SetDayText(int day) { return day > 999 ? DayText(day) : QStringLiteral("-"); }
QString NonZeroDayText(int day) { return day != 0 ? DayText(day) : QStringLiteral("-"); }
QString Money(qint64 bani) { return receipts::LeiEditText(bani); }

// Held in a function so that it exists at the first call, whatever the start-up order of the
// program. It is empty until a setter fills it, so callers test it before calling.
std::function<void(TEvidenta*)>& EnforcementOpener() {
  static std::function<void(TEvidenta*)> f;
  return f;
}
std::function<void(QWidget*)>& ImportOffer() {
  static std::function<void(QWidget*)> f;
  return f;
}

// A read-only table over rows held elsewhere: the columns say their title,
// their text and whether they are numbers (aligned right).
template <class Row>
class RowsModel : public QAbstractTableModel {
 public:
  struct Column {
    QString title;
    std::function<QString(const Row&)> text;
    bool number = false;
  };
  // The column list fixes the column numbers. Code that uses numbers, such as bands, widths and
  // sorting, depends on its order.
  RowsModel(QVector<Column> columns, QObject* parent) : QAbstractTableModel(parent), columns_(std::move(columns)) {}

  // A valid parent has no rows: the table is flat, and Qt asks this of models that could also be
  // trees.
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : count(); }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : columns_.size(); }
  QVariant data(const QModelIndex& index, int role) const override {
    // The row is tested as well, because a view may still ask for an index that was valid before
    // the rows were replaced.
    if (!index.isValid() || index.row() >= count()) return {};
    const Column& c = columns_[index.column()];
    // The tooltip repeats the text, so a cell cut off by a narrow column can still be read.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return c.text(row(index.row()));
    if (role == Qt::TextAlignmentRole)
      return QVariant::fromValue(Qt::Alignment((c.number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    if (role == Qt::ForegroundRole) return foreground(row(index.row()));
    return {};
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section < columns_.size()) return columns_[section].title;
    return {};
  }
  virtual int count() const = 0;
  virtual const Row& row(int i) const = 0;
  // An empty value leaves the usual text colour; the derived models override this to mark certain
  // rows.
  virtual QVariant foreground(const Row&) const { return {}; }

 protected:
  QVector<Column> columns_;
};

// Rows of one subscriber, in their list's order.
template <class Row>
class GroupModel : public RowsModel<Row> {
 public:
  using RowsModel<Row>::RowsModel;
  // Keeps the pointer and copies nothing, so the list must outlive its use here. CloseLists passes
  // null before the data is cleared. The reset tells the view that its old indexes are void.
  void setRows(const QVector<Row>* rows) {
    this->beginResetModel();
    rows_ = rows;
    this->endResetModel();
  }
  int count() const override { return rows_ ? rows_->size() : 0; }
  const Row& row(int i) const override { return (*rows_)[i]; }
  // Accepts any number, including the -1 that a view without a current row gives, and answers null
  // when there is no such row.
  const Row* at(int i) const { return rows_ && i >= 0 && i < rows_->size() ? &(*rows_)[i] : nullptr; }

 private:
  const QVector<Row>* rows_ = nullptr;
};

}  // namespace

// Shows a choice of the subscribers in the order of the filter. rows_ holds positions in
// data_.subscribers(), not ids: with rows_ {4, 0, 7}, grid row 1 shows the subscriber at position
// 0. When subscribers are added or removed these positions shift, and the list has to be made
// anew.
class SubscriberModel : public RowsModel<Subscriber> {
 public:
  SubscriberModel(const RegisterData& data, QObject* parent) : RowsModel(Columns(), parent), data_(data) {}
  // ColumnLess, the widths and the header bands in the constructor go by these positions, 0 to 13;
  // a column put in between means changing all of them.
  static QVector<Column> Columns() {
    return {
        {QStringLiteral("Oprit"), [](const Subscriber& s) { return s.dataOut > 999 ? QStringLiteral("X") : QString(); }},
        {QStringLiteral("Nume si prenume"), [](const Subscriber& s) { return s.nume; }},
        {QStringLiteral("Tip PF"), [](const Subscriber& s) { return s.tipPF; }},
        {QStringLiteral("CNP/CUI"), [](const Subscriber& s) { return s.cnp; }},
        {QStringLiteral("ROL"), [](const Subscriber& s) { return s.rol; }},
        {QStringLiteral("Nr. pers."), [](const Subscriber& s) { return QString::number(s.nrPers); }, true},
        {QStringLiteral("Scutit pana la"), [](const Subscriber& s) { return SetDayText(s.dataScut); }},
        {QStringLiteral("Localitatea"), [](const Subscriber& s) { return s.loc; }},
        {QStringLiteral("Strada"), [](const Subscriber& s) { return s.strada; }},
        {QStringLiteral("Numar"), [](const Subscriber& s) { return s.nr; }},
        {QStringLiteral("De la data"), [](const Subscriber& s) { return SetDayText(s.dataIn); }},
        {QStringLiteral("Pana la data"), [](const Subscriber& s) { return SetDayText(s.dataOut); }},
        {QStringLiteral("Numar"), [](const Subscriber& s) { return s.nrCon; }},
        {QStringLiteral("Din data"), [](const Subscriber& s) { return SetDayText(s.dataCon); }},
    };
  }
  void setRows(QVector<int> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
  }
  const QVector<int>& rows() const { return rows_; }
  int count() const override { return rows_.size(); }
  const Subscriber& row(int i) const override { return data_.subscribers()[rows_[i]]; }
  // Finds the position in the register first and then where the filter put it. -1 means unknown or
  // not listed at present.
  int rowOf(qlonglong idab) const {
    const int at = data_.IndexOf(idab);
    return at < 0 ? -1 : static_cast<int>(rows_.indexOf(at));
  }
  // Grey under the same condition that puts an "X" in the first column.
  QVariant foreground(const Subscriber& s) const override {
    return s.dataOut > 999 ? QVariant(QColor(0x80, 0x80, 0x80)) : QVariant();
  }

 private:
  const RegisterData& data_;
  QVector<int> rows_;
};

class LinesModel : public GroupModel<LineView> {
 public:
  explicit LinesModel(QObject* parent) : GroupModel(Columns(), parent) {}
  static QVector<Column> Columns() {
    return {
        {QStringLiteral("Denumire"), [](const LineView& l) { return l.denum; }},
        {QStringLiteral("Oprit"), [](const LineView& l) { return l.dataStop != 0 ? QStringLiteral("X") : QString(); }},
        {QStringLiteral("De la"), [](const LineView& l) { return NonZeroDayText(l.dataStart); }},
        {QStringLiteral("Pana la"), [](const LineView& l) { return NonZeroDayText(l.dataStop); }},
        {QStringLiteral("Suma -lei-"), [](const LineView& l) { return Money(l.rataBani); }, true},
        {QStringLiteral("%"), [](const LineView& l) { return billing::MoneyText(l.penalHundredths); }, true},
        {QStringLiteral("pe"), [](const LineView& l) { return l.penalPe; }},
        {QStringLiteral("in. lim. soldului"), [](const LineView& l) { return l.maxSold; }},
        {QStringLiteral("-"), [](const LineView& l) { return l.penalDeLaP; }},
        {QStringLiteral("-"), [](const LineView& l) { return QString::number(l.penalDeLa); }, true},
        {QStringLiteral("Ultima luna debitata"), [](const LineView& l) { return core::MonthKeyText(l.lunaAdd); }},
        {QStringLiteral("In ziua de"), [](const LineView& l) { return QString::number(l.ziuaImp); }, true},
        {QStringLiteral("Perioada -luni-"), [](const LineView& l) { return QString::number(l.perLuni); }, true},
    };
  }
  // Any stop day greys the line, even one still to come, as with the "X" in its second column.
  QVariant foreground(const LineView& l) const override {
    return l.dataStop != 0 ? QVariant(QColor(0x80, 0x80, 0x80)) : QVariant();
  }
};

class DebitsModel : public GroupModel<DebitView> {
 public:
  explicit DebitsModel(QObject* parent) : GroupModel(Columns(), parent) {}
  static QVector<Column> Columns() {
    return {
        {QStringLiteral("Data"), [](const DebitView& d) { return DayText(d.dataDeb); }},
        {QStringLiteral("Denumire"), [](const DebitView& d) { return d.denum; }},
        {QStringLiteral("Suma"), [](const DebitView& d) { return Money(d.rataBani); }, true},
        {QStringLiteral("Rest"), [](const DebitView& d) { return Money(d.soldBani); }, true},
    };
  }
  // A balance below zero is shown in green.
  QVariant foreground(const DebitView& d) const override {
    return d.soldBani < 0 ? QVariant(QColor(0x00, 0x70, 0x00)) : QVariant();
  }
};

class DocsModel : public GroupModel<DocView> {
 public:
  explicit DocsModel(QObject* parent) : GroupModel(Columns(), parent) {}
  static QVector<Column> Columns() {
    return {
        {QStringLiteral("Anulat"), [](const DocView& d) { return d.anulat ? QStringLiteral("X") : QString(); }},
        {QStringLiteral("Document"), [](const DocView& d) { return d.docJus; }},
        {QStringLiteral("Seria"), [](const DocView& d) { return d.docSeria; }},
        {QStringLiteral("Numar"), [](const DocView& d) { return QString::number(d.docNr); }, true},
        {QStringLiteral("Din data"), [](const DocView& d) { return DayText(d.docData); }},
        {QStringLiteral("Incasat"), [](const DocView& d) { return Money(d.incasatBani); }, true},
        {QStringLiteral("Platit"), [](const DocView& d) { return Money(d.platitBani); }, true},
        {QStringLiteral("Reprezentand"), [](const DocView& d) { return d.reprez; }},
    };
  }
  // Cancelled documents stay in the list and are shown in red.
  QVariant foreground(const DocView& d) const override {
    return d.anulat ? QVariant(QColor(0xB0, 0x00, 0x00)) : QVariant();
  }
};

namespace {

// Sets the model here because the view gets its selection model from it; the constructor connects
// to that selection model afterwards. Giving a grid another model later would leave those
// connections on the old one.
QTableView* MakeGrid(QWidget* parent, const char* name, QAbstractItemModel* model,
                     const QList<core::BandedHeader::Band>& bands) {
  auto* grid = new QTableView(parent);
  grid->setObjectName(QString::fromLatin1(name));
  auto* header = new core::BandedHeader(grid);
  header->setBands(bands);
  grid->setHorizontalHeader(header);
  grid->setModel(model);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setAlternatingRowColors(true);
  grid->setWordWrap(false);
  grid->verticalHeader()->hide();
  // Row height follows the font with 6 pixels to spare, so it also suits larger system fonts.
  grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
  grid->horizontalHeader()->setHighlightSections(false);
  grid->horizontalHeader()->setStretchLastSection(true);
  return grid;
}

// Widths are given in characters and scaled by the width of a "0" plus 12 pixels of margin. With a
// digit 7 pixels wide, 26 characters make 26 * 7 + 12 = 194 pixels.
void SetWidths(QTableView* grid, const QVector<int>& chars) {
  const int w = grid->fontMetrics().horizontalAdvance(QLatin1Char('0'));
  for (int i = 0; i < chars.size(); ++i) grid->setColumnWidth(i, chars[i] * w + 12);
}

// The keys of the register a clerk relies on: Alt+letter presses a button
// and never types the letter into a filter (also when the button is disabled);
// Ctrl+Home and Ctrl+End go to the first and last subscriber in the column the
// cursor is in, so the names stay in sight.
class RegisterKeys : public QObject {
 public:
  RegisterKeys(QObject* parent, QTableView* grid) : QObject(parent), grid_(grid) {}
  // Returning true swallows the key, false passes it on. Qt tries shortcuts before it delivers a
  // key press, so the accelerator of an enabled button has already been handled when a press
  // arrives here.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag is taken out, so Home and End on the number pad work like the separate keys.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier && (key->key() == Qt::Key_Home || key->key() == Qt::Key_End)) {
      QAbstractItemModel* model = grid_->model();
      // With an empty list the key is still swallowed, so it does nothing instead of moving the
      // cursor within a filter field.
      if (model->rowCount() == 0) return true;
      const int row = key->key() == Qt::Key_Home ? 0 : model->rowCount() - 1;
      // Without a current cell the name column is used.
      const int column = grid_->currentIndex().isValid() ? grid_->currentIndex().column() : 1;
      QScrollBar* sideways = grid_->horizontalScrollBar();
      // Making a cell current can scroll the grid sideways; the position is noted here and put
      // back afterwards.
      const int keep = sideways->value();
      grid_->setCurrentIndex(model->index(row, column));
      grid_->scrollTo(model->index(row, column));
      sideways->setValue(keep);
      return true;
    }
    // Alt+letter in a filter field: a button's accelerator or nothing.
    if (qobject_cast<QLineEdit*>(watched) && (mods & Qt::AltModifier) && !(mods & Qt::ControlModifier)) return true;
    // Ctrl+Alt also ends here, because AltGr arrives as that pair on Windows and the characters
    // typed with it must reach the field.
    return false;
  }

 private:
  QTableView* grid_;
};

// Every button is at least as wide as the caption "Anuleaza Incasare" needs, so the ones stacked
// beside a grid get an even width.
QPushButton* Button(QWidget* parent, const char* name, const QString& caption) {
  QPushButton* b = core::NamedButton(parent, name, caption);
  b->setMinimumWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("Anuleaza Incasare")) + 24);
  return b;
}

// The minimum width has room for 9999999.99, so the panel does not shift when amounts change.
QLabel* Figure(QWidget* parent, const char* name) {
  auto* l = new QLabel(QStringLiteral("0"), parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  l->setMinimumWidth(l->fontMetrics().horizontalAdvance(QStringLiteral("9999999.99")) + 8);
  return l;
}

}  // namespace

// Builds the widgets, the four models and the layout, and connects the signals last. No data is
// loaded here: open_ is still false, so a signal from a filter reaches Filtru and ends there.
TEvidenta::TEvidenta(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TEvidenta"));
  setWindowTitle(QStringLiteral("Evidenta"));
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  setSizeGripEnabled(true);

  auto* title = new QLabel(QStringLiteral("Evidenta Abonati - Debite - Incasari"), this);
  title->setObjectName(QStringLiteral("TitleL"));
  QFont tf = title->font();
  tf.setBold(true);
  tf.setPointSize(tf.pointSize() + 3);
  title->setFont(tf);

  // Filter bar.
  numeP_ = new QLineEdit(this);
  numeP_->setObjectName(QStringLiteral("NumeP"));
  numeP_->setMaxLength(68);
  receipts::ForceUpper(numeP_);
  locC_ = new QComboBox(this);
  locC_->setObjectName(QStringLiteral("LocC"));
  stradaC_ = new QComboBox(this);
  stradaC_->setObjectName(QStringLiteral("StradaC"));
  stradaC_->setMinimumContentsLength(16);
  locC_->setMinimumContentsLength(14);
  nrC_ = new QLineEdit(this);
  nrC_->setObjectName(QStringLiteral("NrC"));
  nrC_->setMaxLength(32);
  nrC_->setMaximumWidth(90);
  receipts::ForceUpper(nrC_);
  tipPFC_ = new QComboBox(this);
  tipPFC_->setObjectName(QStringLiteral("TipPFC"));
  // The first letters of the two types are compared with the stored "F" and "J" in Listed, so
  // these texts cannot be changed freely.
  tipPFC_->addItems({kIndiferent, QStringLiteral("FIZICA"), QStringLiteral("JURIDICA")});
  doarActive_ = new QCheckBox(QStringLiteral("Arata numai abonatii activi"), this);
  doarActive_->setObjectName(QStringLiteral("DoarActive"));
  nrCon_ = new QLabel(QStringLiteral("0"), this);
  nrCon_->setObjectName(QStringLiteral("NrCon"));
  QFont bold = nrCon_->font();
  bold.setBold(true);
  nrCon_->setFont(bold);

  auto* filters = new QGridLayout;
  filters->addWidget(new QLabel(QStringLiteral("Titular"), this), 0, 0);
  filters->addWidget(new QLabel(QStringLiteral("Localitatea"), this), 0, 1);
  filters->addWidget(new QLabel(QStringLiteral("Strada"), this), 0, 2);
  filters->addWidget(new QLabel(QStringLiteral("Nr."), this), 0, 3);
  filters->addWidget(new QLabel(QStringLiteral("Tip persoana"), this), 0, 4);
  filters->addWidget(numeP_, 1, 0);
  filters->addWidget(locC_, 1, 1);
  filters->addWidget(stradaC_, 1, 2);
  filters->addWidget(nrC_, 1, 3);
  filters->addWidget(tipPFC_, 1, 4);
  filters->addWidget(doarActive_, 1, 5);
  auto* shown = new QHBoxLayout;
  shown->addWidget(new QLabel(QStringLiteral("Abonati afisati :"), this));
  shown->addWidget(nrCon_);
  filters->addLayout(shown, 1, 6, Qt::AlignRight);
  filters->setColumnStretch(0, 3);
  filters->setColumnStretch(1, 2);
  filters->setColumnStretch(2, 2);
  filters->setColumnStretch(6, 1);

  // Subscribers.
  ax_ = new SubscriberModel(data_, this);
  // Each band names its first and last column, counted from 0 and both included: 7 to 9 are
  // locality, street and number.
  abonatiGrid_ = MakeGrid(this, "AbonatiGrid", ax_, {{7, 9, QStringLiteral("Adresa")},
                                                      {10, 11, QStringLiteral("In evidenta")},
                                                      {12, 13, QStringLiteral("Contract")}});
  SetWidths(abonatiGrid_, {5, 26, 6, 14, 7, 8, 12, 12, 15, 8, 10, 10, 7, 10});
  // A header made by hand does not react to clicks until told to, and without this SortByColumn
  // would not be called.
  abonatiGrid_->horizontalHeader()->setSectionsClickable(true);
  addAbonB_ = Button(this, "AddAbonB", QStringLiteral("&Adauga Abonat"));
  editAbonB_ = Button(this, "EditAbonB", QStringLiteral("&Modifica Abonat"));
  delAbonB_ = Button(this, "DelAbonB", QStringLiteral("&Sterge Abonat"));
  executareB_ = Button(this, "ExecutareB", QStringLiteral("&Executare silita"));
  obs_ = new QLabel(this);
  obs_->setObjectName(QStringLiteral("Obs"));
  obs_->setWordWrap(true);
  obs_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  obs_->setFrameShape(QFrame::StyledPanel);
  obs_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  obs_->setMinimumHeight(obs_->fontMetrics().height() * 3 + 8);

  auto* subBox = new QWidget(this);
  auto* subLayout = new QHBoxLayout(subBox);
  subLayout->setContentsMargins(0, 0, 0, 0);
  subLayout->addWidget(abonatiGrid_, 1);
  auto* subButtons = new QVBoxLayout;
  subButtons->addWidget(addAbonB_);
  subButtons->addWidget(editAbonB_);
  subButtons->addWidget(delAbonB_);
  subButtons->addSpacing(8);
  subButtons->addWidget(executareB_);
  subButtons->addSpacing(8);
  subButtons->addWidget(new QLabel(QStringLiteral("Observatii"), this));
  subButtons->addWidget(obs_, 1);
  subLayout->addLayout(subButtons);

  // Subscription lines.
  bx_ = new LinesModel(this);
  // The bands tell apart columns whose own titles mean little alone: 2 and 3 are the active
  // period, 5 to 7 the penalties, 8 and 9 their start, 11 and 12 the automatic charging.
  abonamenteGrid_ = MakeGrid(this, "AbonamenteGrid", bx_, {{2, 3, QStringLiteral("Activ in perioada")},
                                                          {5, 7, QStringLiteral("Penalitati")},
                                                          {8, 9, QStringLiteral("incepand cu")},
                                                          {11, 12, QStringLiteral("Debitare automata")}});
  SetWidths(abonamenteGrid_, {30, 5, 10, 10, 10, 5, 5, 14, 5, 4, 19, 10, 14});
  // The lines' grid shows three lines under its two title rows at the least.
  abonamenteGrid_->setMinimumHeight(abonamenteGrid_->verticalHeader()->defaultSectionSize() * 6 + 8);
  auto* linesBox = new QGroupBox(QStringLiteral("ABONAMENTE"), this);
  auto* linesLayout = new QVBoxLayout(linesBox);
  linesLayout->setContentsMargins(4, 4, 4, 4);
  linesLayout->addWidget(abonamenteGrid_);

  // Debits with the balance.
  cx_ = new DebitsModel(this);
  debiteGrid_ = MakeGrid(this, "DebiteGrid", cx_, {});
  SetWidths(debiteGrid_, {10, 24, 9, 9});
  // The name takes what room is left, so the amounts stay in sight on a small screen.
  debiteGrid_->horizontalHeader()->setStretchLastSection(false);
  debiteGrid_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  addDebB_ = Button(this, "AddDebB", QStringLiteral("Adauga &Debit"));
  delDebB_ = Button(this, "DelDebB", QStringLiteral("S&terge Debit"));
  restL_ = Figure(this, "RestL");
  penalL_ = Figure(this, "PenalL");
  avansL_ = Figure(this, "AvansL");
  totalL_ = Figure(this, "TotalL");
  QFont totalFont = totalL_->font();
  totalFont.setBold(true);
  totalFont.setPointSize(totalFont.pointSize() + 2);
  totalL_->setFont(totalFont);
  auto* balance = new QGroupBox(QStringLiteral("Rest de incasat"), this);
  balance->setObjectName(QStringLiteral("RestPanel"));
  auto* balanceLayout = new QFormLayout(balance);
  balanceLayout->setLabelAlignment(Qt::AlignLeft);
  balanceLayout->addRow(QStringLiteral("- debit"), restL_);
  balanceLayout->addRow(QStringLiteral("- penalitati"), penalL_);
  balanceLayout->addRow(QStringLiteral("- avans"), avansL_);
  auto* totalCaption = new QLabel(QStringLiteral("TOTAL:"), this);
  totalCaption->setFont(totalFont);
  balanceLayout->addRow(totalCaption, totalL_);
  auto* debitsBox = new QGroupBox(QStringLiteral("DEBITE"), this);
  auto* debitsLayout = new QHBoxLayout(debitsBox);
  debitsLayout->setContentsMargins(4, 4, 4, 4);
  debitsLayout->addWidget(debiteGrid_, 1);
  auto* debitSide = new QVBoxLayout;
  debitSide->addWidget(addDebB_);
  debitSide->addWidget(delDebB_);
  debitSide->addStretch();
  debitSide->addWidget(balance);
  debitsLayout->addLayout(debitSide);

  // Documents.
  dx_ = new DocsModel(this);
  incasariGrid_ = MakeGrid(this, "IncasariGrid", dx_, {});
  SetWidths(incasariGrid_, {6, 15, 5, 7, 10, 8, 8, 30});
  addChitB_ = Button(this, "AddChitB", QStringLiteral("Adauga &Incasare"));
  anulChitB_ = Button(this, "AnulChitB", QStringLiteral("A&nuleaza Incasare"));
  listChitB_ = Button(this, "ListChitB", QStringLiteral("&Listeaza Document"));
  auto* docsBox = new QGroupBox(QStringLiteral("INCASARI"), this);
  auto* docsLayout = new QHBoxLayout(docsBox);
  docsLayout->setContentsMargins(4, 4, 4, 4);
  docsLayout->addWidget(incasariGrid_, 1);
  auto* docSide = new QVBoxLayout;
  docSide->addWidget(addChitB_);
  docSide->addWidget(anulChitB_);
  docSide->addWidget(listChitB_);
  docSide->addStretch();
  docsLayout->addLayout(docSide);

  auto* bottom = new QSplitter(Qt::Horizontal, this);
  bottom->addWidget(debitsBox);
  bottom->addWidget(docsBox);
  // Of the extra width, debits take 4 parts and documents 5; the sizes set below are just the
  // starting split.
  bottom->setStretchFactor(0, 4);
  bottom->setStretchFactor(1, 5);
  bottom->setChildrenCollapsible(false);
  bottom->setSizes({600, 760});

  auto* split = new QSplitter(Qt::Vertical, this);
  split->setObjectName(QStringLiteral("MainSplitter"));
  split->addWidget(subBox);
  split->addWidget(linesBox);
  split->addWidget(bottom);
  split->setStretchFactor(0, 5);
  split->setStretchFactor(1, 2);
  split->setStretchFactor(2, 4);
  // Dragging a divider can make a part small but not hide it altogether.
  split->setChildrenCollapsible(false);

  auto* main = new QVBoxLayout(this);
  main->setContentsMargins(6, 6, 6, 6);
  main->addWidget(title);
  main->addLayout(filters);
  main->addWidget(split, 1);
  resize(1280, 800);

  setTabOrder(numeP_, locC_);
  setTabOrder(locC_, stradaC_);
  setTabOrder(stradaC_, nrC_);
  setTabOrder(nrC_, tipPFC_);
  setTabOrder(tipPFC_, doarActive_);
  setTabOrder(doarActive_, abonatiGrid_);

  // One filter object serves the two text fields and the grid. The window owns it, so it lives as
  // long as they do.
  auto* keys = new RegisterKeys(this, abonatiGrid_);
  for (QObject* w : {static_cast<QObject*>(numeP_), static_cast<QObject*>(nrC_), static_cast<QObject*>(abonatiGrid_)})
    w->installEventFilter(keys);

  connect(numeP_, &QLineEdit::textChanged, this, &TEvidenta::FilterControlChanged);
  connect(nrC_, &QLineEdit::textChanged, this, &TEvidenta::FilterControlChanged);
  connect(locC_, &QComboBox::currentIndexChanged, this, &TEvidenta::FilterControlChanged);
  connect(stradaC_, &QComboBox::currentIndexChanged, this, &TEvidenta::FilterControlChanged);
  connect(tipPFC_, &QComboBox::currentIndexChanged, this, &TEvidenta::FilterControlChanged);
  connect(doarActive_, &QCheckBox::toggled, this, &TEvidenta::FilterControlChanged);
  connect(abonatiGrid_->horizontalHeader(), &QHeaderView::sectionClicked, this, &TEvidenta::SortByColumn);
  // currentRowChanged is raised for a change of row, not of column, so moving sideways in the grid
  // does not reload the lower lists.
  connect(abonatiGrid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TEvidenta::AxAfterScroll);
  connect(incasariGrid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TEvidenta::DxAfterScroll);
  connect(debiteGrid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TEvidenta::UpdateButtons);
  connect(addAbonB_, &QPushButton::clicked, this, &TEvidenta::AddAbonBClick);
  connect(editAbonB_, &QPushButton::clicked, this, &TEvidenta::EditAbonBClick);
  connect(delAbonB_, &QPushButton::clicked, this, &TEvidenta::DelAbonBClick);
  connect(executareB_, &QPushButton::clicked, this, &TEvidenta::ExecutareBClick);
  connect(addDebB_, &QPushButton::clicked, this, &TEvidenta::AddDebBClick);
  connect(delDebB_, &QPushButton::clicked, this, &TEvidenta::DelDebBClick);
  connect(addChitB_, &QPushButton::clicked, this, &TEvidenta::AddChitBClick);
  connect(anulChitB_, &QPushButton::clicked, this, &TEvidenta::AnulChitBClick);
  connect(listChitB_, &QPushButton::clicked, this, &TEvidenta::ListChitBClick);
  connect(abonatiGrid_, &QTableView::doubleClicked, this, &TEvidenta::EditAbonBClick);
  // Called once by hand, since no row has become current yet: buttons that need a subscriber,
  // debit or document start disabled.
  UpdateButtons();
}

TEvidenta::~TEvidenta() = default;

void TEvidenta::SetEnforcementOpener(std::function<void(TEvidenta*)> opener) { EnforcementOpener() = std::move(opener); }
void TEvidenta::SetImportOffer(std::function<void(QWidget*)> import) { ImportOffer() = std::move(import); }

// The dialogs are made at their first use and then kept, with this window as owner. Since one
// object serves all openings, its values have to be read before it is opened again.
TAddAbon* TEvidenta::addAbon() {
  if (!addAbon_) addAbon_ = new TAddAbon(this);
  return addAbon_;
}
receipts::TAddChit* TEvidenta::addChit() {
  if (!addChit_) addChit_ = new receipts::TAddChit(this);
  return addChit_;
}
receipts::TSetDebit* TEvidenta::setDebit() {
  if (!setDebit_) setDebit_ = new receipts::TSetDebit(this);
  return setDebit_;
}

// ---------------------------------------------------------------- opening

void TEvidenta::FillPlaceLists() {
  // Clearing and filling a list changes its index and would run the filter with half-filled lists.
  // It is a counter and not a flag, so held stretches can be nested.
  ++holdFilter_;
  // Sets drop the duplicates, but they have no order; the sort below gives the lists theirs. Blank
  // places are not offered.
  QSet<QString> locs, streets;
  for (const Subscriber& s : data_.subscribers()) {
    if (!s.loc.isEmpty()) locs.insert(s.loc);
    if (!s.strada.isEmpty()) streets.insert(s.strada);
  }
  QStringList l(locs.begin(), locs.end()), st(streets.begin(), streets.end());
  core::SortRomanian(l);
  core::SortRomanian(st);
  locC_->clear();
  locC_->addItem(kIndiferent);
  locC_->addItems(l);
  locC_->setCurrentIndex(0);
  stradaC_->clear();
  stradaC_->addItem(kIndiferent);
  stradaC_->addItems(st);
  stradaC_->setCurrentIndex(0);
  --holdFilter_;
}

// Refreshes the localities after an edit, which may have brought in a new one or removed the last
// use of an old one.
void TEvidenta::RebuildLocalities() {
  ++holdFilter_;
  // Read before the list is cleared, to choose the same place again. If it no longer exists, the
  // first entry is taken.
  const QString chosen = locC_->currentText();
  QSet<QString> locs;
  for (const Subscriber& s : data_.subscribers())
    if (!s.loc.isEmpty()) locs.insert(s.loc);
  QStringList l(locs.begin(), locs.end());
  core::SortRomanian(l);
  locC_->clear();
  locC_->addItem(kIndiferent);
  locC_->addItems(l);
  const int at = locC_->findText(chosen);
  locC_->setCurrentIndex(at < 0 ? 0 : at);
  --holdFilter_;
}

// The filter may run only at the end, when data and lists are complete; until then holdFilter_ or
// open_ stops it. Locality and street return to their first entry, while the person type and the
// box for active subscribers keep their setting from the last opening.
void TEvidenta::LoadLists() {
  ++holdFilter_;
  numeP_->clear();
  nrC_->clear();
  --holdFilter_;
  // -1 means no sort column: subscribers appear in the order they were loaded.
  sortColumn_ = -1;
  data_.LoadAll();
  FillPlaceLists();
  open_ = true;
  // -2 matches no subscriber and differs from the -1 for "none", so the next display is not taken
  // for one already made.
  shownIdab_ = -2;
  Filtru();
}

// The models let go of their rows before data_ is cleared, because they point into it. open_ is
// lowered first, so a handler that runs meanwhile finds no current subscriber.
void TEvidenta::CloseLists() {
  open_ = false;
  ax_->setRows({});
  bx_->setRows(nullptr);
  cx_->setRows(nullptr);
  dx_->setRows(nullptr);
  data_.Clear();
  shownIdab_ = -1;
}

// Loads, shows the window modally and frees the data when it is closed. exec() returns only then,
// so opening_ stays set for the whole time.
void TEvidenta::Open() {
  // The load lets window events run; a second "Evidenta" meanwhile must not
  // open the window again (its closing would close the lists of this one).
  if (opening_ || isVisible()) return;
  opening_ = true;
  {
    // Lives in this inner block, so the busy state is over before the window is shown.
    core::BusyWhileLoading busy(QStringLiteral("Pregatesc datele..."));
    try {
      LoadLists();
      // An empty register leads to the import if one was set. The lists are closed first, since
      // the import may change the stored data under them, and loaded again afterwards. The busy
      // state is paused so the import can talk to the user.
      if (data_.subscribers().isEmpty() && ImportOffer()) {
        CloseLists();
        busy.pause();
        ImportOffer()(this);
        busy.resume();
        LoadLists();
      }
    } catch (const std::exception& e) {
      // After a failed load the window still opens. If the failure came before open_ was set, the
      // lists stay empty and the filters do nothing.
      busy.pause();
      ShowError(e);
    }
  }
  numeP_->setFocus();
  FitToScreen();
  exec();
  CloseLists();
  opening_ = false;
}

// The window opens as large as it likes to be but never larger than the
// screen it is on (a 1366x768 laptop included), centred on it.
void TEvidenta::FitToScreen() {
  // Without a parent the primary screen is taken, as the window has not been placed yet.
  QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect avail = screen->availableGeometry();
  // Room for the title bar and the frame the window manager adds.
  const int frameW = 16, frameH = 40;
  // Up to 1400 wide: a 1366 laptop gives every column of the grids room.
  const QSize size(std::min(1400, avail.width() - frameW), std::min(860, avail.height() - frameH));
  // An available area of 1366x768 gives 1350x728, one of 1920x1040 gives 1400x860. The window may
  // grow to its minimum size, but that minimum is itself held to the available area.
  resize(size.expandedTo(minimumSizeHint().boundedTo(avail.size())));
  // The frame height is counted in when centring: with 1040 available and a height of 860, the
  // window starts (1040 - 860 - 40) / 2 = 70 below the top. The lower bound of 0 keeps the title
  // bar on the screen.
  move(avail.x() + (avail.width() - width()) / 2, avail.y() + std::max(0, (avail.height() - height() - frameH) / 2));
}

// ---------------------------------------------------------------- filter and moves

bool TEvidenta::Listed(const Subscriber& s) const {
  // The name is compared from its beginning and with case. The field forces capitals, as saving
  // does for the names, so the two match.
  const QString name = numeP_->text().trimmed();
  if (!name.isEmpty() && !s.nume.startsWith(name)) return false;
  // Active means entered and not yet gone: an entry day above 1000, and a leaving day that is
  // either not set or not before today. Someone who leaves today is still listed, and from
  // tomorrow no longer.
  if (doarActive_->isChecked()) {
    if (s.dataIn <= 1000) return false;
    if (!(s.dataOut < 1000 || s.dataOut >= core::TodayNumber())) return false;
  }
  // Index 0 is the entry for any place, so just the ones after it filter.
  if (locC_->currentIndex() > 0 && s.loc != locC_->currentText()) return false;
  if (stradaC_->currentIndex() > 0 && s.strada != stradaC_->currentText()) return false;
  const QString nr = nrC_->text().trimmed();
  // The house number must match in full, unlike the name: "1" does not list "12".
  if (!nr.isEmpty() && s.nr != nr) return false;
  // "FIZICA" is compared as "F" and "JURIDICA" as "J". A row with a blank type matches neither and
  // shows only when the type does not matter.
  if (tipPFC_->currentIndex() > 0 && s.tipPF != tipPFC_->currentText().left(1)) return false;
  return true;
}

void TEvidenta::FilterControlChanged() {
  if (holdFilter_ > 0) return;
  Filtru();
}

namespace {

// The stored field a subscriber column sorts by.
bool ColumnLess(int column, const Subscriber& a, const Subscriber& b) {
  // The case numbers are the columns of SubscriberModel. Names, localities and streets follow
  // Romanian order; the other texts compare character by character, so house number "10" comes
  // before "9". Days compare by their stored number, which puts dates that are not set first.
  switch (column) {
    case 0: return a.dataOut < b.dataOut;
    case 1: return core::RomanianLess(a.nume, b.nume);
    case 2: return a.tipPF < b.tipPF;
    case 3: return a.cnp < b.cnp;
    case 4: return a.rol < b.rol;
    case 5: return a.nrPers < b.nrPers;
    case 6: return a.dataScut < b.dataScut;
    case 7: return core::RomanianLess(a.loc, b.loc);
    case 8: return core::RomanianLess(a.strada, b.strada);
    case 9: return a.nr < b.nr;
    case 10: return a.dataIn < b.dataIn;
    case 11: return a.dataOut < b.dataOut;
    case 12: return a.nrCon < b.nrCon;
    case 13: return a.dataCon < b.dataCon;
    // Treats all rows as equal, so the stable sort leaves them as they were.
    default: return false;
  }
}

}  // namespace

// Rebuilds the list from the filter fields and the sort column and keeps the current subscriber if
// it is still listed, otherwise takes the first row. It leaves data_ alone, so it can be called
// after any change of a filter.
void TEvidenta::Filtru() {
  if (!open_ || holdFilter_ > 0) return;
  // A call that comes in while the list is being rebuilt is just counted; the running one then
  // goes round once more with the latest filter, instead of two runs changing the model within
  // each other.
  if (filtering_) {
    ++filterRequests_;
    return;
  }
  filtering_ = true;
  do {
    filterRequests_ = 0;
    // Read before the rows are replaced, because the reset also drops the current cell of the
    // grid.
    const qlonglong keep = CurrentIdab();
    const QVector<Subscriber>& all = data_.subscribers();
    QVector<int> rows;
    rows.reserve(all.size());
    for (int i = 0; i < all.size(); ++i)
      if (Listed(all[i])) rows.append(i);
    if (sortColumn_ >= 0) {
      const int c = sortColumn_;
      // Subscribers equal in the sorted column keep the order of the register, since rows was
      // filled in that order.
      std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return ColumnLess(c, all[a], all[b]); });
    }
    ax_->setRows(std::move(rows));
    nrCon_->setText(QString::number(ax_->count()));
    const int at = keep >= 0 ? ax_->rowOf(keep) : -1;
    // Marks the lower lists as out of date, so that the test below can tell whether they were
    // filled again.
    shownIdab_ = -2;
    // Making a row current fills the lower lists through AxAfterScroll. An empty list raises no
    // such signal, so it is called directly to blank them.
    if (ax_->count() > 0)
      abonatiGrid_->setCurrentIndex(ax_->index(at >= 0 ? at : 0, 1));
    else
      AxAfterScroll();
    // Catches the case where the row became current without a signal: shownIdab_ is then still -2
    // and the lists are filled here.
    if (ax_->count() > 0 && CurrentIdab() != shownIdab_) AxAfterScroll();
  } while (filterRequests_ > 0);
  filtering_ = false;
}

// Sorts upwards at each click; a second click on the same column does not reverse the order. The
// choice stays in force for later filtering until the register is loaded again. With one row or
// none there is nothing to sort.
void TEvidenta::SortByColumn(int column) {
  if (!open_ || ax_->count() <= 1) return;
  sortColumn_ = column;
  Filtru();
}

// The result points into data_ and is void after a reload, so handlers that go on to change
// something copy the subscriber or its id first.
const Subscriber* TEvidenta::CurrentSubscriber() const {
  const QModelIndex i = abonatiGrid_->currentIndex();
  if (!open_ || !i.isValid() || i.row() >= ax_->count()) return nullptr;
  return &ax_->row(i.row());
}

qlonglong TEvidenta::CurrentIdab() const {
  const Subscriber* s = CurrentSubscriber();
  return s ? s->idab : -1;
}

// Answers false when the filter hides the subscriber; the current row then stays where it was.
bool TEvidenta::SelectSubscriber(qlonglong idab) {
  const int at = ax_->rowOf(idab);
  if (at < 0) return false;
  abonatiGrid_->setCurrentIndex(ax_->index(at, 1));
  return true;
}

int TEvidenta::SubscriberCount() const { return ax_->count(); }
qlonglong TEvidenta::SubscriberAt(int row) const {
  return row >= 0 && row < ax_->count() ? ax_->row(row).idab : -1;
}

// After the last row it starts over at the first. Without a current row, -1 + 1 also gives the
// first.
void TEvidenta::MoveToNextSubscriber() {
  if (ax_->count() == 0) return;
  const int row = abonatiGrid_->currentIndex().row();
  abonatiGrid_->setCurrentIndex(ax_->index(row + 1 < ax_->count() ? row + 1 : 0, 1));
}

void TEvidenta::ShowSubscriber(qlonglong idab) {
  // Noted before the lists are filled, so Filtru can see that the display for this subscriber was
  // made.
  shownIdab_ = idab;
  // Without a subscriber the lists show nothing (cash register entries carry
  // IDAB -1 and are not a subscriber's).
  const bool any = idab >= 0;
  // The models receive addresses of lists held in data_, which have to be set again after a
  // reload. ReloadAfterChange does so by way of Filtru.
  bx_->setRows(any ? &data_.LinesOf(idab) : nullptr);
  cx_->setRows(any ? &data_.DebitsOf(idab) : nullptr);
  dx_->setRows(any ? &data_.DocsOf(idab) : nullptr);
  // Each subscriber's lists start at their first row (open lines first), in
  // sight whatever the previous subscriber's lists were scrolled to.
  for (QTableView* grid : {abonamenteGrid_, debiteGrid_, incasariGrid_}) grid->scrollToTop();
  // A reset model has no current row, so the first is chosen here; the delete, cancel and print
  // actions work on the current row. An empty list is skipped, since it has no index 0.
  if (bx_->count() > 0) abonamenteGrid_->setCurrentIndex(bx_->index(0, 0));
  if (cx_->count() > 0) debiteGrid_->setCurrentIndex(cx_->index(0, 0));
  if (dx_->count() > 0) incasariGrid_->setCurrentIndex(dx_->index(0, 0));
}

// The order matters: the buttons and the balance look at the debit and document models, which
// ShowSubscriber has to fill first.
void TEvidenta::AxAfterScroll() {
  const Subscriber* s = CurrentSubscriber();
  ShowSubscriber(s ? s->idab : -1);
  obs_->setText(s ? RemarkText(*s) : QString());
  UpdateButtons();
  RefreshBalance();
}

void TEvidenta::DxAfterScroll() { UpdateButtons(); }

void TEvidenta::UpdateButtons() {
  const Subscriber* s = CurrentSubscriber();
  const bool any = s != nullptr;
  editAbonB_->setEnabled(any);
  delAbonB_->setEnabled(any);
  executareB_->setEnabled(any);
  // Debits can be added only while no leaving day is stored; AddDebBClick tests the same again.
  addDebB_->setEnabled(any && s->dataOut == 0);
  // Enabled for any debit. Whether the chosen one may be deleted is decided at the click, where
  // the reason can be shown.
  delDebB_->setEnabled(cx_->count() > 0);
  addChitB_->setEnabled(any);
  const DocView* d = CurrentDocument();
  // A cancelled document cannot be cancelled again, but it can still be printed.
  anulChitB_->setEnabled(d && !d->anulat);
  listChitB_->setEnabled(d != nullptr);
}

const DocView* TEvidenta::CurrentDocument() const { return dx_->at(incasariGrid_->currentIndex().row()); }
const DebitView* TEvidenta::CurrentDebit() const { return cx_->at(debiteGrid_->currentIndex().row()); }

// Works like Filtru: a call that arrives during the calculation is counted, and the running one
// repeats with the subscriber then current, so the figures do not end up belonging to an earlier
// one.
void TEvidenta::RefreshBalance() {
  if (refreshing_) {
    ++refreshRequests_;
    return;
  }
  refreshing_ = true;
  do {
    refreshRequests_ = 0;
    // Zeros are put in first, so amounts of the previous subscriber do not stay on show while the
    // new ones are worked out. Without a subscriber or debits the zeros remain.
    restL_->setText(QStringLiteral("0"));
    penalL_->setText(QStringLiteral("0"));
    avansL_->setText(QStringLiteral("0"));
    totalL_->setText(QStringLiteral("0"));
    const qlonglong idab = CurrentIdab();
    if (idab >= 0 && cx_->count() > 0) {
      // The balance is taken as of today, so the penalty shown can differ from one day to the next
      // without any change of the debits.
      const billing::Balance b = data_.BalanceOf(idab, core::TodayNumber());
      restL_->setText(b.debitText());
      penalL_->setText(b.penaltyText());
      avansL_->setText(b.advanceText());
      totalL_->setText(b.totalText());
    }
  } while (refreshRequests_ > 0);
  refreshing_ = false;
}

QString TEvidenta::RestText() const { return restL_->text(); }
QString TEvidenta::PenalText() const { return penalL_->text(); }
QString TEvidenta::AvansText() const { return avansL_->text(); }
QString TEvidenta::TotalText() const { return totalL_->text(); }

void TEvidenta::ShowError(const std::exception& e) {
  core::Ask(QStringLiteral("Salubritate"), QString::fromUtf8(e.what()), core::kOk, core::kEroare);
}

// Re-reads what a change of subscriber `idab` touched and shows it again, on
// the same subscriber when the filter lists it.
void TEvidenta::ReloadAfterChange(qlonglong idab, bool allLines) {
  // Has to come before Filtru, which reads the subscribers again to choose and order the rows.
  data_.ReloadSubscriber(idab);
  // Needed when the change may have touched lines of other subscribers, as the clean-up in
  // EditSubscriber does.
  if (allLines) data_.ReloadLines();
  shownIdab_ = -2;
  const qlonglong keep = CurrentIdab();
  Q_UNUSED(keep);
  // The subscriber rows moved: the list's row numbers are made anew.
  Filtru();
  // The changed subscriber may not be the one Filtru kept, for example when it is new. If the
  // filter hides it, the current one is shown afresh instead.
  if (!SelectSubscriber(idab)) AxAfterScroll();
}

// ---------------------------------------------------------------- subscribers

void TEvidenta::AddAbonBClick() {
  // A cancelled dialog ends here, before anything is written.
  if (!addAbon()->ShowAdd()) return;
  const SubscriberForm f = addAbon()->form();
  try {
    // A new locality is offered in the filter at once. It goes to the end of the list; the next
    // RebuildLocalities puts it in its place.
    if (locC_->findText(f.loc) < 0) {
      ++holdFilter_;
      locC_->addItem(f.loc);
      --holdFilter_;
    }
    const qlonglong idab = AddSubscriber(f);
    ReloadAfterChange(idab);
    // Done only if the new subscriber passes the filter and became current; otherwise the line
    // grid belongs to someone else.
    if (CurrentIdab() == idab && bx_->count() > 0)
      abonamenteGrid_->setCurrentIndex(bx_->index(bx_->count() - 1, 0));
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

void TEvidenta::EditAbonBClick() {
  const Subscriber* current = CurrentSubscriber();
  if (!current) return;
  // A copy, because EditSubscriber compares the new values with the old ones and the reload
  // afterwards moves the rows that `current` points into.
  const Subscriber stored = *current;
  if (!addAbon()->ShowEdit(stored)) return;
  try {
    EditSubscriber(stored, addAbon()->form());
    // All lines are read again, since saving a change of persons can delete stopped lines of any
    // subscriber.
    ReloadAfterChange(stored.idab, true);
    // Comes after the reload, because the list is built from the subscribers in memory.
    RebuildLocalities();
    SelectSubscriber(stored.idab);
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

// Asks once, and a second time when there are documents, as these would be deleted too. In both
// questions "No" is the preset answer.
void TEvidenta::DelAbonBClick() {
  const Subscriber* current = CurrentSubscriber();
  if (!current) return;
  const Subscriber s = *current;
  const QString title = QStringLiteral("Stergere Abonat");
  if (core::Ask(title, DeleteQuestion(s.nume), core::kDa | core::kNu | core::kNuImplicit, core::kAtentie) != core::kResDa) return;
  try {
    if (HasDocuments(s.idab) &&
        core::Ask(title, kDeleteReceiptsQuestion, core::kDa | core::kNu | core::kNuImplicit, core::kAtentie) != core::kResDa)
      return;
    const int row = abonatiGrid_->currentIndex().row();
    // Chosen before the row disappears: the one above, or the one below for the first row. From
    // row 5 it is row 4, from row 0 it is row 1. For a list of one it is -1 and nothing is
    // selected afterwards.
    const qlonglong neighbour = SubscriberAt(row == 0 ? 1 : row - 1);
    DeleteSubscriber(s.idab, s.nume);
    data_.ReloadSubscriber(s.idab);
    shownIdab_ = -2;
    Filtru();
    if (neighbour >= 0) SelectSubscriber(neighbour);
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

void TEvidenta::ExecutareBClick() {
  // The opener gets this window and can ask it for the current subscriber. Without an opener the
  // button does nothing.
  if (CurrentSubscriber() && EnforcementOpener()) EnforcementOpener()(this);
}

// ---------------------------------------------------------------- debits

void TEvidenta::AddDebBClick() {
  // The account is chosen from the shared list first, then date and amount are asked. The list has
  // to be closed at the end of each path that opened it.
  const Subscriber* current = CurrentSubscriber();
  if (!current || current->dataOut != 0) return;
  const Subscriber s = *current;
  billing::TContListF& list = billing::ContListF();
  try {
    if (list.ChooseManualAccount(s.nrPers).isEmpty()) return;
    const billing::Account* chosen = list.CurrentAccount();
    if (!chosen) {
      list.CloseList();
      return;
    }
    // Copied because the pointer belongs to the list, while the account is still needed after the
    // next dialog.
    const billing::Account account = *chosen;
    // The proposed amount depends on the account and the number of persons; the user may change it
    // before saving.
    if (!setDebit()->Open(account.denum, receipts::ManualDebitDefault(account, s.nrPers))) {
      list.CloseList();
      return;
    }
    const qlonglong iddeb = receipts::AddManualDebit(s.idab, s.nume, account, setDebit()->date(),
                                                     setDebit()->amountBani());
    ReloadAfterChange(s.idab);
    // The grid is searched for the new id, since the debit takes its place in the order of the
    // list and need not be first or last.
    for (int i = 0; i < cx_->count(); ++i)
      if (cx_->row(i).iddeb == iddeb) debiteGrid_->setCurrentIndex(cx_->index(i, 0));
  } catch (const std::exception& e) {
    ShowError(e);
  }
  list.CloseList();
}

void TEvidenta::DelDebBClick() {
  const Subscriber* current = CurrentSubscriber();
  const DebitView* d = CurrentDebit();
  if (!current || !d) return;
  // The values are copied, because the pointers to the debit and the subscriber are void after the
  // reload below.
  const receipts::DebitHead head{d->iddeb, d->idserv, d->denum, d->rataBani, d->soldBani};
  const QString nume = current->nume;
  const qlonglong idab = current->idab;
  // A debit that may not be deleted is refused before the question, so the user does not confirm
  // something that cannot be done.
  if (const QString refusal = receipts::DeleteDebitRefusal(head); !refusal.isEmpty()) {
    core::Ask(QStringLiteral("Stergere Debit"), refusal, core::kOk, core::kEroare);
    return;
  }
  if (core::Ask(QStringLiteral("Stergere debit"), receipts::DeleteDebitQuestion(head), core::kDa | core::kNu | core::kNuImplicit,
                core::kConfirmare) != core::kResDa)
    return;
  try {
    // May still refuse although the check above passed. A refusal carries its own text for the
    // user and is therefore caught apart from other errors.
    receipts::DeleteManualDebit(head, nume);
  } catch (const receipts::RefusedError& e) {
    core::Ask(QStringLiteral("Stergere Debit"), e.text(), core::kOk, core::kEroare);
  } catch (const std::exception& e) {
    ShowError(e);
  }
  // Done after failures as well: a refusal can mean that the debit has changed since it was
  // loaded, and the grid should then show its present state.
  ReloadAfterChange(idab);
  if (cx_->count() > 0) debiteGrid_->setCurrentIndex(cx_->index(cx_->count() - 1, 0));
}

// ---------------------------------------------------------------- documents

void TEvidenta::AddChitBClick() {
  const Subscriber* current = CurrentSubscriber();
  if (!current) return;
  const Subscriber s = *current;
  const QVector<DocView>& docs = data_.DocsOf(s.idab);
  // Documents are listed newest first, so the first one gives the latest date, or 0 when there are
  // none. The dialog receives it together with the total as it stands in the window.
  const int newest = docs.isEmpty() ? 0 : docs.first().docData;
  if (!addChit()->Open(receipts::PayerDescription(s.nume, s.cnp), totalL_->text(), newest, s.idab)) return;
  receipts::ReceiptForm form = addChit()->form();
  try {
    const receipts::IssuedReceipt issued = receipts::IssueReceipt(s.idab, form);
    // After this call the reference `docs` no longer holds good; the new document is looked up in
    // the model instead.
    ReloadAfterChange(s.idab);
    for (int i = 0; i < dx_->count(); ++i)
      if (dx_->row(i).idchit == issued.idchit) incasariGrid_->setCurrentIndex(dx_->index(i, 0));
    // Printing comes last, when the document is already stored. If it fails, the error is shown
    // and the document stays; only the kind kChitanta is printed by itself.
    if (form.kind == receipts::kChitanta) receipts::PrintReceipt(issued.idchit, s.loc);
  } catch (const receipts::RefusedError& e) {
    core::Ask(QStringLiteral("Incasare / Plata"), e.text(), core::kOk, core::kEroare);
    ReloadAfterChange(s.idab);
  } catch (const std::exception& e) {
    ShowError(e);
    ReloadAfterChange(s.idab);
  }
}

// Only the newest document not yet cancelled can be cancelled, so they are undone in the reverse
// of their order. The ids are copied at the start, since the reload voids the pointers.
void TEvidenta::AnulChitBClick() {
  const Subscriber* current = CurrentSubscriber();
  const DocView* selected = CurrentDocument();
  if (!current || !selected) return;
  const qlonglong idab = current->idab;
  const qlonglong idchit = selected->idchit;
  const QString title = QStringLiteral("Anulare incasare");
  // The newest active document is the first one of the grid not marked "X".
  const DocView* newest = nullptr;
  // Ends at the first uncancelled row. With 12 cancelled above 11 and 10, the newest is 11:
  // choosing 10 is refused, and choosing 11 goes on to the question.
  for (int i = 0; i < dx_->count() && !newest; ++i)
    if (!dx_->row(i).anulat) newest = &dx_->row(i);
  if (!newest || newest->idchit != idchit) {
    core::Ask(title, receipts::kCancelOnlyNewest, core::kOk, core::kEroare);
    return;
  }
  receipts::DocumentHead head;
  head.docJus = selected->docJus;
  head.docNr = selected->docNr;
  head.docData = selected->docData;
  if (core::Ask(QStringLiteral("Anulare incasare/plata"), receipts::CancelQuestion(head), core::kDa | core::kNu | core::kNuImplicit,
                core::kAtentie) != core::kResDa)
    return;
  try {
    receipts::CancelReceipt(idchit, core::WindowProgress());
  } catch (const receipts::RefusedError& e) {
    // The failed paths reload too and then leave, so the message that the document was cancelled
    // appears only when it was.
    core::Ask(title, e.text(), core::kOk, core::kEroare);
    ReloadAfterChange(idab);
    return;
  } catch (const std::exception& e) {
    ShowError(e);
    ReloadAfterChange(idab);
    return;
  }
  ReloadAfterChange(idab);
  // The cancelled document is made current again, because the reload has put the grid back on its
  // first row.
  for (int i = 0; i < dx_->count(); ++i)
    if (dx_->row(i).idchit == idchit) incasariGrid_->setCurrentIndex(dx_->index(i, 0));
  core::Ask(title, QStringLiteral("\rIncasarea/plata a fost anulata!"), core::kOk, core::kInformatie);
}

// Changes nothing in the register, so no reload follows. Cancelled documents can be printed as
// well.
void TEvidenta::ListChitBClick() {
  const Subscriber* current = CurrentSubscriber();
  const DocView* d = CurrentDocument();
  if (!current || !d) return;
  try {
    receipts::PrintReceipt(d->idchit, current->loc);
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

// ---------------------------------------------------------------- the single window

TEvidenta& Evidenta() {
  // Made at the first call, so the QApplication must exist by then. Later calls return the same
  // window, which keeps its size and some of its filters.
  static TEvidenta* window = new TEvidenta;
  return *window;
}

bool OpenEvidenta(QWidget* parent) {
  TEvidenta& w = Evidenta();
  // setParent without flags would turn the dialog into a plain child widget inside the parent;
  // passing its own flags keeps it a window.
  if (parent && w.parentWidget() != parent) w.setParent(parent, w.windowFlags());
  // Returns when the window is closed, or at once if it is already open.
  w.Open();
  return false;
}

}  // namespace reg
