#include "password.h"

#include <sodium.h>

#include <stdexcept>
#include <string>

#include "cp1250.h"
#include "settings.h"

namespace app {

namespace {

const QString kSection = QStringLiteral("INIT");
const QString kKey = QStringLiteral("WIN");

// The 32-bit linear congruential generator of the old encoding; a draw for a
// range n is the high half of the 64-bit product of the new state and n.
class OldRandom {
 public:
  explicit OldRandom(quint32 seed) : state_(seed) {}
  quint32 draw(quint32 range) {
    state_ = state_ * 134775813u + 1u;
    return static_cast<quint32>((static_cast<quint64>(state_) * range) >> 32);
  }

 private:
  quint32 state_;
};

QString TrimAsciiBlanks(const QString& text) {
  qsizetype b = 0, e = text.size();
  while (b < e && text.at(b).unicode() <= 0x20) ++b;
  while (e > b && text.at(e - 1).unicode() <= 0x20) --e;
  return text.mid(b, e - b);
}

void EnsureSodium() {
  static const int ready = sodium_init();
  if (ready < 0) throw std::runtime_error("Biblioteca de criptare nu poate porni.");
}

}  // namespace

QString CodeazaStr(const QString& password) {
  std::string text = core::toCp1250(password);
  quint32 sum = 0;
  for (unsigned char c : text) sum += c;
  OldRandom random(sum);

  // Positions below count from 1, as the stored form was defined.
  const quint32 inserts = random.draw(30) + 6;
  for (quint32 n = 0; n < inserts; ++n) {
    const quint32 position = random.draw(static_cast<quint32>(text.size())) + 1;
    const char c = static_cast<char>(random.draw(150) + 32);
    text.insert(text.begin() + (position - 1), c);
  }
  const quint32 swaps = random.draw(50) + 50;
  text.insert(text.begin(), ' ');
  const quint32 range = static_cast<quint32>(text.size()) - 2;
  for (quint32 n = 0; n < swaps; ++n) {
    const quint32 i = random.draw(range) + 2;
    const quint32 j = random.draw(range) + 2;
    text[0] = text[i - 1];
    text[i - 1] = text[j - 1];
    text[j - 1] = text[0];
  }
  return core::fromCp1250ToQString(text);
}

QString HashPassword(const QString& password) {
  EnsureSodium();
  const QByteArray bytes = password.toUtf8();
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, bytes.constData(), static_cast<unsigned long long>(bytes.size()),
                        crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw std::runtime_error("Nu pot memora parola: memorie insuficienta.");
  return QString::fromLatin1(out);
}

bool IsPasswordHash(const QString& stored) { return stored.startsWith(QLatin1String("$argon2")); }

bool PasswordMatches(const QString& entry, const QString& stored) {
  if (stored.isEmpty() || entry.isEmpty()) return false;
  if (IsPasswordHash(stored)) {
    EnsureSodium();
    const QByteArray hash = stored.toLatin1();
    const QByteArray bytes = entry.toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), bytes.constData(),
                                    static_cast<unsigned long long>(bytes.size())) == 0;
  }
  // The settings file gives values back without end blanks, so the encoded
  // entry is compared the same way. Only ASCII blanks and control characters
  // count, as they did for the old program: a no-break space (byte 0xA0) at
  // either end of an encoded form is part of it.
  return TrimAsciiBlanks(CodeazaStr(entry)) == TrimAsciiBlanks(stored);
}

QString StoredPassword() {
  // Fails closed: only a settings file that was read and holds an empty WIN
  // means that there is no password.
  try {
    return core::ReadDataSettingOrFail(kSection, kKey);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string(e.what()) + "; administrarea ramane blocata.");
  }
}

bool HasPassword() { return !StoredPassword().isEmpty(); }

void StorePassword(const QString& password) {
  core::WriteDataSetting(kSection, kKey, password.isEmpty() ? QString() : HashPassword(password));
}

bool CheckPassword(const QString& entry) {
  const QString stored = StoredPassword();
  if (!PasswordMatches(entry, stored)) return false;
  if (!IsPasswordHash(stored)) StorePassword(entry);
  return true;
}

}  // namespace app
