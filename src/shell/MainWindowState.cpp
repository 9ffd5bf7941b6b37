/*
 * Keeps the state of the main window's commands, panels and progress in one process-wide object;
 * an entry is made when its key is first asked for by reference.
 */
#include "shell/MainWindowState.h"

MainWindowState::MainWindowState()
{
    tmrRFManager.setSingleShot(false);
}

MainWindowState::Command& MainWindowState::menu(const QString& name)
{
    return m_menus[name];
}

MainWindowState::Command& MainWindowState::button(const QString& key)
{
    return m_buttons[key];
}

MainWindowState::Command& MainWindowState::buttonMenu(const QString& key, const QString& entry)
{
    return m_buttonMenus[key + QLatin1Char('/') + entry];
}

MainWindowState::Command& MainWindowState::panel(const QString& key)
{
    return m_panels[key];
}

bool MainWindowState::isEnabled(const QString& menuName) const
{
    const auto it = m_menus.constFind(menuName);
    // A name without an entry counts as enabled, and asking here does not make one.
    return it == m_menus.constEnd() || it->enabled;
}

bool MainWindowState::isVisible(const QString& buttonKey) const
{
    const auto it = m_buttons.constFind(buttonKey);
    return it == m_buttons.constEnd() || it->visible;
}

void MainWindowState::setProgress(int value)
{
    // With a maximum of 100, 150 becomes 100 and -5 becomes 0.
    progressValue = qBound(0, value, progressMaximum);
    notify();
}

void MainWindowState::reset()
{
    m_menus.clear();
    m_buttons.clear();
    m_buttonMenus.clear();
    m_panels.clear();
    progressVisible = false;
    progressValue = 0;
    progressMaximum = 100;
    terminalToolbarVisible = false;
    tmrRFManager.stop();
    // Comes last, so that whatever it triggers sees the full reset.
    notify();
}

MainWindowState& mainWindow()
{
    static MainWindowState state;
    return state;
}
