#pragma once

#include <QString>

// What the Data Link dialog picks, without its widgets: one of the engines the database layer
// opens, its settings, and the connection string they make. A password is part of the string the
// dialog hands back (the Data Link command keeps it for the run and stores the string without it).
class DataLinkSource
{
public:
    enum class Provider { SQLite, PostgreSQL, Odbc };

    Provider provider = Provider::SQLite;
    QString file; // SQLite: the database file
    QString host; // PostgreSQL; "db1,db2" for a primary and its standby
    QString port; // one, or one per host ("5432,5433")
    QString database;
    QString dataSourceName; // ODBC: a data source registered by name
    QString user; // PostgreSQL and ODBC
    QString password;
    // PostgreSQL: which of several hosts to use (libpq's target_session_attrs); with several hosts
    // and none given, the one that takes writes.
    QString targetSessionAttrs;

    // The provider names the connection string uses.
    static QString providerName(Provider provider);

    QString connectionString() const;
    // The settings a connection string holds (as this dialog writes them); unknown keys are ignored.
    static DataLinkSource fromConnectionString(const QString& connectionString);

    // Opens a connection with the string and closes it again. False with the database's message
    // when it cannot be opened.
    bool testConnection(QString* error = nullptr) const;
};
