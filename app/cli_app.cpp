/*
 * Carries out the admin-password subcommand and prepares SQL statements for the dBase tables. The
 * password command checks its arguments before it touches the disk, then chooses the data
 * directory, calls the password functions and clears up temporary directories on the way out.
 * RunSchemaStatement recognises structure statements by their opening words and either carries
 * them out through the data store or refuses them; NotSchema hands the statement back to the
 * caller. WithCutCasts only rewrites text and needs no open table.
 */
#include "cli_app.h"

#include <exception>
#include <system_error>
#include <vector>

#include "datastore.h"
#include "environment.h"
#include "password.h"
#include "storelocks.h"

namespace app {

namespace {

namespace fs = std::filesystem;

// The longest password --set accepts, in the UTF-16 units QString counts. --check does not apply
// it.
constexpr int kMaxPassword = 32;

// The directories choosing the data directory makes are removed at the end
// when this run made them.
class MadeDirectories {
 public:
  // Must run after the program directory is set and before ChooseDataDirectory: a directory absent
  // now but present at the end counts as made by this run. One that exists already is never noted,
  // and so never removed.
  MadeDirectories() {
    const core::Environment& env = core::Env();
    for (const fs::path& dir : {env.programDir / "Temp", env.programDir / "TEMPORAR"}) {
      std::error_code ec;
      if (!fs::exists(dir, ec)) made_.push_back(dir);
    }
  }
  // The store is closed before the directories are removed. A directory that others are using by
  // then stays, even if this run made it.
  ~MadeDirectories() {
    core::CloseStore();
    for (const fs::path& dir : made_)
      if (!core::TempDirUsedByOthers(dir)) core::RemoveDirectoryTree(dir);
  }

 private:
  std::vector<fs::path> made_;
};

// Returns the exit status for wrong usage, so a caller can report and leave in one statement.
int Usage(QTextStream& err, const QString& message) {
  err << "salubritate-cli admin-password: " << message << "\n" << CliAdminPasswordUsage();
  err.flush();
  return 2;
}

}  // namespace

QString CliAdminPasswordUsage() {
  return QStringLiteral(
      "  admin-password --set TEXT | --check TEXT | --clear\n"
      "                       store a new administrator password, check one\n"
      "                       (exit 0 when it unlocks, 1 when not), or remove it;\n"
      "                       TEXT \"-\" reads the password from the first line of\n"
      "                       standard input, so it need not be on the command line\n");
}

int CliAdminPassword(const QStringList& args, QTextStream& out, QTextStream& err, QTextStream* in) {
  if (args.isEmpty()) return Usage(err, QStringLiteral("missing --set, --check or --clear"));
  const QString option = args.first();
  const bool takesText = option == QLatin1String("--set") || option == QLatin1String("--check");
  if (!takesText && option != QLatin1String("--clear")) return Usage(err, QStringLiteral("unknown option ") + option);
  // The count must match exactly: two words for --set and --check, one for --clear. A surplus word
  // is refused, so a password with an unquoted blank is not stored cut short.
  if (args.size() != (takesText ? 2 : 1)) return Usage(err, QStringLiteral("wrong number of arguments"));
  QString text = takesText ? args.at(1) : QString();
  if (takesText && text == QLatin1String("-")) {
    // The first line of standard input, without its line break; blanks count.
    QTextStream standardInput(stdin);
    standardInput.setEncoding(QStringConverter::Utf8);
    QTextStream& source = in ? *in : standardInput;
    text = source.readLine();
    if (text.endsWith(QLatin1Char('\r'))) text.chop(1);
  }
  if (option == QLatin1String("--set")) {
    // StorePassword with an empty text is what --clear uses to remove the password, so an empty
    // --set must stop here. This also covers an empty first line, or no input at all, after "-".
    if (text.isEmpty()) return Usage(err, QStringLiteral("an empty password: use --clear to remove it"));
    if (text.size() > kMaxPassword) return Usage(err, QStringLiteral("the password has more than 32 characters"));
  }

  try {
    // A program directory set earlier is kept; the default only fills an empty one.
    if (core::Env().programDir.empty()) core::SetProgramDir(core::DefaultProgramDir());
    // Lives until the end of the try block, so its cleanup runs on each return below and, when an
    // exception is thrown, before the handler prints the message.
    MadeDirectories made;
    core::ChooseDataDirectory({});
    if (option == QLatin1String("--set")) {
      StorePassword(text);
      out << "Parola a fost schimbata cu succes!\n";
    } else if (option == QLatin1String("--clear")) {
      StorePassword(QString());
      out << "Parola de administrator a fost dezactivata.\n";
    } else {
      // Without a stored password every entry unlocks, so --check answers 0 here before the text
      // is looked at.
      if (!HasPassword()) {
        out << "Nu aveti nici o parola!\n";
        return 0;
      }
      if (!CheckPassword(text)) {
        out << "PAROLA INCORECTA !\n";
        return 1;
      }
      out << "Parola este corecta.\n";
    }
    out.flush();
    return 0;
  } catch (const std::exception& error) {
    err << "salubritate-cli: " << QString::fromUtf8(error.what()) << "\n";
    err.flush();
    return 1;
  }
}

}  // namespace app

#include <QRegularExpression>

#include "dbf.h"
#include "sqlengine.h"

namespace app {

namespace {

// The statement without a final ";" and surrounding blanks.
QString Bare(const QString& statement) {
  // Repeated semicolons go too, with blanks between them: "DROP TABLE A ; ;" becomes "DROP TABLE
  // A". The CREATE TABLE pattern needs this, as it expects ")" to be the very last character.
  QString s = statement.trimmed();
  while (s.endsWith(QLatin1Char(';'))) s = s.chopped(1).trimmed();
  return s;
}

// The first character must be a letter. The CREATE TABLE pattern is looser and lets "2024A"
// through, which is then refused here.
bool PlainName(const QString& name, int maxLength) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
  return name.size() <= maxLength && re.match(name).hasMatch();
}

// One column: NAME TYPE[(n[,d])]. False with `why` for anything else.
bool ParseColumn(const QString& text, dbf::Field* field, QString* why) {
  // The groups are name, type, length and decimals: "PRET NUMERIC(8,2)" gives PRET, NUMERIC, 8 and
  // 2. Because the pattern is anchored at both ends, extra words such as NOT NULL make the match
  // fail, so a constraint is refused and not silently dropped.
  static const QRegularExpression re(QStringLiteral(
      "^\"?([A-Za-z][A-Za-z0-9_]*)\"?\\s+([A-Za-z]+(?:\\s+VARYING)?)\\s*(?:\\(\\s*(\\d+)\\s*(?:,\\s*(\\d+)\\s*)?\\))?$"),
      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = re.match(text.trimmed());
  if (!m.hasMatch()) {
    *why = QStringLiteral("column \"%1\": write NAME TYPE, TYPE one of CHAR(n), NUMERIC(n,d), INTEGER, DATE, "
                          "LOGICAL; dBase tables hold no constraints or defaults")
               .arg(text.trimmed());
    return false;
  }
  // Upper case here makes the duplicate check in RunSchemaStatement independent of how the name
  // was typed.
  const QString name = m.captured(1).toUpper();
  // Reduces the blanks inside CHARACTER VARYING to the single one the comparison below expects.
  const QString type = m.captured(2).toUpper().simplified();
  const bool hasLength = !m.captured(3).isEmpty();
  // A length too large for an int becomes 0 and is refused by the range tests below.
  const int n = m.captured(3).toInt();
  const int d = m.captured(4).toInt();
  if (name.size() > 10) {
    *why = QStringLiteral("column %1: a dBase field name has at most 10 characters").arg(name);
    return false;
  }
  // The field is filled step by step from here on, so after a false return its content must not be
  // used.
  field->name = name.toStdString();
  field->decimals = 0;
  if (type == QLatin1String("CHAR") || type == QLatin1String("CHARACTER") || type == QLatin1String("VARCHAR") ||
      type == QLatin1String("CHARACTER VARYING") || type == QLatin1String("TEXT")) {
    if (!hasLength || n < 1 || n > 254 || !m.captured(4).isEmpty()) {
      *why = QStringLiteral("column %1: a text field needs its length, CHAR(1) to CHAR(254)").arg(name);
      return false;
    }
    field->type = 'C';
    field->length = n;
  } else if (type == QLatin1String("NUMERIC") || type == QLatin1String("DECIMAL") || type == QLatin1String("NUMBER")) {
    // The decimal point takes one place and at least one digit must stand before it. NUMERIC(8,2)
    // holds up to 99999.99; NUMERIC(3,2) is refused because 2 is more than 3 - 2. Without
    // decimals, even NUMERIC(1) passes.
    if (!hasLength || n < 1 || n > 20 || (d > 0 && d > n - 2)) {
      *why = QStringLiteral("column %1: a number field needs NUMERIC(n) or NUMERIC(n,d), n up to 20, d at most n-2")
                 .arg(name);
      return false;
    }
    field->type = 'N';
    field->length = n;
    field->decimals = d;
  } else if ((type == QLatin1String("INTEGER") || type == QLatin1String("INT")) && !hasLength) {
    // INTEGER becomes a number field of ten places with no decimals, a minus sign taking one of
    // them: -999999999 to 9999999999.
    field->type = 'N';
    field->length = 10;
  } else if (type == QLatin1String("DATE") && !hasLength) {
    field->type = 'D';
    // A dBase date is stored as the eight digits YYYYMMDD.
    field->length = 8;
  } else if ((type == QLatin1String("LOGICAL") || type == QLatin1String("BOOLEAN")) && !hasLength) {
    field->type = 'L';
    field->length = 1;
  } else {
    *why = QStringLiteral("column %1: type %2 is not a dBase type (CHAR(n), NUMERIC(n,d), INTEGER, DATE, LOGICAL)")
               .arg(name, m.captured(2).toUpper() + (hasLength ? QStringLiteral("(...)") : QString()));
    return false;
  }
  return true;
}

// The parts of a list separated by top-level commas.
QStringList SplitTopLevel(const QString& text) {
  QStringList parts;
  // The depth keeps the comma of NUMERIC(8,2) inside its part: "A CHAR(5), B NUMERIC(8,2)" gives
  // two parts, not three.
  int depth = 0;
  QString current;
  for (QChar c : text) {
    if (c == QLatin1Char('(')) ++depth;
    if (c == QLatin1Char(')')) --depth;
    if (c == QLatin1Char(',') && depth == 0) {
      parts << current;
      current.clear();
    } else {
      current += c;
    }
  }
  // The last part is added even when empty, so a trailing comma yields an empty column text, which
  // ParseColumn refuses.
  parts << current;
  return parts;
}

SchemaOutcome Refuse(QString* message, const QString& why) {
  *message = why;
  return SchemaOutcome::Refused;
}

}  // namespace

SchemaOutcome RunSchemaStatement(const QString& statement, QString* message) {
  const QString s = Bare(statement);
  // Serves only to recognise the statement, as its case and blanks are levelled. The patterns work
  // on `s`, which keeps table names as they were typed.
  const QString words = s.simplified().toUpper();
  const auto starts = [&words](const char* prefix) { return words.startsWith(QLatin1String(prefix)); };
  core::DataStore& store = core::Store();

  // Group 1 is IF NOT EXISTS, group 2 the table name and group 3 the column list up to the final
  // ")". The dot also matches line breaks, so the list may run over several lines.
  static const QRegularExpression createRe(
      QStringLiteral("^CREATE\\s+TABLE\\s+(IF\\s+NOT\\s+EXISTS\\s+)?\"?([A-Za-z0-9_]+)\"?\\s*\\((.*)\\)$"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression alterRe(
      QStringLiteral("^ALTER\\s+TABLE\\s+\"?([A-Za-z0-9_]+)\"?\\s+ADD\\s+(COLUMN\\s+)?(.*)$"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);

  // Comes before the general "CREATE " refusal further down, so that a temporary table gets its
  // own explanation.
  if (starts("CREATE TEMP") || starts("CREATE TEMPORARY"))
    return Refuse(message, QStringLiteral("a temporary table ends with the command; nothing was made"));
  if (starts("CREATE TABLE")) {
    const QRegularExpressionMatch m = createRe.match(s);
    if (!m.hasMatch())
      return Refuse(message, QStringLiteral("write CREATE TABLE NAME (COLUMN TYPE, ...); CREATE TABLE ... AS "
                                            "SELECT is not carried out on the dBase tables"));
    const QString name = m.captured(2);
    if (!PlainName(name, 64)) return Refuse(message, QStringLiteral("%1 is not a plain table name").arg(name));
    // Both the store and the directory are asked. The second test finds a file in whatever letter
    // case, so a new table is not made beside or over one the store does not list.
    if (store.hasTable(name) || !dbf::findNoCase(store.dataDir(), (name + ".dbf").toStdString()).empty()) {
      // With IF NOT EXISTS an existing table counts as success; its columns are not compared with
      // those in the statement.
      if (!m.captured(1).isEmpty()) {
        *message = QStringLiteral("table %1 exists already; nothing was changed").arg(name);
        return SchemaOutcome::Done;
      }
      return Refuse(message, QStringLiteral("table %1 exists already").arg(name));
    }
    // The whole list is parsed before createTable is called, so a bad column anywhere in it leaves
    // no file behind.
    std::vector<dbf::Field> fields;
    for (const QString& column : SplitTopLevel(m.captured(3))) {
      dbf::Field f;
      QString why;
      if (!ParseColumn(column, &f, &why)) return Refuse(message, why);
      for (const dbf::Field& other : fields)
        if (other.name == f.name) return Refuse(message, QStringLiteral("column %1 is named twice").arg(QString::fromStdString(f.name)));
      fields.push_back(f);
    }
    store.createTable(name + QStringLiteral(".dbf"), fields);
    *message = QStringLiteral("table %1 made: %2").arg(name, QString::fromStdString((store.dataDir() / (name + ".dbf").toStdString()).string()));
    return SchemaOutcome::Done;
  }
  if (starts("ALTER TABLE")) {
    const QRegularExpressionMatch m = alterRe.match(s);
    if (!m.hasMatch())
      return Refuse(message, QStringLiteral("of ALTER TABLE only ALTER TABLE NAME ADD [COLUMN] COLUMN TYPE is carried "
                                            "out on the dBase tables"));
    const QString name = m.captured(1);
    if (!store.hasTable(name)) return Refuse(message, QStringLiteral("table %1 does not exist").arg(name));
    dbf::Field f;
    QString why;
    if (!ParseColumn(m.captured(3), &f, &why)) return Refuse(message, why);
    // Field names in an existing file may be in either case, while ParseColumn gives upper case,
    // hence the comparison ignoring case.
    for (const dbf::Field& existing : store.fields(name))
      if (QString::fromStdString(existing.name).compare(QString::fromStdString(f.name), Qt::CaseInsensitive) == 0)
        return Refuse(message, QStringLiteral("table %1 has a column %2 already").arg(name, QString::fromStdString(f.name)));
    store.addFields(name, {f});
    *message = QStringLiteral("column %1 added to table %2").arg(QString::fromStdString(f.name), name);
    return SchemaOutcome::Done;
  }
  // CREATE TABLE has returned by now, so "CREATE " catches the rest, such as views and indexes.
  // The blank after a word keeps longer words from matching. The message quotes the first two
  // words, for example "DROP TABLE".
  for (const char* word : {"DROP ", "CREATE ", "ATTACH ", "DETACH ", "VACUUM", "REINDEX", "ANALYZE"})
    if (starts(word))
      return Refuse(message, QStringLiteral("%1 is not carried out on the dBase tables (only CREATE TABLE and "
                                            "ALTER TABLE ... ADD are); nothing was changed")
                                 .arg(words.section(QLatin1Char(' '), 0, 1)));
  // `message` is left untouched on this way out.
  return SchemaOutcome::NotSchema;
}

namespace {

bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

// The position of the ")" closing the "(" at `open`, skipping quoted texts; -1 when none.
qsizetype ClosingParenthesis(const QString& s, qsizetype open) {
  // Quoted texts are jumped over, so the ")" in 'a)b' does not count. A doubled quote, as in
  // 'it''s', reads as two texts side by side and ends at the same place. An unclosed quote gives
  // -1.
  int depth = 0;
  for (qsizetype i = open; i < s.size(); ++i) {
    const QChar c = s.at(i);
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      const qsizetype end = s.indexOf(c, i + 1);
      if (end < 0) return -1;
      i = end;
    } else if (c == QLatin1Char('(')) {
      ++depth;
    } else if (c == QLatin1Char(')') && --depth == 0) {
      return i;
    }
  }
  return -1;
}

// The position of the last top-level word AS inside s; -1 when none.
qsizetype LastTopLevelAs(const QString& s) {
  // Each match outside parentheses replaces the one before, because the AS of a cast comes after
  // its whole expression. In "CAST(a AS TEXT) AS CHAR(3)" the first AS lies at depth 1 and is
  // passed over. The neighbouring characters are tested so that BASE or ASC is not taken for the
  // word.
  int depth = 0;
  qsizetype found = -1;
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s.at(i);
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      const qsizetype end = s.indexOf(c, i + 1);
      if (end < 0) return found;
      i = end;
    } else if (c == QLatin1Char('(')) {
      ++depth;
    } else if (c == QLatin1Char(')')) {
      --depth;
    } else if (depth == 0 && s.mid(i, 2).compare(QLatin1String("AS"), Qt::CaseInsensitive) == 0 &&
               (i == 0 || !IsWordChar(s.at(i - 1))) && (i + 2 >= s.size() || !IsWordChar(s.at(i + 2)))) {
      found = i;
    }
  }
  return found;
}

}  // namespace

QString WithCutCasts(const QString& statement) {
  // Only text types with a length match. CHAR without one, or INTEGER, leaves the cast in its own
  // wording.
  static const QRegularExpression charType(
      QStringLiteral("^\\s*(?:VAR)?CHAR(?:ACTER)?(?:\\s+VARYING)?\\s*\\(\\s*(\\d+)\\s*\\)\\s*$"),
      QRegularExpression::CaseInsensitiveOption);
  // The statement is copied from left to right, and a cast found on the way is replaced as a
  // whole. Nested casts are reached by recursion: CAST(CAST(a AS CHAR(5)) AS CHAR(3)) becomes
  // SUBSTR(CAST(SUBSTR(CAST(a AS TEXT), 1, 5) AS TEXT), 1, 3).
  QString out;
  qsizetype i = 0;
  while (i < statement.size()) {
    const QChar c = statement.at(i);
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      const qsizetype end = statement.indexOf(c, i + 1);
      // Quoted text is copied unread, so the word CAST inside it changes nothing. Without a
      // closing quote the rest of the statement is copied.
      const qsizetype stop = end < 0 ? statement.size() : end + 1;
      out += statement.mid(i, stop - i);
      i = stop;
      continue;
    }
    if (statement.mid(i, 4).compare(QLatin1String("CAST"), Qt::CaseInsensitive) == 0 &&
        (i == 0 || !IsWordChar(statement.at(i - 1)))) {
      // Only blanks may stand between the word and "(", which rules out names that merely begin
      // with CAST.
      qsizetype open = i + 4;
      while (open < statement.size() && statement.at(open).isSpace()) ++open;
      if (open < statement.size() && statement.at(open) == QLatin1Char('(')) {
        const qsizetype close = ClosingParenthesis(statement, open);
        // Without a matching ")" nothing is rewritten, and the text is copied character by
        // character below.
        if (close > open) {
          const QString inside = statement.mid(open + 1, close - open - 1);
          const qsizetype as = LastTopLevelAs(inside);
          if (as > 0) {
            const QRegularExpressionMatch m = charType.match(inside.mid(as + 2));
            if (m.hasMatch()) {
              // This form of arg() fills both places in one pass, so a "%2" inside the expression,
              // as in LIKE '%2', is left alone.
              out += QStringLiteral("SUBSTR(CAST(%1 AS TEXT), 1, %2)").arg(WithCutCasts(inside.left(as)).trimmed(),
                                                                           m.captured(1));
              i = close + 1;
              continue;
            }
          }
          // The cast itself stays, but its content is still searched: in CAST(LENGTH(CAST(a AS
          // CHAR(4))) AS INTEGER) the inner cast is rewritten.
          out += statement.mid(i, open + 1 - i) + WithCutCasts(inside) + QLatin1Char(')');
          i = close + 1;
          continue;
        }
      }
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace app
