#pragma once
// The administrator password. Old settings files hold it in the reversible
// form of CodeazaStr; whoever reads Tomvera.set or a backup could recover such
// a password, so a password is now stored as a salted, slow hash (Argon2id,
// libsodium's crypto_pwhash_str). An old value still unlocks, and is replaced
// by the hash the first time it does. An empty WIN means no password.
#include <QString>

namespace app {

// The old encoding, kept bit for bit so that old settings files still unlock:
// a text of single-byte characters (CP1250) shuffled by the generator
// s = s * 134775813 + 1 seeded with the sum of the character codes.
QString CodeazaStr(const QString& password);

// A salted hash of the password (UTF-8), "$argon2id$..." text. Throws
// std::runtime_error when the hashing library cannot work (out of memory).
QString HashPassword(const QString& password);
// True when the stored text is a hash made by HashPassword (else it is the
// old form, or empty).
bool IsPasswordHash(const QString& stored);
// True when `entry` is the password `stored` stands for: a hash is verified,
// the old form is compared with CodeazaStr of the entry, its end blanks removed
// (letter case counts). An empty entry never matches a set password.
bool PasswordMatches(const QString& entry, const QString& stored);

// The stored password: WIN of section "INIT" of the data settings file.
// Throws std::runtime_error when the settings file is there but cannot be
// read (administration then stays locked).
QString StoredPassword();
bool HasPassword();
// Stores `password` as its hash; an empty one removes the password (WIN empty).
void StorePassword(const QString& password);
// Checks an entry against the stored password; an old-form value that
// matches is replaced by the hash. False when no password is stored.
bool CheckPassword(const QString& entry);

}  // namespace app
