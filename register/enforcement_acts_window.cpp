/*
 * Shows the acts of one subscriber in a modal window and lets the user add, modify, delete and
 * print them. OpenActsOf gathers the subscriber and the debts displayed in the register, and the
 * window loads the acts into a vector that the grid model reads directly. Adding and modifying
 * share one dialog, which only collects input; the window passes that input to the functions of
 * enforcement_acts.h once the dialog is accepted. After each successful change the list is read
 * again from the store and a row is selected anew. Errors end in a message box.
 */
#include "enforcement_acts_window.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "balloon.h"
#include "clock.h"
#include "common.h"
#include "formhelpers.h"
#include "hooks.h"
#include "logview.h"
#include "penalty.h"
#include "receipts.h"
#include "rtf_replace.h"
#include "tevidenta.h"
#include "namedbutton.h"

namespace reg {

// The grid of the acts window: kind, number, date and the three amounts.
class ActsModel : public QAbstractTableModel {
 public:
  // The model keeps a reference to the window's vector, not a copy. The vector must therefore
  // outlive the model's use, and each replacement of its content must be followed by Reset.
  ActsModel(const QVector<Act>& acts, QObject* parent) : QAbstractTableModel(parent), acts_(acts) {}
  // A table has no child rows, so a valid parent gives 0, as Qt expects of a flat model.
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : acts_.size(); }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 6; }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    static const char* titles[] = {"Tipul Actului", "Numar", "Din data", "Debit", "Penalitati", "Total"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 6)
      return QString::fromLatin1(titles[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  QVariant data(const QModelIndex& index, int role) const override {
    // The row is checked against the vector as it is now, so an index from before a shorter list
    // was loaded yields an empty value instead of reading past the end.
    if (!index.isValid() || index.row() >= acts_.size()) return {};
    const Act& a = acts_[index.row()];
    if (role == Qt::TextAlignmentRole)
      return QVariant::fromValue(Qt::Alignment((index.column() >= 3 ? Qt::AlignRight : Qt::AlignLeft) |
                                               Qt::AlignVCenter));
    // The tooltip repeats the cell's text, which helps when a column is too narrow to show it
    // whole.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    switch (index.column()) {
      case 0: return a.tipAct;
      case 1: return a.unr;
      case 2: return a.udata.toString(QStringLiteral("dd.MM.yyyy"));
      case 3: return receipts::LeiEditText(a.debitBani);
      case 4: return receipts::LeiEditText(a.penalBani);
      default: return receipts::LeiEditText(a.totalBani);
    }
  }
  // Called by Reopen after it has filled the vector. A reset makes the view drop its current index
  // and selection, which is why Reopen selects a row afterwards.
  void Reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  const QVector<Act>& acts_;
};

namespace {

QLabel* Amount(QWidget* parent, const char* name) {
  auto* l = new QLabel(parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  l->setFrameShape(QFrame::StyledPanel);
  l->setMinimumWidth(120);
  l->setMaximumWidth(160);
  return l;
}

}  // namespace

// ---------------------------------------------------------------- TAddExecF

TAddExecF::TAddExecF(QWidget* parent) : billing::TBillingDialog(parent) {
  setObjectName(QStringLiteral("TAddExecF"));
  setWindowTitle(QStringLiteral("Urmariri"));
  setModal(true);
  // Starting values for the first act; ShowAdd and ShowModify update them later, so the dialog
  // carries the last date and the last added kind from one use to the next.
  lastKind_ = kInstiintare;
  lastDate_ = core::Today();

  titlu_ = core::MakeHeading(QStringLiteral("Adaugare Urmarire"), this);
  titlu_->setObjectName(QStringLiteral("Titlu"));
  nume_ = new QLabel(this);
  nume_->setObjectName(QStringLiteral("AbonatL"));
  // A QLabel guesses the format by default; plain text keeps a name containing markup characters
  // displayed as it is stored.
  nume_->setTextFormat(Qt::PlainText);
  QFont bold = nume_->font();
  bold.setBold(true);
  nume_->setFont(bold);
  tipAct_ = new QComboBox(this);
  tipAct_->setObjectName(QStringLiteral("TipAct"));
  tipAct_->addItems(ActKinds());
  unr_ = new QLineEdit(this);
  unr_->setObjectName(QStringLiteral("UNr"));
  // The same limit as the cut made when the number is saved, so the user sees the whole number
  // that will be stored.
  unr_->setMaxLength(16);
  receipts::ForceUpper(unr_);
  udata_ = new QDateEdit(this);
  udata_->setObjectName(QStringLiteral("UData"));
  udata_->setCalendarPopup(true);
  udata_->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  udata_->setDate(lastDate_);
  debitL_ = Amount(this, "DebitL");
  penalL_ = Amount(this, "penalL");
  totalL_ = Amount(this, "TotalL");
  QFont totalFont = totalL_->font();
  totalFont.setBold(true);
  totalL_->setFont(totalFont);
  memoBut_ = core::NamedButton(this, "MemoBut", QStringLiteral("&Memoreaza"));
  closeBut_ = core::NamedButton(this, "CloseBut", QStringLiteral("&Renunt"));

  auto* abonat = new QGroupBox(QStringLiteral("Abonat"), this);
  auto* abonatLayout = new QVBoxLayout(abonat);
  abonatLayout->addWidget(nume_);

  auto* act = new QGridLayout;
  act->addWidget(new QLabel(QStringLiteral("Tipul Actului"), this), 0, 0);
  act->addWidget(tipAct_, 1, 0);
  act->addWidget(new QLabel(QStringLiteral(" - Numar"), this), 0, 1);
  act->addWidget(unr_, 1, 1);
  act->addWidget(new QLabel(QStringLiteral("- din data"), this), 0, 2);
  act->addWidget(udata_, 1, 2);
  act->setColumnStretch(0, 3);
  act->setColumnStretch(1, 2);
  act->setColumnStretch(2, 2);

  auto* datorii = new QGroupBox(QStringLiteral("Datorii"), this);
  auto* sums = new QFormLayout(datorii);
  sums->setLabelAlignment(Qt::AlignRight);
  sums->addRow(QStringLiteral("Debit"), debitL_);
  sums->addRow(QStringLiteral("Penalitati"), penalL_);
  sums->addRow(QStringLiteral("TOTAL"), totalL_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(memoBut_);
  buttons->addWidget(closeBut_);
  auto* main = new QVBoxLayout(this);
  main->addWidget(titlu_);
  main->addWidget(abonat);
  main->addLayout(act);
  main->addWidget(datorii);
  main->addLayout(buttons);
  setTabOrder(tipAct_, unr_);
  setTabOrder(unr_, udata_);
  setTabOrder(udata_, memoBut_);
  setTabOrder(memoBut_, closeBut_);
  resize(520, sizeHint().height());

  connect(memoBut_, &QPushButton::clicked, this, &TAddExecF::MemoButClick);
  connect(closeBut_, &QPushButton::clicked, this, &QDialog::reject);
  // The activated signal comes only from a choice made by the user, not from setCurrentIndex.
  // PrepareModify can thus select the act's kind without its number being overwritten by a
  // proposal, while PrepareAdd has to call TipActChange itself.
  connect(tipAct_, &QComboBox::activated, this, &TAddExecF::TipActChange);
}

void TAddExecF::TipActChange() {
  // The proposal is remembered as well as shown, because AddAct compares it with the final number
  // to tell an untouched proposal from a typed one. Peeking does not reserve it, so two
  // workstations can be offered the same number.
  proposed_ = ProposedActNumber(tipAct_->currentText());
  unr_->setText(proposed_);
}

void TAddExecF::PrepareAdd(const QString& name, const ActAmounts& amounts) {
  titlu_->setText(QStringLiteral("Adaugare Urmarire"));
  nume_->setText(name);
  debitL_->setText(amounts.debit);
  penalL_->setText(amounts.penal);
  totalL_->setText(amounts.total);
  // findText gives -1 for an unknown kind, and qMax turns that into the first entry.
  tipAct_->setCurrentIndex(qMax(0, tipAct_->findText(lastKind_)));
  TipActChange();
  udata_->setDate(lastDate_);
  unr_->setFocus();
  unr_->selectAll();
}

void TAddExecF::PrepareModify(const Act& act) {
  titlu_->setText(QStringLiteral("Modificare Urmarire"));
  nume_->setText(act.nume);
  debitL_->setText(receipts::LeiEditText(act.debitBani));
  penalL_->setText(receipts::LeiEditText(act.penalBani));
  totalL_->setText(receipts::LeiEditText(act.totalBani));
  const int kind = tipAct_->findText(act.tipAct);
  // An unknown kind is shown as entry 1, the summons, in line with ActTemplatePath, which uses the
  // summons template for anything but the notice. Saving then stores that kind.
  tipAct_->setCurrentIndex(kind >= 0 ? kind : 1);
  // An existing act has no proposal; clearing it removes what an earlier add left in this reused
  // dialog.
  proposed_.clear();
  unr_->setText(act.unr);
  // With an invalid stored date the field keeps the date it already had, and the next line
  // remembers whichever date ended up in it.
  if (act.udata.isValid()) udata_->setDate(act.udata);
  lastDate_ = udata_->date();
  unr_->setFocus();
}

bool TAddExecF::ShowAdd(const QString& name, const ActAmounts& amounts) {
  PrepareAdd(name, amounts);
  const bool saved = exec() == QDialog::Accepted;
  // The date is remembered even when the dialog is cancelled, but the kind only when it is
  // accepted.
  lastDate_ = udata_->date();
  if (saved) lastKind_ = tipAct_->currentText();
  return saved;
}

bool TAddExecF::ShowModify(const Act& act) {
  PrepareModify(act);
  const bool saved = exec() == QDialog::Accepted;
  lastDate_ = udata_->date();
  return saved;
}

// Reads straight from the widgets. The dialog is hidden, not destroyed, when exec returns, so the
// window can still call this after ShowAdd or ShowModify, until the next preparation.
ActForm TAddExecF::form() const { return {tipAct_->currentText(), unr_->text(), udata_->date()}; }

// Returns the texts given to PrepareAdd unchanged, since the amounts are labels the user cannot
// edit.
ActAmounts TAddExecF::amounts() const { return {debitL_->text(), penalL_->text(), totalL_->text()}; }

void TAddExecF::MemoButClick() {
  // The cleaned text is put back in the field so that the check, the user and form() all see the
  // same number.
  unr_->setText(core::CleanText(unr_->text()));
  if (const QString problem = NumberProblem(unr_->text()); !problem.isEmpty()) {
    core::ShowProblemHint(problem, unr_);
    // Returning without accept keeps the dialog open with the input intact. The same check in
    // AddAct and ModifyAct would come only after the dialog has closed.
    return;
  }
  accept();
}

// ---------------------------------------------------------------- TUrmarireF

TUrmarireF::TUrmarireF(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TUrmarireF"));
  setWindowTitle(QStringLiteral("Urmariri"));
  setModal(true);

  auto* abonat = new QLabel(QStringLiteral("Abonat"), this);
  numeL_ = new QLabel(this);
  numeL_->setObjectName(QStringLiteral("NumeL"));
  numeL_->setTextFormat(Qt::PlainText);
  QFont big = numeL_->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.2);
  numeL_->setFont(big);
  abonat->setFont(big);

  // The model is bound to acts_ while it is still empty; Prepare fills it through Reopen for each
  // subscriber.
  model_ = new ActsModel(acts_, this);
  grid_ = new QTableView(this);
  grid_->setObjectName(QStringLiteral("UrmGrid"));
  grid_->setModel(model_);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setAlternatingRowColors(true);
  grid_->verticalHeader()->hide();
  grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
  grid_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int c = 1; c < 6; ++c) grid_->setColumnWidth(c, c == 1 ? 110 : 95);

  addB_ = core::NamedButton(this, "AddActB", QStringLiteral("&Adauga Act"));
  modB_ = core::NamedButton(this, "ModActB", QStringLiteral("&Modifica Act"));
  delB_ = core::NamedButton(this, "DelActB", QStringLiteral("&Sterge Act"));
  listB_ = core::NamedButton(this, "ListActB", QStringLiteral("&Listeaza Act"));
  closeB_ = core::NamedButton(this, "InchideB", QStringLiteral("&Inchide"));

  auto* title = new QHBoxLayout;
  title->addWidget(abonat);
  title->addWidget(numeL_, 1);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {addB_, modB_, delB_, listB_}) buttons->addWidget(b);
  buttons->addStretch();
  buttons->addWidget(closeB_);
  auto* main = new QVBoxLayout(this);
  main->addLayout(title);
  main->addWidget(grid_, 1);
  main->addLayout(buttons);
  resize(760, 420);

  // One dialog serves the whole life of the window, so its remembered kind and date carry over
  // between acts and also between subscribers.
  dialog_ = new TAddExecF(this);

  connect(addB_, &QPushButton::clicked, this, &TUrmarireF::AddActBClick);
  connect(modB_, &QPushButton::clicked, this, &TUrmarireF::ModActBClick);
  connect(delB_, &QPushButton::clicked, this, &TUrmarireF::DelActBClick);
  connect(listB_, &QPushButton::clicked, this, &TUrmarireF::ListActBClick);
  connect(closeB_, &QPushButton::clicked, this, &QDialog::reject);
  connect(grid_, &QTableView::doubleClicked, this, [this] {
    // Goes through the button's state, so a double click can do no more than the button itself.
    if (modB_->isEnabled()) ModActBClick();
  });
}

void TUrmarireF::Prepare(const ActSubject& subject) {
  subject_ = subject;
  numeL_->setText(subject.name);
  // No act is asked for, so the last row is selected, which is the latest by date.
  Reopen(-1);
  grid_->setFocus();
}

void TUrmarireF::Execute(const ActSubject& subject) {
  try {
    Prepare(subject);
  } catch (const std::exception& e) {
    // When the list cannot be loaded, the error is shown and the window is not opened, so it never
    // appears with another subscriber's acts under the new name.
    ShowError(e);
    return;
  }
  exec();
}

// Reloads the list and brings the buttons and the selection in line with it. Pass the IDURM to
// select, or -1 for the last row. It can throw from the store, so callers wrap it in a try block
// or in Change.
void TUrmarireF::Reopen(qlonglong select) {
  acts_ = ListActs(subject_.idab);
  model_->Reset();
  const bool any = !acts_.isEmpty();
  modB_->setEnabled(any);
  delB_->setEnabled(any);
  listB_->setEnabled(any);
  if (!any) return;
  // Rows are found by IDURM because a changed date or number can move an act to another place in
  // the order. If the act is no longer listed, the last row is taken.
  if (select < 0 || !SelectAct(select)) grid_->selectRow(acts_.size() - 1);
}

qlonglong TUrmarireF::CurrentIdurm() const {
  const QModelIndex i = grid_->currentIndex();
  // Returns -1 when nothing is current, and the click handlers treat any negative value as nothing
  // to do.
  if (!i.isValid() || i.row() >= acts_.size()) return -1;
  return acts_[i.row()].idurm;
}

bool TUrmarireF::SelectAct(qlonglong idurm) {
  for (int r = 0; r < acts_.size(); ++r)
    if (acts_[r].idurm == idurm) {
      grid_->selectRow(r);
      return true;
    }
  return false;
}

void TUrmarireF::ShowError(const std::exception& e) {
  // The message is decoded as UTF-8, which matches the toStdString conversion used when PrintAct
  // throws.
  core::Ask(QStringLiteral("Salubritate"), QString::fromUtf8(e.what()), core::kOk, core::kEroare);
}

// Runs one change and turns its exceptions into messages, since Qt does not support exceptions
// leaving a slot. A refusal is shown under the title of the action with its own text; other errors
// go to ShowError. The reload belongs inside the callback, so it is skipped when the change fails.
void TUrmarireF::Change(const QString& title, const std::function<void()>& change) {
  try {
    change();
  } catch (const receipts::RefusedError& e) {
    core::Ask(title, e.text(), core::kOk, core::kEroare);
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

void TUrmarireF::AddActBClick() {
  // Checked here so the user is not asked to fill in a dialog that AddAct would refuse anyway. The
  // amounts are those captured when the window was opened.
  if (AmountBani(subject_.amounts.total) <= 0) {
    core::Ask(QStringLiteral("Adaugare Act"), kNoDebts, core::kOk, core::kEroare);
    return;
  }
  if (!dialog_->ShowAdd(subject_.name, subject_.amounts)) return;
  Change(QStringLiteral("Adaugare Act"), [this] {
    ActForm form = dialog_->form();
    // AddAct runs first and its new IDURM becomes the row to select.
    Reopen(AddAct(subject_.idab, form, dialog_->amounts(), dialog_->proposed()));
  });
}

void TUrmarireF::ModActBClick() {
  const qlonglong idurm = CurrentIdurm();
  Act act;
  try {
    // The act is read again from the store rather than taken from acts_, so the dialog starts from
    // its present content if it was changed elsewhere. An act that no longer exists ends the click
    // silently.
    if (idurm < 0 || !ReadAct(idurm, &act)) return;
  } catch (const std::exception& e) {
    ShowError(e);
    return;
  }
  if (!dialog_->ShowModify(act)) return;
  Change(QStringLiteral("Modificare Act"), [this, idurm] {
    ActForm form = dialog_->form();
    ModifyAct(idurm, form);
    Reopen(idurm);
  });
}

void TUrmarireF::DelActBClick() {
  const qlonglong idurm = CurrentIdurm();
  if (idurm < 0) return;
  if (core::Ask(QStringLiteral("Stergere Act"), QStringLiteral("\rDoriti sa stergeti Actul selectat?"),
                core::kDa | core::kNu | core::kNuImplicit, core::kAtentie) != core::kResDa)
    return;
  // The identifier was taken before the question and is captured by value, so the deletion applies
  // to the act that was selected when the button was pressed.
  Change(QStringLiteral("Stergere Act"), [this, idurm] {
    DeleteAct(idurm);
    Reopen(-1);
  });
}

void TUrmarireF::ListActBClick() {
  const qlonglong idurm = CurrentIdurm();
  if (idurm < 0) return;
  try {
    TRTFReplace shown;
    // PrintAct writes the document and returns its path; the second TRTFReplace is used only to
    // show that finished file.
    shown.RTFDest = PrintAct(idurm);
    lastDocument_ = shown.RTFDest;
    shown.ShowDocument();
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

TUrmarireF& UrmarireF() {
  // Created on the first call, which must come after the QApplication exists, and deliberately
  // held by pointer: it is not destroyed during static destruction, when the application object
  // may already be gone.
  static TUrmarireF* window = new TUrmarireF;
  return *window;
}

void OpenActsOf(TEvidenta* evidenta) {
  const Subscriber* s = evidenta->CurrentSubscriber();
  // With no current subscriber there is nothing to open.
  if (!s) return;
  ActSubject subject;
  subject.idab = s->idab;
  subject.name = s->nume;
  // The order is debit, penalties, total, as ActAmounts declares them. They are the texts
  // displayed by the register, and AmountBani turns them into numbers only when an act is added.
  subject.amounts = {evidenta->RestText(), evidenta->PenalText(), evidenta->TotalText()};
  UrmarireF().Execute(subject);
}

}  // namespace reg
