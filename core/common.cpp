/*
 * Offers helpers for month keys, code checks, text cleaning, the operator's name and the county
 * list. A month key packs year and month into one number, which the text and due-date functions
 * take apart again. The only state that changes is the operator's name, worked out on first use
 * and then kept.
 */
#include "common.h"

#include <QSysInfo>

#include <optional>
#include <stdexcept>

#include <pwd.h>
#include <unistd.h>

#include "clock.h"

namespace core {

namespace {

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
int digitAt(const QString& s, int i) { return s.at(i).unicode() - '0'; }

// What the old program's trimming removed: blanks and every control character.
bool isBlankOrControl(QChar c) { return c.unicode() <= 0x20; }

// Unlike QString::trimmed(), this keeps a non-breaking space at the ends and removes control
// characters that are not white space.
QString trimBlanksAndControls(const QString& text) {
  int begin = 0;
  int end = text.size();
  while (begin < end && isBlankOrControl(text.at(begin))) ++begin;
  while (end > begin && isBlankOrControl(text.at(end - 1))) --end;
  return text.mid(begin, end - begin);
}

}  // namespace

// --- Month keys ---

qint64 MonthKeyOf(const QDate& date) {
  if (!date.isValid()) return 0;
  // March 2024 gives 202403, so keys sort and compare in calendar order.
  return static_cast<qint64>(date.year()) * 100 + date.month();
}

QString MonthKeyText(qint64 key) {
  // The slicing below needs four digits of year and two of month, so shorter keys, 0 among them,
  // count as not set.
  if (key < 100000) return QStringLiteral("-");
  // The key's digits as written: month from characters 5-6, year from 1-4.
  const QString digits = QString::number(key);
  return digits.mid(4, 2) + QLatin1Char('.') + digits.left(4);
}

QString DueDateText(qint64 key, int day) {
  if (key < 100000 || day <= 0) return QStringLiteral("-");
  // Key 202403 with day 5 gives "05.03.2024". The day is not checked against the month here.
  return QStringLiteral("%1.").arg(day, 2, 10, QLatin1Char('0')) + MonthKeyText(key);
}

int DueDayNumber(qint64 key, int day) {
  if (key < 100000 || day < 1) return 0;
  const QDate date(static_cast<int>(key / 100), static_cast<int>(key % 100), day);
  // An unset key or day gave 0 above, but a day the month lacks throws: 202402 accepts 29 and
  // throws for 30. Callers must expect the exception.
  if (!date.isValid())
    throw std::invalid_argument(
        QStringLiteral("'%1' nu este o data valida").arg(DueDateText(key, day)).toStdString());
  return DayNumber(date);
}

// --- Codes ---

bool IsValidCnp(const QString& text) {
  if (text.size() != 13) return false;
  for (QChar c : text)
    if (!isAsciiDigit(c)) return false;

  const int first = digitAt(text, 0);
  if (first != 1 && first != 2 && first != 5 && first != 6 && first != 9) return false;

  const int yy = digitAt(text, 1) * 10 + digitAt(text, 2);
  const int month = digitAt(text, 3) * 10 + digitAt(text, 4);
  const int day = digitAt(text, 5) * 10 + digitAt(text, 6);
  // The first digit picks the century of the two-digit year: 1 and 2 mean 19xx, while 5, 6 and 9
  // mean 20xx. The date check needs it to tell leap years.
  const int year = (first == 1 || first == 2) ? 1900 + yy : 2000 + yy;
  if (!QDate::isValid(year, month, day)) return false;

  static const int kWeights[12] = {2, 7, 9, 1, 4, 6, 3, 5, 8, 2, 7, 9};
  int sum = 0;
  for (int i = 0; i < 12; ++i) sum += digitAt(text, i) * kWeights[i];
  int control = sum % 11;
  // A remainder of 10 does not fit one digit and counts as 1: a weighted sum of 120 leaves 10, so
  // the last digit must be 1.
  if (control == 10) control = 1;
  return digitAt(text, 12) == control;
}

bool IsValidFiscalCode(const QString& text) {
  QString code;
  for (QChar c : text.toUpper())
    if (!c.isSpace()) code.append(c);
  if (code.size() < 3) return false;

  int firstDigit = 0;
  while (firstDigit < code.size() && !isAsciiDigit(code.at(firstDigit))) ++firstDigit;
  // Everything before the first digit goes, whatever it is. A text without digits becomes empty
  // and fails the length test below, and a letter after the first digit fails the loop.
  code = code.mid(firstDigit);  // drops a prefix such as "RO"

  for (QChar c : code)
    if (!isAsciiDigit(c)) return false;
  if (code.size() < 3 || code.size() > 10) return false;

  // Zeros on the left line the digits up with the weights, with the control digit last. "124"
  // becomes 0000000124: 1*3 + 2*2 = 7, 70 % 11 = 4, which matches the final 4. The last % 10 turns
  // a remainder of 10 into 0.
  code = code.rightJustified(10, QLatin1Char('0'));
  static const int kWeights[9] = {7, 5, 3, 2, 1, 7, 5, 3, 2};
  int sum = 0;
  for (int i = 0; i < 9; ++i) sum += digitAt(code, i) * kWeights[i];
  const int control = (sum * 10) % 11 % 10;
  return digitAt(code, 9) == control;
}

// --- Texts ---

QString CleanText(const QString& text) {
  QString result = trimBlanksAndControls(text);
  // Done before the collapsing, so a quote beside a blank leaves a single blank: a "b becomes a b.
  // Tabs inside the text stay.
  result.replace(QLatin1Char('"'), QLatin1Char(' '));
  QString collapsed;
  collapsed.reserve(result.size());
  for (QChar c : result) {
    if (c == QLatin1Char(' ') && collapsed.endsWith(QLatin1Char(' '))) continue;
    collapsed.append(c);
  }
  return collapsed;
}

QString JoinFilters(const QString& terms) {
  const QString trimmed = trimBlanksAndControls(terms);
  QString result;
  result.reserve(trimmed.size() + 32);
  for (int i = 0; i < trimmed.size(); ++i) {
    result.append(trimmed.at(i));
    // Only brackets that touch are joined: "(A)(B)" becomes "(A) AND (B)", while "(A) (B)" stays
    // as it is.
    if (trimmed.at(i) == QLatin1Char(')') && i + 1 < trimmed.size() &&
        trimmed.at(i + 1) == QLatin1Char('('))
      result.append(QStringLiteral(" AND "));
  }
  return result;
}

// --- Operator ---

namespace {

std::optional<QString>& operatorName() {
  static std::optional<QString> name;
  return name;
}

QString computerName() {
  // The short host name, as a workstation's name is known on the network.
  QString host = QSysInfo::machineHostName();
  const int dot = host.indexOf(QLatin1Char('.'));
  // "pc7.office" becomes "pc7". A name that starts with a dot is not cut there, as nothing would
  // be left.
  if (dot > 0) host.truncate(dot);
  return host.left(15);
}

QString userName() {
  // The account of the effective user comes first; the environment is asked only when the system
  // has no name for it.
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name && *pw->pw_name)
    return QString::fromLocal8Bit(pw->pw_name);
  for (const char* var : {"USER", "LOGNAME", "USERNAME"}) {
    const QString value = qEnvironmentVariable(var).trimmed();
    if (!value.isEmpty()) return value;
  }
  return QStringLiteral("Unknown");
}

}  // namespace

QString OperatorName() {
  // Kept for the life of the process, so a later change of host or user name is not noticed.
  if (!operatorName()) operatorName() = computerName() + QStringLiteral(" - ") + userName();
  return *operatorName();
}

void SetOperatorNameForTests(const QString& name) {
  // An empty name drops the kept value, and the next OperatorName() works it out again.
  if (name.isEmpty())
    operatorName().reset();
  else
    operatorName() = name;
}

// The position is the index CountyName takes, from 0 for ALBA to 41 for BUCURESTI, so inserting or
// sorting entries changes what an index means. The order is not strictly alphabetical: BRASOV
// precedes BRAILA.
const QStringList& CountyList() {
  static const QStringList counties = {
      QStringLiteral("ALBA"),      QStringLiteral("ARAD"),      QStringLiteral("ARGES"),
      QStringLiteral("BACAU"),     QStringLiteral("BIHOR"),     QStringLiteral("BISTRITA-NASAUD"),
      QStringLiteral("BOTOSANI"),  QStringLiteral("BRASOV"),    QStringLiteral("BRAILA"),
      QStringLiteral("BUZAU"),     QStringLiteral("CARAS-SEVERIN"), QStringLiteral("CALARASI"),
      QStringLiteral("CLUJ"),      QStringLiteral("CONSTANTA"), QStringLiteral("COVASNA"),
      QStringLiteral("DAMBOVITA"), QStringLiteral("DOLJ"),      QStringLiteral("GALATI"),
      QStringLiteral("GIURGIU"),   QStringLiteral("GORJ"),      QStringLiteral("HARGHITA"),
      QStringLiteral("HUNEDOARA"), QStringLiteral("IALOMITA"),  QStringLiteral("IASI"),
      QStringLiteral("ILFOV"),     QStringLiteral("MARAMURES"), QStringLiteral("MEHEDINTI"),
      QStringLiteral("MURES"),     QStringLiteral("NEAMT"),     QStringLiteral("OLT"),
      QStringLiteral("PRAHOVA"),   QStringLiteral("SATU-MARE"), QStringLiteral("SALAJ"),
      QStringLiteral("SIBIU"),     QStringLiteral("SUCEAVA"),   QStringLiteral("TELEORMAN"),
      QStringLiteral("TIMIS"),     QStringLiteral("TULCEA"),    QStringLiteral("VASLUI"),
      QStringLiteral("VALCEA"),    QStringLiteral("VRANCEA"),   QStringLiteral("BUCURESTI")};
  return counties;
}

QString CountyName(qint64 index) {
  const QStringList& counties = CountyList();
  // The range is tested on the 64-bit value before the cast, so a huge index cannot wrap into a
  // valid one; outside it the name is empty.
  return index >= 0 && index < counties.size() ? counties[static_cast<int>(index)] : QString();
}

}  // namespace core
