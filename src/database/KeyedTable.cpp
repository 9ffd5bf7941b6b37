/*
 * Chooses the server road by the engine the connection string selects.
 */
#include "database/KeyedTable.h"

#include "database/OdbcKeyedTable.h"
#include "database/PgKeyedTable.h"

std::unique_ptr<KeyedTable> openKeyedTable(const QString& connectionString, QString* error)
{
    switch (engineOf(connectionString)) {
    case DbEngine::PostgreSQL:
        return openPgKeyedTable(connectionString, error);
    case DbEngine::Odbc:
        return openOdbcKeyedTable(connectionString, error);
    // These give null with error left untouched, unlike a failed ODBC open.
    case DbEngine::SQLite:
    case DbEngine::None:
        break;
    }
    return nullptr;
}
