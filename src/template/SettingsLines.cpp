#include "template/SettingsLines.h"

#include "shell/Failure.h"
#include "shell/TextCodec.h"
#include "template/Records.h"

namespace SettingsLines {

namespace {
const QChar kQuote = QLatin1Char('"');

QChar separator()
{
    return DelimiterTable[0].at(0);
}

bool needsQuotes(const QString& text)
{
    return text.contains(separator()) || text.startsWith(kQuote);
}
}

int toNumber(const QString& value, int min, int max)
{
    const QString trimmed = value.trimmed();
    bool ok = false;
    const qlonglong n = trimmed.toLongLong(&ok, 10);
    if (!ok)
        throw Failure(ErrorNumber::TypeMismatch, QStringLiteral("Type mismatch"));
    if (n < min || n > max)
        throw Failure(ErrorNumber::Overflow, QStringLiteral("Overflow"));
    return int(n);
}

bool toBoolean(const QString& value)
{
    const QString trimmed = value.trimmed();
    if (trimmed.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (trimmed.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const qlonglong n = trimmed.toLongLong(&ok, 10);
    if (!ok)
        throw Failure(ErrorNumber::TypeMismatch, QStringLiteral("Type mismatch"));
    return n != 0;
}

QString fromBoolean(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

int toCharacter(const QString& line)
{
    if (line.isEmpty())
        throw Failure(ErrorNumber::InvalidProcedureCall, QStringLiteral("Invalid procedure call or argument"));
    const QByteArray bytes = TextCodec::encode(line.left(1));
    return bytes.isEmpty() ? 0 : uchar(bytes[0]);
}

QString fromCharacter(int code)
{
    return TextCodec::decodeByte(uchar(code));
}

QString joinList(const QStringList& values)
{
    QString line;
    for (const QString& value : values) {
        if (needsQuotes(value)) {
            QString quoted = value;
            quoted.replace(kQuote, QStringLiteral("\"\""));
            line += kQuote + quoted + kQuote;
        } else {
            line += value;
        }
        line += separator();
    }
    return line;
}

QStringList splitList(const QString& line, int count)
{
    QStringList values;
    const QChar sep = separator();
    qsizetype pos = 0;
    const qsizetype n = line.size();
    while (values.size() < count) {
        if (pos >= n) {
            values.append(QString());
            continue;
        }
        if (line[pos] == kQuote) {
            // A quoted text runs to the quote that is not doubled; a value that never closes is
            // taken as plain text, as an older file may hold one.
            QString text;
            qsizetype i = pos + 1;
            bool closed = false;
            while (i < n) {
                if (line[i] == kQuote) {
                    if (i + 1 < n && line[i + 1] == kQuote) {
                        text += kQuote;
                        i += 2;
                        continue;
                    }
                    closed = true;
                    break;
                }
                text += line[i++];
            }
            if (closed && (i + 1 >= n || line[i + 1] == sep)) {
                values.append(text);
                pos = i + 2;
                continue;
            }
        }
        const qsizetype comma = line.indexOf(sep, pos);
        if (comma < 0) {
            values.append(line.mid(pos));
            pos = n;
        } else {
            values.append(line.mid(pos, comma - pos));
            pos = comma + 1;
        }
    }
    return values;
}

} // namespace SettingsLines
