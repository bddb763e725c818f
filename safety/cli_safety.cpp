/*
 * Saves or restores the data from the command line, printing each message as one line and turning
 * the outcome into an exit status. Both entry points install a message handler for the length of
 * the call and put the former one back on every return path. Exceptions from the backup code end
 * as a printed message and status 1.
 */
#include "cli_safety.h"

#include <QFileInfo>

#include <exception>

#include "backup.h"
#include "hooks.h"

namespace safety {

namespace {

// Prints every message as "title: text" and answers questions with "Nu":
// nobody is there to say "Da".
class PrintedMessages {
 public:
  // The stream is captured by reference, so it must outlive this object.
  explicit PrintedMessages(QTextStream& err)
      : previous_(core::SetMessageHandler([&err](const QString& title, const QString& text, int buttons, int) {
          QString shown = text;
          // The window texts use "\r" as a line break: "\rSalvare incheiata" becomes " Salvare
          // incheiata" here, and simplified() then drops the leading blank.
          shown.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(QLatin1Char('\r'), QLatin1Char(' '));
          const bool question = (buttons & core::kNu) != 0;
          err << title << ": " << shown.simplified() << (question ? QStringLiteral(" Nu") : QString()) << "\n";
          err.flush();
          return question ? core::kResNu : core::kResOk;
        })) {}
  ~PrintedMessages() { core::SetMessageHandler(std::move(previous_)); }

 private:
  core::MessageFn previous_;
};

}  // namespace

int CliBackup(const QString& file, QTextStream& err) {
  PrintedMessages messages(err);
  const QString path = QFileInfo(file).absoluteFilePath();
  if (IsRefusedBackupPlace(path)) {
    core::Ask(QStringLiteral("Salvare date"), QStringLiteral("\rNu puteti salva aici!"), core::kOk, core::kEroare);
    return 1;
  }
  // The installed handler answers kResNu, so an existing file ends here with status 1 and stays as
  // it was.
  if (QFileInfo::exists(path) &&
      core::Ask(QStringLiteral("Atentionare"), QStringLiteral("\rVreti sa inlocuiti salvarea ") + path + QStringLiteral("?"),
                core::kDa | core::kNu, core::kAtentie) != core::kResDa)
    return 1;
  try {
    // A false result adds no message here; only an exception's text is printed.
    if (!SaveDataCopyTo(path, core::NoProgress())) return 1;
  } catch (const std::exception& error) {
    core::Ask(QStringLiteral("Salvare date"), QString::fromUtf8(error.what()), core::kOk, core::kEroare);
    return 1;
  }
  core::Ask(QStringLiteral("Informatie"), QStringLiteral("\rSalvare incheiata cu succes !"), core::kOk, core::kInformatie);
  return 0;
}

int CliRestore(const QString& file, QTextStream& err) {
  PrintedMessages messages(err);
  // isFile() turns away a directory as well as a missing path.
  if (!QFileInfo(file).isFile()) {
    core::Ask(QStringLiteral("Incarcare date"), QStringLiteral("Nu gasesc salvarea ") + file, core::kOk, core::kEroare);
    return 1;
  }
  try {
    return RestoreDataCopy(QFileInfo(file).absoluteFilePath(), core::NoProgress()) ? 0 : 1;
  } catch (const std::exception& error) {
    core::Ask(QStringLiteral("Incarcare date"), QString::fromUtf8(error.what()), core::kOk, core::kEroare);
    return 1;
  }
}

}  // namespace safety
