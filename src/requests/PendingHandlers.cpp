#include "requests/Handlers.h"

// Stand-ins until the database and the received-data file serve requests: a lookup finds nothing,
// an update or insert is refused, a reading is ignored.

QString InDatabasetoQuery(int, int, const QString&)
{
    return QString();
}

QString InDatabasetoUpdate(int, int, const QString&)
{
    return QStringLiteral("NG");
}

QString InDatabasetoInsert(int, int, const QString&)
{
    return QStringLiteral("NG");
}

void RFReading(int, const QString&)
{
}
