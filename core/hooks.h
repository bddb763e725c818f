#pragma once
// The few ways plain operations reach the user without knowing about windows:
// the windows install the message box, the progress window and the event pump
// at start-up; the command-line tool installs text versions; tests install
// scripted ones.
#include <QString>

#include <functional>
#include <string>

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

// Warnings of the data store for the activity log: a file of the data
// directory that is no table of the store, a damaged value met by a scan, a
// table changed by another program. Each `key` is reported once per run.
// The store hands them on between statements (never from inside one, nor
// while a settings file is held); without a handler they go to standard error.
void StoreWarning(const std::string& key, const QString& text);
void SetStoreWarningHandler(std::function<void(const QString&)> handler);
void FlushStoreWarnings();
// Held while a settings file is locked: a warning written to the log then
// would take a number from that very file.
class HoldStoreWarnings {
 public:
  HoldStoreWarnings();
  ~HoldStoreWarnings();
  HoldStoreWarnings(const HoldStoreWarnings&) = delete;
  HoldStoreWarnings& operator=(const HoldStoreWarnings&) = delete;
};

}  // namespace core
