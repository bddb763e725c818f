#include "cli_app.h"

#include <exception>
#include <system_error>
#include <vector>

#include "datastore.h"
#include "environment.h"
#include "password.h"

namespace app {

namespace {

namespace fs = std::filesystem;

constexpr int kMaxPassword = 32;

// The directories choosing the data directory makes are removed at the end
// when this run made them.
class MadeDirectories {
 public:
  MadeDirectories() {
    const core::Environment& env = core::Env();
    for (const fs::path& dir : {env.programDir / "Temp", env.programDir / "TEMPORAR"}) {
      std::error_code ec;
      if (!fs::exists(dir, ec)) made_.push_back(dir);
    }
  }
  ~MadeDirectories() {
    core::CloseStore();
    for (const fs::path& dir : made_) core::RemoveDirectoryTree(dir);
  }

 private:
  std::vector<fs::path> made_;
};

int Usage(QTextStream& err, const QString& message) {
  err << "salubritate-cli admin-password: " << message << "\n" << CliAdminPasswordUsage();
  err.flush();
  return 2;
}

}  // namespace

QString CliAdminPasswordUsage() {
  return QStringLiteral(
      "  admin-password --set TEXT | --check TEXT | --clear\n"
      "                       store a new administrator password, check one\n"
      "                       (exit 0 when it unlocks, 1 when not), or remove it\n");
}

int CliAdminPassword(const QStringList& args, QTextStream& out, QTextStream& err) {
  if (args.isEmpty()) return Usage(err, QStringLiteral("missing --set, --check or --clear"));
  const QString option = args.first();
  const bool takesText = option == QLatin1String("--set") || option == QLatin1String("--check");
  if (!takesText && option != QLatin1String("--clear")) return Usage(err, QStringLiteral("unknown option ") + option);
  if (args.size() != (takesText ? 2 : 1)) return Usage(err, QStringLiteral("wrong number of arguments"));
  const QString text = takesText ? args.at(1) : QString();
  if (option == QLatin1String("--set")) {
    if (text.isEmpty()) return Usage(err, QStringLiteral("an empty password: use --clear to remove it"));
    if (text.size() > kMaxPassword) return Usage(err, QStringLiteral("the password has more than 32 characters"));
  }

  try {
    if (core::Env().programDir.empty()) core::SetProgramDir(core::DefaultProgramDir());
    MadeDirectories made;
    core::ChooseDataDirectory({});
    if (option == QLatin1String("--set")) {
      StorePassword(text);
      out << "Parola a fost schimbata cu succes!\n";
    } else if (option == QLatin1String("--clear")) {
      StorePassword(QString());
      out << "Parola de administrator a fost dezactivata.\n";
    } else {
      if (!HasPassword()) {
        out << "Nu aveti nici o parola!\n";
        return 0;
      }
      if (!CheckPassword(text)) {
        out << "PAROLA INCORECTA !\n";
        return 1;
      }
      out << "Parola este corecta.\n";
    }
    out.flush();
    return 0;
  } catch (const std::exception& error) {
    err << "salubritate-cli: " << QString::fromUtf8(error.what()) << "\n";
    err.flush();
    return 1;
  }
}

}  // namespace app
