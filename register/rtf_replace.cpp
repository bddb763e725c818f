#include "rtf_replace.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <filesystem>
#include <stdexcept>

#include "environment.h"
#include "terori.h"

namespace reg {

namespace fs = std::filesystem;

namespace {

const QByteArray kPard = QByteArrayLiteral("\\pard");
const QByteArray kEol = QByteArrayLiteral("\r\n");

TRTFReplace::DocumentShower& Shower() {
  static TRTFReplace::DocumentShower shower;
  return shower;
}

// The lines of a file without their line ends ("\r\n" or "\n"); a last line
// end does not start another line. False when the file cannot be read.
bool ReadLines(const QString& path, QVector<QByteArray>* lines) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray all = file.readAll();
  lines->clear();
  if (all.isEmpty()) return true;
  qsizetype start = 0;
  while (start < all.size()) {
    qsizetype end = all.indexOf('\n', start);
    if (end < 0) end = all.size();
    QByteArray line = all.mid(start, end - start);
    if (line.endsWith('\r')) line.chop(1);
    lines->append(line);
    start = end + 1;
  }
  return true;
}

int BraceBalance(const QByteArray& line) {
  return static_cast<int>(line.count('{')) - static_cast<int>(line.count('}'));
}

QByteArray FoldAscii(QByteArray text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool HasAsciiLower(const QByteArray& text) {
  for (char c : text)
    if (c >= 'a' && c <= 'z') return true;
  return false;
}

void AppendOrThrow(const QString& path, const QByteArray& bytes) {
  QFile out(path);
  // Append only to the document BeginDocument made: a missing one means the
  // template was refused, and nothing is to be written.
  if (!QFileInfo::exists(path) || !out.open(QIODevice::WriteOnly | QIODevice::Append) ||
      out.write(bytes) != bytes.size())
    throw std::runtime_error(("Documentul " + path + " nu poate fi scris.").toStdString());
}

}  // namespace

void TRTFReplace::SetDocumentShower(DocumentShower shower) { Shower() = std::move(shower); }

QByteArray RtfText(const QString& text) {
  QByteArray out;
  out.reserve(text.size() + 8);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    const char16_t u = c.unicode();
    if (u == '\\' || u == '{' || u == '}') {
      out += '\\';
      out += static_cast<char>(u);
    } else if (u == '\t') {
      out += "\\tab ";
    } else if (u == '\r' || u == '\n') {
      if (u == '\r' && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
      out += "\\line ";
    } else if (u < 0x20 || u == 0x7f) {
      // Control characters have no printed form.
    } else if (u < 0x80) {
      out += static_cast<char>(u);
    } else {
      // RTF takes the code as a signed 16-bit number; the fallback is for
      // readers without Unicode, and \uc1 says it is one character whatever
      // the template set around the placeholder.
      char fallback = '?';
      const QString base = QString(c).normalized(QString::NormalizationForm_D);
      if (!base.isEmpty() && base[0].unicode() > 0x20 && base[0].unicode() < 0x7f)
        fallback = static_cast<char>(base[0].unicode());
      out += "{\\uc1\\u";
      out += QByteArray::number(static_cast<qint16>(u));
      out += ' ';
      out += fallback;
      out += '}';
    }
  }
  return out;
}

bool TRTFReplace::BeginDocument() {
  lastError_.clear();
  pairs_.clear();
  if (RTFSursa.isEmpty() || !QFileInfo(RTFSursa).isFile()) {
    lastError_ = QStringLiteral("Modelul ") + RTFSursa + QStringLiteral(" nu exista.");
    return false;
  }
  QVector<QByteArray> lines;
  if (!ReadLines(RTFSursa, &lines)) {
    lastError_ = QStringLiteral("Modelul ") + RTFSursa + QStringLiteral(" nu poate fi citit.");
    return false;
  }
  // A template without a body cannot be merged: nothing is written, so no
  // half document is ever opened for the clerk.
  qsizetype first = -1;
  for (qsizetype i = 0; i < lines.size() && first < 0; ++i)
    if (lines[i].contains(kPard)) first = i;
  if (lines.isEmpty() || first < 0) {
    lastError_ = QStringLiteral("Modelul ") + RTFSursa +
                 QStringLiteral(" este gol sau nu are continut (nu poate fi folosit).");
    QFile::remove(RTFDest);
    return false;
  }
  QByteArray header;
  for (qsizetype i = 0; i < first; ++i) header += lines[i] + kEol;
  const QByteArray before = lines[first].left(lines[first].indexOf(kPard)).trimmed();
  if (!before.isEmpty()) header += before + kEol;

  QFile out(RTFDest);
  if (RTFDest.isEmpty() || !out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      out.write(header) != header.size()) {
    lastError_ = QStringLiteral("Documentul ") + RTFDest + QStringLiteral(" nu poate fi scris.");
    out.close();
    QFile::remove(RTFDest);
    return false;
  }
  return true;
}

void TRTFReplace::AddPair(const QString& placeholder, const QString& value) {
  QString v = value;
  v.replace(QLatin1Char('{'), QLatin1Char('(')).replace(QLatin1Char('}'), QLatin1Char(')'));
  pairs_.append({FoldAscii(placeholder.toUtf8()), v});
}

QByteArray TRTFReplace::ReplaceLine(const QByteArray& line) const {
  // The line as pieces of template text and inserted values: a value is never
  // searched again, so a value holding a placeholder (its own or another's)
  // prints as typed and every search ends.
  struct Piece {
    QByteArray bytes;
    bool value;
  };
  QVector<Piece> pieces = {{line, false}};
  for (const Pair& pair : pairs_) {
    if (pair.placeholder.isEmpty()) continue;
    for (qsizetype p = 0; p < pieces.size(); ++p) {
      if (pieces[p].value) continue;
      const QByteArray folded = FoldAscii(pieces[p].bytes);
      const qsizetype at = folded.indexOf(pair.placeholder);
      if (at < 0) continue;
      const QByteArray found = pieces[p].bytes.mid(at, pair.placeholder.size());
      QString value = found.size() > 4 && !HasAsciiLower(found) ? pair.value.toUpper() : pair.value;
      if (value.isEmpty()) value = QStringLiteral("..........");
      const QByteArray rest = pieces[p].bytes.mid(at + pair.placeholder.size());
      pieces[p].bytes.truncate(at);
      pieces.insert(p + 1, {RtfText(value), true});
      pieces.insert(p + 2, {rest, false});
      ++p;  // the next turn looks at the rest after the value
    }
  }
  QByteArray out;
  for (const Piece& piece : pieces) out += piece.bytes;
  return out;
}

void TRTFReplace::WriteBody(int copies) {
  QByteArray body;
  for (int copy = 0; copy < copies; ++copy) {
    QVector<QByteArray> lines;
    if (!ReadLines(RTFSursa, &lines))
      throw std::runtime_error(("Modelul " + RTFSursa + " nu poate fi citit.").toStdString());
    qsizetype i = 0;
    while (i < lines.size() && !lines[i].contains(kPard)) ++i;
    if (i >= lines.size()) continue;
    QByteArray current = lines[i].mid(lines[i].indexOf(kPard));
    if (copy > 0) body += QByteArrayLiteral("\\page") + kEol;
    int depth = 1 + BraceBalance(current);
    while (i + 1 < lines.size() && depth != 0) {
      if (!current.isEmpty()) body += ReplaceLine(current) + kEol;
      current = lines[++i];
      depth += BraceBalance(current);
    }
    QByteArray last = current.trimmed();
    last.chop(1);
    if (!last.isEmpty()) body += ReplaceLine(last) + kEol;
  }
  pairs_.clear();
  AppendOrThrow(RTFDest, body);
}

void TRTFReplace::EndDocument() {
  pairs_.clear();
  AppendOrThrow(RTFDest, QByteArrayLiteral("}") + kEol);
}

void TRTFReplace::ShowDocument() const {
  if (RTFDest.isEmpty()) return;
  const QFileInfo info(RTFDest);
  if (!RTFDest.contains(QLatin1Char('/')) || !info.isFile()) return;
  if (Shower())
    Shower()(info.absoluteFilePath());
  else
    core::ShowFile(info.absoluteFilePath());  // says so when nothing can open it
}

QString NewDocumentFile() {
  const fs::path dir = core::Env().tempDir;
  std::error_code ec;
  fs::create_directories(dir, ec);
  for (int n = 0; n <= 999; ++n) {
    const std::string name = "Executare" + std::to_string(n) + ".rtf";
    const fs::path candidate = dir / name;
    // LibreOffice keeps ".~lock.<name>#" beside a document it has open; on
    // this system an open file could be removed under it, so the lock decides.
    if (fs::exists(fs::symlink_status(dir / (".~lock." + name + "#"), ec))) continue;
    const auto status = fs::symlink_status(candidate, ec);
    if (!fs::exists(status)) return QString::fromStdString(candidate.string());
    if (!fs::is_directory(status) && fs::remove(candidate, ec)) return QString::fromStdString(candidate.string());
  }
  return {};
}

}  // namespace reg
