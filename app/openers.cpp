/*
 * Keeps one hash of openers and one Services struct, both made on first use and shared by the
 * whole program; registering a name again replaces its opener.
 */
#include "openers.h"

#include <QHash>

namespace app {

namespace {

QHash<QString, WindowOpener>& Registry() {
  static QHash<QString, WindowOpener> registry;
  return registry;
}

}  // namespace

void SetOpener(const QString& name, WindowOpener opener) {
  if (opener)
    Registry().insert(name, std::move(opener));
  else
    Registry().remove(name);
}

WindowOpener Opener(const QString& name) { return Registry().value(name); }

bool HasOpener(const QString& name) { return Registry().contains(name); }

Services& AppServices() {
  static Services services;
  return services;
}

}  // namespace app
