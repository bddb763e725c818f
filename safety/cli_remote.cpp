/*
 * Brings the remote commands and the sending of a suggestion to the command line. CliRemote takes
 * the options out of the arguments, turns the remaining command into request lines, has Run
 * exchange them with the server, then lets ReadReply unpack the reply into TempFolder, where list
 * and download pick up their file. An upload first places its archive in that folder. Exit code 2
 * means refused input, 1 an operation that failed, 0 success. CliSuggest asks for no password and
 * hands its checked fields to SendSuggestion.
 */
#include "cli_remote.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QDir>

#include <cstdio>
#include <iostream>
#include <string>

#include "backup.h"
#include "common.h"
#include "remote_exchange.h"
#include "remote_ops.h"
#include "remote_reply.h"
#include "suggestions.h"

namespace remote {

namespace {

// At the end of the input the result is empty, which the callers refuse just like an empty
// password.
QString StdinLine() {
  std::string line;
  if (!std::getline(std::cin, line)) return {};
  return QString::fromStdString(line);
}

// One exchange, run on this program's only event loop.
bool Run(const QStringList& lines, const QStringList& attachments, const QString& email, const QString& password,
         QString* error, QString* reply) {
  Exchange exchange;
  QEventLoop loop;
  bool ok = false, over = false;
  // Connected before start(), so that an exchange that ends inside start() is still noticed.
  QObject::connect(&exchange, &Exchange::finished, &loop, [&](bool done) {
    ok = done;
    over = true;
    loop.quit();
  });
  exchange.start(lines, attachments, UserFor(email), RoomFor(password));
  // A quit() before exec() has no effect, so entering the loop after finished has already come
  // would wait forever; `over` prevents that.
  if (!over) loop.exec();
  *error = exchange.error();
  *reply = exchange.replyFile();
  return ok;
}

// Takes "--name VALUE" out of args.
bool TakeOption(QStringList& args, const QString& name, QString* value) {
  // An option without a value, or the second of two equal ones, stays in args, and the argument
  // counts checked later then end in the usage text. The value is taken as it stands, even when it
  // looks like another option.
  const qsizetype i = args.indexOf(name);
  if (i < 0) return false;
  if (i + 1 >= args.size()) return false;
  *value = args[i + 1];
  args.remove(i, 2);
  return true;
}

int Usage(QTextStream& err, const QString& text) {
  err << "salubritate-cli: usage: " << text << "\n";
  return 2;
}

}  // namespace

int CliRemote(const QStringList& given, QTextStream& out, QTextStream& err) {
  QStringList args = given;
  const QString usage = QStringLiteral(
      "remote info|upload [--remark T] [--archive FILE]|list|download IDSTOC --out FILE|delete IDSTOC|"
      "email-pass|set-pass|check-code CODE [--email E]");
  QString email, remark, archive, outFile;
  // The options go first, so they may stand before or after the command; what is left must be the
  // command and its own arguments.
  TakeOption(args, QStringLiteral("--email"), &email);
  const bool hasRemark = TakeOption(args, QStringLiteral("--remark"), &remark);
  TakeOption(args, QStringLiteral("--archive"), &archive);
  TakeOption(args, QStringLiteral("--out"), &outFile);
  if (args.isEmpty()) return Usage(err, usage);
  const QString what = args.takeFirst();
  (void)hasRemark;

  const Login remembered = RecallLogin();
  email = core::CleanText(email.isEmpty() ? remembered.email : email);
  if (!IsValidEmail(email)) {
    err << "Email incorect!!\n";
    return 2;
  }
  // The environment goes before standard input. When set-pass finds neither variable set, the
  // first input line is the current password and the second the new one.
  QString password = qEnvironmentVariable("SALUBRITATE_REMOTE_PASSWORD");
  if (password.isEmpty()) password = StdinLine();
  password = core::CleanText(password).toUpper().left(40);
  if (password.isEmpty()) {
    err << "Lipseste parola!!\n";
    return 2;
  }

  QStringList lines;
  QStringList attachments;
  qint64 id = 0;
  QString srv;
  if (what == QLatin1String("info") && args.isEmpty()) {
    lines = InfoRequest();
  } else if (what == QLatin1String("check-code") && args.size() == 1) {
    bool ok = false;
    const qint64 code = args[0].toLongLong(&ok);
    // The length is checked on the text, not the number: "000123" passes as 123, while "0000123"
    // is refused although its value is the same.
    if (!ok || args[0].size() > 6 || code < 0) {
      err << "Cod incorect!\n";
      return 2;
    }
    lines = CheckCodeRequest(code);
  } else if (what == QLatin1String("email-pass") && args.isEmpty()) {
    lines = EmailPassRequest();
  } else if (what == QLatin1String("set-pass") && args.isEmpty()) {
    QString fresh = qEnvironmentVariable("SALUBRITATE_REMOTE_NEW_PASSWORD");
    if (fresh.isEmpty()) fresh = StdinLine();
    fresh = core::CleanText(fresh).toUpper().left(40);
    if (fresh.isEmpty()) {
      err << "Lipseste parola!!\n";
      return 2;
    }
    lines = SetPassRequest(fresh);
  } else if (what == QLatin1String("upload") && args.isEmpty()) {
    srv = QDir(TempFolder()).filePath(QStringLiteral("Srv"));
    QDir().mkpath(TempFolder());
    // QFile::copy does not overwrite, so a leftover Srv would make the upload of a given archive
    // fail.
    if (QFile::exists(srv) && !QFile::remove(srv)) {
      err << "Salvare pe server: Salvarea nu s-a facut!\n";
      return 1;
    }
    if (!archive.isEmpty()) {
      if (!QFile::copy(archive, srv)) {
        err << "Salvare pe server: Salvarea nu s-a facut!\n";
        return 1;
      }
      // The default remark belongs to a ready archive; a fresh copy of the data goes out with the
      // remark as given, even empty.
      lines = PutFileRequest(remark.isEmpty() ? QStringLiteral("Salvare la inchiderea programului.") : remark);
    } else {
      // SaveDataCopy reports failure in two ways, false or an exception; both leave `saved` false
      // and end in the same message and code 1.
      bool saved = false;
      try {
        saved = safety::SaveDataCopy(srv);
      } catch (const std::exception& e) {
        err << QString::fromUtf8(e.what()) << "\n";
      }
      if (!saved) {
        QFile::remove(srv);
        err << "Salvare pe server: Salvarea nu s-a facut!\n";
        return 1;
      }
      lines = PutFileRequest(remark);
    }
    attachments << srv;
  } else if (what == QLatin1String("list") && args.isEmpty()) {
    lines = ListRequest();
  } else if ((what == QLatin1String("download") && args.size() == 1 && !outFile.isEmpty()) ||
             (what == QLatin1String("delete") && args.size() == 1)) {
    bool ok = false;
    id = args[0].toLongLong(&ok);
    if (!ok || id <= 0) return Usage(err, usage);
    lines = what == QLatin1String("download") ? GetFileRequest(id) : DeleteRequest(id);
  } else {
    return Usage(err, usage);
  }

  QString error, reply;
  const bool ok = Run(lines, attachments, email, password, &error, &reply);
  // Srv is needed only during the exchange, so it goes before the outcome is looked at, and no
  // later return can leave it behind.
  if (!srv.isEmpty()) QFile::remove(srv);
  if (!ok) {
    err << "Transmitere date: " << error << "\n";
    if (!srv.isEmpty()) err << "Salvare pe server: Salvarea nu s-a facut!\n";
    return 1;
  }
  const ReplyResult result = ReadReply(reply, TempFolder());
  if (!result.readable) {
    for (const QString& name : result.written)
      if (name != QLatin1String("Stoc.dbf")) QFile::remove(QDir(TempFolder()).filePath(name));
    err << "Transmitere date: " << kTransferError << "\n";
    return 1;
  }
  // A wrong password arrives as a readable reply to a successful exchange, so it is told apart
  // only here.
  if (result.passWrong) {
    err << "Conectare la server: Parola este incorecta!\n";
    return 1;
  }
  for (const QString& message : result.messages) out << "Mesaj de la Server: " << message << "\n";
  const QString stoc = QDir(TempFolder()).filePath(QStringLiteral("Stoc.dbf"));
  // The commands without a branch below, such as delete or upload, print just the server's
  // messages.
  if (what == QLatin1String("info") || what == QLatin1String("check-code")) {
    out << "E-mail: " << email << "\n";
    if (!result.dataIn.isEmpty()) out << "Data crearii: " << result.dataIn << "\n";
    // The flag is inverted: true means the code is not confirmed, hence "NU", and check-code then
    // ends with 1. Without a value nothing is printed.
    if (result.codeButton) out << "Cod confirmat: " << (*result.codeButton ? "NU" : "DA") << "\n";
    if (what == QLatin1String("check-code") && result.codeButton.value_or(false)) {
      err << "Verificare Cod: Codul introdus este incorect!\n";
      return 1;
    }
  } else if (what == QLatin1String("list")) {
    // The list of written names is asked, not the disk, where a Stoc.dbf of an earlier run could
    // pass for this reply.
    if (!result.written.contains(QStringLiteral("Stoc.dbf"))) {
      err << "Transmitere date: " << kTransferError << "\n";
      return 1;
    }
    out << "IDSTOC\tDATAORA\tOBS\n";
    for (const CopyRow& row : ReadCopies(stoc))
      out << row.id << "\t" << row.when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << "\t" << row.remark << "\n";
    QFile::remove(stoc);
  } else if (what == QLatin1String("download")) {
    // The downloaded archive is named by its bare id: for id 17 the file is "17" in TempFolder.
    const QString got = QDir(TempFolder()).filePath(QString::number(id));
    if (!result.written.contains(QString::number(id))) {
      err << "Transmitere date: " << kTransferError << "\n";
      return 1;
    }
    // Neither rename nor copy replaces an existing file, so the old one goes first, but only after
    // the download is known to have arrived.
    QFile::remove(outFile);
    if (!QFile::rename(got, outFile) && !(QFile::copy(got, outFile) && QFile::remove(got))) {
      err << "Nu pot scrie " << outFile << "\n";
      return 1;
    }
  }
  return 0;
}

int CliSuggest(const QStringList& given, QTextStream& out, QTextStream& err) {
  QStringList args = given;
  Suggestion s;
  // Every option is required: the first one missing stops the chain and leads to the usage text.
  const bool all = TakeOption(args, QStringLiteral("--name"), &s.name) &&
                   TakeOption(args, QStringLiteral("--locality"), &s.locality) &&
                   TakeOption(args, QStringLiteral("--phone"), &s.phone) &&
                   TakeOption(args, QStringLiteral("--email"), &s.email) &&
                   TakeOption(args, QStringLiteral("--text"), &s.text);
  if (!all || !args.isEmpty())
    return Usage(err, QStringLiteral("suggest --name N --locality L --phone P --email E --text T"));
  s.name = core::CleanText(s.name);
  s.phone = core::CleanText(s.phone);
  s.locality = core::CleanText(s.locality).toUpper();
  if (s.name.size() <= 2) return err << "Nume incorect!\n", 2;
  if (!IsValidPhone(s.phone)) return err << "Telefon incorect!\n", 2;
  if (!IsValidEmail(s.email)) return err << "Email incorect!\n", 2;
  // The text is measured cleaned, so blanks do not count as content, but it is sent as typed.
  if (core::CleanText(s.text).size() < 2) return err << "Sugestia dvs este prea scurta!\n", 2;
  if (!SendSuggestion(s)) {
    err << "Transmitere Sugestie: Mesajul nu poate fi transmis! Verificati daca aveti internet sau daca nu ati "
           "restrictionat accesul la internet al programului!\n";
    return 1;
  }
  out << "Transmitere Sugestie: Mesajul a fost transmis! Raspunsul il veti primi in curand in emailul dvs. sau la "
         "telefon. Va multumim!\n";
  return 0;
}

}  // namespace remote
