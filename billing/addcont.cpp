/*
 * Builds the modal form for a new account and turns its widgets into an AccountForm. The
 * constructor creates and wires the controls, then Run resets part of them and blocks until the
 * dialog closes. A click on memoBut_ passes a fresh Form() through ValidateAccount, writes
 * adjusted values back to the widgets, and either accepts or stays open with a message. The
 * widgets are the only store of the typed values, so a caller reads Form() after Run returns true
 * and before the next Run. Amounts go from text to integer bani without floating point.
 */
#include "addcont.h"

#include "logview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

#include "balloon.h"
#include "clock.h"
#include "hooks.h"

namespace billing {

namespace {

// The validator is a child of the edit and is deleted with it. The patterns passed in make their
// digits optional, so an empty field, or a lone "-" in Rata, is accepted while typing and has to
// be handled by the parser.
QLineEdit* NumberEdit(QWidget* parent, const char* name, const QString& pattern, int chars) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(name));
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
  edit->setAlignment(Qt::AlignRight);
  edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QString(chars + 1, QLatin1Char('0'))) + 12);
  return edit;
}

QRadioButton* Radio(QWidget* parent, const char* name, const QString& text) {
  auto* radio = new QRadioButton(text, parent);
  radio->setObjectName(QLatin1String(name));
  return radio;
}

// Drops the two decimals that TypedBani adds: "12" gives 1200, then 12, and empty text gives 0.
// The fields read this way admit at most four digits, so the cast to int cannot overflow.
int TypedWhole(const QString& text) { return static_cast<int>(TypedBani(text) / 100); }

}  // namespace

// Reads an optional sign, then digits, then at most two decimals, and ignores whatever follows.
// The sign is kept apart from the number so that it survives a zero whole part: "-0.07" gives
// whole 0 and cents 7, and returns -7.
qint64 TypedBani(const QString& text) {
  const QString t = text.trimmed();
  int i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+'))) negative = t[i++] == QLatin1Char('-');
  qint64 whole = 0;
  for (; i < t.size() && t[i].isDigit(); ++i) whole = whole * 10 + t[i].digitValue();
  qint64 cents = 0;
  if (i < t.size() && t[i] == QLatin1Char('.')) {
    ++i;
    // Runs twice whatever the text holds, so a missing decimal counts as 0 and cents is on the
    // scale of hundredths: "7.5" gives 5, then 50. The size check comes first because i may
    // already be past the end.
    for (int k = 0; k < 2; ++k, ++i) cents = cents * 10 + (i < t.size() && t[i].isDigit() ? t[i].digitValue() : 0);
  }
  const qint64 bani = whole * 100 + cents;
  return negative ? -bani : bani;
}

// The controls must all exist before the signals are connected and before Prepare runs, because
// UpdateEnabling touches widgets from several groups.
TAddCont::TAddCont(QWidget* parent) : TBillingDialog(parent) {
  setObjectName(QStringLiteral("TAddCont"));
  setWindowTitle(QStringLiteral("Conturi"));

  QLabel* heading = core::MakeHeading(QStringLiteral("Adaugare Cont"), this);

  denum_ = new QLineEdit(this);
  denum_->setObjectName(QStringLiteral("Denum"));
  denum_->setMaxLength(60);
  denum_->setMinimumWidth(denum_->fontMetrics().horizontalAdvance(QString(46, QLatin1Char('M'))) / 1);
  // The pattern limits the shape, not the range: 99999999.99 can be typed, although it is above
  // kMaxMoneyBani. Passing the validator therefore does not mean that the amount fits its column.
  rata_ = NumberEdit(this, "Rata", QStringLiteral("^-?\\d{0,8}(\\.\\d{0,2})?$"), 11);
  auto* top = new QGridLayout;
  top->addWidget(new QLabel(QStringLiteral("Denumire Cont"), this), 0, 0);
  top->addWidget(denum_, 0, 1, 1, 2);
  top->addWidget(new QLabel(QStringLiteral("Suma (lei)"), this), 1, 0);
  top->addWidget(rata_, 1, 1);
  top->setColumnStretch(2, 1);

  // --- Mod de debitare
  auto* debitare = new QGroupBox(QStringLiteral("Mod de debitare"), this);
  debitare->setObjectName(QStringLiteral("ModDebitareG"));
  // Radio buttons with the same parent exclude each other, so each pair depends on having its own
  // group box as parent. Moving one button to another parent would allow both to be checked.
  noPerLuni_ = Radio(debitare, "NoPerLuniCheck", QStringLiteral("Adaugata manual"));
  perLuniCheck_ = Radio(debitare, "PerLuniCheck", QStringLiteral("Adaugata automat periodic la"));
  perLuni_ = NumberEdit(debitare, "PerLuni", QStringLiteral("^\\d{0,2}$"), 2);
  ziuaImp_ = new QSpinBox(debitare);
  ziuaImp_->setObjectName(QStringLiteral("ZiuaImp"));
  // Days 1 to 28 exist in each month, February included.
  ziuaImp_->setRange(1, 28);
  ziuaImp_->setAlignment(Qt::AlignRight);
  auto* periodicRow = new QHBoxLayout;
  periodicRow->addWidget(perLuniCheck_);
  periodicRow->addWidget(perLuni_);
  periodicRow->addWidget(new QLabel(QStringLiteral("luni, in ziua de"), debitare));
  periodicRow->addWidget(ziuaImp_);
  periodicRow->addStretch(1);
  auto* debitareLayout = new QVBoxLayout(debitare);
  debitareLayout->addWidget(noPerLuni_);
  debitareLayout->addLayout(periodicRow);

  startGroup_ = new QGroupBox(QStringLiteral("Cont activ de la data de"), this);
  startGroup_->setObjectName(QStringLiteral("ContActivG"));
  dataStart_ = new QDateEdit(startGroup_);
  dataStart_->setObjectName(QStringLiteral("DataStartD"));
  dataStart_->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  dataStart_->setCalendarPopup(true);
  auto* startLayout = new QHBoxLayout(startGroup_);
  startLayout->addWidget(dataStart_);
  startLayout->addStretch(1);

  // --- Mod de distribuire debit
  auto* distributie = new QGroupBox(QStringLiteral("Mod de distribuire debit"), this);
  distributie->setObjectName(QStringLiteral("ModDistributieG"));
  noPePers_ = Radio(distributie, "NoPePers", QStringLiteral("La toti abonatii"));
  pePers_ = Radio(distributie, "PePers", QStringLiteral("La abonati cu numar de persoane de minim"));
  minPers_ = NumberEdit(distributie, "MinPers", QStringLiteral("^\\d{0,3}$"), 3);
  maxPers_ = NumberEdit(distributie, "MaxPers", QStringLiteral("^\\d{0,4}$"), 4);
  auto* rangeRow = new QHBoxLayout;
  rangeRow->addWidget(pePers_);
  rangeRow->addWidget(minPers_);
  rangeRow->addWidget(new QLabel(QStringLiteral("si maxim"), distributie));
  rangeRow->addWidget(maxPers_);
  rangeRow->addStretch(1);
  auto* distributieLayout = new QVBoxLayout(distributie);
  distributieLayout->addWidget(noPePers_);
  distributieLayout->addLayout(rangeRow);

  // --- Mod de calcul
  auto* calcul = new QGroupBox(QStringLiteral("Mod de calcul"), this);
  calcul->setObjectName(QStringLiteral("ModCalculG"));
  pretFix_ = Radio(calcul, "PretFix", QStringLiteral("Pret fix"));
  pretPerPers_ = Radio(calcul, "PretPerPers", QStringLiteral("Pret per persoana"));
  auto* calculLayout = new QHBoxLayout(calcul);
  calculLayout->addWidget(pretFix_);
  calculLayout->addSpacing(24);
  calculLayout->addWidget(pretPerPers_);
  calculLayout->addStretch(1);

  // --- Penalitati
  auto* penalitati = new QGroupBox(QStringLiteral("Penalitati"), this);
  penalitati->setObjectName(QStringLiteral("PenalitatiG"));
  penal_ = NumberEdit(penalitati, "Penal", QStringLiteral("^\\d{0,2}(\\.\\d{0,2})?$"), 5);
  penalPe_ = new QComboBox(penalitati);
  penalPe_->setObjectName(QStringLiteral("PenalPe"));
  // Form copies the selected text itself into the account, here and for penalDeLaP_, so these
  // words are data as well as labels. Rewording or translating them changes what is passed on.
  penalPe_->addItems({QStringLiteral("luna"), QStringLiteral("zi")});
  penalDeLaP_ = new QComboBox(penalitati);
  penalDeLaP_->setObjectName(QStringLiteral("PenalDeLaP"));
  penalDeLaP_->addItems({QStringLiteral("ziua"), QStringLiteral("luna")});
  penalDeLa_ = NumberEdit(penalitati, "PenalDeLa", QStringLiteral("^\\d{0,3}$"), 3);
  maxSold_ = new QCheckBox(QStringLiteral("Valoarea penalitatii nu va depasi Debitul la care se calculeaza"), penalitati);
  maxSold_->setObjectName(QStringLiteral("MaxSold"));
  auto* penalRow = new QHBoxLayout;
  penalRow->addWidget(new QLabel(QStringLiteral("Valoare %"), penalitati));
  penalRow->addWidget(penal_);
  penalRow->addSpacing(8);
  penalRow->addWidget(new QLabel(QStringLiteral("per"), penalitati));
  penalRow->addWidget(penalPe_);
  penalRow->addSpacing(16);
  penalRow->addWidget(new QLabel(QStringLiteral("Incepand cu"), penalitati));
  penalRow->addWidget(penalDeLaP_);
  penalRow->addSpacing(8);
  penalRow->addWidget(new QLabel(QStringLiteral("nr."), penalitati));
  penalRow->addWidget(penalDeLa_);
  penalRow->addStretch(1);
  auto* penalLayout = new QVBoxLayout(penalitati);
  penalLayout->addLayout(penalRow);
  penalLayout->addWidget(maxSold_);

  memoBut_ = new QPushButton(QStringLiteral("&Memoreaza"), this);
  memoBut_->setObjectName(QStringLiteral("MemoBut"));
  renuntBut_ = new QPushButton(QStringLiteral("&Renunt"), this);
  renuntBut_->setObjectName(QStringLiteral("RenuntBut"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(memoBut_);
  buttons->addWidget(renuntBut_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  layout->addLayout(top);
  layout->addWidget(debitare);
  layout->addWidget(startGroup_);
  layout->addWidget(distributie);
  layout->addWidget(calcul);
  layout->addWidget(penalitati);
  layout->addLayout(buttons);
  // Keeps the dialog at its size hint, so it grows and shrinks by itself when UpdateEnabling shows
  // or hides startGroup_.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // Enter moves along this same chain, because TBillingDialog calls focusNextChild. A new control
  // has to be inserted here at its visual place, or both Tab and Enter will reach it out of order.
  QWidget* order[] = {denum_,  rata_,     noPerLuni_,    perLuniCheck_, perLuni_, ziuaImp_,    dataStart_,
                      noPePers_, pePers_, minPers_,      maxPers_,      pretFix_, pretPerPers_, penal_,
                      penalPe_, penalDeLaP_, penalDeLa_, maxSold_,      memoBut_, renuntBut_};
  // Links neighbours only, so the 20 widgets need 19 calls; the bound i + 1 keeps the last one
  // from being paired with an element past the end.
  for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

  // Watching one button of each pair is enough, since checking its partner unchecks it and emits
  // toggled too.
  connect(perLuniCheck_, &QRadioButton::toggled, this, &TAddCont::UpdateEnabling);
  connect(pePers_, &QRadioButton::toggled, this, &TAddCont::UpdateEnabling);
  connect(memoBut_, &QPushButton::clicked, this, &TAddCont::MemoButClick);
  connect(renuntBut_, &QPushButton::clicked, this, &QDialog::reject);

  // What the first opening shows of the choices that are kept afterwards.
  pretPerPers_->setChecked(true);
  minPers_->setText(QStringLiteral("0"));
  maxPers_->setText(QStringLiteral("0"));
  perLuni_->setText(QStringLiteral("0"));
  ziuaImp_->setValue(1);
  maxSold_->setChecked(false);
  Prepare();
}

void TAddCont::Prepare() {
  denum_->clear();
  rata_->setText(QStringLiteral("0"));
  // This also unchecks pePers_, but the texts of minPers_ and maxPers_ stay as they were and are
  // only disabled.
  noPePers_->setChecked(true);
  noPerLuni_->setChecked(true);
  penal_->setText(QStringLiteral("0"));
  penalDeLa_->setText(QStringLiteral("0"));
  dataStart_->setDate(core::Today());
  dataStart_->setEnabled(true);
  // Called explicitly because setChecked emits no toggled when the button was already checked, as
  // on the first opening or after a manual account.
  UpdateEnabling();
  core::HideProblemHint();
  denum_->setFocus();
}

// The widgets keep their contents after the dialog closes, which lets the caller fetch the result
// with Form().
bool TAddCont::Run() {
  Prepare();
  return exec() == QDialog::Accepted;
}

// Derives the state from the radio buttons alone, so it can be called at any time and repeatedly.
// Disabling or hiding a control does not clear it.
void TAddCont::UpdateEnabling() {
  const bool periodic = perLuniCheck_->isChecked();
  perLuni_->setEnabled(periodic);
  ziuaImp_->setEnabled(periodic);
  startGroup_->setVisible(periodic);
  const bool range = pePers_->isChecked();
  minPers_->setEnabled(range);
  maxPers_->setEnabled(range);
}

// Reads disabled and hidden controls as well. The flags periodic and pePers tell whether the
// month, day and person limits were open to the user.
AccountForm TAddCont::Form() const {
  AccountForm f;
  f.denum = denum_->text();
  f.rataBani = TypedBani(rata_->text());
  f.periodic = perLuniCheck_->isChecked();
  f.perLuni = TypedWhole(perLuni_->text());
  f.ziuaImp = ziuaImp_->value();
  f.pePers = pePers_->isChecked();
  f.minPers = TypedWhole(minPers_->text());
  f.maxPers = TypedWhole(maxPers_->text());
  f.pretFix = pretFix_->isChecked();
  // The percentage uses the same two-decimal scale as money, so the amount parser serves here too:
  // "1.5" becomes 150 hundredths.
  f.penalHundredths = TypedBani(penal_->text());
  f.penalPe = penalPe_->currentText();
  f.penalDeLaP = penalDeLaP_->currentText();
  f.penalDeLa = TypedWhole(penalDeLa_->text());
  f.maxSold = maxSold_->isChecked();
  // Filled in for manual accounts too, where the date group is hidden; unless it was changed while
  // visible, it is the day set by Prepare.
  f.dataStart = core::DayNumber(dataStart_->date());
  return f;
}

// ValidateAccount works on the local f and may change its name and percentage. Those changes have
// to reach the widgets before accept, since the caller builds its own form from them and never
// sees f.
void TAddCont::MemoButClick() {
  AccountForm f = Form();
  const qint64 typedPenal = f.penalHundredths;
  const AccountProblem problem = ValidateAccount(f);
  denum_->setText(f.denum);
  // The text is replaced only when the check changed the number, so an unchanged entry keeps the
  // form in which it was typed. A value changed to 200 hundredths is shown as "2".
  if (f.penalHundredths != typedPenal) penal_->setText(QString::number(f.penalHundredths / 100));
  if (problem.ok()) {
    accept();
    return;
  }
  if (problem.balloon()) {
    // The control is found by object name, so the names set in the constructor must match those
    // that ValidateAccount reports. findChild returns null when none matches.
    core::ShowProblemHint(problem.message, findChild<QWidget*>(problem.control));
    return;
  }
  core::Ask(problem.title, problem.message, core::kOk, core::kEroare);
}

}  // namespace billing
