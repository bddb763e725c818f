/*
 * Runs the password command inside the test process, with strings in place of the standard
 * streams, and checks its exit codes: 0 for success, 1 for a password that does not match, 2 for
 * arguments or input it cannot use. Calls within a test work on the password left by the calls
 * before them.
 */
#include <QString>
#include <QTextStream>

#include "appfixture.h"
#include "cli_app.h"
#include "password.h"
#include "settings.h"

namespace {

class CliAdminPassword : public AppFixture {
 protected:
  // The input is taken by value because the text stream needs a string it can modify. Both outputs
  // are cleared first, so err_ holds the messages of the last run only.
  int Run(const QStringList& args, QString input = QString()) {
    out_.clear();
    err_.clear();
    QTextStream out(&out_), err(&err_), in(&input);
    return app::CliAdminPassword(args, out, err, &in);
  }
  QString out_, err_;
};

TEST_F(CliAdminPassword, SetCheckClear) {
  EXPECT_EQ(Run({"--check", "ORICE"}), 0) << "no password: everything unlocks";
  EXPECT_EQ(Run({"--set", "Noua Parola"}), 0);
  EXPECT_TRUE(app::IsPasswordHash(app::StoredPassword()));
  EXPECT_EQ(Run({"--check", "Noua Parola"}), 0);
  EXPECT_EQ(Run({"--check", "noua parola"}), 1);
  // An empty password is a wrong one when checked (1), but a usage error when set (2).
  EXPECT_EQ(Run({"--check", ""}), 1);
  EXPECT_EQ(Run({"--clear"}), 0);
  EXPECT_FALSE(app::HasPassword());
  // The temporary directories choosing the data directory made are gone.
  EXPECT_FALSE(std::filesystem::exists(home() / "Temp"));
  EXPECT_FALSE(std::filesystem::exists(home() / "TEMPORAR"));
}

// "-" takes the password from standard input, so it is not on the command
// line for everyone to see; its blanks count, the line break does not.
TEST_F(CliAdminPassword, DashReadsThePasswordFromStandardInput) {
  // Only the first line counts, without its \r\n, so the password stored is " Din Intrare" with
  // the leading blank.
  EXPECT_EQ(Run({"--set", "-"}, QStringLiteral(" Din Intrare\r\nalta linie\n")), 0);
  EXPECT_EQ(Run({"--check", "-"}, QStringLiteral(" Din Intrare\n")), 0);
  EXPECT_EQ(Run({"--check", " Din Intrare"}), 0);
  EXPECT_EQ(Run({"--check", "-"}, QStringLiteral("Din Intrare\n")), 1);
  EXPECT_EQ(Run({"--set", "-"}, QString()), 2) << "nothing on standard input";
  // The refused --set has left the earlier password in force.
  EXPECT_EQ(Run({"--check", " Din Intrare"}), 0);
}

TEST_F(CliAdminPassword, OldFormPasswordIsCheckedAndUpgraded) {
  // Puts the old encoding straight into the settings; the first successful check replaces it with
  // a hash.
  core::WriteDataSetting(QStringLiteral("INIT"), QStringLiteral("WIN"), app::CodeazaStr(QStringLiteral("VECHE")));
  EXPECT_EQ(Run({"--check", "VECHE"}), 0);
  EXPECT_TRUE(app::IsPasswordHash(app::StoredPassword()));
}

TEST_F(CliAdminPassword, WrongUsageExitsTwoAndChangesNothing) {
  app::StorePassword(QStringLiteral("P"));
  const QString stored = app::StoredPassword();
  // A new password of 33 characters is refused just like an empty one.
  const QList<QStringList> cases = {{}, {"--set"}, {"--set", ""}, {"--set", QString(33, 'x')},
                                    {"--check"}, {"--clear", "x"}, {"--bogus"}};
  for (const QStringList& args : cases) {
    EXPECT_EQ(Run(args), 2) << args.join(' ').toStdString();
    EXPECT_FALSE(err_.isEmpty());
  }
  EXPECT_EQ(app::StoredPassword(), stored);
}

}  // namespace
