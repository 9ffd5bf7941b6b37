/*
 * Answers the mapping dialog's questions about tables, columns and name quoting over one
 * connection, opened at the first question and shared by the later ones. Each method catches a
 * Failure, passes it to the callback under the procedure name belonging to that step, and returns
 * a fallback if the callback returns.
 */
#include "database/MapLookupFileSchema.h"

#include "database/DatabaseInternal.h"
#include "shell/Failure.h"

DatabaseMappingSource::DatabaseMappingSource(const QString& connectionString, Failed failed)
    : m_connectionString(connectionString)
    , m_failed(std::move(failed))
{}

DatabaseMappingSource::~DatabaseMappingSource() = default;

// The member is set only after open succeeds, so a failed attempt leaves it null and the next call
// tries again.
Connection& DatabaseMappingSource::connection()
{
    if (!m_connection) {
        auto connection = std::make_unique<Connection>();
        connection->open(m_connectionString);
        m_connection = std::move(connection);
    }
    return *m_connection;
}

QStringList DatabaseMappingSource::tables()
{
    try {
        QStringList names;
        for (const SchemaRow& row : connection().openSchemaTables()) {
            // The comparison is exact, so rows of another type, such as views, are left out.
            if (row.TABLE_TYPE == QLatin1String("TABLE"))
                names << row.TABLE_NAME;
        }
        return names;
    } catch (const Failure& e) {
        m_failed(ProcedureFailure(QStringLiteral("frmMapLookupFile"), QStringLiteral("Form_Load"), e.number(),
                                  e.description()));
    }
    return {};
}

QList<MappingSource::Column> DatabaseMappingSource::columns(const QString& table)
{
    try {
        QList<Column> columns;
        for (const DbInternal::Column& c : DbInternal::tableColumns(*connection().session(), table))
            columns.append({c.name, c.type});
        return columns;
    } catch (const Failure& e) {
        m_failed(ProcedureFailure(QStringLiteral("frmMapLookupFile"), QStringLiteral("cboTable_Click"), e.number(),
                                  e.description()));
    }
    return {};
}

QChar DatabaseMappingSource::nameQuote()
{
    try {
        return connection().session()->quote;
    } catch (const Failure& e) {
        m_failed(ProcedureFailure(QStringLiteral("frmMapLookupFile"), QStringLiteral("cmdOK_Click"), e.number(),
                                  e.description()));
    }
    // Reached only after a failure, so that the caller still gets a usable character.
    return QLatin1Char('"');
}
