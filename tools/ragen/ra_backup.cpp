/*
 * Makes up a register in memory from a seed and writes it as dBase tables packed into one archive.
 * MakeRegister draws volumes, households and yearly member rows from a single random stream, so
 * adding, removing or moving one draw changes the data that follows it for the same seed.
 * WriteTables turns those rows into text cells of TableFile objects, and TableFile::write decides
 * per format which columns exist and how their bytes look. WriteBackup runs WriteTables on a
 * temporary directory beside the archive, packs it and removes it.
 */
#include "ra_backup.h"

#include <QDate>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive.h"
#include "clock.h"
#include "datastore.h"
#include "rng.h"

namespace ragen {

namespace {

using gendata::Rng;

// Chances in thousandths.
bool Chance(Rng& rng, int thousandths) { return rng.below(1000) < thousandths; }

// MakeRegister gives each locality six volumes in the order of this list and finds them again by
// position. Ş and Ţ are the cedilla letters, which code pages 1250 and 852 both hold; the
// comma-below letters are in neither.
const QStringList kLocalities = {QStringLiteral("VĂLENI"), QStringLiteral("POIANA"), QStringLiteral("SĂLIŞTEA"),
                                 QStringLiteral("ŞTEFĂNEŞTI")};
const QStringList kStreets = {QStringLiteral("PRINCIPALĂ"), QStringLiteral("BISERICII"), QStringLiteral("ŞCOLII"),
                              QStringLiteral("GĂRII"),      QStringLiteral("LIBERTĂŢII"), QStringLiteral("VIILOR"),
                              QStringLiteral("MORII"),      QStringLiteral("PĂCII"),      QStringLiteral("UNIRII"),
                              QStringLiteral("ŢARINII"),    QString()};
const QStringList kSurnames = {QStringLiteral("POPESCU"),  QStringLiteral("IONESCU"),   QStringLiteral("ŢURCANU"),
                               QStringLiteral("ŞERBAN"),   QStringLiteral("DUMITRAŞCU"), QStringLiteral("BĂLAN"),
                               QStringLiteral("Munteanu"), QStringLiteral("STOICA"),    QStringLiteral("Răducanu"),
                               QStringLiteral("CIOBANU"),  QStringLiteral("NEAGU"),     QStringLiteral("Tănase")};
const QStringList kForenames = {QStringLiteral("ION"),     QStringLiteral("MARIA"),    QStringLiteral("ŞTEFAN"),
                                QStringLiteral("ANDREEA"), QStringLiteral("GHEORGHIŢĂ"), QStringLiteral("Ioana"),
                                QStringLiteral("VASILE"),  QStringLiteral("ELENA"),    QStringLiteral("Constantin"),
                                QStringLiteral("FLORIŢA"), QStringLiteral("MIHAI"),    QStringLiteral("ANA")};

// Builds a 13-digit personal code: a digit for sex and century, the birth date as yyMMdd, a
// two-digit number up to 46, a three-digit serial and a check digit. Days stop at 28 so that the
// date is valid in every month.
QString Cnp(Rng& rng, int birthYear) {
  const QDate birth(birthYear, rng.between(1, 12), rng.between(1, 28));
  const bool male = rng.below(2) == 0;
  const int s = birth.year() >= 2000 ? (male ? 5 : 6) : (male ? 1 : 2);
  QString d = QString::number(s) + birth.toString(QStringLiteral("yyMMdd")) +
              QStringLiteral("%1").arg(rng.between(1, 46), 2, 10, QLatin1Char('0')) +
              QStringLiteral("%1").arg(rng.between(1, 999), 3, 10, QLatin1Char('0'));
  // Each of the twelve digits is multiplied by the weight at its position and the sum taken modulo
  // 11; a remainder of 10 becomes 1 to stay one digit. For 180010101001 the sum is 2 + 56 + 4 + 3
  // + 8 + 9 = 82, and 82 % 11 = 5 is the thirteenth digit.
  static const char weights[] = "279146358279";
  int sum = 0;
  for (int i = 0; i < 12; ++i) sum += d[i].digitValue() * (weights[i] - '0');
  return d + QString::number(sum % 11 == 10 ? 1 : sum % 11);
}

// --- dBase files as the register's versions wrote them ---

struct Column {
  const char* name;
  char type;  // C N D I M
  int length;
  int decimals = 0;
};

using Cell = QString;  // text of the value; empty: blank

void PutLe16(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void PutLe32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

QString CaseOf(const QString& name, NameCase c) {
  return c == NameCase::Upper ? name.toUpper() : c == NameCase::Lower ? name.toLower() : name;
}

// Collects the rows of one table as text and lays the whole file out in memory before writing it.
// Rows keep the declared columns whatever the format drops, so one object can be written in
// several formats.
class TableFile {
 public:
  TableFile(QString name, std::vector<Column> columns) : name_(std::move(name)), columns_(std::move(columns)) {}
  // A row needs one cell per declared column in the declared order; write looks cells up by that
  // position without checking the row's size.
  void add(std::vector<Cell> row) { rows_.push_back(std::move(row)); }

  void write(const fs::path& dir, const Format& fmt) const {
    if (fmt.leaveOut.contains(name_, Qt::CaseInsensitive)) return;
    std::vector<Column> cols;
    // Maps each written column to its cell in the stored rows. With Cap1.NUME left out, cols[3] is
    // INIT while source[3] is 4, so the values still match their columns.
    std::vector<int> source;
    for (size_t i = 0; i < columns_.size(); ++i) {
      const Column& c = columns_[i];
      if (fmt.leaveOut.contains(name_ + QLatin1Char('.') + QLatin1String(c.name), Qt::CaseInsensitive)) continue;
      Column w = c;
      const bool vfp = fmt.level == Level::VisualFoxPro;
      const bool foxpro = fmt.level == Level::FoxPro2 || vfp;
      // Four-byte binary integers are a Visual FoxPro type; the other levels get the same value as
      // text ten digits wide.
      if (w.type == 'I') w = vfp ? Column{c.name, 'I', 4, 0} : Column{c.name, 'N', 10, 0};
      // The dBase levels lose their memo columns altogether, so no memo file has to go with the
      // table.
      if (w.type == 'M' && !foxpro) continue;
      if (w.type == 'M') w.length = vfp ? 4 : 10;
      cols.push_back(w);
      source.push_back(static_cast<int>(i));
    }
    bool memo = false;
    for (const Column& c : cols) memo = memo || c.type == 'M';
    uint8_t version = 0x03;
    if (fmt.level == Level::FoxPro2 && memo) version = 0xF5;
    if (fmt.level == Level::VisualFoxPro) version = 0x30;
    const bool vfp = version == 0x30;
    // The header is 32 bytes, 32 more per column and an end mark; Visual FoxPro adds 263 bytes,
    // left zero here. Volume with five columns takes 32 + 160 + 1 = 193 bytes, or 456 with the
    // addition.
    const size_t headerLength = 32 + 32 * cols.size() + 1 + (vfp ? 263 : 0);
    size_t recordLength = 1;
    for (const Column& c : cols) recordLength += static_cast<size_t>(c.length);

    std::string out(headerLength, '\0');
    out[0] = static_cast<char>(version);
    const QDate today = core::Today();
    out[1] = static_cast<char>(today.year() - 1900);
    out[2] = static_cast<char>(today.month());
    out[3] = static_cast<char>(today.day());
    PutLe32(out, 4, static_cast<uint32_t>(rows_.size()));
    PutLe16(out, 8, static_cast<uint32_t>(headerLength));
    PutLe16(out, 10, static_cast<uint32_t>(recordLength));
    // dBase III had no language driver byte; the later levels name the code page.
    if (fmt.level != Level::DBase3 || fmt.codePage != reg::ra::CodePage::Cp1250)
      out[29] = static_cast<char>(reg::ra::DriverOfCodePage(fmt.codePage));
    if (vfp && memo) out[28] = 0x02;
    size_t at = 32;
    uint32_t offset = 1;
    for (const Column& c : cols) {
      QString name = QString::fromLatin1(c.name);
      if (fmt.lowerFieldNames) name = name.toLower();
      const QByteArray n = name.toLatin1();
      std::memcpy(&out[at], n.constData(), std::min<qsizetype>(n.size(), 10));
      out[at + 11] = c.type;
      if (vfp) PutLe32(out, at + 12, offset);
      out[at + 16] = static_cast<char>(c.length);
      out[at + 17] = static_cast<char>(c.decimals);
      offset += static_cast<uint32_t>(c.length);
      at += 32;
    }
    out[at] = 0x0D;
    out.reserve(headerLength + rows_.size() * recordLength + 1);
    for (const auto& row : rows_) {
      out.push_back(' ');
      for (size_t i = 0; i < cols.size(); ++i) {
        const Column& c = cols[i];
        const QString& v = row[static_cast<size_t>(source[i])];
        std::string field;
        switch (c.type) {
          case 'C':
            // Cut after encoding, because the field length counts bytes of the code page and not
            // characters.
            field = reg::ra::Encode(v, fmt.codePage).substr(0, static_cast<size_t>(c.length));
            field.resize(static_cast<size_t>(c.length), ' ');
            break;
          case 'N':
            // Numbers are right-aligned. Text longer than the field would keep just its leading
            // characters, so a column must be wide enough for its largest value.
            field = v.toStdString().substr(0, static_cast<size_t>(c.length));
            field.insert(0, static_cast<size_t>(c.length) - field.size(), ' ');
            break;
          case 'D':
            // A date is exactly eight digits, yyyyMMdd; anything else, such as the empty cell of a
            // member without a code, is written as blanks.
            field = v.size() == 8 ? v.toStdString() : std::string(8, ' ');
            break;
          case 'I': {
            field.assign(4, '\0');
            PutLe32(field, 0, static_cast<uint32_t>(v.toLongLong()));
            break;
          }
          case 'M':
            field = vfp ? std::string(4, '\0') : std::string(10, ' ');
            break;
        }
        out += field;
      }
    }
    out.push_back(0x1A);
    const QString file = CaseOf(name_ + QStringLiteral(".dbf"), fmt.fileCase);
    std::ofstream f(dir / file.toStdString(), std::ios::binary | std::ios::trunc);
    f.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!f) throw std::runtime_error("nu pot scrie " + (dir / file.toStdString()).string());
    if (memo) {
      // An empty FoxPro memo file: the next free block and the block size.
      std::string fpt(512, '\0');
      // These numbers are stored high byte first. Eight blocks of 64 bytes are 512, so the next
      // free block begins right after this header.
      fpt[3] = 8;
      fpt[7] = 64;
      std::ofstream m(dir / CaseOf(name_ + QStringLiteral(".fpt"), fmt.fileCase).toStdString(), std::ios::binary);
      m.write(fpt.data(), static_cast<std::streamsize>(fpt.size()));
    }
  }

 private:
  QString name_;
  std::vector<Column> columns_;
  std::vector<std::vector<Cell>> rows_;
};

QString Num(qlonglong v) { return QString::number(v); }
QString Da(bool yes) { return yes ? QStringLiteral("DA") : QStringLiteral("NU"); }

}  // namespace

Register MakeRegister(const Options& o) {
  Rng rng(o.seed);
  Register r;
  const int year = o.year > 0 ? o.year : core::Today().year();
  const int years = std::max(1, o.years);
  // Volumes: most of a locality's households are of type 1 (people living in
  // the locality); the other types hold owners from elsewhere and firms.
  qlonglong idvol = 1;
  for (const QString& loc : kLocalities) {
    for (int tip : {1, 1, 1, 2, 3, 4}) r.volumes.append({idvol++, tip, loc});
  }
  qlonglong idid = 1000;
  for (int h = 0; h < o.households; ++h) {
    Household hh;
    hh.idid = idid += rng.between(1, 3);
    // Nine in ten households in the volumes of type 1.
    const int v = rng.below(100);
    const int locIndex = rng.below(static_cast<int>(kLocalities.size()));
    const int inLoc = v < 90 ? rng.below(3) : 3 + rng.below(3);
    // Six volumes per locality, the first three of type 1, make the index locIndex * 6 + inLoc.
    // Locality 2 with inLoc 4 is index 16, the volume with idvol 17 and type 3.
    hh.idvol = r.volumes[locIndex * 6 + inLoc].idvol;
    hh.rol = QStringLiteral("%1").arg(rng.between(1, 99999), 5, 10, QLatin1Char('0'));
    hh.strada = rng.pick(kStreets);
    hh.nr = QString::number(rng.between(1, 320));
    if (Chance(rng, 80)) hh.nr += QLatin1Char('A' + rng.below(3));
    // The chance is drawn first even for a household without a street; swapping the two tests
    // would shift the random stream for what follows.
    if (Chance(rng, 120) && !hh.strada.isEmpty()) {  // the blocks of the centre
      hh.bloc = QStringLiteral("%1%2").arg(QLatin1Char('A' + rng.below(4))).arg(rng.between(1, 9));
      if (Chance(rng, 700)) hh.scara = QString(QLatin1Char('A' + rng.below(3)));
      if (Chance(rng, 900)) hh.apart = QString::number(rng.between(1, 60));
    }
    hh.anulat = Chance(rng, 30);
    r.households.append(hh);

    // Members year by year: a few move in or are born, some die.
    const int kind = rng.below(1000);
    // One draw split into bands keeps the three cases from meeting in one household: they take 1
    // %, 1.5 % and 1 % of the households.
    const bool noSurname = kind < 10;              // head written without a surname
    const bool goneThisYear = kind >= 10 && kind < 25;   // no row in the current year
    const bool allDead = kind >= 25 && kind < 35;        // every member of the current year deceased
    const QString surname = rng.pick(kSurnames);
    int size = rng.between(1, 4) + (Chance(rng, 150) ? rng.between(1, 5) : 0);
    int headDiesIn = Chance(rng, 40) ? year - rng.below(years) : 0;
    struct Person {
      QString prenume, init, cnp;
      int diedIn = 0;
    };
    QVector<Person> people;
    // Up to size + 1 of these people get rows. They are drawn once, before the loop over the
    // years, so a person keeps the same name and code from year to year.
    for (int p = 0; p < size + 2; ++p) {
      Person person;
      person.prenume = rng.pick(kForenames);
      person.init = Chance(rng, 700) ? QString(QLatin1Char("ABCDGIMNPSTV"[rng.below(12)])) : QString();
      person.cnp = Chance(rng, 850) ? Cnp(rng, rng.between(1935, 2015)) : QString();
      if (p > 0 && Chance(rng, 60)) person.diedIn = year - rng.below(years);
      people.append(person);
    }
    // The head's year of death has its own chance; 0 means still living.
    people[0].diedIn = headDiesIn;
    for (int y = year - years + 1; y <= year; ++y) {
      // The earlier years keep their rows; with a single year the household has no members at all.
      if (y == year && goneThisYear) break;
      const int members = std::min<int>(static_cast<int>(people.size()), size + (y == year && Chance(rng, 100) ? 1 : 0));
      for (int p = 0; p < members; ++p) {
        Member m;
        m.idid = hh.idid;
        m.anul = y;
        m.rand = p + 1;
        m.nume = (p == 0 && noSurname) ? QString() : surname;
        m.init = people[p].init;
        m.prenume = people[p].prenume;
        m.cnp = people[p].cnp;
        // A death carries on: someone who died in 2023 is written as living in 2022 and as
        // deceased in 2023 and 2024.
        m.decedat = (people[p].diedIn != 0 && people[p].diedIn <= y) || (y == year && allDead);
        r.members.append(m);
      }
    }
  }
  return r;
}

void WriteTables(const Register& reg, const fs::path& dir, const Format& fmt) {
  TableFile volume(QStringLiteral("Volume"), {{"IDVOL", 'I', 10}, {"NRVOL", 'N', 5}, {"TIPRA", 'N', 2},
                                              {"LOCALIT", 'C', 40}, {"DENVOL", 'C', 30}});
  int nrvol = 0;
  for (const Volume& v : reg.volumes)
    volume.add({Num(v.idvol), Num(++nrvol), Num(v.tipra), v.localit, QStringLiteral("Volumul %1").arg(nrvol)});
  TableFile ident(QStringLiteral("Identificare"),
                  {{"IDID", 'I', 10}, {"IDVOL", 'I', 10}, {"POZ", 'N', 6}, {"ROL", 'C', 9}, {"STRADA1", 'C', 40},
                   {"NR1", 'C', 10}, {"BLOC1", 'C', 6}, {"SCARA1", 'C', 4}, {"APART1", 'C', 5}, {"ANULAT", 'C', 2},
                   {"CODSIRUTA", 'N', 8}});
  int poz = 0;
  for (const Household& h : reg.households)
    ident.add({Num(h.idid), Num(h.idvol), Num(++poz), h.rol, h.strada, h.nr, h.bloc, h.scara, h.apart, Da(h.anulat),
               QStringLiteral("54321")});
  TableFile cap1(QStringLiteral("Cap1"),
                 {{"IDID", 'I', 10}, {"ANUL", 'N', 4}, {"RAND", 'N', 3}, {"NUME", 'C', 40}, {"INIT", 'C', 3},
                  {"PRENUME", 'C', 40}, {"CNP", 'C', 13}, {"RUDENIE", 'C', 20}, {"DATAN", 'D', 8},
                  {"DECEDAT", 'C', 2}, {"MENTIUNI", 'M', 10}});
  for (const Member& m : reg.members) {
    QString born;
    if (m.cnp.size() == 13) {
      // The first digit gives the century, as Cnp wrote it: 5 and 080315 become 2000 + 8 and 0315,
      // thus 20080315. Without a code the date stays blank.
      const int century = (m.cnp[0] == QLatin1Char('5') || m.cnp[0] == QLatin1Char('6')) ? 2000 : 1900;
      born = QString::number(century + m.cnp.mid(1, 2).toInt()) + m.cnp.mid(3, 4);
    }
    cap1.add({Num(m.idid), Num(m.anul), Num(m.rand), m.nume, m.init, m.prenume, m.cnp,
              m.rand == 1 ? QStringLiteral("CAP GOSPODĂRIE") : QStringLiteral("MEMBRU"), born,
              m.decedat ? QStringLiteral("DA") : QString(), QString()});
  }
  volume.write(dir, fmt);
  ident.write(dir, fmt);
  cap1.write(dir, fmt);
  if (fmt.otherTables) {
    TableFile cap2(QStringLiteral("Cap2a"), {{"IDID", 'I', 10}, {"ANUL", 'N', 4}, {"SUPRAF", 'N', 12, 4},
                                             {"CATEGORIE", 'C', 30}, {"NOTE", 'M', 10}});
    // A generator of its own, since a Register does not carry its seed; the draws depend on the
    // number of households alone.
    Rng rng(static_cast<uint64_t>(reg.households.size()) + 7);
    for (const Household& h : reg.households)
      if (Chance(rng, 500))
        cap2.add({Num(h.idid), Num(reg.members.isEmpty() ? 0 : reg.members.last().anul),
                  QStringLiteral("%1.%2").arg(rng.between(0, 12)).arg(rng.between(0, 9999), 4, 10, QLatin1Char('0')),
                  QStringLiteral("ARABIL"), QString()});
    cap2.write(dir, fmt);
    TableFile param(QStringLiteral("Parametri"), {{"CHEIE", 'C', 20}, {"VALOARE", 'C', 60}});
    param.add({QStringLiteral("JUDET"), QStringLiteral("ARGEŞ")});
    param.add({QStringLiteral("VERSIUNE"), QStringLiteral("3.12")});
    param.write(dir, fmt);
  }
}

void WriteBackup(const Register& reg, const fs::path& archive, const Format& fmt) {
  fs::path dir = archive;
  dir += ".tables";
  // Tables left by an interrupted run would otherwise be packed with the new ones.
  core::RemoveDirectoryTree(dir);
  fs::create_directories(dir);
  // Removes the directory on return and also when writing or packing throws.
  struct Cleanup {
    fs::path dir;
    ~Cleanup() { core::RemoveDirectoryTree(dir); }
  } cleanup{dir};
  WriteTables(reg, dir, fmt);
  if (!safety::WriteBackupArchive(archive, dir, core::NoProgress(), 1))
    throw std::runtime_error("arhiva nu are nicio tabela: " + archive.string());
}

}  // namespace ragen
