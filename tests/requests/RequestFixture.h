#pragma once

#include "TerminalClient.h"

#include "support/ServeProcess.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <initializer_list>
#include <memory>

class Link;
struct Records;
class RequestGate;

// The field numbers of lookup 1, "items": a text key, a name, a three-digit counter, a price, a
// ten-digit number, a yes/no flag and a letters field, then the date and time columns.
namespace Items {
constexpr int Code = 1, Name = 2, Qty = 3, Price = 4, Big = 5, Flag = 6, Tag = 7;
}

// The Big field of the items row with this Code, read through its own connection; -1 when there
// is no such row.
qint64 storedBig(const QString& connectionString, const QString& code);

// One line of a form: its type, the lookup field it shows and the action of an update.
struct FormLine
{
    int type = 0;
    int field = 0;
    int action = 0;
};

// Fills form n of records as the template loader would: lines 1.. in order, DataLines and LastLine
// counted.
void setForm(Records& records, int n, int lookupFile, std::initializer_list<FormLine> lines);

// A small working state in a fresh program folder:
//   lookup 1 "items" (date style 1, time style 1) and lookup 2 "bins" (a numeric key) in the
//   program's own database file, listed in the manager window as bins, items;
//   form 1 the lookup form (key, name, a prompt line), form 2 adds to Qty, form 3 subtracts from
//   Qty, form 4 replaces every field, form 5 sends RF readings;
//   the received-data file reading.txt in the program folder.
class RequestFixture
{
public:
    RequestFixture();
    ~RequestFixture();

    TestProgram& program() { return *m_program; }
    // The program's template records.
    Records& records() const;
    RequestGate& gate();
    Link& link();
    QString databasePath() const;

    // The records and the database file, without opening anything.
    void prepareRecords();
    void createDatabase();
    // The manager window loaded on the database (as ConnectDatabase leaves it).
    void openManager();
    // The link on a free port with the gate and the parser behind it.
    quint16 linkOn(int slotCount = 10);
    // The received-data file open and "Stop" shown.
    void readingOn();
    // Everything above, in order.
    quint16 serveInProcess();

    // The stored working state as the settings files hold it (Startup 1, link on at the next start).
    void saveWorkingState(quint16 port);
    // The stored working state copied into another program folder, for a second server on it; false
    // when a file could not be copied.
    bool copyWorkingState(const QString& dir) const;

    // Reads and writes the database file through a connection of its own.
    QVariant stored(const QString& table, const QString& keyColumn, const QVariant& key, const QString& column) const;
    QVariantList storedRow(const QString& code) const;
    qint64 rowCount(const QString& table) const;
    void execute(const QString& statement, const QVariantList& params = {}) const;

    // A terminal from 127.0.0.n connected to the link.
    std::unique_ptr<TerminalClient> terminal(int n = 1);
    // One request out, its reply in (empty when none came).
    QByteArray ask(TerminalClient& terminal, const QByteArray& request);

    quint16 port() const { return m_port; }

private:
    std::unique_ptr<TestProgram> m_program;
    quint16 m_port = 0;
};

// The rows of items before any request.
QVariantList itemRow(const QString& code);

// The items table (with a serial id, as a linked database has it) and the bins table in the
// database of that connection, with the items rows 1001, 1002 and 2001; Big is of the given
// column type and starts at bigStart when that is given. Throws DbError when a statement is refused.
void createLinkedItems(const QString& connectionString, const QString& bigType, const QVariant& bigStart = QVariant());

// The rows every terminal of the several-server tests works on: the three of createLinkedItems and
// 3001, 3002 added by addHotRows.
const QStringList& hotCodes();
// Every row's Big set to start, and the rows 3001 and 3002 added with it. Throws DbError when a
// statement is refused.
void addHotRows(const QString& connectionString, qint64 start);
