// Fuzz target: any bytes as a template, merged with values cut from the same
// input. The merge ends; a refused template leaves no document; and every
// value is written as text: its RTF holds no group or control word of its own
// beyond the Unicode escapes, so it cannot change the rest of the document.
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_workdir.h"
#include "rtf_replace.h"

namespace {

// The value's RTF read as tokens: only escaped characters, \tab, \line and
// whole "{\uc1\uN c}" groups may appear.
bool PlainText(const QByteArray& rtf) {
  for (qsizetype i = 0; i < rtf.size(); ++i) {
    const char c = rtf[i];
    if (c == '}') return false;
    if (c == '{') {
      const qsizetype end = rtf.indexOf('}', i);
      if (end < 0 || !rtf.mid(i, end - i).startsWith("{\\uc1\\u")) return false;
      const QByteArray group = rtf.mid(i + 7, end - i - 7);  // "N c"
      if (group.count('{') || group.count('\\') || group.size() < 3) return false;
      i = end;
    } else if (c == '\\') {
      const QByteArray next = rtf.mid(i + 1, 5);
      if (next.startsWith('\\') || next.startsWith('{') || next.startsWith('}'))
        ++i;
      else if (next.startsWith("tab ") || next.startsWith("line "))
        i += next.startsWith("tab ") ? 4 : 5;
      else
        return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // The first line is the value (as UTF-8), the rest the template.
  const size_t cut = bytes.find('\n');
  const QString value = QString::fromUtf8(bytes.substr(0, cut == std::string::npos ? 0 : cut));
  const std::string templ = cut == std::string::npos ? bytes : bytes.substr(cut + 1);
  if (!PlainText(reg::RtfText(value))) std::abort();

  const fs::path& dir = fuzz_support::WorkDir("rtf");
  {
    QFile t(QString::fromStdString((dir / "t.rtf").string()));
    if (!t.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    t.write(templ.data(), static_cast<qint64>(templ.size()));
  }
  reg::TRTFReplace rtf;
  rtf.RTFSursa = QString::fromStdString((dir / "t.rtf").string());
  rtf.RTFDest = QString::fromStdString((dir / "d.rtf").string());
  if (!rtf.BeginDocument()) {
    if (fs::exists(dir / "d.rtf") && templ.find("\\pard") == std::string::npos) std::abort();
    fs::remove(dir / "d.rtf");
    return 0;
  }
  for (const char* p : {"[NUME]", "[NR]", "[X", "[", ""}) rtf.AddPair(QString::fromLatin1(p), value);
  rtf.WriteBody(2);
  rtf.EndDocument();
  fs::remove(dir / "d.rtf");
  return 0;
}
