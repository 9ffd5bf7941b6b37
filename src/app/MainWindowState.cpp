#include "app/MainWindowState.h"

MainWindowState::MainWindowState()
{
    tmrRFManager.setSingleShot(false);
    reset();
}

void MainWindowState::reset()
{
    m_menus.fill(Command());
    m_buttons.fill(Command());
    m_buttonMenus.fill(Command());
    m_panels.fill(Command());
    progressVisible = false;
    progressValue = 0;
    progressMaximum = 100;
    terminalToolbarVisible = false;
    exited = false;
    tmrRFManager.stop();
    notify();
}
