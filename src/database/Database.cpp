#include "database/Database.h"

#include "database/DatabaseInternal.h"
#include "database/RecordSet.h"
#include "template/Records.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlRecord>

#include <atomic>
#include <charconv>
#include <cmath>

namespace {

std::atomic<quint64> g_sessionCounter{0};

PasswordPrompt& passwordPrompt()
{
    static PasswordPrompt prompt;
    return prompt;
}

// PostgreSQL passwords given at connect time, for the run only; keyed by the connection string
// without its password. The keyed road's worker threads read them when they reconnect.
QMutex& rememberedPasswordsLock()
{
    static QMutex lock;
    return lock;
}

QHash<QString, QString>& rememberedPasswordsUnlocked()
{
    static QHash<QString, QString> passwords;
    return passwords;
}

QString passwordKeptFor(const QString& connectionString)
{
    const QMutexLocker locker(&rememberedPasswordsLock());
    return rememberedPasswordsUnlocked().value(connectionString);
}

void keepPassword(const QString& connectionString, const QString& password)
{
    const QMutexLocker locker(&rememberedPasswordsLock());
    rememberedPasswordsUnlocked().insert(connectionString, password);
}

bool isAuthenticationFailure(const QSqlError& e)
{
    const QString text = e.text().toLower();
    return text.contains(QLatin1String("password")) || e.nativeErrorCode() == QLatin1String("28P01");
}

}

namespace AdoType {

bool isWholeNumber(int type)
{
    return type == adSmallInt || type == adInteger || (type >= adTinyInt && type <= adUnsignedBigInt);
}

bool isNumeric(int type)
{
    return isWholeNumber(type) || type == adSingle || type == adDouble || type == adCurrency
        || type == adDecimal || type == adNumeric || type == adVarNumeric;
}

WholeRange wholeNumberRange(int type)
{
    switch (type) {
    case adSmallInt: return {-32768, 32767};
    case adTinyInt: return {-128, 127};
    case adUnsignedTinyInt: return {0, 255};
    case adUnsignedSmallInt: return {0, 65535};
    case adUnsignedInt: return {0, 4294967295LL};
    // What a double tells apart safely below the 64-bit limits.
    case adBigInt:
    case adUnsignedBigInt: return {-9200000000000000000LL, 9200000000000000000LL};
    default: return {-2147483648LL, 2147483647LL};
    }
}

bool takes(int type, int size, const QVariant& value)
{
    bool ok = false;
    DbInternal::convertForColumn(value, type, size, &ok);
    return ok;
}

}

// ---------------------------------------------------------------------------------------------
// Connection strings

QString ConnectionStringParts::value(const QString& key) const
{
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
        if (eq < 0)
            break;
        const QString key = connectionString.mid(i, eq - i).trimmed().toUpper();
        int j = eq + 1;
        while (j < n && connectionString[j] == QLatin1Char(' '))
            ++j;
        QString value;
        if (j < n && (connectionString[j] == QLatin1Char('"') || connectionString[j] == QLatin1Char('\''))) {
            // A quoted value may hold ";"; the quote is doubled inside.
            const QChar quote = connectionString[j];
            ++j;
            while (j < n) {
                if (connectionString[j] == quote) {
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
    if (provider.startsWith(QLatin1String("MICROSOFT.JET.OLEDB")) || provider.startsWith(QLatin1String("MICROSOFT.ACE.OLEDB"))
        || provider == QLatin1String("SQLITE"))
        return DbEngine::SQLite;
    if (provider == QLatin1String("POSTGRESQL") || provider == QLatin1String("PGSQL") || provider == QLatin1String("POSTGRES"))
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

// ---------------------------------------------------------------------------------------------
// Statement texts

namespace Sql {

QString bracket(const QString& name)
{
    QString inner = name;
    inner.replace(QLatin1Char(']'), QLatin1String("]]"));
    return QLatin1Char('[') + inner + QLatin1Char(']');
}

bool standsBare(const QString& name)
{
    if (name.isEmpty() || name.front().isDigit())
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); });
}

QString specName(const QString& name)
{
    // A name that cannot stand bare (a blank, a bracket, a quote) is bracketed whatever the
    // preference says: bare, the statement would name something else or nothing.
    return atf().SpecChar == 1 || !standsBare(name) ? bracket(name) : name;
}

QString quoteName(const QString& name, DbEngine engine, QChar quote)
{
    Q_UNUSED(engine);
    QString inner = name;
    inner.replace(quote, QString(quote) + quote);
    return quote + inner + quote;
}

QString translate(const QString& statement, DbEngine engine, QChar quote)
{
    QString out;
    out.reserve(statement.size() + 8);
    const int n = statement.size();
    int i = 0;
    while (i < n) {
        const QChar c = statement[i];
        if (c == QLatin1Char('\'')) {
            // A text literal goes through untouched, doubled quotes included.
            out += c;
            ++i;
            while (i < n) {
                out += statement[i];
                if (statement[i] == QLatin1Char('\'')) {
                    if (i + 1 < n && statement[i + 1] == QLatin1Char('\'')) {
                        out += statement[i + 1];
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
        } else if (c == QLatin1Char('[')) {
            QString name;
            ++i;
            while (i < n) {
                if (statement[i] == QLatin1Char(']')) {
                    if (i + 1 < n && statement[i + 1] == QLatin1Char(']')) {
                        name += QLatin1Char(']');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                name += statement[i++];
            }
            out += quoteName(name, engine, quote);
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

}

// ---------------------------------------------------------------------------------------------
// Errors and types

namespace DbInternal {

void raise(qint64 number, const QString& description)
{
    throw DbError(number, description);
}

// A database server that shut down, crashed or cannot be reached: SQLSTATE class 08 and
// PostgreSQL's shutdown codes, or, where the client lost the socket before any code came (libpq,
// the ODBC drivers), its own words.
bool serverGone(const QString& code, const QString& lowerText)
{
    if (code.startsWith(QLatin1String("08")) || code == QLatin1String("57P01") || code == QLatin1String("57P02")
        || code == QLatin1String("57P03"))
        return true;
    if (!code.isEmpty())
        return false;
    for (const char* words : {"server closed the connection", "no connection to the server",
                              "terminating connection", "could not send data to server",
                              "could not receive data from server", "connection to server", "could not connect to server",
                              "the database system is shutting down", "the database system is starting up",
                              "connection not open", "lost synchronization with server", "ssl syscall error",
                              "connection lost", "connection has been lost", "connection dead",
                              "communication link failure"}) {
        if (lowerText.contains(QLatin1String(words)))
            return true;
    }
    return false;
}

DbError error(const QSqlError& e, DbEngine engine, const QString& context)
{
    const QString code = e.nativeErrorCode();
    QString text = e.text().trimmed();
    if (!context.isEmpty())
        text = context + QLatin1String(": ") + text;
    const QString lower = text.toLower();
    qint64 number = DbError::Unspecified;
    switch (engine) {
    case DbEngine::SQLite: {
        const int primary = code.toInt() & 0xff;
        if (primary == 1) { // SQLITE_ERROR: the statement
            number = lower.contains(QLatin1String("no such table")) ? DbError::NoSuchTable : DbError::CommandError;
        } else if (primary == 20 || primary == 25) { // mismatch, range
            number = DbError::CannotConvert;
        } else {
            number = DbError::Unspecified; // busy, locked, constraint, I/O, not a database
        }
        break;
    }
    case DbEngine::PostgreSQL:
        if (serverGone(code, lower))
            number = DbError::ConnectionLost;
        else if (code == QLatin1String("42P01"))
            number = DbError::NoSuchTable;
        else if (code.startsWith(QLatin1String("42")))
            number = DbError::CommandError;
        else if (code.startsWith(QLatin1String("22")))
            number = DbError::CannotConvert;
        else
            number = DbError::Unspecified;
        break;
    default: {
        // ODBC: the SQLSTATE where the driver gives one, else what the message says.
        const QString state = code.section(QLatin1Char(';'), 0, 0).trimmed().toUpper();
        // Class 08: the link to the data source is broken; some drivers say so only in words.
        if (state.startsWith(QLatin1String("08")) || serverGone(QString(), lower))
            number = DbError::ConnectionLost;
        else if (lower.contains(QLatin1String("locked")) || lower.contains(QLatin1String("busy"))
            || state.startsWith(QLatin1String("HYT")) || state.startsWith(QLatin1String("40"))
            || state.startsWith(QLatin1String("23")))
            number = DbError::Unspecified;
        else if (state == QLatin1String("42S02") || lower.contains(QLatin1String("no such table"))
                 || lower.contains(QLatin1String("does not exist")))
            number = DbError::NoSuchTable;
        else if (state.startsWith(QLatin1String("22")))
            number = DbError::CannotConvert;
        else if (e.type() == QSqlError::StatementError)
            number = DbError::CommandError;
        else
            number = DbError::Unspecified;
        break;
    }
    }
    return DbError(number, text);
}

int sqliteType(const QString& declared, int* size)
{
    const QString t = declared.trimmed().toUpper();
    int sz = 0;
    static const QRegularExpression sizeRe(QStringLiteral("\\(\\s*(\\d+)"));
    const auto m = sizeRe.match(t);
    if (m.hasMatch())
        sz = m.captured(1).toInt();
    const QString base = t.section(QLatin1Char('('), 0, 0).trimmed();
    int type = AdoType::adVarWChar;
    if (base.isEmpty())
        type = AdoType::adVariant;
    else if (base == QLatin1String("INTEGER") || base == QLatin1String("INT") || base == QLatin1String("INT32")
             || base == QLatin1String("LONG") || base == QLatin1String("MEDIUMINT") || base == QLatin1String("INT4"))
        type = AdoType::adInteger;
    else if (base == QLatin1String("BIGINT") || base == QLatin1String("INT8") || base == QLatin1String("INT64"))
        type = AdoType::adBigInt;
    else if (base == QLatin1String("SMALLINT") || base == QLatin1String("INT2") || base == QLatin1String("SHORT"))
        type = AdoType::adSmallInt;
    else if (base == QLatin1String("TINYINT") || base == QLatin1String("BYTE"))
        type = AdoType::adUnsignedTinyInt;
    else if (base == QLatin1String("REAL") || base == QLatin1String("DOUBLE") || base == QLatin1String("DOUBLE PRECISION")
             || base == QLatin1String("FLOAT") || base == QLatin1String("FLOAT8"))
        type = AdoType::adDouble;
    else if (base == QLatin1String("SINGLE") || base == QLatin1String("FLOAT4"))
        type = AdoType::adSingle;
    else if (base == QLatin1String("NUMERIC") || base == QLatin1String("DECIMAL"))
        type = AdoType::adNumeric;
    else if (base == QLatin1String("CURRENCY") || base == QLatin1String("MONEY"))
        type = AdoType::adCurrency;
    else if (base == QLatin1String("BOOLEAN") || base == QLatin1String("BOOL") || base == QLatin1String("BIT")
             || base == QLatin1String("YESNO"))
        type = AdoType::adBoolean;
    else if (base == QLatin1String("DATE") || base == QLatin1String("DATETIME") || base == QLatin1String("TIMESTAMP"))
        type = AdoType::adDate;
    else if (base == QLatin1String("BLOB") || base == QLatin1String("BINARY") || base == QLatin1String("VARBINARY"))
        type = AdoType::adLongVarBinary;
    else if (base == QLatin1String("CHAR") || base == QLatin1String("NCHAR") || base == QLatin1String("CHARACTER"))
        type = AdoType::adWChar;
    else if (base.contains(QLatin1String("CHAR")) || base == QLatin1String("TEXT") || base == QLatin1String("CLOB")
             || base == QLatin1String("STRING"))
        type = (sz > 0) ? AdoType::adVarWChar : AdoType::adLongVarWChar;
    else if (base.contains(QLatin1String("INT")))
        type = AdoType::adInteger;
    if (!(type == AdoType::adVarWChar || type == AdoType::adWChar || type == AdoType::adLongVarWChar))
        sz = 0;
    if (size)
        *size = sz;
    return type;
}

int postgresType(quint32 oid)
{
    switch (oid) {
    case 16: return AdoType::adBoolean;
    case 17: return AdoType::adLongVarBinary;
    case 18: return AdoType::adWChar;     // "char"
    case 19: return AdoType::adVarWChar;  // name
    case 20: return AdoType::adBigInt;
    case 21: return AdoType::adSmallInt;
    case 23: return AdoType::adInteger;
    case 25: return AdoType::adLongVarWChar; // text
    case 26: return AdoType::adUnsignedInt;  // oid
    case 700: return AdoType::adSingle;
    case 701: return AdoType::adDouble;
    case 790: return AdoType::adCurrency;
    case 1042: return AdoType::adWChar;      // bpchar
    case 1043: return AdoType::adVarWChar;   // varchar
    case 1082: return AdoType::adDBDate;
    case 1083: return AdoType::adDBTime;
    case 1114: case 1184: return AdoType::adDBTimeStamp;
    case 1700: return AdoType::adNumeric;
    case 2950: return AdoType::adGUID;
    default: return AdoType::adVarWChar;
    }
}

bool isPlainNumber(QStringView t, bool exponent)
{
    // Optional sign, digits with at most one point (at least one digit), optional exponent.
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (i < n && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    int digits = 0;
    bool point = false;
    for (; i < n; ++i) {
        if (t[i] >= u'0' && t[i] <= u'9')
            ++digits;
        else if (t[i] == u'.' && !point)
            point = true;
        else
            break;
    }
    if (digits == 0)
        return false;
    if (i < n && exponent && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        if (i < n && (t[i] == u'+' || t[i] == u'-'))
            ++i;
        int expDigits = 0;
        for (; i < n && t[i] >= u'0' && t[i] <= u'9'; ++i)
            ++expDigits;
        if (expDigits == 0)
            return false;
    }
    return i == n;
}

namespace {

// A number written as the system writes numbers: optional sign, digits, one optional point.
bool parseNumber(const QString& text, double* out)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    if (!isPlainNumber(t, true))
        return false;
    bool ok = false;
    const double d = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(d))
        return false;
    *out = d;
    return true;
}

}

QVariant convertForColumn(const QVariant& value, int type, int size, bool* ok)
{
    *ok = true;
    if (value.isNull() || !value.isValid())
        return QVariant();
    using namespace AdoType;
    if (isWholeNumber(type) || type == adBoolean) {
        double d = 0;
        if (value.typeId() == QMetaType::Bool) {
            d = value.toBool() ? 1 : 0;
        } else if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
            d = value.toDouble();
        } else if (value.canConvert<qlonglong>() && value.typeId() != QMetaType::QString) {
            d = double(value.toLongLong());
        } else {
            const QString s = value.toString().trimmed();
            if (type == adBoolean) {
                // The yes/no kind's letters too, so that what a yes/no field admits can be stored.
                const QString u = s.toUpper();
                if (u == QLatin1String("TRUE") || u == QLatin1String("YES") || u == QLatin1String("T")
                    || u == QLatin1String("Y"))
                    return QVariant(true);
                if (u == QLatin1String("FALSE") || u == QLatin1String("NO") || u == QLatin1String("F")
                    || u == QLatin1String("N"))
                    return QVariant(false);
            }
            if (!parseNumber(s, &d)) {
                *ok = false;
                return {};
            }
        }
        if (type == adBoolean)
            return QVariant(d != 0);
        const double r = std::nearbyint(d); // halves to the even neighbour
        const WholeRange range = wholeNumberRange(type);
        if (r < double(range.low) || r > double(range.high)) {
            *ok = false;
            return {};
        }
        return QVariant(qlonglong(r));
    }
    if (isNumeric(type)) {
        double d = 0;
        if (value.typeId() == QMetaType::QString) {
            if (!parseNumber(value.toString(), &d)) {
                *ok = false;
                return {};
            }
        } else {
            bool conv = false;
            d = value.toDouble(&conv);
            if (!conv) {
                *ok = false;
                return {};
            }
        }
        return QVariant(d);
    }
    if (type == adLongVarBinary || type == adVarBinary || type == adBinary)
        return value.toByteArray();
    // Text: the value as the layer writes it; longer than the column's size is refused.
    const QString s = value.typeId() == QMetaType::QString ? value.toString() : valueText(value);
    if (size > 0 && s.size() > size) {
        *ok = false;
        return {};
    }
    return QVariant(s);
}

QVariant valueOfType(const QVariant& value, int type)
{
    if (value.isNull() || !value.isValid())
        return QVariant();
    using namespace AdoType;
    switch (type) {
    case adSmallInt: case adInteger: case adTinyInt: case adUnsignedTinyInt: case adUnsignedSmallInt: {
        bool ok = false;
        const qlonglong v = value.toLongLong(&ok);
        if (ok && v >= INT_MIN && v <= INT_MAX)
            return QVariant(int(v));
        return value;
    }
    case adUnsignedInt: case adBigInt: case adUnsignedBigInt: {
        bool ok = false;
        const qlonglong v = value.toLongLong(&ok);
        return ok ? QVariant(v) : value;
    }
    case adSingle: case adDouble: case adCurrency: case adDecimal: case adNumeric: case adVarNumeric: {
        bool ok = false;
        const double v = value.toDouble(&ok);
        return ok ? QVariant(v) : value;
    }
    case adBoolean:
        if (value.typeId() == QMetaType::QString) {
            const QString s = value.toString().toLower();
            return QVariant(s == QLatin1String("t") || s == QLatin1String("true") || s == QLatin1String("1"));
        }
        return QVariant(value.toBool());
    case adLongVarBinary: case adVarBinary: case adBinary:
        return value;
    case adDate: case adDBDate: case adDBTime: case adDBTimeStamp:
        return value;
    default:
        if (value.typeId() == QMetaType::QString)
            return value;
        return QVariant(valueText(value));
    }
}

QList<Column> tableColumns(Connection::Session& s, const QString& table)
{
    QList<Column> columns;
    switch (s.engine) {
    case DbEngine::SQLite: {
        QSqlQuery q = s.prepare(QStringLiteral("SELECT name, type FROM pragma_table_info(?)"));
        s.exec(q, {table});
        while (q.next()) {
            Column c;
            c.name = q.value(0).toString();
            c.type = sqliteType(q.value(1).toString(), &c.size);
            columns.append(c);
        }
        break;
    }
    case DbEngine::PostgreSQL: {
        QSqlQuery q = s.prepare(QStringLiteral(
            "SELECT a.attname, a.atttypid, a.atttypmod FROM pg_attribute a "
            "WHERE a.attrelid = (SELECT c.oid FROM pg_class c WHERE c.relname = ? AND pg_table_is_visible(c.oid) "
            "AND c.relkind IN ('r','v','p','m','f') LIMIT 1) AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum"));
        s.exec(q, {table});
        while (q.next()) {
            Column c;
            c.name = q.value(0).toString();
            const quint32 oid = q.value(1).toUInt();
            c.type = postgresType(oid);
            const int mod = q.value(2).toInt();
            if ((oid == 1043 || oid == 1042) && mod > 4)
                c.size = mod - 4;
            columns.append(c);
        }
        break;
    }
    case DbEngine::Odbc: {
        const QSqlRecord rec = s.db().record(table);
        for (int i = 0; i < rec.count(); ++i) {
            const QSqlField f = rec.field(i);
            Column c;
            c.name = f.name();
            switch (f.metaType().id()) {
            case QMetaType::Int: c.type = AdoType::adInteger; break;
            case QMetaType::Short: c.type = AdoType::adSmallInt; break;
            case QMetaType::UInt: c.type = AdoType::adUnsignedInt; break;
            case QMetaType::LongLong: case QMetaType::ULongLong: c.type = AdoType::adBigInt; break;
            case QMetaType::Double: c.type = AdoType::adDouble; break;
            case QMetaType::Float: c.type = AdoType::adSingle; break;
            case QMetaType::Bool: c.type = AdoType::adBoolean; break;
            case QMetaType::QDate: c.type = AdoType::adDBDate; break;
            case QMetaType::QTime: c.type = AdoType::adDBTime; break;
            case QMetaType::QDateTime: c.type = AdoType::adDBTimeStamp; break;
            case QMetaType::QByteArray: c.type = AdoType::adLongVarBinary; break;
            default:
                c.type = AdoType::adVarWChar;
                c.size = f.length() > 0 ? f.length() : 0;
                break;
            }
            columns.append(c);
        }
        break;
    }
    case DbEngine::None:
        break;
    }
    if (columns.isEmpty())
        raise(DbError::NoSuchTable, QStringLiteral("The table '%1' does not exist.").arg(table));
    return columns;
}

QString wholeNumberPrimaryKey(Connection::Session& s, const QString& table)
{
    switch (s.engine) {
    case DbEngine::PostgreSQL: {
        QSqlQuery q = s.prepare(QStringLiteral(
            "SELECT a.attname, a.atttypid FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid "
            "AND a.attnum = ANY(i.indkey) WHERE i.indisprimary AND i.indrelid = "
            "(SELECT c.oid FROM pg_class c WHERE c.relname = ? AND pg_table_is_visible(c.oid) LIMIT 1)"));
        s.exec(q, {table});
        QStringList names;
        quint32 oid = 0;
        while (q.next()) {
            names << q.value(0).toString();
            oid = q.value(1).toUInt();
        }
        if (names.size() == 1 && (oid == 20 || oid == 21 || oid == 23))
            return names.first();
        return {};
    }
    case DbEngine::Odbc: {
        const QSqlIndex pk = s.db().primaryIndex(table);
        if (pk.count() != 1)
            return {};
        const int t = pk.field(0).metaType().id();
        if (t == QMetaType::Int || t == QMetaType::LongLong || t == QMetaType::Short || t == QMetaType::UInt)
            return pk.field(0).name();
        return {};
    }
    default:
        return {};
    }
}

void rememberPassword(const QString& connectionString, const QString& password)
{
    keepPassword(connectionString, password);
}

QString rememberedPassword(const QString& connectionString)
{
    return passwordKeptFor(connectionString);
}

QString withoutPassword(const QString& connectionString, QString* password)
{
    // Split into raw "key=value" segments, a quoted value kept whole, and drop the password's.
    QStringList segments;
    QString current;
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
            if (password)
                *password = parseConnectionString(segment).value(key);
            dropped = true;
            continue;
        }
        kept << segment;
    }
    return dropped ? kept.join(QLatin1Char(';')) : connectionString;
}

QString postgresSessionAttrs(const ConnectionStringParts& parts)
{
    const QString attrs = parts.value(QStringLiteral("Target Session Attrs"));
    if (!attrs.isEmpty())
        return attrs;
    QString hosts = parts.value(QStringLiteral("Host"));
    if (hosts.isEmpty())
        hosts = parts.value(QStringLiteral("Server"));
    return hosts.contains(QLatin1Char(',')) ? QStringLiteral("read-write") : QString();
}

// ---------------------------------------------------------------------------------------------
// Sessions

namespace {

// A value in libpq's own connection string: quoted, so that no blank or quote in it starts a
// setting of its own.
QString libpqValue(const QString& value)
{
    QString inside = value;
    inside.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    inside.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + inside + QLatin1Char('\'');
}

// The driver appends these to libpq's connection string as they are. Several ports (one per host)
// go here, since the driver takes one port number only.
QString postgresOptions(const ConnectionStringParts& parts)
{
    QStringList options;
    const QString sslmode = parts.value(QStringLiteral("SSLMode"));
    if (!sslmode.isEmpty())
        options << QStringLiteral("sslmode=") + libpqValue(sslmode);
    const QString port = parts.value(QStringLiteral("Port"));
    if (port.contains(QLatin1Char(',')))
        options << QStringLiteral("port=") + libpqValue(port);
    const QString attrs = postgresSessionAttrs(parts);
    if (!attrs.isEmpty())
        options << QStringLiteral("target_session_attrs=") + libpqValue(attrs);
    options << QStringLiteral("connect_timeout=5");
    return options.join(QLatin1Char(' '));
}

QString firstOf(const ConnectionStringParts& parts, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const QString v = parts.value(QString::fromLatin1(key));
        if (!v.isEmpty())
            return v;
    }
    return {};
}

}

std::shared_ptr<Connection::Session> openSession(const QString& connectionString, const QString& user,
                                                 const QString& password)
{
    const ConnectionStringParts parts = parseConnectionString(connectionString);
    if (!parts.has(QStringLiteral("Provider")))
        raise(DbError::ProviderNotFound, QStringLiteral("The connection string names no provider."));
    const DbEngine engine = engineOf(connectionString);
    if (engine == DbEngine::None)
        raise(DbError::ProviderNotFound,
              QStringLiteral("Provider cannot be found: %1").arg(parts.value(QStringLiteral("Provider"))));

    auto session = std::make_shared<Connection::Session>();
    session->name = QStringLiteral("ferro_db_%1").arg(++g_sessionCounter);
    session->connectionString = connectionString;
    session->engine = engine;

    const char* driver = engine == DbEngine::SQLite ? "QSQLITE" : engine == DbEngine::PostgreSQL ? "QPSQL" : "QODBC";
    if (!QSqlDatabase::isDriverAvailable(QString::fromLatin1(driver)))
        raise(DbError::ProviderNotFound, QStringLiteral("Provider cannot be found: this build has no %1 driver.")
                                             .arg(QString::fromLatin1(driver)));
    QSqlDatabase db = QSqlDatabase::addDatabase(QString::fromLatin1(driver), session->name);

    switch (engine) {
    case DbEngine::SQLite: {
        const QString file = parts.value(QStringLiteral("Data Source"));
        // Opening must never make a new file: a missing database is an error, as it always was.
        if (file.isEmpty() || !QFileInfo(file).isFile())
            raise(DbError::Unspecified, QStringLiteral("Could not find file '%1'.").arg(file));
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=200"));
        if (!db.open())
            throw error(db.lastError(), engine, QStringLiteral("Cannot open '%1'").arg(file));
        QSqlQuery q(db);
        // A write that was answered "OK" must survive a crash: WAL with a full sync at commit.
        // Lookups in a large table read its index pages at random: map the file instead of
        // copying pages through the cache. The cache then holds little more than the pages
        // written and not yet copied back from the log, so it stays small.
        q.exec(QStringLiteral("PRAGMA mmap_size=") + QString::number(SqliteMapBytes));
        q.exec(QStringLiteral("PRAGMA cache_size=-") + QString::number(SqliteCacheKib));
        // A read-only file keeps its journal mode; what matters is that it is a database.
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral("PRAGMA synchronous=FULL"));
        if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
            const DbError e = error(q.lastError(), engine, QStringLiteral("Cannot open '%1'").arg(file));
            q = QSqlQuery();
            throw DbError(e.number() == DbError::CommandError ? DbError::Unspecified : e.number(), e.description());
        }
        break;
    }
    case DbEngine::PostgreSQL: {
        db.setHostName(firstOf(parts, {"Host", "Server", "Data Source"}));
        const QString port = parts.value(QStringLiteral("Port"));
        if (!port.isEmpty() && !port.contains(QLatin1Char(',')))
            db.setPort(port.toInt());
        db.setDatabaseName(firstOf(parts, {"Database", "Initial Catalog", "DBName"}));
        const QString u = user.isEmpty() ? firstOf(parts, {"User ID", "UID", "User"}) : user;
        db.setUserName(u);
        QString pw = password.isEmpty() ? firstOf(parts, {"Password", "PWD"}) : password;
        if (pw.isEmpty())
            pw = passwordKeptFor(connectionString);
        db.setPassword(pw);
        db.setConnectOptions(postgresOptions(parts));
        if (!db.open()) {
            const QSqlError first = db.lastError();
            bool opened = false;
            if (pw.isEmpty() && isAuthenticationFailure(first)) {
                // The user's password file had nothing for this server: ask, keep it for the run.
                QString asked;
                if (passwordPrompt() && passwordPrompt()(connectionString, u, &asked) && !asked.isEmpty()) {
                    db.setPassword(asked);
                    opened = db.open();
                    if (opened)
                        keepPassword(connectionString, asked);
                }
            }
            if (!opened) {
                // A refused password stays what it was; a server that does not answer is a lost
                // connection, which the program waits out.
                const QSqlError last = db.lastError();
                const bool gone = !isAuthenticationFailure(last)
                    && serverGone(last.nativeErrorCode(), last.text().toLower());
                raise(gone ? DbError::ConnectionLost : DbError::Unspecified,
                      QStringLiteral("Cannot connect to the server: ") + last.text());
            }
        }
        QSqlQuery q(db);
        q.exec(QStringLiteral("SET client_min_messages TO warning"));
        // A row locked by someone else is reported at once, not waited for.
        q.exec(QStringLiteral("SET lock_timeout = 1000"));
        break;
    }
    case DbEngine::Odbc: {
        const QString driverName = parts.value(QStringLiteral("Driver"));
        if (!driverName.isEmpty()) {
            QStringList rest;
            for (const auto& item : parts.items) {
                if (item.first != QLatin1String("PROVIDER"))
                    rest << item.first + QLatin1Char('=') + item.second;
            }
            db.setDatabaseName(rest.join(QLatin1Char(';')));
        } else {
            db.setDatabaseName(parts.value(QStringLiteral("DSN")));
        }
        const QString u = user.isEmpty() ? firstOf(parts, {"UID", "User ID"}) : user;
        QString pw = password.isEmpty() ? firstOf(parts, {"PWD", "Password"}) : password;
        // A password typed in the Data Link dialog is kept for the run, not in the string.
        if (pw.isEmpty())
            pw = passwordKeptFor(connectionString);
        if (!u.isEmpty())
            db.setUserName(u);
        if (!pw.isEmpty())
            db.setPassword(pw);
        if (!db.open()) {
            // Class 08: the data source's server cannot be reached, which the program waits out.
            // The PostgreSQL ODBC driver says so only in libpq's words; a refused password stays what
            // it was.
            const QSqlError last = db.lastError();
            const bool gone = !isAuthenticationFailure(last)
                && (last.nativeErrorCode().section(QLatin1Char(';'), 0, 0).trimmed().startsWith(QLatin1String("08"))
                    || serverGone(QString(), last.text().toLower()));
            raise(gone ? DbError::ConnectionLost : DbError::Unspecified,
                  QStringLiteral("Cannot open the data source: ") + last.text());
        }
        const QString probe = db.driver()->escapeIdentifier(QStringLiteral("a"), QSqlDriver::FieldName);
        if (probe.size() >= 3 && probe != QLatin1String("a"))
            session->quote = probe.front();
        break;
    }
    case DbEngine::None:
        break;
    }
    return session;
}

}

Connection::Session::~Session()
{
    {
        QSqlDatabase d = QSqlDatabase::database(name, false);
        if (d.isValid())
            d.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QSqlQuery Connection::Session::prepare(const QString& sql) const
{
    QSqlQuery q(db());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DbInternal::error(q.lastError(), engine);
    return q;
}

void Connection::Session::exec(QSqlQuery& query, const QVariantList& params) const
{
    for (int i = 0; i < params.size(); ++i)
        query.bindValue(i, params[i]);
    if (!query.exec())
        throw DbInternal::error(query.lastError(), engine);
}

quint64 Connection::Session::changeMark() const
{
    if (engine != DbEngine::SQLite)
        return 0;
    QSqlQuery q(db());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT (SELECT data_version FROM pragma_data_version), total_changes()")) || !q.next())
        return 0;
    // Other connections' commits move data_version, our own move total_changes.
    return (quint64(q.value(0).toLongLong()) << 32) ^ quint64(q.value(1).toLongLong()) ^ (writes << 48);
}

// ---------------------------------------------------------------------------------------------
// Connection

Connection::Connection() = default;
Connection::~Connection() = default;

void Connection::open(const QString& connectionString, const QString& user, const QString& password)
{
    m_session.reset();
    m_session = DbInternal::openSession(connectionString, user, password);
}

void Connection::close()
{
    m_session.reset();
}

bool Connection::isOpen() const
{
    return m_session != nullptr;
}

QString Connection::connectionString() const
{
    return m_session ? m_session->connectionString : QString();
}

DbEngine Connection::engine() const
{
    return m_session ? m_session->engine : DbEngine::None;
}

static Connection::Session& openedSession(const std::shared_ptr<Connection::Session>& s)
{
    if (!s)
        DbInternal::raise(DbError::ConnectionClosed, QStringLiteral("Operation is not allowed when the object is closed."));
    return *s;
}

qint64 Connection::execute(const QString& statement, const QVariantList& params)
{
    Session& s = openedSession(m_session);
    QSqlQuery q(s.db());
    if (params.isEmpty()) {
        // Definitions cannot be prepared on every engine: run them as they are.
        if (!q.exec(s.translate(statement)))
            throw DbInternal::error(q.lastError(), s.engine);
    } else {
        q = s.prepare(s.translate(statement));
        s.exec(q, params);
    }
    ++s.writes;
    const qint64 rows = q.numRowsAffected();
    q.finish();
    return rows;
}

QList<SchemaRow> Connection::openSchemaTables()
{
    Session& s = openedSession(m_session);
    QList<SchemaRow> rows;
    switch (s.engine) {
    case DbEngine::SQLite: {
        QSqlQuery q = s.prepare(QStringLiteral(
            "SELECT CASE WHEN name LIKE 'sqlite\\_%' ESCAPE '\\' THEN 'SYSTEM TABLE' WHEN type = 'table' THEN 'TABLE' "
            "ELSE 'VIEW' END AS t, name FROM sqlite_master WHERE type IN ('table', 'view') ORDER BY t, name COLLATE NOCASE, name"));
        s.exec(q);
        while (q.next())
            rows.append({q.value(0).toString(), q.value(1).toString()});
        break;
    }
    case DbEngine::PostgreSQL: {
        QSqlQuery q = s.prepare(QStringLiteral(
            "SELECT CASE WHEN c.relkind IN ('r', 'p') THEN 'TABLE' ELSE 'VIEW' END AS t, c.relname FROM pg_class c "
            "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE c.relkind IN ('r', 'p', 'v', 'm') "
            "AND pg_table_is_visible(c.oid) AND n.nspname NOT IN ('pg_catalog', 'information_schema') "
            "ORDER BY t, c.relname"));
        s.exec(q);
        while (q.next())
            rows.append({q.value(0).toString(), q.value(1).toString()});
        break;
    }
    case DbEngine::Odbc: {
        QStringList tables = s.db().tables(QSql::Tables);
        QStringList views = s.db().tables(QSql::Views);
        tables.sort();
        views.sort();
        for (const QString& t : tables)
            rows.append({QStringLiteral("TABLE"), t});
        for (const QString& v : views)
            rows.append({QStringLiteral("VIEW"), v});
        break;
    }
    case DbEngine::None:
        break;
    }
    return rows;
}

bool Connection::hasTable(const QString& tableName)
{
    for (const SchemaRow& row : openSchemaTables()) {
        if (row.TABLE_NAME == tableName && row.TABLE_TYPE != QLatin1String("SYSTEM TABLE"))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Database files

DatabaseFile::DatabaseFile() = default;
DatabaseFile::~DatabaseFile() = default;

bool DatabaseFile::remove(const QString& path)
{
    bool ok = !QFileInfo::exists(path) || QFile::remove(path);
    for (const char* side : {"-wal", "-shm", "-journal"}) {
        const QString file = path + QLatin1String(side);
        if (QFileInfo::exists(file))
            ok = QFile::remove(file) && ok;
    }
    return ok;
}

void DatabaseFile::create(const QString& path, const QString& locale)
{
    Q_UNUSED(locale);
    if (QFileInfo::exists(path))
        DbInternal::raise(DbError::Unspecified, QStringLiteral("Database already exists: '%1'.").arg(path));
    // A log left beside a file of the same name by an earlier database must not be replayed into
    // the new one.
    remove(path);
    {
        const QString name = QStringLiteral("ferro_create_%1").arg(++g_sessionCounter);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            bool ok = db.open();
            QString why = db.lastError().text();
            if (ok) {
                QSqlQuery q(db);
                ok = q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && q.exec(QStringLiteral("PRAGMA user_version=1"));
                if (!ok)
                    why = q.lastError().text();
            }
            db.close();
            if (!ok) {
                QSqlDatabase::removeDatabase(name);
                DbInternal::raise(DbError::Unspecified, QStringLiteral("Cannot create '%1': %2").arg(path, why));
            }
        }
        QSqlDatabase::removeDatabase(name);
    }
    open(path);
}

void DatabaseFile::open(const QString& path)
{
    auto c = std::make_unique<Connection>();
    c->open(QStringLiteral("Provider=SQLite;Data Source=") + path);
    m_connection = std::move(c);
}

void DatabaseFile::close()
{
    m_connection.reset();
}

bool DatabaseFile::isOpen() const
{
    return m_connection && m_connection->isOpen();
}

void DatabaseFile::appendTable(const QString& tableName, const QList<ColumnDef>& columns)
{
    if (!isOpen())
        DbInternal::raise(DbError::ConnectionClosed, QStringLiteral("Operation is not allowed when the object is closed."));
    if (tableName.isEmpty() || columns.isEmpty())
        DbInternal::raise(DbError::CommandError, QStringLiteral("A table needs a name and at least one column."));
    QStringList defs;
    for (const ColumnDef& c : columns) {
        const QString q = Sql::quoteName(c.name, DbEngine::SQLite);
        switch (c.kind) {
        case ColumnDef::Kind::Text: {
            const int size = c.size > 0 ? c.size : 255;
            // The size is kept as a check so that the file refuses longer texts as before.
            defs << QStringLiteral("%1 VARCHAR(%2) CHECK (length(%1) <= %2)").arg(q).arg(size);
            break;
        }
        case ColumnDef::Kind::Integer32:
            defs << QStringLiteral("%1 INTEGER CHECK (%1 BETWEEN -2147483648 AND 2147483647)").arg(q);
            break;
        case ColumnDef::Kind::Double:
            defs << q + QStringLiteral(" DOUBLE");
            break;
        }
    }
    m_connection->execute(QStringLiteral("CREATE TABLE ") + Sql::bracket(tableName) + QStringLiteral(" (")
                          + defs.join(QStringLiteral(", ")) + QLatin1Char(')'));
}

void DatabaseFile::createIndex(const QString& tableName, const QString& columnName)
{
    if (!isOpen())
        DbInternal::raise(DbError::ConnectionClosed, QStringLiteral("Operation is not allowed when the object is closed."));
    const QString index = QStringLiteral("ix_") + tableName + QLatin1Char('_') + columnName;
    m_connection->execute(QStringLiteral("CREATE INDEX IF NOT EXISTS ") + Sql::bracket(index) + QStringLiteral(" ON ")
                          + Sql::bracket(tableName) + QStringLiteral(" (") + Sql::bracket(columnName) + QLatin1Char(')'));
}

QStringList DatabaseFile::tableNames()
{
    if (!isOpen())
        DbInternal::raise(DbError::ConnectionClosed, QStringLiteral("Operation is not allowed when the object is closed."));
    QStringList names;
    for (const SchemaRow& row : m_connection->openSchemaTables()) {
        if (row.TABLE_TYPE == QLatin1String("TABLE"))
            names << row.TABLE_NAME;
    }
    return names;
}

// ---------------------------------------------------------------------------------------------

void copyTableToFile(Connection& source, const QString& selectList, const QString& tableName,
                     const QString& sortOrder, const QString& targetFile)
{
    RecordSet from;
    from.open(selectList + QStringLiteral(" From ") + Sql::bracket(tableName), source);
    if (!sortOrder.isEmpty())
        from.setSort(sortOrder);

    DatabaseFile target;
    target.open(targetFile);
    QList<ColumnDef> columns;
    QStringList names;
    for (int i = 0; i < from.fieldCount(); ++i) {
        const RecordSet::FieldInfo& f = from.field(i);
        ColumnDef c;
        c.name = f.name;
        if (AdoType::isWholeNumber(f.type) && f.type != AdoType::adBigInt && f.type != AdoType::adUnsignedBigInt
            && f.type != AdoType::adUnsignedInt)
            c.kind = ColumnDef::Kind::Integer32;
        else if (AdoType::isNumeric(f.type))
            c.kind = ColumnDef::Kind::Double;
        else
            c.kind = ColumnDef::Kind::Text;
        // A text of unknown size (a linked database's unsized text) keeps any length.
        c.size = f.definedSize > 0 ? f.definedSize : 1000000000;
        columns << c;
        names << Sql::bracket(f.name);
    }
    target.appendTable(tableName, columns);
    target.close();

    Connection out;
    out.open(QStringLiteral("Provider=SQLite;Data Source=") + targetFile);
    QStringList marks;
    for (int i = 0; i < names.size(); ++i)
        marks << QStringLiteral("?");
    auto session = out.session();
    QSqlDatabase db = session->db();
    db.transaction();
    try {
        QSqlQuery insert = session->prepare(session->translate(QStringLiteral("INSERT INTO ") + Sql::bracket(tableName)
                                                               + QStringLiteral(" (") + names.join(QStringLiteral(", "))
                                                               + QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", "))
                                                               + QLatin1Char(')')));
        const qint64 count = from.recordCount();
        for (qint64 p = 0; p < count; ++p) {
            const QVector<QVariant> row = from.rowAt(p);
            QVariantList params;
            for (int i = 0; i < row.size(); ++i) {
                bool ok = true;
                const QVariant v = DbInternal::convertForColumn(row[i], from.field(i).type, 0, &ok);
                params << (ok ? v : row[i]);
            }
            session->exec(insert, params);
        }
        insert.finish();
    } catch (...) {
        db.rollback();
        throw;
    }
    if (!db.commit())
        throw DbInternal::error(db.lastError(), DbEngine::SQLite);
}

namespace {

// A number from 1e-4 up to 1e15 whose shortest exact decimal form has at most 15 significant digits:
// that form in fixed notation, which is what 15 significant digits print (no closer decimal of 15
// digits exists), found without the big-number arithmetic the rounding to 15 digits takes. Empty
// for any other number.
QString shortFixedText(double d)
{
    if (!(std::fabs(d) >= 1e-4 && std::fabs(d) < 1e15))
        return {};
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed);
    if (error != std::errc())
        return {};
    int digits = 0;
    bool leading = true;
    for (const char* c = buffer; c != end; ++c) {
        if (*c < '0' || *c > '9')
            continue;
        leading = leading && *c == '0';
        if (!leading)
            ++digits;
    }
    return digits <= 15 ? QString::fromLatin1(buffer, end - buffer) : QString();
}

} // namespace

QString valueText(const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return {};
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (d == std::floor(d) && std::fabs(d) < 1e15)
            return QString::number(qlonglong(d));
        if (const QString fixed = shortFixedText(d); !fixed.isEmpty())
            return fixed;
        QString s = QString::number(d, 'g', 15);
        if (s.contains(QLatin1Char('e'))) {
            s.replace(QLatin1Char('e'), QLatin1Char('E'));
        }
        return s;
    }
    case QMetaType::QString:
        return value.toString();
    default:
        return value.toString();
    }
}

void setPasswordPrompt(PasswordPrompt prompt)
{
    passwordPrompt() = std::move(prompt);
}
