/*
 * Runs a modal window over one day of cash, together with the small dialog that types an entry.
 * Opening it sets listOpen_ and calls ReloadDay, which starts the previous balance on its way,
 * reads the day's documents into CashDayModel and ends in RefreshBalance, where the totals come
 * from those same documents. A changed date, a stored entry and a deletion go back through
 * ReloadDay, so grid and labels move together. The entry dialog checks a CashEntry but does not
 * store it; AddEntry does that.
 */
#include "cash_register_window.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QAbstractTableModel>
#include <QTableView>
#include <QVBoxLayout>

#include <exception>

#include "balloon.h"
#include "clock.h"
#include "contor.h"
#include "formhelpers.h"
#include "hooks.h"
#include "logview.h"
#include "sqlengine.h"
#include "tperselect.h"
#include "namedbutton.h"

namespace reports {

namespace {

// These two numbers just tell CurrentValue which identifier to return. CashDayModel::data does not
// answer them, so asking the model for these roles gives an empty value.
constexpr int kIdchitRole = Qt::UserRole + 1;
constexpr int kIdabRole = Qt::UserRole + 2;
const QString kTitle = QStringLiteral("Registru de casa");

QString Amount(qint64 bani) { return receipts::LeiEditText(bani); }

void ShowError(const std::exception& error) {
  core::Ask(QStringLiteral("Salubritate"), QString::fromUtf8(error.what()), core::kOk, core::kEroare);
}

}  // namespace

// The day's documents as the grid shows them; replaced whole at each reload
// (one reset instead of a signal per cell keeps a busy day quick to show).
class CashDayModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;
  struct Row {
    QStringList cells;
    qlonglong idchit = 0;
    qlonglong idab = 0;
  };
  // The reset makes the attached view drop its current index, so a caller that wants a row
  // selected has to set one afterwards, as ReloadDay does.
  void setRows(QVector<Row> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
  }
  // Does no range check; CurrentValue tests the row against rowCount before calling.
  const Row& row(int r) const { return rows_[r]; }
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_.size(); }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 8; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const Row& r = rows_[index.row()];
    if (role == Qt::DisplayRole) return r.cells.value(index.column());
    if (role == Qt::TextAlignmentRole && (index.column() == 2 || index.column() == 5 || index.column() == 6))
      return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    return {};
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    static const QStringList titles = {QStringLiteral("Tip document"), QStringLiteral("Seia"), QStringLiteral("Numar"),
                                       QStringLiteral("Din data"),     QStringLiteral("Platitor"), QStringLiteral("Incasat"),
                                       QStringLiteral("Platit"),       QStringLiteral("Reprezentand")};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return titles.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
  }

 private:
  QVector<Row> rows_;
};

// ------------------------------------------------------------ the entry dialog

TRegCasaChitPlataF::TRegCasaChitPlataF(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TRegCasaChitPlataF"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  DocData = new QDateEdit(this);
  // The object names of the fields are working data: AdaugaBClick finds the field to point at by
  // the name in CashProblem::control.
  DocData->setObjectName(QStringLiteral("DocData"));
  DocData->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  DocData->setCalendarPopup(true);
  DocJus = new QComboBox(this);
  DocJus->setObjectName(QStringLiteral("DocJus"));
  DocJus->setEditable(true);
  DocJus->setInsertPolicy(QComboBox::NoInsert);
  DocJus->lineEdit()->setMaxLength(16);
  DocJus->setMinimumWidth(190);
  receipts::ForceUpper(DocJus);
  DocSeria = new QLineEdit(this);
  DocSeria->setObjectName(QStringLiteral("DocSeria"));
  DocSeria->setMaxLength(20);
  receipts::ForceUpper(DocSeria);
  DocNr = new QLineEdit(this);
  DocNr->setObjectName(QStringLiteral("DocNr"));
  receipts::MakeWholeEdit(DocNr, 10);
  DocNr->setMaxLength(10);
  Suma = new QLineEdit(this);
  Suma->setObjectName(QStringLiteral("Suma"));
  receipts::MakeAmountEdit(Suma, 7, false);
  Suma->setMaxLength(10);
  Reprez = new QLineEdit(this);
  Reprez->setObjectName(QStringLiteral("Reprez"));
  Reprez->setMaxLength(120);
  Reprez->setMinimumWidth(360);
  for (QWidget* w : {static_cast<QWidget*>(DocData), static_cast<QWidget*>(DocJus->lineEdit()),
                     static_cast<QWidget*>(DocSeria), static_cast<QWidget*>(DocNr), static_cast<QWidget*>(Suma),
                     static_cast<QWidget*>(Reprez)})
    w->installEventFilter(this);

  AdaugaB = core::NamedButton(this, "AdaugaB", QStringLiteral("&Adauga"));
  RenuntB = core::NamedButton(this, "RenuntB", QStringLiteral("&Renunt"));
  connect(AdaugaB, &QPushButton::clicked, this, &TRegCasaChitPlataF::AdaugaBClick);
  connect(RenuntB, &QPushButton::clicked, this, &QDialog::reject);

  auto* grid = new QGridLayout;
  int row = 0;
  // Puts a labelled field on the next grid row; row is captured by reference and moves on with
  // each call. Without a trailing text the field spans columns 1 and 2. Suma, the fifth call,
  // lands on row 4 with its "lei." in column 2.
  auto add = [&](const QString& label, QWidget* field, const QString& after = QString()) {
    auto* l = new QLabel(label, this);
    l->setBuddy(field);
    grid->addWidget(l, row, 0, Qt::AlignRight);
    if (after.isEmpty()) {
      grid->addWidget(field, row, 1, 1, 2);
    } else {
      grid->addWidget(field, row, 1);
      grid->addWidget(new QLabel(after, this), row, 2);
    }
    ++row;
  };
  add(QStringLiteral("din data"), DocData);
  add(QStringLiteral("Document justif."), DocJus);
  add(QStringLiteral("Seria"), DocSeria);
  add(QStringLiteral("Numarul"), DocNr);
  add(QStringLiteral("Suma de"), Suma, QStringLiteral("lei."));
  add(QStringLiteral("Reprezentand"), Reprez);
  grid->setColumnStretch(1, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(AdaugaB);
  buttons->addWidget(RenuntB);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addSpacing(8);
  layout->addLayout(buttons);

  // focusNextChild in eventFilter follows this chain, so it sets the path of Enter as well as that
  // of Tab.
  setTabOrder(DocData, DocJus);
  setTabOrder(DocJus, DocSeria);
  setTabOrder(DocSeria, DocNr);
  setTabOrder(DocNr, Suma);
  setTabOrder(Suma, Reprez);
  setTabOrder(Reprez, AdaugaB);
  setTabOrder(AdaugaB, RenuntB);
}

// The dialog object is reused, so its fields are reset before it is shown. entry_ is not: after a
// cancel it still holds the entry accepted earlier, so read entry() after a true result.
bool TRegCasaChitPlataF::Execute(bool moneyOut, const QDate& day) {
  moneyOut_ = moneyOut;
  setWindowTitle(moneyOut ? QStringLiteral("Adaugare plata") : QStringLiteral("Adaugare Incasare"));
  DocData->setDate(day);
  DocJus->clear();
  DocJus->addItems(CashKindSuggestions(moneyOut));
  // Adding items to an empty combo box makes the first one current; this undoes that, so the user
  // starts with no kind chosen.
  DocJus->setCurrentIndex(-1);
  DocJus->setEditText(QString());
  DocSeria->clear();
  Reprez->clear();
  DocNr->setText(QStringLiteral("0"));
  Suma->setText(QStringLiteral("0"));
  DocData->setFocus();
  return exec() == QDialog::Accepted;
}

void TRegCasaChitPlataF::AdaugaBClick() {
  CashEntry e;
  e.moneyOut = moneyOut_;
  e.date = DocData->date();
  e.docJus = DocJus->currentText();
  e.docSeria = DocSeria->text();
  e.docNr = DocNr->text();
  e.amount = Suma->text();
  e.reprez = Reprez->text();
  const CashProblem problem = CheckCashEntry(e);
  // The texts go back from e to the fields before the verdict is looked at, so whatever the check
  // changed in them is visible on a refusal too. The date and the amount are not written back.
  DocJus->setEditText(e.docJus);
  DocSeria->setText(e.docSeria);
  DocNr->setText(e.docNr);
  Reprez->setText(e.reprez);
  if (!problem.message.isEmpty()) {
    QWidget* at = findChild<QWidget*>(problem.control);
    core::ShowProblemHint(problem.message, at ? at : this);
    if (at) at->setFocus();
    return;
  }
  core::HideProblemHint();
  entry_ = e;
  accept();
}

// Enter in Reprez, the last field, presses the add button; in another watched field it moves the
// focus on. Returning true swallows the key, so the dialog does not also take it as a press of its
// default button.
bool TRegCasaChitPlataF::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (watched == Reprez) AdaugaB->click();
      else focusNextChild();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// ------------------------------------------------------------ the window

TRegCasaF& TRegCasaF::Instance() {
  // Held through a pointer that is never deleted, so no widget destructor runs during static
  // destruction, when QApplication may be gone.
  static TRegCasaF* window = new TRegCasaF;
  return *window;
}

TRegCasaF::TRegCasaF(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TRegCasaF"));
  setWindowTitle(QStringLiteral("Salubritate"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);

  QLabel* heading = core::MakeHeading(kTitle, this);

  LaData = new QDateEdit(this);
  LaData->setObjectName(QStringLiteral("LaData"));
  LaData->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  LaData->setCalendarPopup(true);
  LaData->setDate(core::Today());
  LaData->setMinimumWidth(120);
  auto* laDataL = new QLabel(QStringLiteral("La data"), this);
  laDataL->setBuddy(LaData);
  connect(LaData, &QDateEdit::dateChanged, this, [this] {
    if (listOpen_) ReloadDay();
  });

  QFont bold = font();
  bold.setBold(true);
  SoldPrecL = new QLabel(this);
  SoldPrecL->setObjectName(QStringLiteral("SoldPrecL"));
  SoldPrecL->setFont(bold);
  SoldFinL = new QLabel(this);
  SoldFinL->setObjectName(QStringLiteral("SoldFinL"));
  SoldFinL->setFont(bold);
  TotalIncasatL = new QLabel(this);
  TotalIncasatL->setObjectName(QStringLiteral("TotalIncasatL"));
  TotalIncasatL->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  TotalIncasatL->setMinimumWidth(100);
  TotalPlatitL = new QLabel(this);
  TotalPlatitL->setObjectName(QStringLiteral("TotalPlatitL"));
  TotalPlatitL->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  auto* totals = new QGroupBox(QStringLiteral("Totaluri"), this);
  auto* totalsGrid = new QGridLayout(totals);
  totalsGrid->addWidget(new QLabel(QStringLiteral("Total incasat"), totals), 0, 0);
  totalsGrid->addWidget(TotalIncasatL, 0, 1);
  totalsGrid->addWidget(new QLabel(QStringLiteral("Total platit"), totals), 1, 0);
  totalsGrid->addWidget(TotalPlatitL, 1, 1);

  model_ = new CashDayModel(this);
  DBGrid1 = new QTableView(this);
  DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
  DBGrid1->setModel(model_);
  DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  DBGrid1->setAlternatingRowColors(true);
  DBGrid1->verticalHeader()->hide();
  DBGrid1->verticalHeader()->setDefaultSectionSize(DBGrid1->fontMetrics().height() + 6);
  DBGrid1->horizontalHeader()->setStretchLastSection(true);
  const int widths[] = {140, 70, 80, 85, 220, 85, 85};
  for (int c = 0; c < 7; ++c) DBGrid1->setColumnWidth(c, widths[c]);
  DBGrid1->setMinimumSize(900, 320);
  // setModel gives the view a new selection model, so this connection has to come after it.
  connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { UpdateDeleteButton(); });

  AdaugaPlataB = new QPushButton(QStringLiteral("Adauga Plata"), this);
  AdaugaPlataB->setObjectName(QStringLiteral("AdaugaPlataB"));
  AdaugaIncasareB = new QPushButton(QStringLiteral("Adauga Incasare"), this);
  AdaugaIncasareB->setObjectName(QStringLiteral("AdaugaIncasareB"));
  StergeLiniaB = new QPushButton(QStringLiteral("Sterge Linia"), this);
  StergeLiniaB->setObjectName(QStringLiteral("StergeLiniaB"));
  ListeazaB = new QPushButton(QStringLiteral("&Listeaza"), this);
  ListeazaB->setObjectName(QStringLiteral("ListeazaB"));
  // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in the date field
  // could then press one of them.
  for (QPushButton* b : {AdaugaPlataB, AdaugaIncasareB, StergeLiniaB, ListeazaB}) b->setAutoDefault(false);
  connect(AdaugaPlataB, &QPushButton::clicked, this, &TRegCasaF::AdaugaPlataBClick);
  connect(AdaugaIncasareB, &QPushButton::clicked, this, &TRegCasaF::AdaugaIncasareBClick);
  connect(StergeLiniaB, &QPushButton::clicked, this, &TRegCasaF::StergeLiniaBClick);
  connect(ListeazaB, &QPushButton::clicked, this, &TRegCasaF::ListeazaBClick);

  auto* operations = new QGroupBox(QStringLiteral("Adaugare operatiuni"), this);
  auto* opLayout = new QHBoxLayout(operations);
  opLayout->addWidget(AdaugaPlataB);
  opLayout->addWidget(AdaugaIncasareB);
  opLayout->addWidget(StergeLiniaB);

  auto* top = new QHBoxLayout;
  auto* dayBox = new QVBoxLayout;
  auto* dayRow = new QHBoxLayout;
  dayRow->addWidget(laDataL);
  dayRow->addWidget(LaData);
  dayRow->addStretch(1);
  dayBox->addLayout(dayRow);
  dayBox->addWidget(SoldPrecL);
  dayBox->addWidget(SoldFinL);
  dayBox->addStretch(1);
  top->addLayout(dayBox, 1);
  top->addWidget(totals);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(operations);
  bottom->addStretch(1);
  bottom->addWidget(ListeazaB, 0, Qt::AlignBottom);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  layout->addLayout(top);
  layout->addWidget(DBGrid1, 1);
  layout->addLayout(bottom);

  setTabOrder(LaData, DBGrid1);
  setTabOrder(DBGrid1, AdaugaPlataB);
  setTabOrder(AdaugaPlataB, AdaugaIncasareB);
  setTabOrder(AdaugaIncasareB, StergeLiniaB);
  setTabOrder(StergeLiniaB, ListeazaB);

  dialog_ = new TRegCasaChitPlataF(this);
  SoldPrecL->setText(QStringLiteral("Sold precedent : ") + Amount(0));
  SoldFinL->setText(QStringLiteral("Sold final : ") + Amount(0));
  TotalIncasatL->setText(Amount(0));
  TotalPlatitL->setText(Amount(0));
  StergeLiniaB->setEnabled(false);
}

// A failed first load is reported and the window is not shown. The window object outlives exec(),
// so LaData keeps its day for the next opening.
void TRegCasaF::Execute() {
  try {
    OpenList();
  } catch (const std::exception& error) {
    ShowError(error);
    CloseList();
    return;
  }
  LaData->setFocus();
  exec();
  CloseList();
}

void TRegCasaF::OpenList() {
  // Has to be set first, because RefreshBalance, the last step of ReloadDay, returns at once while
  // it is false.
  listOpen_ = true;
  ReloadDay();
}

void TRegCasaF::CloseList() {
  listOpen_ = false;
  model_->setRows({});
}

void TRegCasaF::ReloadDay() {
  // The grid shows the day's documents; the balances come from all days,
  // read at the same time on a connection of their own.
  asideDay_ = LaData->date();
  // asideDay_ records which day this balance belongs to; RefreshBalance compares it with LaData
  // before using the result.
  previousAside_ = PreviousBalanceAside(asideDay_);
  const core::SqlRows rows = CashDayDocuments(LaData->date());
  QVector<CashDayModel::Row> shown;
  shown.reserve(rows.size());
  for (const auto& row : rows.rows) {
    auto text = [&](int c) { return core::Text(row[c]); };
    // A stored day number of 999 or less is not taken for a date and leaves the cell blank; from
    // 1000 up it is shown as a calendar date.
    const QString docDate = core::Whole(row[5]) > 999
                                ? core::DateOfDayNumber(core::Whole(row[5])).toString(QStringLiteral("dd.MM.yyyy"))
                                : QString();
    // Query columns 0 and 1 are the identifiers and stay out of the cells; columns 2 to 9 fill the
    // eight grid columns in order, with the two amounts coming from 7 and 8.
    shown.append({{text(2), text(3), QString::number(core::Whole(row[4])), docDate, text(6), Amount(core::Bani(row[7])),
                   Amount(core::Bani(row[8])), text(9)},
                  core::Whole(row[0]),
                  core::Whole(row[1])});
  }
  model_->setRows(std::move(shown));
  // RefreshBalance adds up these rows, so they have to be in place before it is called below.
  dayDocuments_ = rows;
  if (rows.size() > 0) DBGrid1->setCurrentIndex(model_->index(0, 0));
  // Called directly as well as through the selection signal: an empty day sets no current row, and
  // a model reset clears the old one without emitting currentRowChanged.
  UpdateDeleteButton();
  RefreshBalance();
}

// Counts requests so that a call arriving while the loop is at work does not start a second one.
// The first call takes the counter from 0 to 1; a nested call makes it 2 and returns. The running
// pass then sees 2 and starts over from 1, and a pass that ends undisturbed sets 0.
void TRegCasaF::RefreshBalance() {
  if (!listOpen_) return;
  if (refreshRequests_++ > 0) return;  // the running refresh repeats itself
  for (;;) {
    refreshRequests_ = 1;
    // The day's totals walk the day's rows the grid shows.
    qint64 previous = 0;
    if (previousAside_.valid() && asideDay_ == LaData->date()) {
      // get() empties the future, so a value read aside serves one pass; a repeated pass finds it
      // invalid and reads the balance directly.
      previous = previousAside_.get();
    } else {
      if (previousAside_.valid()) previousAside_.wait();  // another day's
      previousAside_ = {};
      previous = PreviousBalance(LaData->date());
    }
    const CashDay day = DayBalances(previous, dayDocuments_);
    SoldPrecL->setText(QStringLiteral("Sold precedent : ") + Amount(day.previous));
    day_ = day;
    TotalIncasatL->setText(Amount(day.in));
    TotalPlatitL->setText(Amount(day.out));
    SoldFinL->setText(QStringLiteral("Sold final : ") + Amount(day.final()));
    if (refreshRequests_ > 1) continue;
    refreshRequests_ = 0;
    break;
  }
}

// Returns the identifier of the current row: idchit for kIdchitRole, idab for any other role. With
// no current row, or one beyond the model, it returns 0, which is not the -1 that permits
// deleting.
qlonglong TRegCasaF::CurrentValue(int role) const {
  const QModelIndex current = DBGrid1->currentIndex();
  if (!current.isValid() || current.row() >= model_->rowCount()) return 0;
  const CashDayModel::Row& row = model_->row(current.row());
  return role == kIdchitRole ? row.idchit : row.idab;
}

// An idab of -1 marks the rows this window may delete; the others can be seen here but not
// removed.
void TRegCasaF::UpdateDeleteButton() {
  StergeLiniaB->setEnabled(model_->rowCount() > 0 && DBGrid1->currentIndex().isValid() &&
                           CurrentValue(kIdabRole) == -1);
}

// The dialog starts on the shown day, but its date can be changed. The reload stays on LaData, so
// an entry stored for another day does not appear in the grid.
void TRegCasaF::AddEntry(bool moneyOut) {
  try {
    if (!dialog_->Execute(moneyOut, LaData->date())) return;
    AddCashEntry(dialog_->entry());
    ReloadDay();
  } catch (const std::exception& error) {
    ShowError(error);
  }
}

void TRegCasaF::StergeLiniaBClick() {
  // Repeats the test behind the button's state, because this slot is public; passing it also means
  // that the row looked up below exists.
  if (!StergeLiniaB->isEnabled() || CurrentValue(kIdabRole) != -1) return;
  const QModelIndex current = DBGrid1->currentIndex();
  const QString kind = model_->row(current.row()).cells.value(0);
  if (core::Ask(kTitle, QStringLiteral("\rDoriti sa stergeti ") + kind + QStringLiteral("?"), core::kDa | core::kNu | core::kNuImplicit,
                core::kConfirmare) != core::kResDa)
    return;
  try {
    DeleteCashEntry(CurrentValue(kIdchitRole));
    ReloadDay();
  } catch (const std::exception& error) {
    ShowError(error);
  }
}

// Offers a period that PreviousMonth works out from the shown day. The user may change it, so the
// book is made from the days TPerSelect returns.
void TRegCasaF::ListeazaBClick() {
  QDate first, last;
  PreviousMonth(LaData->date(), &first, &last);
  TPerSelect& period = TPerSelect::Instance();
  period.setPeriod(first, last);
  if (!period.Execute(kTitle)) return;
  try {
    MakeCashBook(period.firstDay(), period.lastDay(), core::WindowProgress());
  } catch (const std::exception& error) {
    ShowError(error);
  }
}

void OpenCashRegister() { TRegCasaF::Instance().Execute(); }

}  // namespace reports
