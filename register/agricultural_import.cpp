#include "agricultural_import.h"

#include <QFileDialog>
#include <QHash>
#include <QVector>

#include <exception>
#include <filesystem>

#include "accounts.h"
#include "activitylog.h"
#include "archive.h"
#include "backup_tables.h"
#include "clock.h"
#include "common.h"
#include "contor.h"
#include "cp1250.h"
#include "datastore.h"
#include "dbf.h"
#include "environment.h"
#include "import_date_dialog.h"
#include "lineterms.h"
#include "sqlengine.h"
#include "stoppoint.h"
#include "terori.h"

namespace reg {

namespace fs = std::filesystem;

ImportStopped::ImportStopped(QString title, QString text)
    : std::runtime_error(text.trimmed().toStdString()), title_(std::move(title)), text_(std::move(text)) {}

namespace {

const QString kTitleRead = QStringLiteral("Dezarhivare date R.A.");
const QString kTitleCheck = QStringLiteral("Verificare salvare R.A.");
const QString kTitleImport = QStringLiteral("Preluare date Reg.Agr.");
const QString kCannotOpen = QStringLiteral("\rSalvarea nu poate fi deschisa!");
const QString kNoData = QStringLiteral("\rSalvarea nu contine datele din Reg.Agricol!");

// The work folder goes whatever happens, the store over it first.
class WorkFolder {
 public:
  ~WorkFolder() { remove(); }
  void set(const fs::path& dir) { dir_ = dir; }
  const fs::path& dir() const { return dir_; }
  void remove() {
    store.reset();
    if (!dir_.empty()) core::RemoveDirectoryTree(dir_);
    dir_.clear();
  }
  std::unique_ptr<core::DataStore> store;

 private:
  fs::path dir_;
};

// A progress window that is closed on every way out.
class ShownProgress {
 public:
  explicit ShownProgress(core::Progress& p) : p_(p) {}
  ~ShownProgress() { hide(); }
  void show(const QString& text) {
    if (!shown_) p_.show();
    shown_ = true;
    p_.setText(text);
  }
  void hide() {
    if (shown_) p_.hide();
    shown_ = false;
  }
  core::Progress& operator*() { return p_; }

 private:
  core::Progress& p_;
  bool shown_ = false;
};

// The fields the import reads, table by table.
struct Needed {
  const char* table;
  QStringList fields;
};
const QVector<Needed>& NeededFields() {
  static const QVector<Needed> needed = {
      {"Identificare", {"IDID", "IDVOL", "ROL", "STRADA1", "NR1", "BLOC1", "SCARA1", "APART1", "ANULAT"}},
      {"Volume", {"IDVOL", "TIPRA", "LOCALIT"}},
      {"Cap1", {"IDID", "ANUL", "RAND", "NUME", "INIT", "PRENUME", "CNP", "DECEDAT"}},
  };
  return needed;
}

// A text of the backup: a number field reads as its digits (a role number or a
// personal code may be kept as a number), a text cleaned as typed text is.
QString BackupText(const QVariant& v) {
  if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) return QString::number(v.toLongLong());
  if (v.typeId() == QMetaType::Double) {
    const double d = v.toDouble();
    if (d == static_cast<double>(static_cast<qlonglong>(d))) return QString::number(static_cast<qlonglong>(d));
  }
  return core::CleanText(core::Text(v));
}

// Capitals of every letter the Windows code page holds in capitals.
QString Capitals(const QString& text) {
  QString out = text;
  for (QChar& ch : out) {
    const QChar up = ch.toUpper();
    if (up != ch && core::fitsCp1250(QString(up))) ch = up;
  }
  return out;
}

struct Household {
  qlonglong idid = 0;
  QString rol, loc, strada, nr;
  int persons = 0;
};

struct Head {
  QString nume, cnp;
  bool deceased = false;
};

struct NewSubscriber {
  qlonglong idab = 0;
  int persons = 0;
};

bool IsDa(const QVariant& v) { return core::Text(v).toUpper() == QLatin1String("DA"); }

// Opens the three tables of the unpacked backup in a folder of their own, so
// that the rest of the agricultural register's files are never touched.
void OpenBackupTables(WorkFolder& work) {
  const fs::path tables = work.dir() / "RA";
  std::error_code ec;
  fs::create_directory(tables, ec);
  for (const Needed& n : NeededFields()) {
    const std::string file = std::string(n.table) + ".dbf";
    const fs::path found = dbf::findNoCase(work.dir(), file);
    if (found.empty()) throw ImportStopped(kTitleCheck, kNoData);
    try {
      ra::PrepareForeignTable(found, tables / file);
    } catch (const std::exception& e) {
      throw ImportStopped(kTitleCheck, kCannotOpen + QStringLiteral("\r") + QString::fromUtf8(e.what()));
    }
  }
  try {
    work.store = std::make_unique<core::DataStore>(tables);
  } catch (const std::exception& e) {
    throw ImportStopped(kTitleCheck, kCannotOpen + QStringLiteral("\r") + QString::fromUtf8(e.what()));
  }
  for (const Needed& n : NeededFields()) {
    const QString table = QString::fromLatin1(n.table);
    QStringList present;
    for (const dbf::Field& f : work.store->fields(table)) present << QString::fromStdString(f.name);
    for (const QString& field : n.fields)
      if (!present.contains(field, Qt::CaseInsensitive))
        throw ImportStopped(kTitleCheck, QStringLiteral("\rTabela %1 din salvare nu are campul %2!").arg(table, field));
  }
}

QVector<Household> ReadHouseholds(core::DataStore& ra, int year) {
  QVector<Household> out;
  ra.forEach(QStringLiteral(
                 "SELECT i.IDID, i.ROL, i.STRADA1, i.NR1, i.BLOC1, i.SCARA1, i.APART1, v.LOCALIT, COUNT(*) "
                 "FROM Identificare i JOIN Volume v ON v.IDVOL = i.IDVOL JOIN Cap1 c ON c.IDID = i.IDID "
                 "WHERE v.TIPRA = 1 AND (i.ANULAT IS NULL OR UPPER(TRIM(i.ANULAT)) <> 'DA') AND c.ANUL = ? "
                 "AND (c.DECEDAT IS NULL OR UPPER(TRIM(c.DECEDAT)) <> 'DA') "
                 "GROUP BY i.IDID, i.ROL, i.STRADA1, i.NR1, i.BLOC1, i.SCARA1, i.APART1, v.LOCALIT "
                 "ORDER BY v.LOCALIT, i.STRADA1, i.NR1, i.IDID"),
             {year}, [&](const QVector<QVariant>& r) {
               Household h;
               h.idid = core::Whole(r[0]);
               h.rol = BackupText(r[1]);
               h.strada = BackupText(r[2]);
               QString nr = BackupText(r[3]);
               const QString parts[3][2] = {{QStringLiteral(" BL."), BackupText(r[4])},
                                            {QStringLiteral(" SC."), BackupText(r[5])},
                                            {QStringLiteral(" AP."), BackupText(r[6])}};
               for (const auto& part : parts)
                 if (!part[1].isEmpty()) nr += part[0] + part[1];
               h.nr = nr.trimmed();
               h.loc = BackupText(r[7]);
               h.persons = static_cast<int>(core::Whole(r[8]));
               out.append(h);
               return true;
             });
  return out;
}

QHash<qlonglong, Head> ReadHeads(core::DataStore& ra, int year) {
  QHash<qlonglong, Head> heads;
  ra.forEach(QStringLiteral("SELECT IDID, NUME, INIT, PRENUME, CNP, DECEDAT FROM Cap1 WHERE ANUL = ? AND RAND = 1 "
                            "ORDER BY IDID"),
             {year}, [&](const QVector<QVariant>& r) {
               const qlonglong idid = core::Whole(r[0]);
               if (heads.contains(idid)) return true;  // a second head of the year: the first one counts
               const QString nume = BackupText(r[1]);
               if (nume.isEmpty()) return true;        // without a surname there is nobody to bill
               QString name = nume;
               const QString init = BackupText(r[2]);
               if (!init.isEmpty()) name += QLatin1Char(' ') + init + QLatin1Char('.');
               const QString prenume = BackupText(r[3]);
               if (!prenume.isEmpty()) name += QLatin1Char(' ') + prenume;
               heads.insert(idid, {Capitals(core::CleanText(name)), BackupText(r[4]), IsDa(r[5])});
               return true;
             });
  return heads;
}

qlonglong CountRows(core::DataStore& store, const char* table) {
  // The statement names a constant table; nothing in it comes from outside.
  return core::Whole(store.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))));
}

const QString kRefusal = QStringLiteral(
    "\rPreluarea din Registrul Agricol se face doar intr-o evidenta goala: exista deja abonati, abonamente sau "
    "debite!");

ImportStopped NoHouseholds(int year) {
  return ImportStopped(kTitleImport, QStringLiteral("\rNu exista gospodarii pe Tip 1 in anul %1 !").arg(year));
}

bool RegisterHoldsRows(core::DataStore& store) {
  for (const char* table : {"Abonat", "AbOm", "Debite"})
    if (store.hasTable(QString::fromLatin1(table)) && CountRows(store, table) > 0) return true;
  return false;
}

// The old value of a counter, to put back when the change does not commit.
struct SavedCounter {
  QString name;
  QString value;
};

}  // namespace

QString ImportRefusal() { return RegisterHoldsRows(core::Store()) ? kRefusal : QString(); }

ImportCounts ImportAgriculturalBackup(const QString& archive, const std::function<bool(QDate*)>& chooseDate,
                                      core::Progress& progressIn) {
  core::DataStore& store = core::Store();
  if (RegisterHoldsRows(store)) throw ImportStopped(kTitleImport, kRefusal);

  ShownProgress progress(progressIn);
  WorkFolder work;
  progress.show(QStringLiteral("Desfac salvarea..."));
  const QString dir = core::NewTempDir(QStringLiteral("TmpRA"));
  if (dir.isEmpty()) throw ImportStopped(kTitleRead, kCannotOpen);
  work.set(fs::path(dir.toStdString()));
  bool unpacked = false;
  try {
    unpacked = safety::ReadBackupArchive(fs::path(archive.toStdString()), work.dir(), *progress);
  } catch (const std::exception&) {
    unpacked = false;
  }
  progress.hide();
  if (!unpacked) throw ImportStopped(kTitleRead, kCannotOpen);
  if (dbf::findNoCase(work.dir(), "Cap1.dbf").empty()) throw ImportStopped(kTitleCheck, kNoData);

  // A table without a field the import reads is told before the date is asked.
  OpenBackupTables(work);

  QDate chosen;
  if (!chooseDate || !chooseDate(&chosen) || !chosen.isValid()) return {};
  const int dayD = core::DayNumber(chosen);
  const int year = core::Today().year();
  const int today = core::TodayNumber();

  progress.show(QStringLiteral("Preiau gospodariile..."));
  const QVector<Household> households = ReadHouseholds(*work.store, year);
  if (households.isEmpty()) {
    progress.hide();
    throw NoHouseholds(year);
  }
  const QHash<qlonglong, Head> heads = ReadHeads(*work.store, year);
  work.remove();
  // Households without a usable head are not imported; when none has one
  // there is nobody to import.
  bool anyHead = false;
  for (const Household& h : households) anyHead = anyHead || heads.contains(h.idid);
  if (!anyHead) {
    progress.hide();
    throw NoHouseholds(year);
  }

  core::DataStore::Transaction tx(store, {QStringLiteral("Abonat"), QStringLiteral("AbOm"), QStringLiteral("Debite")});
  // Another workstation may have added a subscriber since the question.
  if (RegisterHoldsRows(store)) throw ImportStopped(kTitleImport, kRefusal);

  ImportCounts counts;
  counts.done = true;
  // Names and numbering: households without a usable head are left out and take no number.
  progress.show(QStringLiteral("Numerotare Abonati..."));
  (*progress).setTotal(static_cast<int>(households.size()));
  QVector<NewSubscriber> subscribers;
  subscribers.reserve(households.size());
  qlonglong k = 1;
  for (const Household& h : households) {
    const auto head = heads.constFind(h.idid);
    if (head != heads.constEnd()) {
      store.exec(QStringLiteral("INSERT INTO Abonat (IDAB, NUME, ROL, CNP, LOC, STRADA, NR, DATAIN, DATAOUT, DATASCUT, "
                                "NRPERS, OBS) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, 0, ?, ?)"),
                 {k, head->nume.left(68), h.rol.left(9), head->cnp.left(13), h.loc.left(32), h.strada.left(32),
                  h.nr.left(32), dayD, h.persons, head->deceased ? QStringLiteral("Decedat") : QString()});
      subscribers.append({k, h.persons});
      ++k;
    }
    (*progress).step();
  }
  counts.abonati = static_cast<int>(subscribers.size());

  // Lines: the periodic accounts not stopped by the day of adding, account by account.
  QVector<billing::detail::LineTerms> lines;
  qlonglong v = 1;
  for (const billing::Account& a : billing::ReadAccounts()) {
    if (a.perLuni <= 0 || (a.dataStop != 0 && a.dataStop <= dayD)) continue;
    progress.show(QStringLiteral("Adaug ab.") + a.denum);
    (*progress).setTotal(static_cast<int>(subscribers.size()));
    const bool ranged = a.pePers == QLatin1String("X");
    for (const NewSubscriber& s : subscribers) {
      (*progress).step();
      if (ranged && (s.persons < a.minPers || s.persons > a.maxPers)) continue;
      // The price flag decides the amount; the range flag only who gets the line.
      billing::detail::LineTerms l = billing::NewLine(a, s.idab, billing::LineRate(a, s.persons), dayD, 0);
      l.idserv = v++;
      // The debits run from the day's month every PERLUNI months up to today;
      // the first one is written even when its day lies after today.
      const qint64 first = billing::detail::MonthKeyOfDay(dayD);
      qint64 month = first;
      while (billing::detail::DebitDay(billing::detail::AddMonths(month, l.perLuni), l.ziuaImp) <= today)
        month = billing::detail::AddMonths(month, l.perLuni);
      l.lunaAdd = month;
      billing::InsertLine(store, l);
      lines.append(l);
      core::StopPoint("import.line");
    }
  }
  counts.linii = static_cast<int>(lines.size());

  progress.show(QStringLiteral("Adaug Debitele..."));
  (*progress).setTotal(static_cast<int>(lines.size()));
  qlonglong n = 1;
  for (const billing::detail::LineTerms& l : lines) {
    const qint64 first = billing::detail::MonthKeyOfDay(dayD);
    for (qint64 month = first; month <= l.lunaAdd; month = billing::detail::AddMonths(month, l.perLuni)) {
      const int day = billing::detail::DebitDay(month, l.ziuaImp);
      // The line's name as it is: the month shows in LUNADEB.
      store.exec(QStringLiteral("INSERT INTO Debite (IDDEB, IDSERV, IDAB, IDCON, DATADEB, LUNADEB, DENUM, RATA, SOLD, "
                                "PENAL, PENALPE, PENALDATA, MAXSOLD) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 {n++, l.idserv, l.idab, l.idcon, day, month, l.denum, core::Lei(l.rataBani), core::Lei(l.rataBani),
                  core::Lei(l.penalHundredths), l.penalPe, billing::detail::PenaltyDay(l, day), l.maxSold});
      core::StopPoint("import.debit");
    }
    (*progress).step();
  }
  counts.debite = static_cast<int>(n - 1);

  // The counters go with the tables: set while the tables are still locked,
  // put back when the change does not commit.
  QVector<SavedCounter> saved;
  try {
    for (const auto& [name, next] : {std::pair{"IDAB", k}, std::pair{"IDSERV", v}, std::pair{"IDDEB", n}}) {
      const QString counter = QString::fromLatin1(name);
      saved.append({counter, core::PeekNextId(counter)});
      core::SetNextId(counter, next);
    }
    core::LogAction(QStringLiteral("Preluare date din Registrul Agricol."));
    core::StopPoint("import.commit");
    tx.commit();
  } catch (...) {
    for (const SavedCounter& c : saved) {
      try {
        core::SetNextId(c.name, c.value);
      } catch (const std::exception&) {
        // The start-up realigns the counters with the tables.
      }
    }
    throw;
  }
  progress.hide();
  return counts;
}

void RunAgriculturalImport(QWidget* parent) {
  if (core::Ask(QStringLiteral("Preluare date din Reg.Agr."),
                QStringLiteral("\rDoriti preluarea datelor dintr-o salvare din Registrul Agricol?"), core::kDa | core::kNu,
                core::kConfirmare) != core::kResDa)
    return;
  try {
    if (const QString refusal = ImportRefusal(); !refusal.isEmpty()) {
      core::Ask(kTitleImport, refusal, core::kOk, core::kEroare);
      return;
    }
    const QString file = ChooseBackupFile(parent);
    if (file.isEmpty()) return;
    const ImportCounts counts = ImportAgriculturalBackup(
        file, [parent](QDate* date) { return ChooseImportDate(parent, date); }, core::WindowProgress());
    if (!counts.done) return;
    core::Ask(QStringLiteral("Preluare date Reg.Agricol"), QStringLiteral("\rAbonatii au fost adaugati cu succes!"),
              core::kOk, core::kInformatie);
  } catch (const ImportStopped& stop) {
    core::Ask(stop.title(), stop.text(), core::kOk, core::kEroare);
  } catch (const std::exception& e) {
    core::Ask(QStringLiteral("Salubritate"), QString::fromUtf8(e.what()), core::kOk, core::kEroare);
  }
}

}  // namespace reg
