#include "database/OdbcKeyedTable.h"

std::unique_ptr<KeyedTable> openOdbcKeyedTable(const QString&, QString* error)
{
    if (error)
        *error = QStringLiteral("The keyed road over ODBC is not built yet.");
    return nullptr;
}
