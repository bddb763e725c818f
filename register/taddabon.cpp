/*
 * Builds the modal dialog that adds or modifies a subscriber and moves its values between the
 * widgets and a SubscriberForm. PrepareAdd and PrepareEdit empty the fields first, fill them for
 * an edit, and then set the mode, which decides what can be changed. Saving reads the form, has
 * ValidateSubscriber check and clean it, and closes the dialog only when no check fails; nothing
 * is stored here, the caller takes the values from form(). The object names of the fields must
 * equal the control names ValidateSubscriber returns, since the hint is placed by looking them up.
 */
#include "taddabon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "balloon.h"
#include "clock.h"
#include "common.h"
#include "formhelpers.h"

namespace reg {

namespace {

QLineEdit* UpperEdit(QWidget* parent, const char* name, int maxLength) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  e->setMaxLength(maxLength);
  receipts::ForceUpper(e);
  return e;
}

QDateEdit* DateEdit(QWidget* parent, const char* name) {
  auto* d = new QDateEdit(parent);
  d->setObjectName(QString::fromLatin1(name));
  d->setCalendarPopup(true);
  d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  return d;
}

// The list only offers values: a new text can be typed and is not added to the list. The 32
// characters are the width of the locality and street columns.
QComboBox* UpperCombo(QWidget* parent, const char* name) {
  auto* c = new QComboBox(parent);
  c->setObjectName(QString::fromLatin1(name));
  c->setEditable(true);
  c->setInsertPolicy(QComboBox::NoInsert);
  c->lineEdit()->setMaxLength(32);
  receipts::ForceUpper(c);
  return c;
}

}  // namespace

TAddAbon::TAddAbon(QWidget* parent) : billing::TBillingDialog(parent) {
  setObjectName(QStringLiteral("TAddAbon"));
  setWindowTitle(QStringLiteral("Abonati"));
  setModal(true);

  nume_ = UpperEdit(this, "Nume", 68);
  tipPFC_ = new QComboBox(this);
  tipPFC_->setObjectName(QStringLiteral("TipPFC"));
  tipPFC_->addItems({QStringLiteral("FIZICA"), QStringLiteral("JURIDICA")});
  cnpCui_ = UpperEdit(this, "CNPCUI", 13);
  rol_ = UpperEdit(this, "ROL", 9);
  loc_ = UpperCombo(this, "Loc");
  strada_ = UpperCombo(this, "Strada");
  nr_ = UpperEdit(this, "Nr", 32);
  nrPers_ = new QLineEdit(this);
  nrPers_->setObjectName(QStringLiteral("NrPers"));
  // Three digits match the limit of 999 that the number of persons is held to when it is stored.
  receipts::MakeWholeEdit(nrPers_, 3);
  nrPers_->setMaximumWidth(60);
  dataInD_ = DateEdit(this, "DataInD");
  dataOutCheck_ = new QCheckBox(QStringLiteral("Scos din evidenta la data de"), this);
  dataOutCheck_->setObjectName(QStringLiteral("DataOutCheck"));
  dataOut_ = DateEdit(this, "DataOut");
  dataScutCheck_ = new QCheckBox(QStringLiteral("Scutit pana la data de"), this);
  dataScutCheck_->setObjectName(QStringLiteral("DataScutCheck"));
  dataScut_ = DateEdit(this, "DataScut");
  nrConE_ = UpperEdit(this, "NrConE", 16);
  dataConE_ = DateEdit(this, "DataConE");
  obs_ = new QPlainTextEdit(this);
  obs_->setObjectName(QStringLiteral("Obs"));
  obs_->setTabChangesFocus(true);
  obs_->setFixedHeight(64);
  // Cutting the text sets it again, which would raise textChanged once more, so signals are
  // blocked meanwhile. The cursor is then moved to the end, because setPlainText puts it at the
  // start.
  connect(obs_, &QPlainTextEdit::textChanged, this, [this] {
    // At most 400 characters in all.
    const QString t = obs_->toPlainText();
    if (t.size() > 400) {
      const QSignalBlocker block(obs_);
      obs_->setPlainText(t.left(400));
      obs_->moveCursor(QTextCursor::End);
    }
  });
  memoBut_ = new QPushButton(QStringLiteral("&Memoreaza"), this);
  memoBut_->setObjectName(QStringLiteral("MemoBut"));
  closeBut_ = new QPushButton(QStringLiteral("&Renunt"), this);
  closeBut_->setObjectName(QStringLiteral("CloseBut"));
  // In a dialog Qt would otherwise make these buttons answer to Enter, and a key pressed in a
  // field could save or close.
  memoBut_->setAutoDefault(false);
  closeBut_->setAutoDefault(false);

  auto* grid = new QGridLayout;
  int row = 0;
  auto label = [&](const QString& text, int r, int c) { grid->addWidget(new QLabel(text, this), r, c); };
  label(QStringLiteral("Nume si prenume"), row, 0);
  grid->addWidget(nume_, row, 1, 1, 3);
  ++row;
  label(QStringLiteral("Tip Persoana"), row, 0);
  grid->addWidget(tipPFC_, row, 1);
  label(QStringLiteral("C.N.P./CUI"), row, 2);
  grid->addWidget(cnpCui_, row, 3);
  ++row;
  label(QStringLiteral("ROL unic"), row, 0);
  grid->addWidget(rol_, row, 1);
  label(QStringLiteral("Numar de persoane"), row, 2);
  grid->addWidget(nrPers_, row, 3, Qt::AlignLeft);
  ++row;
  label(QStringLiteral("Localitatea"), row, 0);
  grid->addWidget(loc_, row, 1, 1, 3);
  ++row;
  label(QStringLiteral("Strada"), row, 0);
  grid->addWidget(strada_, row, 1, 1, 3);
  ++row;
  label(QStringLiteral("Numarul"), row, 0);
  grid->addWidget(nr_, row, 1, 1, 3);
  ++row;
  label(QStringLiteral("Luat in evidenta de la data"), row, 0);
  grid->addWidget(dataInD_, row, 1);
  ++row;
  grid->addWidget(dataOutCheck_, row, 0);
  grid->addWidget(dataOut_, row, 1);
  ++row;
  grid->addWidget(dataScutCheck_, row, 0);
  grid->addWidget(dataScut_, row, 1);
  ++row;
  label(QStringLiteral("Contract"), row, 0);
  auto* contract = new QHBoxLayout;
  contract->addWidget(new QLabel(QStringLiteral("Numar"), this));
  contract->addWidget(nrConE_, 1);
  contract->addWidget(new QLabel(QStringLiteral(" / "), this));
  contract->addWidget(dataConE_);
  grid->addLayout(contract, row, 1, 1, 3);
  ++row;
  label(QStringLiteral("Observatii"), row, 0);
  grid->addWidget(obs_, row, 1, 1, 3);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(memoBut_);
  buttons->addWidget(closeBut_);
  auto* main = new QVBoxLayout(this);
  main->addLayout(grid);
  main->addLayout(buttons);
  resize(620, sizeHint().height());

  QWidget* order[] = {nume_,   tipPFC_,      cnpCui_,   rol_,           nrPers_,   loc_,     strada_,   nr_,
                      dataInD_, dataOutCheck_, dataOut_, dataScutCheck_, dataScut_, nrConE_,  dataConE_, obs_,
                      memoBut_, closeBut_};
  // Links neighbours in reading order: 18 widgets give 17 pairs, and the loop ends before the last
  // widget, which has no follower.
  for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

  // `clicked` comes from the user alone, not from setChecked. Code that checks the boxes itself
  // must therefore call UpdateDates afterwards, as SetMode does.
  connect(dataOutCheck_, &QCheckBox::clicked, this, &TAddAbon::DataOutCheckClick);
  connect(dataScutCheck_, &QCheckBox::clicked, this, &TAddAbon::DataScutCheckClick);
  // dateChanged is also raised by setDate, so Write has to set the flag after it has set the date.
  connect(dataConE_, &QDateEdit::dateChanged, this, [this] { dataConProposed_ = false; });
  connect(memoBut_, &QPushButton::clicked, this, &TAddAbon::MemoButClick);
  connect(closeBut_, &QPushButton::clicked, this, &QDialog::reject);
}

void TAddAbon::keyPressEvent(QKeyEvent* event) {
  // Enter in the code field does not move on: codes are often read by a
  // scanner that sends Enter after the digits.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && focusWidget() == cnpCui_) {
    event->accept();
    return;
  }
  billing::TBillingDialog::keyPressEvent(event);
}

// The lists are read from Abonat at each call, so places saved since the last opening are offered.
// Their text is empty afterwards or filled by Write.
void TAddAbon::Clear() {
  nume_->clear();
  cnpCui_->clear();
  rol_->clear();
  nrConE_->clear();
  nr_->clear();
  tipPFC_->setCurrentIndex(0);
  nrPers_->setText(QStringLiteral("0"));
  obs_->clear();
  loc_->clear();
  core::FillDistinctList(loc_, QStringLiteral("Abonat"), {}, QStringLiteral("LOC"));
  strada_->clear();
  core::FillDistinctList(strada_, QStringLiteral("Abonat"), {}, QStringLiteral("STRADA"));
  const QDate today = core::Today();
  dataInD_->setDate(today);
  dataOut_->setDate(today);
  dataScut_->setDate(today);
  dataConE_->setDate(today);
  // In add mode the date shown counts as entered: today is stored as the contract date unless the
  // user changes it.
  dataConProposed_ = false;
  dataOutCheck_->setChecked(false);
  dataScutCheck_->setChecked(false);
}

// Must follow Write, because UpdateDates looks at the check boxes to decide which dates can be
// edited. The day of entry can be set only while adding.
void TAddAbon::SetMode(bool modify) {
  modify_ = modify;
  setWindowTitle(modify ? QStringLiteral("Modificare Abonat") : QStringLiteral("Adaugare Abonat"));
  dataInD_->setEnabled(!modify);
  UpdateDates();
}

// The boxes come first, since each date is open only when its box is both enabled and checked.
// With the leaving box checked, the exemption box and its date are closed even if the exemption
// box is checked. While adding, all four are closed.
void TAddAbon::UpdateDates() {
  dataOutCheck_->setEnabled(modify_);
  dataScutCheck_->setEnabled(modify_ && !dataOutCheck_->isChecked());
  dataOut_->setEnabled(dataOutCheck_->isEnabled() && dataOutCheck_->isChecked());
  dataScut_->setEnabled(dataScutCheck_->isEnabled() && dataScutCheck_->isChecked());
}

void TAddAbon::DataOutCheckClick() { UpdateDates(); }
void TAddAbon::DataScutCheckClick() { UpdateDates(); }

void TAddAbon::PrepareAdd() {
  Clear();
  SetMode(false);
  nume_->setFocus();
}

// Clear comes first because it refills the lists and sets defaults, which would wipe the values
// that Write puts in.
void TAddAbon::PrepareEdit(const Subscriber& s) {
  Clear();
  Write(FormFromRow(s));
  SetMode(true);
  nume_->setFocus();
}

bool TAddAbon::ShowAdd() {
  PrepareAdd();
  return exec() == QDialog::Accepted;
}

bool TAddAbon::ShowEdit(const Subscriber& s) {
  PrepareEdit(s);
  return exec() == QDialog::Accepted;
}

void TAddAbon::Write(const SubscriberForm& f) {
  nume_->setText(f.nume);
  tipPFC_->setCurrentIndex(f.juridica ? 1 : 0);
  cnpCui_->setText(f.cnp);
  rol_->setText(f.rol);
  // Set as text and not chosen from the list, so a stored place shows even when the list does not
  // hold it.
  loc_->setEditText(f.loc);
  strada_->setEditText(f.strada);
  nr_->setText(f.nr);
  nrPers_->setText(f.nrPers);
  dataInD_->setDate(f.dataIn);
  dataOutCheck_->setChecked(f.dataOutChecked);
  dataOut_->setDate(f.dataOut);
  dataScutCheck_->setChecked(f.dataScutChecked);
  dataScut_->setDate(f.dataScut);
  nrConE_->setText(f.nrCon);
  dataConE_->setDate(f.dataCon.isValid() ? f.dataCon : core::Today());
  // Set after the date, whose change signal clears this flag. From here on, only a change of the
  // date by the user makes it a real one.
  dataConProposed_ = !f.dataCon.isValid();
  obs_->setPlainText(f.obs);
}

// Dates are read even when their box is unchecked; the two flags tell the rest of the code whether
// they count.
SubscriberForm TAddAbon::Read() const {
  SubscriberForm f;
  f.nume = nume_->text();
  f.juridica = tipPFC_->currentIndex() == 1;
  f.cnp = cnpCui_->text();
  f.rol = rol_->text();
  f.loc = loc_->currentText();
  f.strada = strada_->currentText();
  f.nr = nr_->text();
  f.nrPers = nrPers_->text();
  f.dataIn = dataInD_->date();
  f.dataOutChecked = dataOutCheck_->isChecked();
  f.dataOut = dataOut_->date();
  f.dataScutChecked = dataScutCheck_->isChecked();
  f.dataScut = dataScut_->date();
  f.nrCon = nrConE_->text();
  // A date that was merely proposed is passed on as invalid, and EditSubscriber then keeps the
  // stored day.
  f.dataCon = dataConProposed_ ? QDate() : dataConE_->date();
  f.obs = obs_->toPlainText();
  return f;
}

// The first four texts are cleaned before any check can fail, so they can go back in all cases.
// The others go back only when the checks got far enough to clean them.
void TAddAbon::MemoButClick() {
  SubscriberForm f = Read();
  const Problem p = ValidateSubscriber(f);
  // The cleaned texts go back into their fields.
  rol_->setText(f.rol);
  nume_->setText(f.nume);
  nrConE_->setText(f.nrCon);
  cnpCui_->setText(f.cnp);
  // A failure on the name or the code ends the checks before the locality is cleaned, so the field
  // is left as typed.
  if (p.ok() || (p.control != QLatin1String("Nume") && p.control != QLatin1String("CNPCUI"))) loc_->setEditText(f.loc);
  // Street, number and persons are cleaned after the locality has passed, so they are ready when
  // all is well or when one of the dates failed.
  if (p.ok() || p.control.startsWith(QLatin1String("Data"))) {
    strada_->setEditText(f.strada);
    nr_->setText(f.nr);
    nrPers_->setText(f.nrPers);
  }
  if (!p.ok()) {
    core::ShowProblemHint(p.message, findChild<QWidget*>(p.control));
    return;
  }
  // Kept only after all checks passed, so form() holds the last accepted values and not those of a
  // refused or cancelled attempt.
  form_ = f;
  accept();
}

}  // namespace reg
