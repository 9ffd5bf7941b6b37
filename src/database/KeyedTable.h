#pragma once

#include "database/Database.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>

// The terminal road over a linked database server: one row of one table, named by its key, read
// or written by one indexed statement, never by a scan and never by the table's whole list of row
// identities. Calls return at once; the result comes back later on the thread that made the call,
// through the callback, once the server has answered (and, for a write, once its commit has
// returned). Requests handed in for one key run in the order they were handed in.
//
// Engines: PostgreSQL directly (libpq, asynchronous, pipelined) and ODBC sources (statements on a
// worker thread of its own). SQLite files keep the record set's direct road.
class KeyedTable : public QObject
{
    Q_OBJECT
public:
    // How a request ended.
    enum class Outcome {
        Done, // read or stored (a write: committed)
        NotFound, // no row has the key (lookup, update); for an insert: the key is taken
        Refused, // a value its column cannot take; nothing stored
        ServerGone, // the connection broke; nothing of a write is stored (or known not to be)
        Busy // a write met a row another session kept locked (or lost to it in a deadlock
        // every time it was tried); nothing stored: the caller may wait and try again
    };

    // What one column of an update does with the value a terminal sent.
    struct Change
    {
        enum class Op { Set, Add, Subtract };
        QString column;
        Op op = Op::Set;
        // Set: the text as sent, converted to the column's type; Add/Subtract: the number to add
        // or subtract (negative turns one into the other).
        QVariant value;
        // Add/Subtract: the result is kept within 0 and this limit. Set on a whole-number column:
        // a larger number is cut to it. Ignored elsewhere.
        double limit = 0;
    };

    struct Result
    {
        Outcome outcome = Outcome::Done;
        // A lookup: the values of the columns asked for, in their order, typed as the record set
        // types them (so valueText() gives the same bytes for both roads).
        QVector<QVariant> values;
        // What went wrong, for the log (empty when Done).
        QString error;
    };
    using Done = std::function<void(const Result&)>;

    explicit KeyedTable(QObject* parent = nullptr) : QObject(parent) {}
    ~KeyedTable() override = default;

    // The row whose keyColumn equals key; values of columns.
    virtual void lookup(const QString& table, const QString& keyColumn, const QString& key, const QStringList& columns,
                        Done done) = 0;
    // Changes the row whose keyColumn equals key; the arithmetic and the limits are done in the
    // statement, so another writer's change in between is never overwritten. stamps: columns set to
    // the given values in the same statement (date and time stamps).
    virtual void update(const QString& table, const QString& keyColumn, const QString& key,
                        const QVector<Change>& changes, const QVector<QPair<QString, QVariant>>& stamps, Done done) = 0;
    // Adds a row with these column values (the key among them); NotFound when the key is taken.
    virtual void insert(const QString& table, const QString& keyColumn, const QVector<QPair<QString, QVariant>>& values,
                        Done done) = 0;

    // Requests handed in whose result has not come back yet.
    virtual int pending() const = 0;

Q_SIGNALS:
    // A terminal's request read or changed the row with this key: the manager window may move to
    // it (at its own pace) and re-read what it shows.
    void rowTouched(const QString& table, const QString& key, bool changed);
    // The connection to the server broke, or came back.
    void serverLost(const QString& why);
    void serverBack();
};

// The keyed road for a linked connection string; null for engines that keep the record set's road
// (SQLite) or when the server cannot be reached now (the caller then keeps the old road).
std::unique_ptr<KeyedTable> openKeyedTable(const QString& connectionString, QString* error = nullptr);
