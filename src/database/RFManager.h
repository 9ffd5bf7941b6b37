#pragma once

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

struct SystemLanguage;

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

// Where the controls of frmRFManager stand, in twips, as Form_Resize lays them out.
struct RFManagerLayout
{
    struct Rect
    {
        double top = 0, left = 0, width = 0, height = 0;
    };
    Rect sstRF, listDB, adocDB, dgrdDB, lblReceive, lblRecord, txtRecord;
    std::array<Rect, 2> lblDatabaseTitle, lblRFReadingTitle;
};

// The view refresh of the shown table (the main window's timer tmrRFManager): the first one follows
// this long after the last change that may have touched the table, then one every interval.
namespace ViewRefresh {
constexpr int DelayMs = 500;
constexpr int IntervalMs = 5000;
} // namespace ViewRefresh

// The manager window frmRFManager without its widgets: whether it is loaded, its table list, the
// record set of the shown table, the tab in front and the received-readings echo. The window of
// the desktop draws this model and listens to its signals; terminal requests work on it.
class RFManager : public QObject
{
    Q_OBJECT
public:
    // The font of the grid follows the language; without one (no program runs) the default font.
    explicit RFManager(const SystemLanguage& language);
    RFManager();

    // True from the window's load to its unload; terminal requests are served only while it is.
    bool blnActive = false;

    // The tab in front of sstRF: 0 Database, 1 RF Reading.
    int tab = 0;

    // The RF Reading tab: the count label lblRecord and the echo box txtRecord.
    QString lblRecord;
    QString txtRecord;

    // Captions set by InitialCaption.
    QString caption;
    std::array<QString, 2> tabCaption;
    std::array<QString, 2> lblDatabaseTitle, lblRFReadingTitle;
    QString lblReceive;

    // Visibility: the tab control, each tab, the header labels, and the list, grid and data control
    // (shown together once a database is listed).
    bool sstRFVisible = false;
    std::array<bool, 2> tabVisible{};
    std::array<bool, 2> lblDatabaseTitleVisible{};
    std::array<bool, 2> lblRFReadingTitleVisible{};
    bool databaseControlsVisible = false;

    // The control that has the keyboard focus ("listDB", "txtRecord", or empty).
    QString focus;

    // listDB: one table name per row, at most one selected row (-1: none).
    QStringList listDB;
    int listIndex = -1;

    // The data control and its record set (ManagerRecordset).
    DataControl adocDB;
    RecordSet& recordset() { return adocDB.Recordset; }

    // The grid's column widths in twips (the window writes them as the user drags) and the widths
    // kept by RefreshDataBase.
    QVector<int> gridColumnWidths;
    std::array<int, 16> keptColumnWidths{};

    // The interface font given to adocDB at load.
    QString adocDBFontName;

    // Loads the window (Form_Load) and unloads it (Form_Unload).
    void load();
    void unload();
    void InitialCaption();
    void DatabaseConnection();
    // Brings a tab to front as StartSSTable does.
    void StartSSTable(int tab);
    // Form_Resize: the layout for a window of the given scale size (twips).
    RFManagerLayout Form_Resize(double scaleWidth, double scaleHeight);

    // Selects a row of listDB (or none with -1) and, for a row, shows its table (listDB_Click).
    void selectRow(int row);
    void listDB_Click();
    void listDB_DbClick();
    // Sets the data control's caption from the record set's position.
    void adocDB_MoveComplete();
    void lblDatabaseTitle_Click(int index);
    void lblRFReadingTitle_Click(int index);
    void sstRF_Click(int previousTab);

    // The lookup (1..3) that owns a row of listDB, 0 when none does.
    int owningLookup(int row) const;
    // The statement listDB_Click shows for a lookup and a table name.
    static QString statementFor(int lookup, const QString& tableName);

    // The RF Reading tab's echo: a line written to the received-data file and the count it brought
    // (a line that would pass RFReadingEchoLimit empties the box first); and the echo emptied with
    // its count at 0 when the file changes.
    void echoReading(const QString& line, int count);
    void resetReadingEcho();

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

    // Back to the state before the first load (tests, Close).
    void reset();
    // Emits changed() for the window after a change made from outside the model.
    void notify() { Q_EMIT changed(); }

Q_SIGNALS:
    // Anything shown changed (captions, visibility, list, tab).
    void changed();
    // The record set was reopened, re-sorted or requeried: a grid resets its rows.
    void tableReset();
    // The current record moved (the caption of adocDB changed).
    void positionChanged();
    // The RF Reading tab's count and echo changed.
    void readingEchoChanged();
    // The shown table should be read again after delayMs (and then every ViewRefresh::IntervalMs),
    // or no more for now.
    void refreshWanted(int delayMs);
    void refreshCancelled();
    // The database server went away (why: the error), or answers again.
    void databaseLostChanged(bool lost, const QString& why);

private:
    void followNow();
    void dropKeyedTable();

    const SystemLanguage& m_language;
    bool m_databaseLost = false;
    QTimer m_reconnectTimer;
    std::unique_ptr<KeyedTable> m_keyed;
    QString m_keyedFor; // the connection string it was opened with
    QElapsedTimer m_keyedTried;
    QHash<QString, QVector<RecordSet::FieldInfo>> m_fields; // by statement and connection string
    QTimer m_followTimer;
    QString m_followTable;
    QString m_followKey;
    bool m_followChanged = false;
};

// The manager window's model: the one the running Program owns.
RFManager& rfManager();
// Makes manager the program's manager (null: none); returns the one it replaces.
RFManager* setRFManager(RFManager* manager);
// The record set of the manager window's data control.
inline RecordSet& ManagerRecordset()
{
    return rfManager().recordset();
}

// The module procedures used by the connection and the conversion.
void EnableRFManagerComponents(int lookup);
void InitialRFManagerComponents();
void RefreshDataBase();
