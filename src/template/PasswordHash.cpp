#include "template/PasswordHash.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace PasswordHash {

namespace {
const QString kMarker = QStringLiteral("pbkdf2-sha256");
const QChar kSep = QLatin1Char('$');

// The largest iteration count accepted from a file, so that a damaged line cannot stall a check.
constexpr int MaxIterations = 10000000;

QByteArray derive(const QString& password, const QByteArray& salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              HashBytes);
}

// Empty text passes too, as the loop finds nothing to refuse, so parse tests for an empty salt
// itself.
bool isHex(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

struct Parsed
{
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};

bool parse(const QString& stored, Parsed* out)
{
    const QStringList parts = stored.split(kSep);
    if (parts.size() != 4 || parts[0] != kMarker)
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1 || iterations > MaxIterations)
        return false;
    if (parts[2].isEmpty() || parts[2].size() % 2 || !isHex(parts[2]))
        return false;
    if (parts[3].size() != HashBytes * 2 || !isHex(parts[3]))
        return false;
    // Written only after all four parts have passed, so a refused line leaves out untouched.
    out->iterations = iterations;
    out->salt = QByteArray::fromHex(parts[2].toLatin1());
    out->hash = QByteArray::fromHex(parts[3].toLatin1());
    return true;
}

// Gathers the differences of all bytes instead of stopping at the first, so the time taken does
// not tell how many leading bytes agree.
bool equalConstantTime(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= uchar(a[i]) ^ uchar(b[i]);
    return diff == 0;
}
}

QString make(const QString& password, const QByteArray& salt, int iterations)
{
    if (password.isEmpty())
        return QString();
    return kMarker + kSep + QString::number(iterations) + kSep + QString::fromLatin1(salt.toHex()) + kSep
        + QString::fromLatin1(derive(password, salt, iterations).toHex());
}

QString make(const QString& password)
{
    quint32 words[SaltBytes / 4];
    QRandomGenerator::system()->fillRange(words);
    return make(password, QByteArray(reinterpret_cast<const char*>(words), SaltBytes), Iterations);
}

bool isHashForm(const QString& stored)
{
    Parsed parsed;
    return parse(stored, &parsed);
}

// Applying this twice changes nothing more, because the output of make passes isHashForm.
QString fromStoredLine(const QString& line)
{
    if (line.isEmpty() || isHashForm(line))
        return line;
    return make(line);
}

bool matches(const QString& typed, const QString& stored)
{
    if (stored.isEmpty())
        return typed.isEmpty();
    Parsed parsed;
    if (!parse(stored, &parsed))
        return false;
    return equalConstantTime(derive(typed, parsed.salt, parsed.iterations), parsed.hash);
}

} // namespace PasswordHash
