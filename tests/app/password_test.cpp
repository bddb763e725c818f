/*
 * Exercises the two stored forms of the administration password: the fixed coded text that old
 * settings files hold and the salted hash that takes its place. The plain tests compare texts and
 * hashes directly. The fixture tests go through the settings value WIN in section INIT, where a
 * correct entry against the old form also rewrites the stored value, so wrong entries have to be
 * tried before the right one.
 */
#include <QString>

#include "appfixture.h"
#include "cp1250.h"
#include "password.h"
#include "settings.h"
#include "testsupport.h"

#include <filesystem>
#include <stdexcept>

namespace {

QByteArray Bytes(const QString& text) { return QByteArray::fromStdString(core::toCp1250(text)); }

// Reference values worked out by hand from the generator's definition, for
// the stored forms old settings files hold.
TEST(CodeazaStr, GivesTheStoredFormOfOldSettingsFiles) {
  // PAROLA and parola differ only in case but give 13 and 14 bytes, and the empty password still
  // has a text of 7 bytes, so a coded text is not empty just because the password is.
  const struct {
    const char* password;
    const char* hex;
  } cases[] = {
      {"PAROLA", "3b41523b4c5a82466b6e4f5041"},
      {"parola", "6c6d2a294e612f6f296c4a707261"},
      {"", "572c2a48574fa1"},
      {"A", "447b9e293c44323441"},
  };
  // toHex writes lower-case digits, so the table has to use them too.
  for (const auto& c : cases)
    EXPECT_EQ(Bytes(app::CodeazaStr(QString::fromLatin1(c.password))).toHex(), QByteArray(c.hex)) << c.password;
}

TEST(CodeazaStr, SamePasswordSameTextOneCharacterApartDifferent) {
  EXPECT_EQ(app::CodeazaStr(QStringLiteral("SECRET1")), app::CodeazaStr(QStringLiteral("SECRET1")));
  EXPECT_NE(app::CodeazaStr(QStringLiteral("SECRET1")), app::CodeazaStr(QStringLiteral("SECRET2")));
  EXPECT_NE(app::CodeazaStr(QStringLiteral("secret1")), app::CodeazaStr(QStringLiteral("SECRET1")));
}

// PasswordMatches gets only the entry and the stored text, so what it needs of the salt has to be
// in that text.
TEST(PasswordHash, VerifiesOnlyTheSamePasswordAndIsSalted) {
  const QString first = app::HashPassword(QStringLiteral("Parola Mea"));
  const QString second = app::HashPassword(QStringLiteral("Parola Mea"));
  EXPECT_TRUE(app::IsPasswordHash(first));
  EXPECT_NE(first, second);  // salted: equal passwords give different texts
  EXPECT_FALSE(first.contains(QStringLiteral("Parola")));
  EXPECT_TRUE(app::PasswordMatches(QStringLiteral("Parola Mea"), first));
  EXPECT_FALSE(app::PasswordMatches(QStringLiteral("parola mea"), first));
  EXPECT_FALSE(app::PasswordMatches(QString(), first));
}

// The fixture has the name of the function app::StoredPassword, so the test bodies need the app::
// prefix to reach the function.
class StoredPassword : public AppFixture {};

TEST_F(StoredPassword, OldFormUnlocksOnceAndIsReplacedByTheHash) {
  // The settings file gives values back without end blanks.
  const QString old = app::CodeazaStr(QStringLiteral("PRIMARIE"));
  core::WriteDataSetting(QStringLiteral("INIT"), QStringLiteral("WIN"), old);
  // The text read back is the baseline for the wrong entry below; the one written may differ from
  // it at the ends.
  const QString stored = app::StoredPassword();

  EXPECT_FALSE(app::CheckPassword(QStringLiteral("primarie")));
  EXPECT_EQ(app::StoredPassword(), stored) << "a wrong entry changes nothing";

  EXPECT_TRUE(app::CheckPassword(QStringLiteral("PRIMARIE")));
  const QString now = app::StoredPassword();
  EXPECT_TRUE(app::IsPasswordHash(now));
  // This second check runs against the hash, the first one ran against the old form.
  EXPECT_TRUE(app::CheckPassword(QStringLiteral("PRIMARIE")));
  EXPECT_FALSE(app::CheckPassword(QStringLiteral("PRIMARI")));
}

// About one old password in 190 has an encoded form that begins or ends with
// the byte 0xA0 (a no-break space); the old program kept it, so it must unlock.
TEST_F(StoredPassword, OldFormWithNoBreakSpaceAtAnEndUnlocks) {
  const QChar nbsp(0xA0);
  QStringList found;  // one beginning, one ending with it
  // Numbered candidates make the search find the same passwords on each run, and the bound ends it
  // when nothing fits.
  for (int n = 0; n < 20000 && found.size() < 2; ++n) {
    const QString candidate = QStringLiteral("PAROLA%1").arg(n);
    const QString coded = app::CodeazaStr(candidate);
    const bool wanted = found.isEmpty() ? coded.startsWith(nbsp) || coded.endsWith(nbsp)
                                        : (coded.startsWith(nbsp) != app::CodeazaStr(found.first()).startsWith(nbsp));
    if (wanted) found.append(candidate);
  }
  // Without a password found, the loop below would check nothing and still pass.
  ASSERT_FALSE(found.isEmpty());
  for (const QString& password : found) {
    // Puts the old form back, since the round before left a hash in WIN.
    core::WriteDataSetting(QStringLiteral("INIT"), QStringLiteral("WIN"), app::CodeazaStr(password));
    EXPECT_FALSE(app::CheckPassword(password + QLatin1Char('X'))) << password.toStdString();
    EXPECT_TRUE(app::CheckPassword(password)) << password.toStdString();
    EXPECT_TRUE(app::IsPasswordHash(app::StoredPassword()));
  }
}

// With nothing stored CheckPassword refuses the entry, so only HasPassword tells a missing
// password from a wrong one.
TEST_F(StoredPassword, EmptyWinMeansNoPassword) {
  EXPECT_FALSE(app::HasPassword());
  EXPECT_FALSE(app::CheckPassword(QStringLiteral("X")));
  app::StorePassword(QStringLiteral("X"));
  EXPECT_TRUE(app::HasPassword());
  app::StorePassword(QString());
  EXPECT_FALSE(app::HasPassword());
}

}  // namespace

// A settings file that cannot be read never reads as "no password".
TEST_F(StoredPassword, AnUnreadableSettingsFileKeepsAdministrationLocked) {
  app::StorePassword(QStringLiteral("X"));
  const std::filesystem::path file = core::DataSettingsPath();
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  EXPECT_THROW(app::HasPassword(), std::runtime_error) << "a directory in its place";
  EXPECT_THROW(app::CheckPassword(QStringLiteral("X")), std::runtime_error);
  std::filesystem::remove(file);
  // The file starts with an empty WIN, so a reader that stopped at the first part would report no
  // password; the 5 MiB of semicolons make it too large.
  testing_support::WriteFileBytes(file, "[INIT]\r\nWIN=\r\n" + std::string(5 * 1024 * 1024, ';'));
  EXPECT_THROW(app::HasPassword(), std::runtime_error) << "larger than a settings file";
  std::filesystem::remove(file);
  EXPECT_FALSE(app::HasPassword()) << "a missing file is a fresh data directory";
}
