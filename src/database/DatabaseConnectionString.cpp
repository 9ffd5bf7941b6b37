/*
 * Takes connection strings apart and answers the questions asked of them: which engine, which
 * file, which password. The parser turns the string into an ordered list of pairs with upper-case
 * keys, and the engine and file lookups parse the string again on each call, so no state is kept
 * between them. Taking the password out works on the raw text instead, so the other segments keep
 * their spelling and quoting; the parser is used there only to unquote the password. No database
 * is touched.
 */
#include "database/Database.h"

#include "database/DatabaseInternal.h"

#include <QFileInfo>

// Connection strings taken apart, their engine and database file, and their passwords left out.

QString ConnectionStringParts::value(const QString& key) const
{
    // Parsed keys are stored in upper case, so folding the argument makes the lookup ignore case.
    // The first of several equal keys wins. A missing key gives a null string, which isEmpty()
    // can't tell from an empty value; has() can.
    const QString k = key.toUpper();
    for (const auto& item : items) {
        if (item.first == k)
            return item.second;
    }
    return {};
}

bool ConnectionStringParts::has(const QString& key) const
{
    const QString k = key.toUpper();
    for (const auto& item : items) {
        if (item.first == k)
            return true;
    }
    return false;
}

ConnectionStringParts parseConnectionString(const QString& connectionString)
{
    ConnectionStringParts parts;
    int i = 0;
    const int n = connectionString.size();
    while (i < n) {
        const int eq = connectionString.indexOf(QLatin1Char('='), i);
        // Trailing text without "=" ends the parse, and the pairs found so far are kept.
        if (eq < 0)
            break;
        const QString key = connectionString.mid(i, eq - i).trimmed().toUpper();
        int j = eq + 1;
        // Blanks are skipped first so that a quote after "= " is still seen as an opening quote.
        while (j < n && connectionString[j] == QLatin1Char(' '))
            ++j;
        QString value;
        if (j < n && (connectionString[j] == QLatin1Char('"') || connectionString[j] == QLatin1Char('\''))) {
            // A quoted value may hold ";"; the quote is doubled inside.
            const QChar quote = connectionString[j];
            ++j;
            while (j < n) {
                if (connectionString[j] == quote) {
                    // The value 'a''b' comes out as a'b: the doubled quote adds one character and
                    // moves j by two.
                    if (j + 1 < n && connectionString[j + 1] == quote) {
                        value += quote;
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                value += connectionString[j++];
            }
            // Text between the closing quote and the next ";" is ignored. An unclosed quote has
            // run to the end, so nothing is found and the loop stops.
            const int semi = connectionString.indexOf(QLatin1Char(';'), j);
            i = semi < 0 ? n : semi + 1;
        } else {
            const int semi = connectionString.indexOf(QLatin1Char(';'), j);
            const int end = semi < 0 ? n : semi;
            value = connectionString.mid(j, end - j).trimmed();
            i = end + 1;
        }
        if (!key.isEmpty())
            parts.items.append({key, value});
    }
    return parts;
}

DbEngine engineOf(const QString& connectionString)
{
    const QString provider = parseConnectionString(connectionString).value(QStringLiteral("Provider")).toUpper();
    // The prefix match lets any version suffix through, so "Microsoft.Jet.OLEDB.4.0" is served by
    // SQLite as well. A string without a provider falls through to None.
    if (provider.startsWith(QLatin1String("MICROSOFT.JET.OLEDB"))
        || provider.startsWith(QLatin1String("MICROSOFT.ACE.OLEDB")) || provider == QLatin1String("SQLITE"))
        return DbEngine::SQLite;
    if (provider == QLatin1String("POSTGRESQL") || provider == QLatin1String("PGSQL")
        || provider == QLatin1String("POSTGRES"))
        return DbEngine::PostgreSQL;
    if (provider.startsWith(QLatin1String("MSDASQL")) || provider == QLatin1String("ODBC"))
        return DbEngine::Odbc;
    return DbEngine::None;
}

QString defaultConnectionString(const QString& dbfMdbPath)
{
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;") + QStringLiteral("Data Source=") + dbfMdbPath
        + QStringLiteral(";") + QStringLiteral("Persist Security Info=False");
}

QString databaseFileOf(const QString& connectionString)
{
    if (engineOf(connectionString) != DbEngine::SQLite)
        return {};
    return parseConnectionString(connectionString).value(QStringLiteral("Data Source"));
}

namespace DbInternal {

QString withoutPassword(const QString& connectionString, QString* password)
{
    // Split into raw "key=value" segments, a quoted value kept whole, and drop the password's.
    QStringList segments;
    QString current;
    // Null while outside quotes, otherwise the character that must close the value.
    QChar quote;
    for (qsizetype i = 0; i < connectionString.size(); ++i) {
        const QChar c = connectionString[i];
        if (!quote.isNull()) {
            // A quote doubled inside stays in the value.
            if (c == quote && i + 1 < connectionString.size() && connectionString[i + 1] == quote) {
                current += c;
                current += connectionString[++i];
                continue;
            }
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            // A quote opens a value only when nothing but blanks stands between the first "=" and
            // it, the same rule the parser follows. In PWD=a'b;Host=c the apostrophe is plain text
            // and the ";" still ends the segment.
            if (current.contains(QLatin1Char('=')) && current.section(QLatin1Char('='), 1).trimmed().isEmpty())
                quote = c;
        } else if (c == QLatin1Char(';')) {
            segments << current;
            current.clear();
            continue;
        }
        current += c;
    }
    if (!current.isEmpty())
        segments << current;
    QStringList kept;
    bool dropped = false;
    for (const QString& segment : segments) {
        const QString key = segment.section(QLatin1Char('='), 0, 0).trimmed().toUpper();
        if (key == QLatin1String("PASSWORD") || key == QLatin1String("PWD")) {
            // With several password segments the last one is handed back; with none, *password
            // stays as the caller left it.
            if (password)
                *password = parseConnectionString(segment).value(key);
            dropped = true;
            continue;
        }
        kept << segment;
    }
    // Host=a;PWD=x;User=b becomes Host=a;User=b. With nothing dropped the input is returned as it
    // came, since joining would lose a trailing ";".
    return dropped ? kept.join(QLatin1Char(';')) : connectionString;
}

QString postgresSessionAttrs(const ConnectionStringParts& parts)
{
    const QString attrs = parts.value(QStringLiteral("Target Session Attrs"));
    if (!attrs.isEmpty())
        return attrs;
    // Server counts only when Host is missing or empty. Host=a,b gives read-write, Host=a an empty
    // string.
    QString hosts = parts.value(QStringLiteral("Host"));
    if (hosts.isEmpty())
        hosts = parts.value(QStringLiteral("Server"));
    return hosts.contains(QLatin1Char(',')) ? QStringLiteral("read-write") : QString();
}

}
