/*
 * Builds the window's widgets once, in the constructor, and from then on only redraws them. A
 * click passes the program and its key to a command function; when the shared state or the link
 * then signals a change, refresh or refreshTerminals copies the current values into the widgets.
 * The actions sit in arrays indexed by their key, and refresh uses the entries without a null
 * check, so the builders must have filled them before it first runs. Terminal buttons are the
 * exception: they come and go with the link's slots.
 */
#include "app/ui/mdiMain.h"

#include "app/Program.h"

#include "app/ClientPropertiesCommand.h"
#include "app/MainWindowCommands.h"
#include "app/MainWindowState.h"
#include "app/ManagerWindowState.h"
#include "app/Program.h"
#include "app/ui/ToolbarIcons.h"
#include "database/RFManager.h"
#include "database/ui/frmRFManager.h"
#include "link/Link.h"
#include "records/ui/frmAbout.h"
#include "shell/ResourceText.h"
#include "shell/SystemLanguage.h"
#include "shell/ui/Accelerator.h"
#include "shell/ui/WidgetDialogs.h"

#include <QAction>
#include <QCloseEvent>
#include <QFont>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

namespace {

// Screen readers are told of every change of a name: tell them only of real ones.
void setName(QWidget* widget, const QString& name)
{
    // The widget may be null, because QToolBar::widgetForAction gives none for an action the bar
    // has no widget for.
    if (widget && widget->accessibleName() != name)
        widget->setAccessibleName(name);
}

} // namespace

StatusPanel::StatusPanel(QWidget* parent) : QLabel(parent)
{
    // Its width comes from the status bar, never from its text: the link rewrites it at every
    // request, and the window is not laid out again for that.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // With the Ignored policy a layout may shrink the label down to its explicit minimum, so this
    // width is what keeps a few characters in view.
    setMinimumWidth(8 * fontMetrics().averageCharWidth());
}

void StatusPanel::setPanelText(const QString& text)
{
    // The label itself holds only the cut text, so the whole one is kept here to be fitted again
    // when the room grows.
    m_text = text;
    fit();
}

void StatusPanel::setPanelTip(const QString& tip)
{
    // fit decides whether this tip or the whole text is shown, so a new tip must go through it as
    // well.
    m_tip = tip;
    fit();
}

int StatusPanel::room() const
{
    // QLabel's own indent beside a frame is half an "x" wide.
    const int indentWidth =
        indent() >= 0 ? indent() : (frameWidth() > 0 ? fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 : 0);
    // contentsRect already leaves out the frame. A contents width of 200 with margin 2 and a
    // derived indent of 4 leaves 200 - 4 - 4 = 192; a panel narrower than its margins gives 0 and
    // not a negative width.
    return qMax(0, contentsRect().width() - 2 * margin() - indentWidth);
}

void StatusPanel::fit()
{
    // The cut is always made from m_text, never from what is shown, so a panel that widens gets
    // its characters back. Comparing with text() first spares the label an update when the result
    // is the same.
    const QString shown = fontMetrics().elidedText(m_text, Qt::ElideRight, room());
    if (shown != text())
        setText(shown);
    // Cut, the whole text is one hover away.
    setToolTip(shown == m_text ? m_tip : m_text);
}

void StatusPanel::resizeEvent(QResizeEvent* event)
{
    // The widget has its new size by now, so fit measures the new room.
    QLabel::resizeEvent(event);
    fit();
}

void StatusPanel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // Another font changes both the width of the text and the derived indent. This also catches
    // the font that buildStatusBar sets on the bar after the panels were added, since children
    // inherit it.
    if (event->type() == QEvent::FontChange)
        fit();
}

// The references point into program, which must therefore outlive the window. The order of the
// body matters: widgets first, then the captions, then the connections, and last the first
// drawing.
mdiMain::mdiMain(Program& program, QWidget* parent)
    : QMainWindow(parent)
    , m_program(program)
    , m_state(program.mainWindow())
    , m_data(program.manager())
    , m_link(program.link())
{
    setObjectName(QStringLiteral("mdiMain"));
    m_state.tmrRFManager.setObjectName(QStringLiteral("tmrRFManager"));

    buildMenus();
    buildCommandToolbar();

    m_terminals = new QToolBar(this);
    m_terminals->setObjectName(QStringLiteral("tlbRFLink"));
    m_terminals->setIconSize(QSize(16, 16));
    m_terminals->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_terminals->setMovable(false);
    // The break must come before the toolbar is added; it puts the terminal buttons on a row of
    // their own below the commands.
    addToolBarBreak();
    addToolBar(Qt::TopToolBarArea, m_terminals);
    // The listening endpoint first, then one button per slot.
    m_base = m_terminals->addAction(toolbarIcon(QStringLiteral("Base")), QString());
    // The action and the tool button that the bar makes for it are separate objects, so both get
    // the name.
    m_base->setObjectName(QStringLiteral("Base"));
    if (QWidget* base = m_terminals->widgetForAction(m_base))
        base->setObjectName(QStringLiteral("Base"));
    m_terminals->hide();

    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("mdiArea"));
    setCentralWidget(m_mdi);
    m_manager = new frmRFManager(program.managerWindow());
    // addSubWindow takes over the manager, which was made without a parent; it is deleted with the
    // MDI area. The child stays hidden until refresh finds the manager's data active.
    m_child = m_mdi->addSubWindow(m_manager, Qt::FramelessWindowHint);
    m_child->setObjectName(QStringLiteral("frmRFManagerFrame"));
    m_child->hide();

    buildStatusBar(program.language());
    resize(1000, 700);

    // This writes to the toolbars, the panels and the progress bar, so it needs all three builders
    // behind it, and the first refresh below shows the captions it puts into the state.
    initialCaption();

    connect(&m_state, &MainWindowState::changed, this, &mdiMain::refresh);
    connect(&m_state, &MainWindowState::exitRequested, this, &QWidget::close);
    // What the manager's state shows includes whether its data is served (loaded).
    connect(&program.managerWindow(), &ManagerWindowState::changed, this, &mdiMain::refresh);
    connect(&m_link, &Link::terminalsChanged, this, &mdiMain::refreshTerminals);
    connect(&m_link, &Link::switched, this, &mdiMain::refreshTerminals);
    // The signals tell only of later changes; what the state and the link hold already has to be
    // drawn once by hand.
    refresh();
    refreshTerminals();
}

mdiMain::~mdiMain() = default;

// Makes one entry without a caption, which refresh supplies, and records it under its key. An
// entry left out of m_menus would be a null pointer in refresh.
QAction* mdiMain::addMenuEntry(QMenu* menu, Menu name)
{
    auto* action = new QAction(this);
    action->setObjectName(keyName(name));
    menu->addAction(action);
    // QAction emits triggered when the user activates it but not from setChecked, so the check
    // marks refresh sets do not run commands. The key is captured by value because the lambda
    // outlives this call.
    connect(action, &QAction::triggered, this, [this, name] { menuClick(m_program, name); });
    m_menus[size_t(name)] = action;
    return action;
}

void mdiMain::buildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));
    // A submenu is represented in m_menus by its menuAction, so refresh can give it a caption and
    // enable or hide it just like a plain entry.
    const auto addMenu = [this](QWidget* parent, Menu name) {
        auto* menu = new QMenu(parent);
        menu->setObjectName(keyName(name));
        menu->menuAction()->setObjectName(keyName(name));
        m_menus[size_t(name)] = menu->menuAction();
        return menu;
    };
    const auto separator = [this](QMenu* menu, const QString& name) {
        QAction* bar = menu->addSeparator();
        // The separator belongs to the menu at first; here it becomes a child of the window, as
        // the entries are.
        bar->setParent(this);
        bar->setObjectName(name);
    };

    QMenu* file = addMenu(bar, Menu::mnuFile);
    bar->addMenu(file);
    addMenuEntry(file, Menu::mnuFileOpenATF);
    addMenuEntry(file, Menu::mnuFileOpenDatabase);
    addMenuEntry(file, Menu::mnuFileClose);
    separator(file, QStringLiteral("mnuFileBar1"));
    QMenu* convert = addMenu(file, Menu::mnuFileConvertData);
    file->addMenu(convert);
    // Qt toggles a checkable action by itself when it is clicked; the next refresh sets the mark
    // to what the state says.
    for (int i = 1; i <= 3; ++i)
        addMenuEntry(convert, convertMenu(i))->setCheckable(true);
    addMenuEntry(file, Menu::mnuFileDataLink);
    separator(file, QStringLiteral("mnuFileBar2"));
    addMenuEntry(file, Menu::mnuFileSaveAs);
    addMenuEntry(file, Menu::mnuFilePrint);
    separator(file, QStringLiteral("mnuFileBar3"));
    addMenuEntry(file, Menu::mnuFilePreferences);
    separator(file, QStringLiteral("mnuFileBar4"));
    addMenuEntry(file, Menu::mnuFileExit);

    QMenu* link = addMenu(bar, Menu::mnuRFLink);
    bar->addMenu(link);
    addMenuEntry(link, Menu::mnuRFLinkConnect);
    addMenuEntry(link, Menu::mnuRFLinkDisconnect);
    separator(link, QStringLiteral("mnuRFLinkBar0"));
    addMenuEntry(link, Menu::mnuRFLinkProperties);

    QMenu* help = addMenu(bar, Menu::mnuHelp);
    bar->addMenu(help);
    addMenuEntry(help, Menu::mnuHelpAboutATF);
    addMenuEntry(help, Menu::mnuHelpAbout);
}

void mdiMain::buildCommandToolbar()
{
    m_commands = new QToolBar(this);
    m_commands->setObjectName(QStringLiteral("tlbCmdBtn"));
    m_commands->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_commands->setIconSize(QSize(32, 32));
    m_commands->setMovable(false);
    addToolBar(Qt::TopToolBarArea, m_commands);

    for (Button key : AllButtons) {
        const QString name = keyName(key);
        // Separators take a place in m_buttons too, since refresh shows and hides them, but they
        // have no click and no menu.
        if (isBar(key)) {
            QAction* bar = m_commands->addSeparator();
            bar->setObjectName(name);
            m_buttons[size_t(key)] = bar;
            continue;
        }
        auto* action = new QAction(toolbarIcon(name), QString(), this);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, [this, key] { tlbCmdBtn_ButtonClick(m_program, key); });
        m_commands->addAction(action);
        m_buttons[size_t(key)] = action;
        auto* button = qobject_cast<QToolButton*>(m_commands->widgetForAction(action));
        if (button)
            button->setObjectName(name);
        QMenu* menu = nullptr;
        // The menu is made at the first entry this button owns, so a button without entries gets
        // no menu and no arrow.
        for (ButtonEntry entry : AllButtonEntries) {
            if (ownerOf(entry) != key)
                continue;
            if (!menu) {
                menu = new QMenu(this);
                menu->setObjectName(name + QStringLiteral("Menu"));
            }
            QAction* item = menu->addAction(QString());
            item->setObjectName(keyName(entry));
            connect(item, &QAction::triggered, this, [this, entry] { tlbCmdBtn_ButtonMenuClick(m_program, entry); });
            m_buttonMenus[size_t(entry)] = item;
        }
        if (!menu)
            continue;
        // In MenuButtonPopup mode only the arrow opens the menu, while a click on the button's
        // face still triggers the button's own action.
        action->setMenu(menu);
        if (button)
            button->setPopupMode(QToolButton::MenuButtonPopup);
    }
}

void mdiMain::buildStatusBar(const SystemLanguage& language)
{
    m_receive = new StatusPanel(this);
    m_send = new StatusPanel(this);
    m_localPort = new QLabel(this);
    m_receive->setObjectName(keyName(Panel::Receive));
    m_send->setObjectName(keyName(Panel::Send));
    m_localPort->setObjectName(keyName(Panel::LocalPort));
    // The casts give the list a single element type. Plain text is set because a QLabel would
    // otherwise take text that looks like markup for rich text, and fit measures the characters as
    // they stand.
    for (QLabel* panel : {static_cast<QLabel*>(m_receive), static_cast<QLabel*>(m_send), m_localPort}) {
        panel->setTextFormat(Qt::PlainText);
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Sunken);
    }
    // The port panel is as wide as its text, whole at all times (the window cannot get narrower);
    // the request and the reply share what is left and are cut only when it is not enough.
    m_localPort->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("prgProcess"));
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(240);
    m_progress->hide();

    auto* bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("staRFLink"));
    // Equal stretch gives the two panels equal shares of the free width. Permanent widgets stand
    // at the right and are not covered by the bar's temporary messages.
    bar->addWidget(m_receive, 1);
    bar->addWidget(m_send, 1);
    bar->addPermanentWidget(m_progress);
    bar->addPermanentWidget(m_localPort);
    setStatusBar(bar);
    // Only the family is replaced; size and weight remain those of the bar.
    QFont font = bar->font();
    font.setFamilies({language.InterfaceFontName});
    bar->setFont(font);
}

void mdiMain::initialCaption()
{
    MainWindowState& state = m_state;
    state.caption = RT(75);
    // The two cut panels take their tip through setPanelTip, as fit would overwrite a tooltip set
    // directly. The port panel is a plain label and can take it directly.
    m_receive->setPanelTip(RT(123));
    m_send->setPanelTip(RT(124));
    m_localPort->setToolTip(RT(126));
    m_receive->setAccessibleName(RT(123));
    m_send->setAccessibleName(RT(124));
    m_localPort->setAccessibleName(RT(126));
    // The link writes the port here once it listens; until then the panel says the link is off.
    if (state.panel(Panel::LocalPort).caption.isEmpty())
        state.panel(Panel::LocalPort).caption = RT(126);
    // Toolbars and the status bar are named by the menus they mirror, without access keys.
    const QString commands = GetAccelerator(RT(80)).caption;
    const QString link = GetAccelerator(RT(94)).caption;
    m_commands->setWindowTitle(commands);
    m_commands->setAccessibleName(commands);
    m_terminals->setWindowTitle(link);
    m_terminals->setAccessibleName(link);
    statusBar()->setAccessibleName(link);
    m_progress->setAccessibleName(RT(465));
}

// Draws everything from the state and keeps no record of what changed, so it may run at any time
// after the builders and as often as signals arrive.
void mdiMain::refresh()
{
    MainWindowState& state = m_state;
    setWindowTitle(state.caption.isEmpty() ? RT(75) : state.caption);

    for (Menu name : AllMenus) {
        const MainWindowState::Command& command = state.menu(name);
        QAction* action = m_menus[size_t(name)];
        // A caption not set yet (before the texts are read) keeps the entry's name readable.
        const QString caption = command.caption.isEmpty() ? keyName(name) : command.caption;
        action->setText(caption);
        action->setEnabled(command.enabled);
        action->setVisible(command.visible);
        if (action->isCheckable())
            action->setChecked(command.checked);
    }

    for (Button key : AllButtons) {
        const MainWindowState::Command& command = state.button(key);
        QAction* action = m_buttons[size_t(key)];
        action->setVisible(command.visible);
        if (isBar(key))
            continue;
        // The tooltip uses the trimmed caption. The tool button shows the icon text, taken from
        // the untrimmed one, while the action's text serves where it is listed in a menu.
        const QString tip = command.caption.trimmed();
        action->setText(plainText(tip));
        action->setIconText(plainText(command.caption));
        action->setToolTip(tip);
        action->setEnabled(command.enabled);
        setName(m_commands->widgetForAction(action), tip);
    }
    for (ButtonEntry entry : AllButtonEntries) {
        const MainWindowState::Command& command = state.buttonMenu(entry);
        QAction* item = m_buttonMenus[size_t(entry)];
        item->setText(plainText(command.caption));
        item->setEnabled(command.enabled);
        item->setVisible(command.visible);
    }

    m_receive->setPanelText(state.panel(Panel::Receive).caption);
    m_send->setPanelText(state.panel(Panel::Send).caption);
    m_localPort->setText(state.panel(Panel::LocalPort).caption);
    // The listening endpoint's button says where it listens.
    m_base->setToolTip(state.panel(Panel::LocalPort).caption);
    setName(m_terminals->widgetForAction(m_base), m_base->toolTip());

    // QProgressBar ignores a value outside its range, so the maximum goes first and the value is
    // held to it: 120 of 100 shows as 100 instead of leaving the old position.
    m_progress->setMaximum(state.progressMaximum);
    m_progress->setValue(qMin(state.progressValue, state.progressMaximum));
    m_progress->setVisible(state.progressVisible);

    m_terminals->setVisible(state.terminalToolbarVisible);

    // The manager window lives from its load to its unload.
    const bool active = m_data.blnActive;
    // refresh runs at each change of the state, so the child is touched only when its visibility
    // differs from blnActive.
    if (active && !m_child->isVisible()) {
        m_child->showMaximized();
    } else if (!active && m_child->isVisible()) {
        m_child->hide();
    }
}

// Brings the buttons in line with the link's slots: a slot no longer loaded loses its button, a
// newly loaded one gets one, and those present have their tooltip, enabling and name updated.
void mdiMain::refreshTerminals()
{
    const Link& link = m_link;
    for (int slot = 1; slot <= LinkLimits::MaxSlots; ++slot) {
        QAction* button = m_slotButtons.value(slot);
        if (!link.slotLoaded(slot)) {
            if (button) {
                // The entry leaves the hash before the action is deleted, so no dangling pointer
                // remains. Deleting the action also takes its button off the toolbar.
                m_slotButtons.remove(slot);
                delete button;
            }
            continue;
        }
        if (!button) {
            // No text: a free slot's button has no tooltip, and an action's tooltip falls back to its text.
            button = new QAction(toolbarIcon(QStringLiteral("Terminal")), QString(), this);
            button->setObjectName(link.buttonKey(slot));
            connect(button, &QAction::triggered, this, [this, slot] { ShowClientProperties(m_program, slot); });
            // Keep slot order: insert before the first button of a higher slot.
            QAction* before = nullptr;
            // With buttons for slots 1 and 4, a new slot 2 finds nothing at 3, then the button of
            // 4, and goes in front of it. When no higher slot has one, before stays null and
            // insertAction appends.
            for (int next = slot + 1; next <= LinkLimits::MaxSlots && !before; ++next)
                before = m_slotButtons.value(next);
            m_terminals->insertAction(before, button);
            m_slotButtons.insert(slot, button);
            if (QWidget* widget = m_terminals->widgetForAction(button))
                widget->setObjectName(link.buttonKey(slot));
        }
        const QString tip = link.buttonTooltip(slot);
        button->setToolTip(tip);
        button->setEnabled(link.buttonEnabled(slot));
        // A free slot has an empty tooltip, so its key serves as the name read out.
        setName(m_terminals->widgetForAction(button), tip.isEmpty() ? link.buttonKey(slot) : tip);
    }
    m_terminals->setVisible(m_state.terminalToolbarVisible);
}

// Both the Exit request and the window's own close button end up here. A run already marked as
// exited is not ended again, and the event is accepted in either case, so closing cannot be
// refused.
void mdiMain::closeEvent(QCloseEvent* event)
{
    if (!m_state.exited)
        endProgram(m_program);
    event->accept();
}

// The handler leaves its ModalDialog argument unused and reports true once the call returns.
void registerMainWindows(WidgetDialogs& dialogs)
{
    dialogs.registerWindow(QStringLiteral("frmAbout"), [](QWidget* owner, ModalDialog&) {
        mnuHelpAbout_Click(owner);
        return true;
    });
}
