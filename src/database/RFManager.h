#pragma once

#include "database/Database.h"
#include "database/KeyedTable.h"
#include "database/RecordSet.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <memory>

struct Records;

// The data control adocDB: connection string, statement, its record set and its position caption.
struct DataControl
{
    QString ConnectionString;
    QString RecordSource;
    RecordSet::CommandType CommandType = RecordSet::CommandType::Text;
    RecordSet Recordset;

    // Shows the statement's rows again: a record set open on the same statement and database is
    // requeried in place (its sort kept, an unchanged table not re-read), any other is (re)opened.
    // Nothing happens without a statement.
    void Refresh();

    // The position caption: " n / m" (or the texts for before the first and after the last record)
    // and text 193 once the record set has moved, "Data Record" before. It is built when read, not
    // at each move: a terminal's lookup moves the record set where nobody may be looking.
    const QString& Caption() const;
    // The record set moved: the caption is built again when it is next read.
    void positionMoved() { m_captionStale = true; }
    void resetCaption();

private:
    mutable QString m_caption = QStringLiteral("Data Record");
    mutable bool m_captionStale = false;
};

// The manager's data: the table that terminal requests and the record dialogs read and write. It
// holds whether it is served (the manager window is loaded), the table list read from the
// database, the data control with the record set of the selected table, and the reconnection after
// a lost server. What the window shows of it follows its signals (ManagerWindowState). A failure
// of its procedures is told (failed), not acted on: the program ends on it.
class RFManager : public QObject
{
    Q_OBJECT
public:
    explicit RFManager(Records& records);

    // The template records whose lookups it shows.
    Records& records() const { return m_records; }

    // True from the window's load to its unload; terminal requests are served only while it is.
    bool blnActive = false;

    // listDB: one table name per row, at most one selected row (-1: none).
    QStringList listDB;
    int listIndex = -1;

    // The data control and its record set.
    DataControl adocDB;
    RecordSet& recordset() { return adocDB.Recordset; }

    // Reads the table list of the open database (the part of Form_Load that reaches the data).
    void DatabaseConnection();

    // Selects a row of listDB (or none with -1) and, for a row, shows its table (listDB_Click).
    void selectRow(int row);
    void listDB_Click();
    // Sets the data control's caption from the record set's position.
    void adocDB_MoveComplete();

    // The lookup (1..3) that owns a row of listDB, 0 when none does.
    int owningLookup(int row) const;
    // The statement listDB_Click shows for a lookup and a table name.
    static QString statementFor(const Records& records, int lookup, const QString& tableName);

    // The database server went away (stopped, restarted, out of reach): the shown table's record
    // set is closed, and opened again every ReconnectIntervalMs until the server answers. Meanwhile
    // terminal requests are refused at once and the view is not read again; nothing of this ends
    // the program.
    bool databaseLost() const { return m_databaseLost; }
    void connectionLost(const QString& why);
    // One attempt to open the shown table again; true when the database is back (or was not lost).
    bool reconnect();
    static constexpr int ReconnectIntervalMs = 1000;

    // The keyed road of terminal requests on a linked database server (opened on first use, and
    // again at most once per ReconnectIntervalMs while the server cannot be reached); null for the
    // program's own database file and for engines without one.
    KeyedTable* keyedTable();
    // The fields lookup L's statement shows (its select list over its table), read once per
    // statement: the keyed road needs their names and types, not the rows. Throws DbError.
    const QVector<RecordSet::FieldInfo>& lookupFields(int L);
    // A terminal's request read or changed a row: the shown table moves to it at the window's
    // pace, at most once every FollowIntervalMs, whatever the number of requests.
    void followTouched(const QString& table, const QString& key, bool changed);
    static constexpr int FollowIntervalMs = 500;

    // Back to the state before the first load (tests, Close): closed, no list, not served.
    void reset();
    // Emits changed() for the window after a change made from outside the model.
    void notify() { Q_EMIT changed(); }

Q_SIGNALS:
    // The table list, its selection or whether the data is served changed.
    void changed();
    // The table list is read again from the database, or a table joins it: the Database tab is
    // what shows it.
    void listingTables();
    // The table list holds a database's tables: the list, the grid and the data control are shown.
    void tablesListed();
    // The record set was reopened, re-sorted or requeried: a grid resets its rows.
    void tableReset();
    // The current record moved (the caption of adocDB changed).
    void positionChanged();
    // The database server went away (why: the error), or answers again.
    void databaseLostChanged(bool lost, const QString& why);
    // A procedure failed: what the error log records of it.
    void failed(const QString& module, const QString& procedure, qint64 number, const QString& description);

private:
    void followNow();
    void dropKeyedTable();

    Records& m_records;
    bool m_databaseLost = false;
    QTimer m_reconnectTimer;
    std::unique_ptr<KeyedTable> m_keyed;
    QString m_keyedFor; // the connection string it was opened with
    QString m_engineFor; // the connection string m_engine was read from
    DbEngine m_engine = DbEngine::None;
    QElapsedTimer m_keyedTried;
    QHash<QString, QVector<RecordSet::FieldInfo>> m_fields; // by statement and connection string
    QTimer m_followTimer;
    QString m_followTable;
    QString m_followKey;
    bool m_followChanged = false;
};

// The module procedures used by the connection and the conversion.
void EnableRFManagerComponents(RFManager& manager, int lookup);
void InitialRFManagerComponents(RFManager& manager);
void RefreshDataBase(RFManager& manager);
