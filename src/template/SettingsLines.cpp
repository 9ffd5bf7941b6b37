/*
 * Converts between typed values and the text of one settings line, in both directions. The writers
 * joinList and fromText decide whether a text needs quoting and leave the escaping to quoted; the
 * readers splitList and toText undo it through readQuoted. A number or boolean that does not
 * convert throws Failure, while a malformed quoted text raises nothing and is returned as plain
 * text. The list separator is looked up in DelimiterTable at each call, so lists are written and
 * split with whatever character its first entry starts with.
 */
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

const QChar kCarriageReturn = QLatin1Char('\r');
const QChar kLineFeed = QLatin1Char('\n');
// After a quote inside a quoted text: the letters that stand for the line breaks.
const QChar kCarriageReturnLetter = QLatin1Char('r');
const QChar kLineFeedLetter = QLatin1Char('n');

bool holdsLineBreak(const QString& text)
{
    return text.contains(kCarriageReturn) || text.contains(kLineFeed);
}

bool needsQuotes(const QString& text)
{
    return text.contains(separator()) || holdsLineBreak(text) || text.startsWith(kQuote);
}

// The quoted text that begins at pos (a double quote): true, with the text and the position just
// past its closing quote, when it closes on this line.
bool readQuoted(const QString& line, qsizetype pos, QString* text, qsizetype* end)
{
    // On a false return the text may hold a partly read value, so callers use it only after true.
    text->clear();
    const qsizetype n = line.size();
    for (qsizetype i = pos + 1; i < n; ++i) {
        if (line[i] != kQuote) {
            *text += line[i];
            continue;
        }
        // At the end of the line next is a null character, which matches no escape, so a quote in
        // the last position closes the text. For "a""b" the doubled quote at 2 and 3 yields one
        // quote, and the quote at 5 closes with end = 6.
        const QChar next = i + 1 < n ? line[i + 1] : QChar();
        if (next == kQuote)
            *text += kQuote;
        else if (next == kCarriageReturnLetter)
            *text += kCarriageReturn;
        else if (next == kLineFeedLetter)
            *text += kLineFeed;
        else {
            *end = i + 1;
            return true;
        }
        // Skips the second character of the escape pair, which would otherwise be read again as
        // text or as a closing quote.
        ++i;
    }
    return false;
}
}

int toNumber(const QString& value, int min, int max)
{
    const QString trimmed = value.trimmed();
    bool ok = false;
    const qlonglong n = trimmed.toLongLong(&ok, 10);
    if (!ok)
        throw Failure(ErrorNumber::TypeMismatch, QStringLiteral("Type mismatch"));
    // The range is checked on the 64-bit value, before the narrowing to int. With limits 0 and
    // 255, "300" is an overflow; digits too long for 64 bits already failed above as a type
    // mismatch.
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
    // Any nonzero number counts as true, so both "1" and "-1" do.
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
    // Only the first byte of the encoded character is kept; a character that encodes to nothing
    // gives 0.
    const QByteArray bytes = TextCodec::encode(line.left(1));
    return bytes.isEmpty() ? 0 : uchar(bytes[0]);
}

QString fromCharacter(int code)
{
    return TextCodec::decodeByte(uchar(code));
}

QString quoted(const QString& text)
{
    QString line;
    line.reserve(text.size() + 2);
    line += kQuote;
    for (const QChar c : text) {
        if (c == kQuote)
            line += QStringLiteral("\"\"");
        else if (c == kCarriageReturn)
            line += kQuote + kCarriageReturnLetter;
        else if (c == kLineFeed)
            line += kQuote + kLineFeedLetter;
        else
            line += c;
    }
    line += kQuote;
    return line;
}

QString joinList(const QStringList& values)
{
    QString line;
    for (const QString& value : values) {
        line += needsQuotes(value) ? quoted(value) : value;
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
    // Runs until exactly count values exist, so surplus values are ignored. With a comma as
    // separator, "A,,B" and count 4 give A, empty, B, empty.
    while (values.size() < count) {
        if (pos >= n) {
            values.append(QString());
            continue;
        }
        if (line[pos] == kQuote) {
            // A quoted value that never closes, or runs on past its closing quote, is taken as
            // plain text, as an older file may hold one.
            QString text;
            qsizetype end = 0;
            // A closing quote counts only when the separator or the end of the line follows. "x"y,
            // is therefore read as the plain value "x"y.
            if (readQuoted(line, pos, &text, &end) && (end >= n || line[end] == sep)) {
                values.append(text);
                // After a value that ends the line, pos is one past n, which the pos >= n test
                // above still catches.
                pos = end + 1;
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

QString fromText(const QString& text)
{
    // The separator needs no quoting here, since the line holds one value and toText never splits
    // it.
    return holdsLineBreak(text) || text.startsWith(kQuote) ? quoted(text) : text;
}

QString toText(const QString& line)
{
    if (!line.startsWith(kQuote))
        return line;
    QString text;
    qsizetype end = 0;
    return readQuoted(line, 0, &text, &end) && end == line.size() ? text : line;
}

} // namespace SettingsLines
