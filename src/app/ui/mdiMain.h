#pragma once

#include "app/MainWindowKeys.h"

#include <QHash>
#include <QLabel>
#include <QMainWindow>

#include <array>

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QProgressBar;
class QToolBar;
class Link;
class MainWindowState;
class Program;
class RFManager;
class frmRFManager;
struct SystemLanguage;

// A status bar panel as wide as the bar gives it: its text whole when it fits, else cut with an
// ellipsis, and then the whole text is its tooltip (otherwise the panel's own tip).
class StatusPanel : public QLabel
{
public:
    explicit StatusPanel(QWidget* parent = nullptr);
    void setPanelText(const QString& text);
    void setPanelTip(const QString& tip);
    const QString& panelText() const { return m_text; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The width the text may take: the contents less QLabel's margins and indent.
    int room() const;
    void fit();

    QString m_text;
    QString m_tip;
};

// The main window: the menus, the command toolbar, the terminal toolbar, the status bar and the
// progress bar drawn from the program's MainWindowState, and the manager window frmRFManager as its
// one MDI child.
// A click is forwarded by its key to the commands; nothing is decided here.
class mdiMain : public QMainWindow
{
    Q_OBJECT
public:
    explicit mdiMain(Program& program, QWidget* parent = nullptr);
    ~mdiMain() override;

    frmRFManager* manager() const { return m_manager; }

protected:
    // MDIForm_Unload: closing the window is Exit.
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void buildCommandToolbar();
    void buildStatusBar(const SystemLanguage& language);
    QAction* addMenuEntry(QMenu* menu, Menu name);
    // The captions, tooltips and status bar texts the window takes from the resource texts.
    void initialCaption();
    void refresh();
    void refreshTerminals();

    std::array<QAction*, MainWindowKeys::MenuCount> m_menus{};
    std::array<QAction*, MainWindowKeys::ButtonCount> m_buttons{};
    std::array<QAction*, MainWindowKeys::ButtonEntryCount> m_buttonMenus{};
    // The run the clicks act on; it outlives the window.
    Program& m_program;
    MainWindowState& m_state;
    RFManager& m_data;
    Link& m_link;
    QHash<int, QAction*> m_slotButtons;
    QToolBar* m_commands = nullptr;
    QToolBar* m_terminals = nullptr;
    QAction* m_base = nullptr;
    QMdiArea* m_mdi = nullptr;
    QMdiSubWindow* m_child = nullptr;
    frmRFManager* m_manager = nullptr;
    StatusPanel* m_receive = nullptr;
    StatusPanel* m_send = nullptr;
    QLabel* m_localPort = nullptr;
    QProgressBar* m_progress = nullptr;
};

class WidgetDialogs;

// Registers the windows the main window itself opens (the About box).
void registerMainWindows(WidgetDialogs& dialogs);
