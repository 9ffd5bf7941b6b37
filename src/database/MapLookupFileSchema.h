#pragma once

#include "database/Database.h"
#include "template/MapLookupFile.h"

#include <functional>
#include <memory>

class ProcedureFailure;

// The mapping dialog's view of the database that ConnectionString names: its plain tables in
// schema order and their columns with their ADO type codes. A database that fails is handed to
// failed under the dialog's names (the command ends the program with it); the answer is then empty.
class DatabaseMappingSource : public MappingSource
{
public:
    using Failed = std::function<void(const ProcedureFailure&)>;

    DatabaseMappingSource(const QString& connectionString, Failed failed);
    ~DatabaseMappingSource() override;

    QStringList tables() override;
    QList<Column> columns(const QString& table) override;
    // The quote the record set puts around names on this database.
    QChar nameQuote() override;

private:
    Connection& connection();

    QString m_connectionString;
    Failed m_failed;
    std::unique_ptr<Connection> m_connection;
};
