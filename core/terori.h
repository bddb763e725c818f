#pragma once
// The program's message box: a caption by kind, a shaded top band with the
// kind's icon and the title, the text, and a shaded band with the buttons
// "&Da", "&Nu", "&Renunt", "&OK" (in that order, whichever are asked for).
// One window, created on first use and reused; every question of the program
// goes through Mesaj, which tests can answer from a script.
#include <QColor>
#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;

namespace core {

// A panel shaded horizontally from one colour to another.
class TGradientPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TGradientPanel(QWidget* parent = nullptr);
  void setColors(const QColor& from, const QColor& to);
  QColor fromColor() const { return from_; }
  QColor toColor() const { return to_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor from_;
  QColor to_;
};

class TErori : public QDialog {
  Q_OBJECT
 public:
  // Width of the window and of each button; the buttons are spread across it.
  static constexpr int kWidth = 342;
  static constexpr int kButtonWidth = 73;

  // Shows the message modally and returns the result of the pressed button
  // (1 OK, 2 Renunt or Escape, 6 Da, 7 Nu). `buttons` adds the flags
  // 1 Da, 2 Nu, 4 OK, 8 Renunt; with none it returns 2 at once, showing
  // nothing. `kind`: 0 "Atentie !", 2 "Informatie", 3 "Confirmare", any
  // other "Eroare" (which beeps).
  static int Mesaj(const QString& title, const QString& text, int buttons, int kind);

  // Makes Mesaj the message box of core::Ask (hooks.h).
  static void Install();

  // The single window (created on first use).
  static TErori& Instance();

  // The window caption of a kind.
  static QString KindCaption(int kind);

  // --- Tests ---
  // A question as it was asked while a script answered.
  struct Asked {
    QString title;
    QString text;
    int buttons = 0;
    int kind = 0;
    int answer = 0;
  };
  // From now on Mesaj shows nothing: each question is recorded and answered
  // with the next answer of the list (2, as Escape, once the list runs out).
  static void ScriptAnswers(const QList<int>& answers);
  // The questions asked since ScriptAnswers, in order.
  static QList<Asked> AskedQuestions();
  // Answers not used yet.
  static int UnusedAnswers();
  // Back to showing the window.
  static void StopScript();
  static bool Scripted();
  // Replaces the beep of kind "Eroare" (null restores QApplication::beep).
  static void SetBeepForTests(std::function<void()> beep);

  // Fills the window for a message without showing it (Mesaj does this
  // before showing; tests and screenshots use it directly).
  void prepare(const QString& title, const QString& text, int buttons, int kind);

  explicit TErori(QWidget* parent = nullptr);

 public slots:
  // Escape and the window's close button answer 2.
  void reject() override;

 private:
  int run(const QString& title, const QString& text, int buttons, int kind);

  TGradientPanel* topBand_;
  TGradientPanel* bottomBand_;
  QLabel* icon_;
  QLabel* title_;
  QLabel* text_;
  QPushButton* da_;
  QPushButton* nu_;
  QPushButton* renunt_;
  QPushButton* ok_;
};

// Opens a finished paper (workbook, document, template) with the desktop's
// application for its type. When the desktop cannot, says so with the file's
// full path and offers to open the folder that holds it, so a paper never
// seems printed while it only sits in a folder. False when it was not opened.
bool ShowFile(const QString& path);
// How the desktop is asked to open a file or folder (tests record it and say
// whether it worked); null restores the desktop's own.
void SetDesktopOpenerForTests(std::function<bool(const QString& path)> open);

}  // namespace core
