#pragma once

#include <QObject>
#include <QString>
#include <QVector>

#include <array>

class RFManager;
struct Records;
struct SystemLanguage;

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

// What the manager window frmRFManager shows, without its widgets: the tab in front, the captions,
// what is visible, the focus, the grid's column widths and the received-readings echo. The table
// it shows is the manager's data (RFManager), which this state follows through its signals; the
// window draws both and listens to changed().
class ManagerWindowState : public QObject
{
    Q_OBJECT
public:
    // The grid's font follows the language.
    ManagerWindowState(RFManager& data, const Records& records, const SystemLanguage& language);

    RFManager& data() const { return m_data; }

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

    // The grid's column widths in twips (the window writes them as the user drags) and the widths
    // kept by RefreshDataBase.
    QVector<int> gridColumnWidths;
    std::array<int, 16> keptColumnWidths{};

    // The interface font given to adocDB at load.
    QString adocDBFontName;

    // Loads the window (Form_Load: the data is served from now on) and unloads it (Form_Unload:
    // the data closed and emptied).
    void load();
    void unload();
    void InitialCaption();
    // Brings a tab to front as StartSSTable does.
    void StartSSTable(int tab);
    // The same, only when another tab is in front (what a terminal's request does).
    void showTab(int tab);
    // Form_Resize: the layout for a window of the given scale size (twips).
    RFManagerLayout Form_Resize(double scaleWidth, double scaleHeight);

    void listDB_DbClick();
    void lblDatabaseTitle_Click(int index);
    void lblRFReadingTitle_Click(int index);
    void sstRF_Click(int previousTab);

    // The shown table read again (the data's RefreshDataBase), the grid's column widths kept.
    void RefreshDataBase();

    // The RF Reading tab's echo: a line written to the received-data file and the count it brought
    // (a line that would pass RFReadingEchoLimit empties the box first); and the echo emptied with
    // its count at 0 when the file changes.
    void echoReading(const QString& line, int count);
    void resetReadingEcho();

    // Back to the state before the first load; the data is left as it is.
    void reset();
    // Emits changed() for the window after a change made from outside.
    void notify() { Q_EMIT changed(); }

Q_SIGNALS:
    // Anything shown changed (captions, visibility, the data's list, tab).
    void changed();
    // The RF Reading tab's count and echo changed.
    void readingEchoChanged();
    // The shown table should be read again after delayMs (and then every ViewRefresh::IntervalMs),
    // or no more for now.
    void refreshWanted(int delayMs);
    void refreshCancelled();

private:
    void restoreColumnWidths();
    // The focus the shown tab takes: the database list, its refresh timer started, or the
    // readings' text box, the timer stopped.
    void focusShownTab(bool database);

    RFManager& m_data;
    const Records& m_records;
    const SystemLanguage& m_language;
    bool m_keepingWidths = false;
};
