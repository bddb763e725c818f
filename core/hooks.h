#pragma once
// The few ways plain operations reach the user without knowing about windows:
// the windows install the message box, the progress window and the event pump
// at start-up; the command-line tool installs text versions; tests install
// scripted ones.
#include <QString>

#include <functional>

namespace core {

// Button flags and results of the message box.
enum MsgButton { kDa = 1, kNu = 2, kOk = 4, kRenunt = 8 };
// Added to the buttons of a question whose "Da" deletes, cancels or replaces
// data: "Nu" is then the default button, so Enter does not destroy anything.
inline constexpr int kNuImplicit = 16;
enum MsgResult { kResOk = 1, kResRenunt = 2, kResDa = 6, kResNu = 7 };
// Kinds: 0 "Atentie !", 1 "Eroare", 2 "Informatie", 3 "Confirmare".
enum MsgKind { kAtentie = 0, kEroare = 1, kInformatie = 2, kConfirmare = 3 };

using MessageFn = std::function<int(const QString& title, const QString& text, int buttons, int kind)>;
// Installs the message box; returns the previous one.
MessageFn SetMessageHandler(MessageFn fn);
// Asks through the installed message box (without one: prints the text to
// standard error and returns 2, as Escape would).
int Ask(const QString& title, const QString& text, int buttons, int kind);

// Progress of a long operation (the windows show TContor; the tool prints).
class Progress {
 public:
  virtual ~Progress() = default;
  virtual void show() {}
  virtual void setText(const QString&) {}
  virtual void setTotal(int) {}
  virtual void step() {}
  virtual void hide() {}
};
// A progress that shows nothing.
Progress& NoProgress();

// Lets pending window events run (after each statement of a long loop).
void SetEventPump(std::function<void()> pump);
void LetEventsRun();

}  // namespace core
