#include "hooks.h"

#include <cstdio>

namespace core {

namespace {
MessageFn& messageFn() {
  static MessageFn fn;
  return fn;
}
std::function<void()>& pumpFn() {
  static std::function<void()> fn;
  return fn;
}
}  // namespace

MessageFn SetMessageHandler(MessageFn fn) {
  MessageFn old = std::move(messageFn());
  messageFn() = std::move(fn);
  return old;
}

int Ask(const QString& title, const QString& text, int buttons, int kind) {
  if (messageFn()) return messageFn()(title, text, buttons, kind);
  QString shown = text;
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  std::fprintf(stderr, "%s: %s\n", title.toLocal8Bit().constData(), shown.trimmed().toLocal8Bit().constData());
  return kResRenunt;
}

Progress& NoProgress() {
  static Progress none;
  return none;
}

void SetEventPump(std::function<void()> pump) { pumpFn() = std::move(pump); }

void LetEventsRun() {
  if (pumpFn()) pumpFn()();
}

}  // namespace core
