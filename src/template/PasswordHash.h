#pragma once

#include <QString>

// The preferences password is kept only as a salted PBKDF2 hash in one line of text:
//   pbkdf2-sha256$<iterations>$<salt in hex>$<hash in hex>
// An empty text means that no password is set.
namespace PasswordHash {

constexpr int Iterations = 100000;
constexpr int SaltBytes = 16;
constexpr int HashBytes = 32;

// The hash form of a password with a fresh random salt; empty for an empty password.
QString make(const QString& password);
QString make(const QString& password, const QByteArray& salt, int iterations);

// True when the text is in the hash form above (and not a password kept as text by an older file).
bool isHashForm(const QString& stored);

// What a stored line holds, as the record keeps it: the hash form unchanged, empty unchanged, and
// any other text taken as a password that an older program stored as text, hashed now.
QString fromStoredLine(const QString& line);

// Whether the typed text is the password of the stored hash; compared in constant time. With no
// password stored only an empty text matches.
bool matches(const QString& typed, const QString& stored);

} // namespace PasswordHash
