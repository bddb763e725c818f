// The document merge: header and body, placeholders and their capitals,
// values that must print as typed whatever they hold, and templates that
// cannot be merged.
#include <gtest/gtest.h>

#include <QString>

#include "rtf_replace.h"
#include "testsupport.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// A template whose header holds a placeholder and a "\pard" in mid line.
const std::string kTemplate =
    "{\\rtf1\\ansi\\ansicpg1250\\deff0\r\n"
    "{\\fonttbl{\\f0 Times New Roman;}}\r\n"
    "{\\info{\\title [NUME]}}\r\n"
    "\\sectd \\pard\\plain Catre [Nume] / [NUME]\\par\r\n"
    "\r\n"
    "\\pard Nr [Nr] si [NR] {\\b [Debit]}\\par\r\n"
    "\\pard [NU}{ME] [Nu\r\n"
    "me]\\par\r\n"
    "}\r\n"
    "ignored after the end [NUME]\r\n";

// The template goes to t.rtf and the result to out.rtf, both in a directory of their own. As tmp
// is declared before rtf it is destroyed after it, so the directory outlasts the merger that holds
// paths into it.
struct Merge {
  TempDir tmp;
  reg::TRTFReplace rtf;
  Merge(const std::string& templ) {
    WriteFileBytes(tmp / "t.rtf", templ);
    rtf.RTFSursa = QString::fromStdString((tmp / "t.rtf").string());
    rtf.RTFDest = QString::fromStdString((tmp / "out.rtf").string());
  }
  // Keeps the order the merge needs: BeginDocument, then the pairs, the body, EndDocument, and the
  // file read back last. A refusal comes back as text, so a failed comparison shows its reason.
  // The pair names are in capitals although templates may also write [Nume].
  std::string Run(const QString& name, const QString& nr = "7B", int copies = 1) {
    if (!rtf.BeginDocument()) return "refused: " + rtf.lastError().toStdString();
    rtf.AddPair("[NUME]", name);
    rtf.AddPair("[NR]", nr);
    rtf.AddPair("[DEBIT]", "125.5");
    rtf.WriteBody(copies);
    rtf.EndDocument();
    return ReadFileBytes(tmp / "out.rtf");
  }
};

// The header ends at the first "\pard", even in mid line: "\sectd" gets a line of its own and the
// body starts after it. [NUME] in the title belongs to the header and stays. In the body [Nume]
// gives "Ana Pop" and [NUME] gives "ANA POP"; a placeholder broken by a brace or a line end is
// left as it is. The blank line and what follows the closing brace are dropped.
TEST(RtfReplace, WritesHeaderAndBodyWithThePlaceholdersReplaced) {
  Merge m(kTemplate);
  EXPECT_EQ(m.Run("Ana Pop"),
            "{\\rtf1\\ansi\\ansicpg1250\\deff0\r\n"
            "{\\fonttbl{\\f0 Times New Roman;}}\r\n"
            "{\\info{\\title [NUME]}}\r\n"
            "\\sectd\r\n"
            "\\pard\\plain Catre Ana Pop / ANA POP\\par\r\n"
            "\\pard Nr 7B si 7B {\\b 125.5}\\par\r\n"
            "\\pard [NU}{ME] [Nu\r\n"
            "me]\\par\r\n"
            "}\r\n");
}

// With two copies "\page" stands between the bodies and not after the last. The brace that closed
// the template shares its line with "\par", so it must be taken off the body and written once at
// the end, or the first copy would close the document.
TEST(RtfReplace, CopiesAreSeparatedByAPageBreak) {
  Merge m("{\\rtf1\r\n\\pard [NUME]\\par}\r\n");
  EXPECT_EQ(m.Run("x", "", 2), "{\\rtf1\r\n\\pard X\\par\r\n\\page\r\n\\pard X\\par\r\n}\r\n");
}

TEST(RtfReplace, ValuesPrintAsTypedWhateverTheyHold) {
  reg::TRTFReplace rtf;
  struct Case {
    const char* what;
    QString value;
    QByteArray line;
    QByteArray expected;
  };
  const QVector<Case> cases = {
      {"braces become brackets", "SC {A} SRL", "[Nume]", "SC (A) SRL"},
      {"empty value", "", "[Nume]", ".........."},
      {"own placeholder", "[NUME] [Nume]", "[Nume] and [Nume]", "[NUME] [Nume] and [NUME] [Nume]"},
      {"another placeholder", "[NR]", "[Nume] [Nr]", "[NR] 7"},
      {"control words", "\\par }{\\rtf1 \\b x", "<[Nume]>", "<\\\\par )(\\\\rtf1 \\\\b x>"},
      {"line breaks and tabs", "a\r\nb\tc\x01", "[Nume]", "a\\line b\\tab c"},
      {"Romanian letters, comma and cedilla forms", QString::fromUtf8("ăâîșțĂÂÎȘȚşţŞŢ"), "[Nume]",
       "{\\uc1\\u259 a}{\\uc1\\u226 a}{\\uc1\\u238 i}{\\uc1\\u537 s}{\\uc1\\u539 t}"
       "{\\uc1\\u258 A}{\\uc1\\u194 A}{\\uc1\\u206 I}{\\uc1\\u536 S}{\\uc1\\u538 T}"
       "{\\uc1\\u351 s}{\\uc1\\u355 t}{\\uc1\\u350 S}{\\uc1\\u354 T}"},
      {"capitals of Romanian letters", QString::fromUtf8("Ştefan Ţăran"), "[NUME]",
       "{\\uc1\\u350 S}TEFAN {\\uc1\\u354 T}{\\uc1\\u258 A}RAN"},
      {"beyond 32767 and outside the plane", QString::fromUtf8("€\xF0\x9F\x98\x80"), "[Nume]",
       "{\\uc1\\u8364 ?}{\\uc1\\u-10179 ?}{\\uc1\\u-8704 ?}"},
  };
  // One merger serves the whole table, so a pair left over from the case before would show up in
  // the next expected line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    WriteFileBytes(tmp / "t.rtf", "{\\rtf1\r\n\\pard\r\n}\r\n");
    rtf.RTFSursa = QString::fromStdString((tmp / "t.rtf").string());
    rtf.RTFDest = QString::fromStdString((tmp / "o.rtf").string());
    ASSERT_TRUE(rtf.BeginDocument());
    rtf.AddPair("[NUME]", c.value);
    rtf.AddPair("[NR]", "7");
    EXPECT_EQ(rtf.ReplaceLine(c.line), c.expected);
  }
}

// Besides returning false with an error text, a refused BeginDocument must leave WriteBody
// throwing, so that a caller who ignores the result cannot write half a document.
TEST(RtfReplace, TemplatesThatCannotBeMergedWriteNothing) {
  struct Case {
    const char* what;
    std::string templ;  // empty name: no file at all
    bool file;
  };
  // The first two cases have the same empty text; the file flag tells a missing template from one
  // of zero length.
  const QVector<Case> cases = {
      {"missing", "", false},
      {"empty", "", true},
      {"no body", "{\\rtf1\\ansi\r\n{\\fonttbl}\r\nplain text without paragraphs\r\n}\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    if (c.file) WriteFileBytes(tmp / "t.rtf", c.templ);
    WriteFileBytes(tmp / "out.rtf", "an older document");
    reg::TRTFReplace rtf;
    rtf.RTFSursa = QString::fromStdString((tmp / "t.rtf").string());
    rtf.RTFDest = QString::fromStdString((tmp / "out.rtf").string());
    EXPECT_FALSE(rtf.BeginDocument());
    EXPECT_FALSE(rtf.lastError().isEmpty());
    // With an unusable template the older output has to go, or it could be opened as if it were
    // the new document. For a missing template nothing is asserted about it.
    if (c.file) EXPECT_FALSE(std::filesystem::exists(tmp / "out.rtf"));
    EXPECT_THROW(rtf.WriteBody(1), std::runtime_error);
  }
}

TEST(RtfReplace, ShowDocumentOpensOnlyAnExistingFile) {
  QStringList shown;
  reg::TRTFReplace::SetDocumentShower([&](const QString& f) { shown << f; });
  TempDir tmp;
  WriteFileBytes(tmp / "d.rtf", "{\\rtf1}");
  reg::TRTFReplace rtf;
  rtf.ShowDocument();
  rtf.RTFDest = "d.rtf";
  rtf.ShowDocument();
  rtf.RTFDest = QString::fromStdString((tmp / "missing.rtf").string());
  rtf.ShowDocument();
  rtf.RTFDest = QString::fromStdString((tmp / "d.rtf").string());
  rtf.ShowDocument();
  // The shower is static and its lambda refers to the local list, so it must be taken away before
  // this test returns.
  reg::TRTFReplace::SetDocumentShower({});
  EXPECT_EQ(shown, QStringList{rtf.RTFDest});
}

}  // namespace
