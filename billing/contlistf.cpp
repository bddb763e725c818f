/*
 * Shows the accounts in one reusable window that works in two modes: managing them, or choosing a
 * manual one and returning its id. An opening sets the mode and the visible buttons, then Reopen
 * loads accounts_ and Fill rebuilds the grid from it. Grid row r stands for accounts_[r], and
 * CurrentAccount and the button states rest on that match. The slots change accounts through
 * StoreAccount, StopAccount and DeleteAccount and then read the list again rather than editing
 * rows in place. CloseList empties it afterwards.
 */
#include "contlistf.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <exception>

#include "addcont.h"
#include "clock.h"
#include "contor.h"
#include "hooks.h"
#include "logview.h"
#include "penalty.h"
#include "seldata.h"
#include "namedbutton.h"

namespace billing {

namespace {

void ShowFailure(const std::exception& e) {
  core::Ask(QStringLiteral("Eroare"), QString::fromUtf8(e.what()), core::kOk, core::kEroare);
}

}  // namespace

// Day numbers below 1 mean that no date is set, so an account without a stop day shows "-" in the
// last column.
QString DayText(int dayNumber) {
  if (dayNumber < 1) return QStringLiteral("-");
  return core::DateOfDayNumber(dayNumber).toString(QStringLiteral("dd.MM.yyyy"));
}

// The sign is split off first because integer division would lose it for small amounts: -5 / 100
// is 0. With the magnitude, -5 gives "0" and "05", so the result is "-0.05"; 1250 gives "12.50".
QString AmountText(qint64 bani) {
  const qint64 magnitude = bani < 0 ? -bani : bani;
  return (bani < 0 ? QStringLiteral("-") : QString()) + QString::number(magnitude / 100) + QLatin1Char('.') +
         QString::number(magnitude % 100).rightJustified(2, QLatin1Char('0'));
}

TContListF::TContListF(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TContListF"));
  setWindowTitle(QStringLiteral("Conturi"));

  heading_ = core::MakeHeading(QStringLiteral("Lista conturilor utilizate"), this);

  model_ = new QStandardItemModel(0, kColumnCount, this);
  // The order of these titles, of widths below and of texts in Fill must agree with the column
  // constants; a new column needs an entry in each of them.
  model_->setHorizontalHeaderLabels({QStringLiteral("Lunar"), QStringLiteral("Oprit"), QStringLiteral("Denumire cont"),
                                     QStringLiteral("Suma (lei)"), QStringLiteral("Nr. pers."), QStringLiteral("Minim"),
                                     QStringLiteral("Maxim"), QStringLiteral("Pret fix"),
                                     QStringLiteral("Ziua impunerii"), QStringLiteral("Perioada luni"),
                                     QStringLiteral("%"), QStringLiteral("Pe"), QStringLiteral("Incepand cu"),
                                     QStringLiteral("Numarul"), QStringLiteral("In limita soldului"),
                                     QStringLiteral("De la data"), QStringLiteral("Pana la data")});
  grid_ = new QTableView(this);
  grid_->setObjectName(QStringLiteral("SMDBGrid1"));
  // The header is replaced before any column is sized, because widths and resize modes belong to
  // the header object and would be lost with the old one.
  header_ = new core::BandedHeader(grid_);
  grid_->setHorizontalHeader(header_);
  grid_->setModel(model_);
  header_->setBands({{kNrPers, kMaxim, QStringLiteral("Distibutie dupa")},
                     {kPenalProc, kInLimita, QStringLiteral("Penalitati")},
                     {kDeLaData, kPanaLaData, QStringLiteral("Cont Activ")}});
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setAlternatingRowColors(true);
  grid_->setWordWrap(false);
  grid_->verticalHeader()->hide();
  grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
  header_->setStretchLastSection(false);
  const int digit = grid_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
  // Widths are in digits and act as a minimum; a wider title overrides them in the loop below.
  const int widths[kColumnCount] = {5, 5, 26, 9, 7, 6, 6, 6, 6, 6, 4, 5, 9, 7, 12, 10, 10};
  // Titles outside the bands have both header rows and wrap at blanks, so
  // their column needs only the widest word; titles under a band need all of it.
  header_->setDefaultAlignment(Qt::Alignment(Qt::AlignCenter | Qt::TextWordWrap));
  // Repeats the ranges given to setBands, so the two have to change together.
  const auto inBand = [](int c) {
    return (c >= kNrPers && c <= kMaxim) || (c >= kPenalProc && c <= kInLimita) || c >= kDeLaData;
  };
  for (int c = 0; c < kColumnCount; ++c) {
    const QString title = model_->headerData(c, Qt::Horizontal).toString();
    int needed = 0;
    for (const QString& word : inBand(c) ? QStringList{title} : title.split(QLatin1Char(' ')))
      needed = std::max(needed, grid_->fontMetrics().horizontalAdvance(word) + 12);
    // With digits 7 pixels wide, a width of 5 asks for 35 pixels; a title word of 30 pixels needs
    // 42 with its margin, so the column gets 42.
    grid_->setColumnWidth(c, std::max(digit * widths[c], needed));
  }
  // Wide enough for every column; the name takes whatever is left over.
  int total = 0;
  // Summed before the name column is set to stretch, since from then on its width follows the
  // window and no longer tells what the columns need.
  for (int c = 0; c < kColumnCount; ++c) total += grid_->columnWidth(c);
  header_->setSectionResizeMode(kDenumire, QHeaderView::Stretch);
  header_->setMinimumSectionSize(digit * 3);
  resize(std::max(900, total + 46), 520);

  addConB_ = core::NamedButton(this, "AddConB", QStringLiteral("Adauga Cont"));
  editConB_ = core::NamedButton(this, "EditConB", QStringLiteral("Opreste Cont"));
  delConB_ = core::NamedButton(this, "DelConB", QStringLiteral("Sterge Cont"));
  alesBut_ = core::NamedButton(this, "AlesBut", QStringLiteral("&Am ales"));
  inchideB_ = core::NamedButton(this, "InchideB", QStringLiteral("&Inchide"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(addConB_);
  buttons->addWidget(editConB_);
  buttons->addWidget(delConB_);
  buttons->addStretch(1);
  buttons->addWidget(alesBut_);
  buttons->addWidget(inchideB_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading_);
  layout->addWidget(grid_, 1);
  layout->addLayout(buttons);

  connect(addConB_, &QPushButton::clicked, this, &TContListF::AddConBClick);
  connect(editConB_, &QPushButton::clicked, this, &TContListF::EditConBClick);
  connect(delConB_, &QPushButton::clicked, this, &TContListF::DelConBClick);
  connect(alesBut_, &QPushButton::clicked, this, &TContListF::AlesButClick);
  connect(inchideB_, &QPushButton::clicked, this, &QDialog::reject);
  connect(grid_, &QTableView::doubleClicked, this, &TContListF::SMDBGrid1DblClick);
  // Has to come after setModel, which gives the view a new selection model; a connection to an
  // earlier one would not follow the grid.
  connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TContListF::UpdateButtons);
}

// Created at first use and owned by this window. Keeping the same dialog is what lets the choices
// that Prepare leaves alone carry over to the next account.
TAddCont* TContListF::addCont() {
  if (!addCont_) addCont_ = new TAddCont(this);
  return addCont_;
}

TSelData* TContListF::selData() {
  if (!selData_) selData_ = new TSelData(this);
  return selData_;
}

// Removing the old rows first also drops the current index, so the caller has to select a row
// again. With accounts_ empty only the headers remain.
void TContListF::Fill() {
  model_->removeRows(0, model_->rowCount());
  model_->setRowCount(accounts_.size());
  for (int r = 0; r < accounts_.size(); ++r) {
    const Account& a = accounts_[r];
    // The second mark needs both a period and a stop day, so a manual account (perLuni 0) never
    // appears as stopped. A running monthly account shows "X" and then an empty cell.
    const QString texts[kColumnCount] = {
        a.perLuni >= 1 ? QStringLiteral("X") : QString(),
        a.perLuni > 0 && a.dataStop > 0 ? QStringLiteral("X") : QString(),
        a.denum,
        AmountText(a.rataBani),
        a.pePers,
        QString::number(a.minPers),
        QString::number(a.maxPers),
        a.pretFix,
        QString::number(a.ziuaImp),
        QString::number(a.perLuni),
        MoneyText(a.penalHundredths),
        a.penalPe,
        a.penalDeLaP,
        QString::number(a.penalDeLa),
        a.maxSold,
        DayText(a.dataStart),
        DayText(a.dataStop)};
    for (int c = 0; c < kColumnCount; ++c) {
      auto* item = new QStandardItem(texts[c]);
      item->setEditable(false);
      // The name keeps the default left alignment and gets a tooltip, as a long one may be cut off
      // with word wrap disabled. The model takes ownership of each item.
      switch (c) {
        case kDenumire:
          item->setToolTip(texts[c]);
          break;
        case kSuma:
        case kMinim:
        case kMaxim:
        case kZiuaImp:
        case kPerioada:
        case kPenalProc:
        case kPenalDeLa:
          item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
          break;
        default:
          item->setTextAlignment(Qt::AlignCenter);
      }
      model_->setItem(r, c, item);
    }
  }
}

// Reads the list again for the current mode, so mode_ and, when choosing, persons_ must be set
// beforehand. Errors from reading pass to the caller.
void TContListF::Reopen(qlonglong idcon) {
  accounts_ = mode_ == Mode::Manage ? ReadAccounts() : ReadManualAccounts(persons_);
  Fill();
  // Row 0 is the fallback when idcon is not in the list, for instance after its account was
  // deleted.
  int row = 0;
  for (int r = 0; r < accounts_.size(); ++r)
    if (accounts_[r].idcon == idcon) row = r;
  if (!accounts_.isEmpty()) {
    grid_->setCurrentIndex(model_->index(row, kDenumire));
    grid_->selectRow(row);
    grid_->scrollTo(model_->index(row, kDenumire));
  }
  // With an empty list no row becomes current and no signal may arrive, so the buttons are
  // refreshed directly.
  UpdateButtons();
}

// The pointer leads into accounts_ and is good only until the list is next read or cleared. Slots
// that open another dialog or call Reopen copy the account first.
const Account* TContListF::CurrentAccount() const {
  const int row = grid_->currentIndex().row();
  // The row is -1 when nothing is selected. The upper bound matters because accounts_ is replaced
  // before the grid rows are, so the two can differ for a moment.
  if (row < 0 || row >= accounts_.size()) return nullptr;
  return &accounts_[row];
}

// Stopping and deleting exclude each other: an active periodic account can only be stopped, and
// any other can only be deleted. Without a current account both are disabled.
void TContListF::UpdateButtons() {
  const Account* a = CurrentAccount();
  editConB_->setEnabled(a && a->activePeriodic());
  delConB_->setEnabled(a && !a->activePeriodic());
  alesBut_->setEnabled(!accounts_.isEmpty());
}

void TContListF::CloseList() {
  accounts_.clear();
  Fill();
  UpdateButtons();
}

// The list is loaded before exec, so a failed read is reported without opening the window. The
// result of exec is ignored because the slots store their changes at once and closing has nothing
// left to save.
void TContListF::ShowAccounts() {
  mode_ = Mode::Manage;
  addConB_->setVisible(true);
  editConB_->setVisible(true);
  delConB_->setVisible(true);
  alesBut_->setVisible(false);
  try {
    Reopen();
  } catch (const std::exception& e) {
    ShowFailure(e);
    return;
  }
  grid_->setFocus();
  exec();
  CloseList();
}

// Returns the chosen id as decimal text, or an empty string when the list can't be read or the
// window is closed without a choice.
QString TContListF::ChooseManualAccount(int persons) {
  mode_ = Mode::Choose;
  persons_ = persons;
  // The window is reused, so an earlier choice has to be dropped before this opening.
  chosen_.clear();
  addConB_->setVisible(false);
  editConB_->setVisible(false);
  delConB_->setVisible(false);
  alesBut_->setVisible(true);
  try {
    Reopen();
  } catch (const std::exception& e) {
    ShowFailure(e);
    return {};
  }
  grid_->setFocus();
  if (exec() != QDialog::Accepted || chosen_.isEmpty()) {
    CloseList();
    return {};
  }
  return chosen_;
}

void TContListF::AlesButClick() {
  const Account* a = CurrentAccount();
  if (accounts_.isEmpty() || !a) {
    core::Ask(QStringLiteral("Alegere Cont"),
              QStringLiteral("NU aveti definit niciun cont!\rDe la Administrare, adaugati mai intai Conturile!"),
              core::kOk, core::kEroare);
    return;
  }
  // Set before accept, because ChooseManualAccount reads it as soon as exec returns.
  chosen_ = QString::number(a->idcon);
  accept();
}

// Button visibility follows the mode, so a double click stops an account when managing and picks
// one when choosing. When managing, it does nothing on an account that can't be stopped, as
// editConB_ is disabled and alesBut_ hidden.
void TContListF::SMDBGrid1DblClick() {
  if (editConB_->isVisible() && editConB_->isEnabled()) {
    editConB_->click();
  } else if (alesBut_->isVisible() && alesBut_->isEnabled()) {
    alesBut_->click();
  }
}

void TContListF::AddConBClick() {
  TAddCont* dialog = addCont();
  if (!dialog->Run()) return;
  // The dialog has written the cleaned name and the whole percentage back.
  const AccountForm form = dialog->Form();
  try {
    int distributed = 0;
    const qlonglong idcon = StoreAccount(form, core::WindowProgress(), &distributed);
    // Done before the message, so the new account is already selected in the list behind it. The
    // count is reported only for periodic accounts.
    Reopen(idcon);
    if (form.periodic)
      core::Ask(QStringLiteral("Distribuire cont"), DistributedMessage(form.denum, distributed), core::kOk,
                core::kInformatie);
  } catch (const std::exception& e) {
    ShowFailure(e);
    Reopen();
  }
}

void TContListF::EditConBClick() {
  const Account* current = CurrentAccount();
  if (!current || !current->activePeriodic()) return;
  // A copy, because the date dialog runs its own event loop and Reopen replaces accounts_, while
  // the name and id are still needed afterwards.
  const Account account = *current;
  if (!selData()->Run(account.denum)) return;
  try {
    // A returned text is a refusal and an empty one means the account was stopped; technical
    // failures arrive as exceptions. After a refusal the list is left as it is.
    const QString refusal = StopAccount(account, core::DayNumber(selData()->Date()));
    if (!refusal.isEmpty()) {
      core::Ask(QStringLiteral("Dezactivare Cont"), refusal, core::kOk, core::kEroare);
      return;
    }
    core::Ask(QStringLiteral("Oprire Abonament"),
              QStringLiteral("\rAbonamentul ") + account.denum + QStringLiteral(" a fost dezactivat la toti abonatii!"),
              core::kOk, core::kInformatie);
    Reopen(account.idcon);
  } catch (const std::exception& e) {
    ShowFailure(e);
    Reopen(account.idcon);
  }
}

void TContListF::DelConBClick() {
  const Account* current = CurrentAccount();
  if (!current || current->activePeriodic()) return;
  const Account account = *current;
  // Any answer other than kResDa leaves the account in place.
  if (core::Ask(QStringLiteral("Stergere Cont"), QStringLiteral("\rDoriti sa stergeti contul ") + account.denum + "?",
                core::kDa | core::kNu | core::kNuImplicit, core::kConfirmare) != core::kResDa)
    return;
  try {
    DeleteAccount(account);
  } catch (const std::exception& e) {
    ShowFailure(e);
  }
  // Kept apart from the deletion so that the list is read again even when deleting failed, and a
  // failure of the reading gets its own message.
  try {
    Reopen();
  } catch (const std::exception& e) {
    ShowFailure(e);
  }
}

// Builds the window at the first call and hands out the same one later. QPointer turns null if the
// window is destroyed, so the next call creates a new one instead of returning a dangling
// reference.
TContListF& ContListF() {
  static QPointer<TContListF> window;
  if (!window) window = new TContListF;
  return *window;
}

}  // namespace billing
