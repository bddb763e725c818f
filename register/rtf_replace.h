#pragma once
// The document merge of the enforcement acts: an RTF template read as lines of
// bytes, its header copied, its body written with every placeholder replaced
// by its value, and the document closed. The template's bytes are never
// decoded, so a template in any code page passes through unchanged; the values
// are written as RTF text (escaped, letters outside ASCII as Unicode escapes)
// so that whatever a clerk typed prints as typed and changes nothing else.
//
// Calling order: set RTFSursa and RTFDest, BeginDocument, any number of
// AddPair, WriteBody, EndDocument, ShowDocument.
#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>

namespace reg {

class TRTFReplace {
 public:
  QString RTFSursa;  // the template
  QString RTFDest;   // the document written

  // Writes the template's header into RTFDest (replacing any file of that
  // name). False, with nothing left behind, when the template is missing,
  // empty or has no body (no "\pard"): lastError() then says why.
  bool BeginDocument();
  void AddPair(const QString& placeholder, const QString& value);
  // Appends the body `copies` times ("\page" between copies). Throws
  // std::runtime_error (Romanian text) when a file cannot be read or written.
  void WriteBody(int copies);
  // Appends the document's closing brace.
  void EndDocument();
  // Opens RTFDest with the desktop's application for RTF files, when it names
  // an existing file with a folder part; otherwise does nothing.
  void ShowDocument() const;

  const QString& lastError() const { return lastError_; }

  // The way documents are opened (tests record instead); null restores the desktop's.
  using DocumentShower = std::function<void(const QString& file)>;
  static void SetDocumentShower(DocumentShower shower);

  // One line of the template with the placeholders replaced (exposed for tests).
  QByteArray ReplaceLine(const QByteArray& line) const;

 private:
  struct Pair {
    QByteArray placeholder;  // ASCII letters folded to capitals
    QString value;
  };
  QVector<Pair> pairs_;
  QString lastError_;
};

// A text as RTF body text: "\", "{", "}" escaped, tabs and line breaks as
// \tab and \line, other control characters dropped, and every character
// outside ASCII as a Unicode escape with an ASCII fallback (the letter without
// its mark) in a group of its own, so no code page of the template matters.
QByteArray RtfText(const QString& text);

// "Executare<n>.rtf" in the program's temporary folder: the first n from 0 up
// whose file is free. A file that a word processor still holds (its lock file
// beside it) keeps its name and the next number is taken; an older one that
// nobody holds is replaced. Empty when none of the names is free.
QString NewDocumentFile();

}  // namespace reg
