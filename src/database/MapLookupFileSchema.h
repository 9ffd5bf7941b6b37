#pragma once

#include "database/Database.h"
#include "template/MapLookupFile.h"

#include <memory>

// The mapping dialog's view of the database that ConnectionString names: its plain tables in
// schema order and their columns with their ADO type codes.
class DatabaseMappingSource : public MappingSource
{
public:
    explicit DatabaseMappingSource(const QString& connectionString);
    ~DatabaseMappingSource() override;

    QStringList tables() override;
    QList<Column> columns(const QString& table) override;
    // The quote the record set puts around names on this database.
    QChar nameQuote() override;

private:
    Connection& connection();

    QString m_connectionString;
    std::unique_ptr<Connection> m_connection;
};

