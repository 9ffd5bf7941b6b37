#pragma once

#include "app/MainWindowKeys.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>

// What the main window mdiMain shows, kept where the logic, the headless server and the tests can
// read and set it: menu entries and toolbar buttons by key, the drop-down entries of toolbar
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

    // The buttons that work on the shown table, shown together once a table is there.
    static constexpr std::array<Button, 9> TableButtons = {Button::SaveAs, Button::Print, Button::Bar4,
                                                           Button::Add,    Button::Edit,  Button::Delete,
                                                           Button::Find,   Button::Sort,  Button::Bar5};

    // Menu entries (Menu::mnuFileConvertDB1 for the control array element 1, ...).
    Command& menu(Menu key) { return m_menus[std::size_t(key)]; }
    const Command& menu(Menu key) const { return m_menus[std::size_t(key)]; }
    // Buttons and separators of the command toolbar tlbCmdBtn.
    Command& button(Button key) { return m_buttons[std::size_t(key)]; }
    const Command& button(Button key) const { return m_buttons[std::size_t(key)]; }
    // Drop-down entries of the toolbar buttons (ButtonEntry::ATF of OpenFile, ...).
    Command& buttonMenu(ButtonEntry key) { return m_buttonMenus[std::size_t(key)]; }
    const Command& buttonMenu(ButtonEntry key) const { return m_buttonMenus[std::size_t(key)]; }
    // Status bar panels of staRFLink: text and tooltip.
    Command& panel(Panel key) { return m_panels[std::size_t(key)]; }
    const Command& panel(Panel key) const { return m_panels[std::size_t(key)]; }

    bool isEnabled(Menu key) const { return menu(key).enabled; }
    bool isVisible(Button key) const { return button(key).visible; }

    void setMenu(Menu key, bool enabled)
    {
        menu(key).enabled = enabled;
        notify();
    }
    void setButton(Button key, bool visible)
    {
        button(key).visible = visible;
        notify();
    }
    void setPanel(Panel key, const QString& text)
    {
        panel(key).caption = text;
        notify();
    }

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
    std::array<Command, MainWindowKeys::MenuCount> m_menus;
    std::array<Command, MainWindowKeys::ButtonCount> m_buttons;
    std::array<Command, MainWindowKeys::ButtonEntryCount> m_buttonMenus;
    std::array<Command, MainWindowKeys::PanelCount> m_panels;
};
