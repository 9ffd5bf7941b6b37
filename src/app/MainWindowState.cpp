/*
 * Keeps the state of the main window in four tables, each filled from a fixed list of keys, and
 * hands out references into them. Callers change a Command through such a reference and then call
 * notify(), which lets the window redraw; setting a field alone announces nothing. reset() puts
 * the tables back to their defaults, and mainWindow() gives the rest of the program the instance
 * installed with setMainWindow().
 */
#include "app/MainWindowState.h"

#include "shell/CurrentInstance.h"

#include <stdexcept>
#include <utility>

// The tables are built from these lists in reset(), so a new entry has to be added here before
// code may ask for it. A MainWindowState built by a static initialiser of another file could find
// the lists still empty.
const QStringList MainWindowState::MenuNames = {
    QStringLiteral("mnuFile"),           QStringLiteral("mnuFileOpenATF"),      QStringLiteral("mnuFileOpenDatabase"),
    QStringLiteral("mnuFileClose"),      QStringLiteral("mnuFileConvertData"),  QStringLiteral("mnuFileConvertDB1"),
    QStringLiteral("mnuFileConvertDB2"), QStringLiteral("mnuFileConvertDB3"),   QStringLiteral("mnuFileDataLink"),
    QStringLiteral("mnuFileSaveAs"),     QStringLiteral("mnuFilePrint"),        QStringLiteral("mnuFilePreferences"),
    QStringLiteral("mnuFileExit"),       QStringLiteral("mnuRFLink"),           QStringLiteral("mnuRFLinkConnect"),
    QStringLiteral("mnuRFLinkDisconnect"), QStringLiteral("mnuRFLinkProperties"), QStringLiteral("mnuHelp"),
    QStringLiteral("mnuHelpAboutATF"),   QStringLiteral("mnuHelpAbout"),
};

const QStringList MainWindowState::ButtonKeys = {
    QStringLiteral("OpenFile"), QStringLiteral("Bar1"),    QStringLiteral("ConnectRF"), QStringLiteral("DisconnectRF"),
    QStringLiteral("Bar2"),     QStringLiteral("Convert"), QStringLiteral("DataLink"),  QStringLiteral("Bar3"),
    QStringLiteral("SaveAs"),   QStringLiteral("Print"),   QStringLiteral("Bar4"),      QStringLiteral("Add"),
    QStringLiteral("Edit"),     QStringLiteral("Delete"),  QStringLiteral("Find"),      QStringLiteral("Sort"),
    QStringLiteral("Bar5"),     QStringLiteral("Setting"), QStringLiteral("Start"),     QStringLiteral("Stop"),
    QStringLiteral("Bar6"),     QStringLiteral("Exit"),
};

// Each key is a button and its entry joined by a slash, the form that buttonMenu() puts together.
const QStringList MainWindowState::ButtonMenuKeys = {
    QStringLiteral("OpenFile/ATF"),       QStringLiteral("OpenFile/Database"),  QStringLiteral("Convert/ConvertDB1"),
    QStringLiteral("Convert/ConvertDB2"), QStringLiteral("Convert/ConvertDB3"),
};

const QStringList MainWindowState::PanelKeys = {QStringLiteral("Receive"), QStringLiteral("Send"),
                                                QStringLiteral("LocalPort")};

// Each of these must also stand in ButtonKeys, as ConnectDatabase and mnuFileDataLink_Click pass
// them to button().
const QStringList MainWindowState::TableButtons = {
    QStringLiteral("SaveAs"), QStringLiteral("Print"),  QStringLiteral("Bar4"), QStringLiteral("Add"), QStringLiteral("Edit"),
    QStringLiteral("Delete"), QStringLiteral("Find"),   QStringLiteral("Sort"), QStringLiteral("Bar5"),
};

namespace {

void fill(QHash<QString, MainWindowState::Command>& commands, const QStringList& keys)
{
    // Clearing gives each key a default Command again and leaves references handed out earlier
    // dangling, so none may be kept across reset().
    commands.clear();
    for (const QString& key : keys)
        commands.insert(key, MainWindowState::Command());
}

// A key the window does not have is a fault of the code asking for it, not of the user.
template<typename Commands>
auto& known(Commands& commands, const QString& key, const char* kind)
{
    // Uses find() because operator[] on a changeable table would add a default Command for a
    // mistyped key and hide the mistake.
    const auto it = commands.find(key);
    if (it == commands.end())
        throw std::out_of_range(std::string("the main window has no ") + kind + " \"" + key.toStdString() + "\"");
    return *it;
}

} // namespace

MainWindowState::MainWindowState()
{
    tmrRFManager.setSingleShot(false);
    reset();
}

MainWindowState::Command& MainWindowState::menu(const QString& name)
{
    return known(m_menus, name, "menu entry");
}

MainWindowState::Command& MainWindowState::button(const QString& key)
{
    return known(m_buttons, key, "toolbar button");
}

MainWindowState::Command& MainWindowState::buttonMenu(const QString& key, const QString& entry)
{
    return known(m_buttonMenus, key + QLatin1Char('/') + entry, "drop-down entry");
}

MainWindowState::Command& MainWindowState::panel(const QString& key)
{
    return known(m_panels, key, "status bar panel");
}

bool MainWindowState::isEnabled(const QString& menuName) const
{
    return known(m_menus, menuName, "menu entry").enabled;
}

bool MainWindowState::isVisible(const QString& buttonKey) const
{
    return known(m_buttons, buttonKey, "toolbar button").visible;
}

// Leaves caption and refreshTimerConnected alone: stopping the timer does not undo its connection,
// and a cleared flag could lead its owner to connect a second time, doubling each refresh.
// notify() comes last, when all fields have their new values.
void MainWindowState::reset()
{
    fill(m_menus, MenuNames);
    fill(m_buttons, ButtonKeys);
    fill(m_buttonMenus, ButtonMenuKeys);
    fill(m_panels, PanelKeys);
    progressVisible = false;
    progressValue = 0;
    progressMaximum = 100;
    terminalToolbarVisible = false;
    exited = false;
    tmrRFManager.stop();
    notify();
}

namespace {
CurrentInstance<MainWindowState> s_window;
}

MainWindowState* setMainWindow(MainWindowState* window)
{
    return s_window.set(window);
}

MainWindowState& mainWindow()
{
    return s_window.get();
}
