#pragma once

#include "shell/Failure.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

// The database access layer: connections opened with the system's connection strings, the
// database errors the recoveries tell apart, the ADO column type codes, the translation of the
// system's bracketed statement texts, and the engine that makes new database files.
//
// Engines behind a connection string (all through Qt Sql drivers):
//   "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=FILE;..."  the program's own file, an SQLite file
//   "Provider=SQLite;Data Source=FILE"                       any SQLite file
//   "Provider=PostgreSQL;Host=H;Port=P;Database=D;User ID=U" a PostgreSQL server; "Host=H1,H2;
//                                   Port=P1,P2" a primary and its standbys (Target Session Attrs)
//   "Provider=MSDASQL;DSN=NAME;"                             any ODBC data source

// ADO data type codes, as fields report them and the mapping dialog names them.
namespace AdoType {
constexpr int adEmpty = 0;
constexpr int adSmallInt = 2;
constexpr int adInteger = 3;
constexpr int adSingle = 4;
constexpr int adDouble = 5;
constexpr int adCurrency = 6;
constexpr int adDate = 7;
constexpr int adBSTR = 8;
constexpr int adIDispatch = 9;
constexpr int adError = 10;
constexpr int adBoolean = 11;
constexpr int adVariant = 12;
constexpr int adIUnknown = 13;
constexpr int adDecimal = 14;
constexpr int adTinyInt = 16;
constexpr int adUnsignedTinyInt = 17;
constexpr int adUnsignedSmallInt = 18;
constexpr int adUnsignedInt = 19;
constexpr int adBigInt = 20;
constexpr int adUnsignedBigInt = 21;
constexpr int adFileTime = 64;
constexpr int adGUID = 72;
constexpr int adBinary = 128;
constexpr int adChar = 129;
constexpr int adWChar = 130;
constexpr int adNumeric = 131;
constexpr int adUserDefined = 132;
constexpr int adDBDate = 133;
constexpr int adDBTime = 134;
constexpr int adDBTimeStamp = 135;
constexpr int adChapter = 136;
constexpr int adPropVariant = 138;
constexpr int adVarNumeric = 139;
constexpr int adVarChar = 200;
constexpr int adLongVarChar = 201;
constexpr int adVarWChar = 202;
constexpr int adLongVarWChar = 203;
constexpr int adVarBinary = 204;
constexpr int adLongVarBinary = 205;

// True for the codes whose values are numbers (compared and written as numbers).
bool isNumeric(int type);
// True for the whole-number codes (2, 3, 16..21).
bool isWholeNumber(int type);

// The whole numbers a column of a whole-number type holds.
struct WholeRange
{
    qint64 low = 0;
    qint64 high = 0;
};
WholeRange wholeNumberRange(int type);

// Whether a column of this type and size (characters of a text column, 0 when not limited) takes
// the value as a record set writes it (RecordSet::setValue).
bool takes(int type, int size, const QVariant& value);
}

// A database error, numbered as the provider numbers it. Provider codes are kept as the signed
// 32-bit numbers the error log shows (0x80004005 is -2147467259).
class DbError : public Failure
{
public:
    // Unspecified provider failure: a locked or busy database, a refused write, a server that is
    // down, a file that cannot be opened.
    static constexpr qint64 Unspecified = qint32(0x80004005u);
    // The row to update or delete cannot be located: it was changed or removed meanwhile.
    static constexpr qint64 RowNotLocated = qint32(0x80040E38u);
    // A value that its column cannot take (not a number, too long for the text size, too large).
    static constexpr qint64 CannotConvert = qint32(0x80040E21u);
    // A statement the engine refuses (syntax, unknown column).
    static constexpr qint64 CommandError = qint32(0x80040E14u);
    // The table of a statement does not exist (any more).
    static constexpr qint64 NoSuchTable = qint32(0x80040E37u);
    // Operation on a closed (or never opened) connection or record set.
    static constexpr qint64 ConnectionClosed = 3704;
    // The database server went away under an open connection (stopped, restarted, out of reach),
    // or cannot be reached to open one: nothing of the statement is done, and only a new
    // connection, once the server is back, can go on.
    static constexpr qint64 ConnectionLost = 3709;
    // The connection string names no provider, or one this build does not have.
    static constexpr qint64 ProviderNotFound = 3706;
    // No current record: before the first, after the last, or the current one was deleted.
    static constexpr qint64 NoCurrentRecord = 3021;
    // A field name or position that the record set does not have.
    static constexpr qint64 ItemNotFound = 3265;
    // A find or sort that cannot be evaluated (a value that does not fit a numeric field, a sort
    // text naming no field of the record set).
    static constexpr qint64 BadCriteria = 3001;

    using Failure::Failure;

    // The two cases the update and edit recoveries retry after: busy/locked and changed meanwhile.
    bool isRecoverable() const { return number() == Unspecified || number() == RowNotLocated; }
};

// The engine a connection string selects.
enum class DbEngine { None, SQLite, PostgreSQL, Odbc };

// A connection string taken apart: keys upper-cased, values as written (surrounding blanks and
// one pair of double quotes removed).
struct ConnectionStringParts
{
    QList<QPair<QString, QString>> items;
    QString value(const QString& key) const; // key in any case; empty when absent
    bool has(const QString& key) const;
};
ConnectionStringParts parseConnectionString(const QString& connectionString);

// The engine of a connection string; None when it names no provider or an unknown one.
DbEngine engineOf(const QString& connectionString);
// The connection string of the program's own database file.
QString defaultConnectionString(const QString& dbfMdbPath);
// The database file of an SQLite connection string (empty for other engines).
QString databaseFileOf(const QString& connectionString);

// One row of the table schema.
struct SchemaRow
{
    QString TABLE_TYPE; // "TABLE", "VIEW", "SYSTEM TABLE"
    QString TABLE_NAME;
};

// Asks the user for the password of a database server (connection string and user shown); false
// when none is given. Whoever owns the windows provides it; without one nobody is asked.
using PasswordPrompt = std::function<bool(const QString& connectionString, const QString& user, QString* password)>;
void setPasswordPrompt(PasswordPrompt prompt);

// The passwords given for database servers in one run, keyed by the connection string without its
// password, so that reconnecting (the keyed road's threads too) does not ask again.
class RememberedPasswords
{
public:
    QString passwordFor(const QString& connectionString) const;
    void remember(const QString& connectionString, const QString& password);

private:
    mutable QMutex m_lock;
    QHash<QString, QString> m_passwords;
};
// Makes passwords the ones sessions use and keep (null: none is kept); returns those it replaces.
// Installed by the program being run, as its prompt is: sessions are opened in every layer and on
// the keyed road's threads.
RememberedPasswords* setRememberedPasswords(RememberedPasswords* passwords);

// A connection, opened and closed within one operation of its caller. Record sets opened on it
// share it and keep it alive while they are open.
class Connection
{
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens with a connection string and an (empty) user and password. A PostgreSQL server that
    // asks for a password it cannot find in the user's password file gets it from the password
    // prompt, kept in memory for the run only. Throws DbError.
    void open(const QString& connectionString, const QString& user = {}, const QString& password = {});
    void close();
    bool isOpen() const;
    QString connectionString() const;
    DbEngine engine() const;

    // Runs one statement in the system's own form: bracketed names become the engine's quoted
    // identifiers, "?" placeholders take params in order. Returns the rows it changed.
    qint64 execute(const QString& statement, const QVariantList& params = {});

    // The table schema in the provider's order: system tables, tables, views, each by name.
    QList<SchemaRow> openSchemaTables();

    // Whether a table of that name exists (exact name).
    bool hasTable(const QString& tableName);

    struct Session;
    std::shared_ptr<Session> session() const { return m_session; } // for RecordSet

private:
    std::shared_ptr<Session> m_session;
};

struct AtfProperty;

// Statement texts. A name inside brackets may hold any character; "]" is written "]]".
namespace Sql {
// "[" + name + "]" with every "]" inside doubled.
QString bracket(const QString& name);
// The name as statements built by the program write it: bracketed when the preference SpecChar
// is 1, bare otherwise.
QString specName(const AtfProperty& atf, const QString& name);
// True when the name may be written without brackets: letters, digits and "_", not first a digit.
bool standsBare(const QString& name);
// Translates a statement's bracketed identifiers into the engine's quoting ("a""b" style for
// SQLite and PostgreSQL, the driver's quote for ODBC); text inside single quotes is left alone.
QString translate(const QString& statement, DbEngine engine, QChar quote = QLatin1Char('"'));
// The engine's quoted form of one name.
QString quoteName(const QString& name, DbEngine engine, QChar quote = QLatin1Char('"'));
}

// A column of a new table.
struct ColumnDef
{
    enum class Kind { Text, Integer32, Double };
    QString name;
    Kind kind = Kind::Text;
    int size = 0; // characters for text; ignored for numbers
};

// The engine that makes the program's database files (the role of the Access-file engine).
// Files are SQLite databases in WAL mode; a text column keeps its size as a check.
class DatabaseFile
{
public:
    // The locale every new file is created with (kept for the callers; SQLite files are UTF-8).
    static constexpr const char* DefaultLocale = ";LANGID=0x0409;CP=1252;COUNTRY=0";

    DatabaseFile();
    ~DatabaseFile();
    DatabaseFile(const DatabaseFile&) = delete;
    DatabaseFile& operator=(const DatabaseFile&) = delete;

    // Creates a new, empty database file and opens it; the file must not exist yet. Throws DbError.
    void create(const QString& path, const QString& locale = QString::fromLatin1(DefaultLocale));
    // Deletes a database file with the log files SQLite keeps beside it (-wal, -shm, -journal);
    // false when one of them could not be deleted. Use it, not a plain file removal, before
    // making a file of the same name anew.
    static bool remove(const QString& path);
    // Opens an existing file. Throws DbError.
    void open(const QString& path);
    // Closes the database (and its workspace).
    void close();
    bool isOpen() const;

    // Defines and appends a table with its columns in order. Throws DbError (table exists, bad name).
    void appendTable(const QString& tableName, const QList<ColumnDef>& columns);
    // Adds an index on one column (the lookup's key column of a converted table).
    void createIndex(const QString& tableName, const QString& columnName);
    // The names of the file's tables (refreshed at every call), sorted by name.
    QStringList tableNames();

private:
    std::unique_ptr<Connection> m_connection;
};

// Copies what a select list shows of a table, in the order of a sort text, into a new table of
// the same name in an existing database file; works from any engine. Throws DbError.
void copyTableToFile(Connection& source, const QString& selectList, const QString& tableName, const QString& sortOrder,
                     const QString& targetFile);

// A field value as text in the way the database layer shows it: empty for Null, numbers in the
// shortest form that keeps their value ("12", "1.5"), yes/no as "True"/"False".
QString valueText(const QVariant& value);
// The text QString::number(d, 'g', 15) gives, byte for byte, without its big-number rounding for
// the numbers most columns hold.
QString fifteenDigitText(double d);
