#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

// What the main window mdiMain shows, kept where the logic, the headless server and the tests can
// read and set it: menu entries and toolbar buttons by name, the drop-down entries of toolbar
// buttons, the status bar panels, the progress bar and the view refresh timer. The window draws
// this state and listens to changed().
class MainWindowState : public QObject
{
    Q_OBJECT
public:
    struct Command
    {
        bool enabled = true;
        bool visible = true;
        bool checked = false;
        QString caption;
    };

    MainWindowState();

    // The window's keys, in the order the window shows them: menu entries, the command toolbar's
    // buttons and separators, the drop-down entries ("OpenFile/ATF"), the status bar panels.
    static const QStringList MenuNames;
    static const QStringList ButtonKeys;
    static const QStringList ButtonMenuKeys;
    static const QStringList PanelKeys;
    // The buttons that work on the shown table, shown together once a table is there.
    static const QStringList TableButtons;

    // Every accessor takes one of the keys above; any other key is a programming error and throws
    // std::out_of_range.
    // Menu entries (mnuFileOpenATF, mnuFileConvertDB1 for the control array element 1, ...).
    Command& menu(const QString& name);
    // Buttons of the command toolbar tlbCmdBtn by key ("OpenFile", "Start", "Bar3", ...).
    Command& button(const QString& key);
    // Drop-down entries of a toolbar button by key ("OpenFile" / "Database", "Convert" / "ConvertDB2").
    Command& buttonMenu(const QString& key, const QString& entry);
    // Status bar panels of staRFLink ("Receive", "Send", "LocalPort"): text and tooltip.
    Command& panel(const QString& key);

    bool isEnabled(const QString& menuName) const;
    bool isVisible(const QString& buttonKey) const;

    void setMenu(const QString& name, bool enabled) { menu(name).enabled = enabled; notify(); }
    void setButton(const QString& key, bool visible) { button(key).visible = visible; notify(); }
    void setPanel(const QString& key, const QString& text) { panel(key).caption = text; notify(); }

    // The hidden progress bar (mirrors TaskProgress). prgProcess at the bottom of the window.
    bool progressVisible = false;
    int progressValue = 0;
    int progressMaximum = 100;

    // Whether the terminal toolbar tlbRFLink is shown (the link is on).
    bool terminalToolbarVisible = false;

    // The window's caption, resource text 75 once the texts are loaded.
    QString caption;

    // Exit has run; the run is ending (the window closes and the event loop ends).
    bool exited = false;

    // The view refresh timer tmrRFManager; its owner connects timeout() (once: refreshTimerConnected).
    QTimer tmrRFManager;
    bool refreshTimerConnected = false;

    void reset();
    void notify() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();
    // Exit has run: the window closes and the run ends.
    void exitRequested();

private:
    QHash<QString, Command> m_menus;
    QHash<QString, Command> m_buttons;
    QHash<QString, Command> m_buttonMenus;
    QHash<QString, Command> m_panels;
};

// What the main window shows: the state the running Program owns.
MainWindowState& mainWindow();
// Makes window the program's main window state (null: none); returns the one it replaces.
MainWindowState* setMainWindow(MainWindowState* window);
