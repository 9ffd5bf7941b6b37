/*
 * Turns a set of data link settings into a connection string and reads such a string back into
 * settings. Both directions choose the keys by engine, and a setting left empty has no key in the
 * string. The connection test builds the string from the current settings and opens a real session
 * with it.
 */
#include "database/DataLinkSource.h"

#include "database/Database.h"

#include <QStringList>

namespace {

// A value that the string's own separators or blanks would cut is put in double quotes, a double
// quote inside it doubled: whatever is typed stays one value and adds no setting of its own.
QString quoted(const QString& value)
{
    // A semicolon, an outer blank or a leading quote forces quoting: a;b becomes "a;b", while a"b
    // has its quote inside and stays as it is.
    const bool plain = !value.contains(QLatin1Char(';')) && value.trimmed() == value
        && !value.startsWith(QLatin1Char('"')) && !value.startsWith(QLatin1Char('\''));
    if (plain)
        return value;
    QString inside = value;
    inside.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inside + QLatin1Char('"');
}

void add(QStringList& items, const char* key, const QString& value)
{
    if (!value.isEmpty())
        items << QLatin1String(key) + QLatin1Char('=') + quoted(value);
}

} // namespace

QString DataLinkSource::providerName(Provider provider)
{
    switch (provider) {
    case Provider::PostgreSQL:
        return QStringLiteral("PostgreSQL");
    case Provider::Odbc:
        return QStringLiteral("MSDASQL");
    case Provider::SQLite:
        break;
    }
    return QStringLiteral("SQLite");
}

QString DataLinkSource::connectionString() const
{
    QStringList items{QStringLiteral("Provider=") + providerName(provider)};
    switch (provider) {
    case Provider::SQLite:
        add(items, "Data Source", file);
        break;
    case Provider::PostgreSQL:
        add(items, "Host", host);
        add(items, "Port", port);
        add(items, "Database", database);
        add(items, "User ID", user);
        // An explicit choice wins. With none, the hosts "db1,db2" give read-write, while a single
        // host passes an empty value, which add() drops. Reading the string back makes that
        // read-write an explicit setting.
        add(items, "Target Session Attrs",
            targetSessionAttrs.isEmpty() && host.contains(QLatin1Char(',')) ? QStringLiteral("read-write")
                                                                            : targetSessionAttrs);
        add(items, "Password", password);
        break;
    case Provider::Odbc:
        add(items, "DSN", dataSourceName);
        add(items, "UID", user);
        add(items, "PWD", password);
        break;
    }
    return items.join(QLatin1Char(';'));
}

DataLinkSource DataLinkSource::fromConnectionString(const QString& connectionString)
{
    DataLinkSource source;
    const ConnectionStringParts parts = parseConnectionString(connectionString);
    // The order of the keys is their precedence, and an empty value does not end the search:
    // "Host=;Server=db1" gives db1.
    const auto first = [&parts](std::initializer_list<const char*> keys) {
        for (const char* key : keys) {
            const QString value = parts.value(QLatin1String(key));
            if (!value.isEmpty())
                return value;
        }
        return QString();
    };
    switch (engineOf(connectionString)) {
    case DbEngine::PostgreSQL:
        source.provider = Provider::PostgreSQL;
        source.host = first({"Host", "Server"});
        source.port = first({"Port"});
        source.database = first({"Database", "Initial Catalog"});
        source.user = first({"User ID", "UID", "User"});
        source.password = first({"Password", "PWD"});
        source.targetSessionAttrs = first({"Target Session Attrs"});
        break;
    case DbEngine::Odbc:
        source.provider = Provider::Odbc;
        source.dataSourceName = first({"DSN"});
        source.user = first({"UID", "User ID"});
        source.password = first({"PWD", "Password"});
        break;
    // An unknown or absent provider lands here too, so the result keeps the default provider,
    // SQLite.
    default:
        source.file = databaseFileOf(connectionString);
        break;
    }
    return source;
}

bool DataLinkSource::testConnection(QString* error) const
{
    try {
        Connection connection;
        // Without a password, a PostgreSQL server that refuses the login can bring up the password
        // prompt here. A missing SQLite file throws instead of being created.
        connection.open(connectionString());
        connection.close();
        return true;
    } catch (const DbError& e) {
        // The text is written only on failure; after a success the caller's string is unchanged.
        if (error)
            *error = e.description();
        return false;
    }
}
