/*
 * Keeps the process-wide callbacks through which plain code reaches the user: a message box, an
 * event pump and a warning handler, each in a function-local static that exists from its first
 * use. Ask and LetEventsRun call straight through and have a fallback when nothing is installed.
 * Warnings go in two stages: StoreWarning queues a text under a mutex, and FlushStoreWarnings
 * later passes the queue to the handler with the mutex released.
 */
#include "hooks.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <vector>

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

namespace {
struct Warnings {
  std::mutex mutex;
  std::set<std::string> reported;
  std::vector<QString> pending;
  std::function<void(const QString&)> handler;
  bool flushing = false;
};
Warnings& warnings() {
  // Never deleted, so code that runs during static destruction can still report a warning.
  static Warnings* w = new Warnings;
  return *w;
}
// Counted per thread: a hold delays flushes made on its own thread only, and nested holds add up.
thread_local int heldWarnings = 0;
}  // namespace

void StoreWarning(const std::string& key, const QString& text) {
  Warnings& w = warnings();
  std::lock_guard<std::mutex> guard(w.mutex);
  // The key is recorded before the handler is looked at, so a warning already printed to standard
  // error is not queued again once a handler is installed.
  if (!w.reported.insert(key).second) return;
  if (!w.handler) {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    return;
  }
  w.pending.push_back(text);
}

void SetStoreWarningHandler(std::function<void(const QString&)> handler) {
  Warnings& w = warnings();
  std::lock_guard<std::mutex> guard(w.mutex);
  w.handler = std::move(handler);
}

void FlushStoreWarnings() {
  Warnings& w = warnings();
  std::vector<QString> texts;
  std::function<void(const QString&)> handler;
  {
    std::lock_guard<std::mutex> guard(w.mutex);
    if (w.flushing || heldWarnings > 0 || w.pending.empty() || !w.handler) return;
    // Taking the texts and a copy of the handler here lets the handler run unlocked, so it may
    // call StoreWarning without deadlock. A nested flush returns at once because of `flushing`,
    // and texts added meanwhile wait for the next flush.
    texts.swap(w.pending);
    handler = w.handler;
    w.flushing = true;
  }
  for (const QString& text : texts) {
    try {
      handler(text);
    } catch (...) {
      // The log is only told; a failure to tell it changes nothing else.
    }
  }
  std::lock_guard<std::mutex> guard(w.mutex);
  w.flushing = false;
}

HoldStoreWarnings::HoldStoreWarnings() { ++heldWarnings; }
HoldStoreWarnings::~HoldStoreWarnings() { --heldWarnings; }

}  // namespace core
