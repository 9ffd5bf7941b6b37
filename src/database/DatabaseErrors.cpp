#include "database/DatabaseInternal.h"

// Engine errors translated into the provider's numbered errors.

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
    for (const char* words :
         {"server closed the connection", "no connection to the server", "terminating connection",
          "could not send data to server", "could not receive data from server", "connection to server",
          "could not connect to server", "the database system is shutting down", "the database system is starting up",
          "connection not open", "lost synchronization with server", "ssl syscall error", "connection lost",
          "connection has been lost", "connection dead", "communication link failure"}) {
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

}
