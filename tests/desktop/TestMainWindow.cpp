// The main window mdiMain: its menus and toolbars as the working state moves on, the toolbar's
// dispatch, the terminal toolbar over real sockets, and Exit.

#include "ConvertTestSupport.h"
#include "TerminalClient.h"

#include "app/ConvertTextCommand.h"
#include "app/LinkCommands.h"
#include "app/Program.h"
#include "app/MainWindowCommands.h"
#include "app/MainWindowState.h"
#include "app/ManagerWindowState.h"
#include "app/OpenTemplateCommand.h"
#include "app/Program.h"
#include "app/ProgramMain.h"
#include "app/ui/mdiMain.h"
#include "database/RFManager.h"
#include "link/ClientPropertiesDialog.h"
#include "link/Link.h"
#include "reading/RFReadingFile.h"
#include "shell/ResourceText.h"
#include "support/TestSupport.h"
#include "template/OpenTemplate.h"
#include "template/Records.h"
#include "template/SettingsFiles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <memory>

using namespace ConvertTest;

namespace {

// Runs a real mdiMain on a TestProgram built anew for each test. The tests move the program on
// with its own commands (load, open a template, convert, connect) and then compare the state in
// MainWindowState with the actions, buttons and labels found by object name. Order matters: a
// conversion needs the open template, and answers for dialogs have to be in place before the
// command that asks for them. Stage names the points at which the menu test stops, each reached
// through the steps of the ones before it.
enum class Stage { Loaded, TemplateOpen, Converted, Closed };

// The slash is joined to FERRO_EXAMPLES_DIR by literal concatenation, so the macro has to expand
// to a string literal. example("items.txt") gives that folder, a slash and items.txt.
QString example(const char* name)
{
    return QStringLiteral(FERRO_EXAMPLES_DIR "/") + QLatin1String(name);
}

} // namespace

// Lets a QVariant hold a Stage, which is how a test data column is passed to QFETCH. The macro has
// to stand at global scope, so it comes after the anonymous namespace closes.
Q_DECLARE_METATYPE(Stage)

class TestMainWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProgram> m_program;
    // Built on m_program->run(), so it is declared after m_program and is destroyed before it.
    std::unique_ptr<mdiMain> m_window;

    // Searches all descendants of the window and gives null when no action has the name. The
    // terminal toolbar test relies on the null to show that a button is gone.
    QAction* action(const QString& name) const { return m_window->findChild<QAction*>(name); }
    // The key's name doubles as the object name, so the state's enum and the window's actions are
    // tied together by keyName alone.
    QAction* action(Menu key) const { return action(keyName(key)); }
    QAction* action(Button key) const { return action(keyName(key)); }
    // A button has the same object name as its action. The search starts at the command toolbar
    // and asks for a QToolButton, so it finds the widget that takes the clicks and not the action.
    QToolButton* button(Button key) const
    {
        return m_window->findChild<QToolBar*>(QStringLiteral("tlbCmdBtn"))->findChild<QToolButton*>(keyName(key));
    }

    // The example template, its received-data file named in the program folder.
    bool openExampleTemplate()
    {
        // Copied into the handler below, so the handler holds no reference to a local of this
        // function.
        const QString dir = m_program->dir();
        // Plays the user in frmRFReading: it fills in the folder and file name and returns true.
        // It has to be set before the open command runs, because the dialog comes up inside that
        // command.
        m_program->dialogs().setDialogHandler(QStringLiteral("frmRFReading"), [dir](ModalDialog&) {
            records().rf.Directory = dir;
            records().rf.FileName = QStringLiteral("readings.txt");
            return true;
        });
        // No file name is queued for opening the template; its path is handed over as the command
        // line's template path, and that must happen before the click below.
        setCommandLineTemplatePath(example("stock.ulv"));
        return mnuFileOpenATF_Click();
    }

    // Needs an open template. The file name is queued first because the conversion asks for its
    // file through dialogs(); the 1 stands for lookup 1. Nothing is returned, so callers see the
    // result in the program's state.
    void convertExampleLookup()
    {
        m_program->dialogs().fileNames.enqueue(example("items.txt"));
        mnuFileConvertDB_Click(1);
    }

    // Port and slot count are read when the link is made, so both are set before
    // ConnectAccessPoint. QVERIFY returns from this helper only: after a failed connection the
    // test is marked failed, but the caller still goes on.
    void linkOn(int slotCount)
    {
        records().link.LocalPort = freeLinkPort();
        records().link.ClientQty = slotCount;
        QVERIFY(ConnectAccessPoint());
    }

private Q_SLOTS:
    // Runs before each test and each data row. The window has to be really on screen, because
    // isVisible() is false for children of a hidden window and mouse clicks need widgets that are
    // laid out.
    void init()
    {
        m_program = std::make_unique<TestProgram>();
        m_window = std::make_unique<mdiMain>(m_program->run());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Runs after failed tests too, so it ends whatever a test may have left running, whether or
    // not that test started it. The link, the reading file and the manager window are ended while
    // the main window still exists, and the window goes before the program it was built on.
    void cleanup()
    {
        m_program->run().link().stop();
        m_program->run().readingFile().close();
        m_program->managerWindow().unload();
        m_window.reset();
        m_program.reset();
    }

    // Goes through AllMenus and AllButtons, so a key added to either list without an action of the
    // same name in the window fails here.
    void everyEntryCarriesItsNameAndCaption()
    {
        MDIForm_Load(QString(), m_program->run().connectProgress());
        for (Menu name : AllMenus) {
            QAction* entry = action(name);
            QVERIFY2(entry, qPrintable(keyName(name)));
            QCOMPARE(entry->text(), m_program->mainWindow().menu(name).caption);
        }
        // The loop above only shows that window and state agree. These two compare with the
        // resource texts themselves, so a caption wrong in both places is caught as well.
        QCOMPARE(action(QStringLiteral("mnuFile"))->text(), RT(80));
        QCOMPARE(action(QStringLiteral("mnuFileConvertDB2"))->text(), RT(88));
        for (const char* bar : {"mnuFileBar1", "mnuFileBar2", "mnuFileBar3", "mnuFileBar4", "mnuRFLinkBar0"})
            QVERIFY2(action(QString::fromLatin1(bar)) && action(QString::fromLatin1(bar))->isSeparator(), bar);
        QVERIFY(m_window->findChild<QMenu*>(QStringLiteral("mnuFileConvertData")));

        for (Button key : AllButtons) {
            QVERIFY2(action(key), qPrintable(keyName(key)));
            // A bar is a separator and has no button to look at, so the checks below are skipped
            // for it.
            if (isBar(key)) {
                QVERIFY(action(key)->isSeparator());
                continue;
            }
            QVERIFY2(button(key), qPrintable(keyName(key)));
            // The state's caption may have blanks around it, which the tooltip must not show.
            QCOMPARE(button(key)->toolTip(), m_program->mainWindow().button(key).caption.trimmed());
            QCOMPARE(button(key)->accessibleName(), button(key)->toolTip());
            QVERIFY(!button(key)->icon().isNull());
        }
        QCOMPARE(button(Button::Exit)->toolTip(), RT(122));
        QCOMPARE(action(QStringLiteral("Database"))->text(), RT(103));
        QCOMPARE(action(QStringLiteral("ConvertDB3"))->text(), RT(110));
        // isHidden() asks whether the widget itself was hidden; isVisible() would also be false
        // because of a hidden parent. With nothing converting and the link off, neither the
        // progress bar nor the terminal toolbar may show.
        QVERIFY(m_window->findChild<QProgressBar*>(QStringLiteral("prgProcess"))->isHidden());
        QVERIFY(m_window->findChild<QToolBar*>(QStringLiteral("tlbRFLink"))->isHidden());
        QCOMPARE(m_window->windowTitle(), RT(75));
    }

    // What a screen reader sees: every control shown has a name.
    void everyControlHasAnAccessibleName()
    {
        // Template, conversion and link are all brought up first, because the loop skips what
        // isn't visible: the manager window, the filled grid and the terminal buttons would
        // otherwise go unchecked.
        MDIForm_Load(QString(), m_program->run().connectProgress());
        QVERIFY(openExampleTemplate());
        convertExampleLookup();
        linkOn(2);
        QStringList unnamed;
        int named = 0;
        for (QWidget* widget : m_window->findChildren<QWidget*>()) {
            // Plain containers are left out, since only widgets that a user reads or operates need
            // a name.
            const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QAbstractItemView*>(widget)
                || qobject_cast<QLabel*>(widget) || qobject_cast<QProgressBar*>(widget);
            // The headers and the corner of the grid are parts of it, reached through its table.
            const bool part = qobject_cast<QAbstractItemView*>(widget->parentWidget());
            if (!control || part || !widget->isVisible())
                continue;
            // The name is taken from the accessibility interface and not from accessibleName(), so
            // a label or button that is named by its own text counts as named.
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(face);
            if (face->text(QAccessible::Name).trimmed().isEmpty())
                unnamed << widget->objectName() + QLatin1Char('(') + QLatin1String(widget->metaObject()->className())
                        + QLatin1Char(')');
            else
                ++named;
        }
        // The names are gathered first and reported together, so one run lists all the controls
        // concerned.
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char(' '))));
        // Keeps the test from passing on an almost empty window: at least 21 named controls must
        // have been seen.
        QVERIFY(named > 20);
        QAccessibleInterface* grid =
            QAccessible::queryAccessibleInterface(m_window->findChild<QWidget*>(QStringLiteral("dgrdDB")));
        // The grid is named after the table it shows, so its name has to change with the list's
        // selection.
        QCOMPARE(grid->text(QAccessible::Name), m_program->manager().listDB.value(m_program->manager().listIndex));
        QVERIFY(grid->tableInterface());
        QVERIFY(grid->tableInterface()->rowCount() > 0);
    }

    // The lists don't have to cover all keys; a key in neither list of a row is simply not checked
    // at that stage.
    void menusAndToolbar_data()
    {
        QTest::addColumn<Stage>("stage");
        QTest::addColumn<QList<Menu>>("enabled");
        QTest::addColumn<QList<Menu>>("disabled");
        QTest::addColumn<QList<Button>>("shown");
        QTest::addColumn<QList<Button>>("hidden");
        using enum Menu;
        using enum Button;
        // These start lists serve both the first and the last row, so Close has to bring the
        // listed keys back to what they were after loading.
        const QList<Menu> startEnabled = {mnuFileOpenATF,      mnuFileExit,         mnuRFLink,   mnuRFLinkConnect,
                                          mnuRFLinkDisconnect, mnuRFLinkProperties, mnuHelpAbout};
        const QList<Menu> startDisabled = {mnuFileClose,      mnuFileConvertData, mnuFileDataLink, mnuFileSaveAs,
                                           mnuFilePrint,      mnuFilePreferences, mnuHelpAboutATF, mnuFileConvertDB1,
                                           mnuFileConvertDB2, mnuFileConvertDB3};
        const QList<Button> startShown = {OpenFile, Bar1, Bar2, ConnectRF, Exit};
        const QList<Button> startHidden = {DisconnectRF, Convert, DataLink, Bar3, SaveAs,  Print, Bar4, Add, Edit,
                                           Delete,       Find,    Sort,     Bar5, Setting, Start, Stop, Bar6};
        QTest::newRow("after load") << Stage::Loaded << startEnabled << startDisabled << startShown << startHidden;
        // The example template enables only the first Convert Data entry, and Save As and Print
        // have to wait for a conversion. Stop is shown and Start hidden because the reading
        // already runs once the template is open.
        QTest::newRow("after opening a template")
            << Stage::TemplateOpen << QList<Menu>{mnuFileClose,    mnuFilePreferences, mnuFileConvertData,
                                                  mnuFileDataLink, mnuFileConvertDB1,  mnuFileExit}
            << QList<Menu>{mnuFileOpenATF,    mnuFileOpenDatabase, mnuFileConvertDB2,
                           mnuFileConvertDB3, mnuFileSaveAs,       mnuFilePrint}
            << QList<Button>{Convert, DataLink, Bar3, Setting, Stop, Bar6, ConnectRF, Exit}
            << QList<Button>{OpenFile, Bar1, Add, SaveAs, Start, DisconnectRF};
        // With its one lookup converted there is nothing left to convert or link, so those entries
        // go and the record buttons take their place.
        QTest::newRow("after a conversion")
            << Stage::Converted << QList<Menu>{mnuFileClose, mnuFileSaveAs, mnuFilePrint, mnuFileExit}
            << QList<Menu>{mnuFileOpenATF, mnuFileConvertData, mnuFileConvertDB1, mnuFileDataLink}
            << QList<Button>{SaveAs, Print, Add, Edit, Delete, Find, Sort, Setting, Stop}
            << QList<Button>{OpenFile, Convert, DataLink, Bar3, Start};
        QTest::newRow("after Close") << Stage::Closed << startEnabled << startDisabled << startShown << startHidden;
    }
    void menusAndToolbar()
    {
        QFETCH(Stage, stage);
        QFETCH(QList<Menu>, enabled);
        QFETCH(QList<Menu>, disabled);
        QFETCH(QList<Button>, shown);
        QFETCH(QList<Button>, hidden);

        MDIForm_Load(QString(), m_program->run().connectProgress());
        // The steps pile up: Converted opens and converts, and Closed does both and then closes.
        if (stage != Stage::Loaded)
            QVERIFY(openExampleTemplate());
        if (stage == Stage::Converted || stage == Stage::Closed)
            convertExampleLookup();
        if (stage == Stage::Closed) {
            // Triggering a disabled action does nothing, so without this check a disabled Close
            // would only show later as a list of wrong menu states.
            QVERIFY(action(QStringLiteral("mnuFileClose"))->isEnabled());
            action(QStringLiteral("mnuFileClose"))->trigger();
        }

        MainWindowState& w = m_program->mainWindow();
        // State and action are checked separately here and below: the state may be right while the
        // window was never brought up to it.
        for (Menu name : enabled) {
            QVERIFY2(w.isEnabled(name), qPrintable(keyName(name)));
            QVERIFY2(action(name)->isEnabled(), qPrintable(keyName(name)));
        }
        for (Menu name : disabled) {
            QVERIFY2(!w.isEnabled(name), qPrintable(keyName(name)));
            QVERIFY2(!action(name)->isEnabled(), qPrintable(keyName(name)));
        }
        for (Button key : shown) {
            QVERIFY2(w.isVisible(key), qPrintable(keyName(key)));
            QVERIFY2(action(key)->isVisible(), qPrintable(keyName(key)));
        }
        for (Button key : hidden) {
            QVERIFY2(!w.isVisible(key), qPrintable(keyName(key)));
            QVERIFY2(!action(key)->isVisible(), qPrintable(keyName(key)));
        }
        // The manager window is there exactly while a template is open.
        auto* manager = m_window->findChild<QWidget*>(QStringLiteral("frmRFManager"));
        // The widget exists at each stage, even before a template is opened; only its visibility
        // changes.
        QVERIFY(manager);
        const bool open = stage == Stage::TemplateOpen || stage == Stage::Converted;
        QCOMPARE(manager->isVisible(), open);
        // Also covers Closed, where the check mark set by the conversion must be gone again.
        QCOMPARE(action(QStringLiteral("mnuFileConvertDB1"))->isChecked(), stage == Stage::Converted);
    }

    // "Convert" converts the lowest lookup whose Convert Data entry is enabled.
    void convertButton_data()
    {
        QTest::addColumn<QList<int>>("enabledEntries");
        QTest::addColumn<int>("converted"); // 0: none
        QTest::newRow("only #2 enabled") << QList<int>{2} << 2;
        QTest::newRow("#1 and #2 enabled") << QList<int>{1, 2} << 1;
        QTest::newRow("#2 and #3 enabled") << QList<int>{2, 3} << 2;
        QTest::newRow("none enabled") << QList<int>{} << 0;
    }
    void convertButton()
    {
        QFETCH(QList<int>, enabledEntries);
        QFETCH(int, converted);
        // Starts from the bare start state and defines three lookups by hand, so each row alone
        // decides which entries are enabled.
        initialMenuToolbar();
        defineLookup(m_program->run().records(), 1, itemsLayout());
        defineLookup(m_program->run().records(), 2, itemsLayout());
        defineLookup(m_program->run().records(), 3, itemsLayout());
        MainWindowState& w = m_program->mainWindow();
        for (int n : enabledEntries)
            w.menu(convertMenu(n)).enabled = true;
        // The button is hidden in the start state and has to be visible to take the click below.
        w.button(Button::Convert).visible = true;
        // The flags were written straight into the state, so notify() must follow before the
        // window shows the button.
        w.notify();
        // Queued in the row with nothing enabled as well; there the count below must stay 0
        // although an answer is waiting.
        m_program->dialogs().fileNames.enqueue(example("items.txt"));

        QTest::mouseClick(button(Button::Convert), Qt::LeftButton);

        // With #2 and #3 enabled, converted is 2: entry 2 must be checked, and 1 and 3 must not.
        for (int n = 1; n <= 3; ++n)
            QCOMPARE(w.menu(convertMenu(n)).checked, n == converted);
        // Exactly one file is asked for when something converts, so the button can't have gone on
        // to a second lookup.
        QCOMPARE(m_program->dialogs().filesAsked.size(), converted ? 1 : 0);
    }

    // A drop-down entry runs its own command: entry #3 converts lookup 3 whatever is enabled below it.
    void convertDropDownEntry()
    {
        initialMenuToolbar();
        for (int n = 1; n <= 3; ++n) {
            defineLookup(m_program->run().records(), n, itemsLayout());
            // The File menu's entry and the toolbar's drop-down entry have flags of their own.
            // Both are set, since triggering a disabled action would do nothing.
            m_program->mainWindow().menu(convertMenu(n)).enabled = true;
            m_program->mainWindow().buttonMenu(convertEntry(n)).enabled = true;
        }
        m_program->mainWindow().notify();
        m_program->dialogs().fileNames.enqueue(example("items.txt"));
        action(QStringLiteral("ConvertDB3"))->trigger();
        QVERIFY(!m_program->mainWindow().menu(Menu::mnuFileConvertDB1).checked);
        QVERIFY(m_program->mainWindow().menu(Menu::mnuFileConvertDB3).checked);
    }

    // The record buttons bring the Database tab to front, take the lookup of the selected table and
    // hold the refresh while their dialog is open; a refused password stops them before all that.
    void recordButtons_data()
    {
        QTest::addColumn<Button>("key");
        QTest::addColumn<int>("passwordDataEditing");
        QTest::addColumn<bool>("runs");
        // Five keys with two rows each make ten rows. The key's name goes into the row name, so a
        // failure tells which button it was.
        for (Button key : {Button::Add, Button::Edit, Button::Delete, Button::Find, Button::Sort}) {
            const QByteArray name = keyName(key).toLatin1();
            QTest::addRow("%s without a password", name.constData()) << key << 0 << true;
            QTest::addRow("%s with the password refused", name.constData()) << key << 1 << false;
        }
    }
    void recordButtons()
    {
        QFETCH(Button, key);
        QFETCH(int, passwordDataEditing);
        QFETCH(bool, runs);
        MDIForm_Load(QString(), m_program->run().connectProgress());
        QVERIFY(openExampleTemplate());
        convertExampleLookup();
        RFManager& manager = m_program->manager();
        ManagerWindowState& w = m_program->managerWindow();
        // The test starts on the RF Reading tab, so finding tab 0 in front afterwards is the
        // button's doing.
        w.StartSSTable(1);
        // Lookups count from 1 and listIndex from 0, so 0 fits no selected table. With listIndex 0
        // the button has to set 1.
        records().CurrentLookup = 0;
        atf().PasswordDataEditing = passwordDataEditing;
        QTimer& timer = m_program->mainWindow().tmrRFManager;
        // Stopped by hand, so a timer found running after the command was started by it.
        timer.stop();

        tlbCmdBtn_ButtonClick(key);

        // With the password refused, the three values must be just as they were set above: tab 1,
        // lookup 0, timer stopped.
        QCOMPARE(w.tab, runs ? 0 : 1);
        QCOMPARE(records().CurrentLookup, runs ? manager.listIndex + 1 : 0);
        QCOMPARE(timer.isActive(), runs);
        if (runs)
            QCOMPARE(timer.interval(), 500);
    }

    // "Start" and "Stop" take turns, each on the RF Reading tab.
    void readingButtonsTakeTurns()
    {
        MDIForm_Load(QString(), m_program->run().connectProgress());
        QVERIFY(openExampleTemplate());
        // Stop is clicked first because opening the template has already started the reading.
        QTest::mouseClick(button(Button::Stop), Qt::LeftButton);
        QVERIFY(action(QStringLiteral("Start"))->isVisible());
        QVERIFY(!action(QStringLiteral("Stop"))->isVisible());
        QVERIFY(!m_program->run().readingFile().isOpen());
        QCOMPARE(m_program->managerWindow().tab, 1);
        QTest::mouseClick(button(Button::Start), Qt::LeftButton);
        QVERIFY(action(QStringLiteral("Stop"))->isVisible());
        // Start must open the file again, not merely swap the two buttons.
        QVERIFY(m_program->run().readingFile().isOpen());
    }

    // Needs neither a loaded form nor a template. The whole list is compared, so no other dialog
    // may have come up.
    void aboutOpensTheAboutWindow()
    {
        action(QStringLiteral("mnuHelpAbout"))->trigger();
        QCOMPARE(m_program->dialogs().dialogsShown, QStringList{QStringLiteral("frmAbout")});
    }

    // One button per slot after "Base"; a connected terminal enables its button with its address.
    void terminalToolbarFollowsTheTerminals()
    {
        auto* terminals = m_window->findChild<QToolBar*>(QStringLiteral("tlbRFLink"));
        QVERIFY(terminals->isHidden());
        // The link is made without a template: the toolbar depends on the link and its slot count
        // alone.
        linkOn(3);
        QVERIFY(terminals->isVisible());
        QStringList keys;
        for (QAction* a : terminals->actions())
            keys << a->objectName();
        // Compared in order: slot n has the key T and its number in two digits.
        QCOMPARE(keys, (QStringList{"Base", "T01", "T02", "T03"}));
        QVERIFY(!action(QStringLiteral("T01"))->isEnabled());
        QVERIFY(!action(QStringLiteral("ConnectRF"))->isVisible());
        QVERIFY(action(QStringLiteral("DisconnectRF"))->isVisible());

        TerminalClient first;
        QVERIFY(first.connectTo(m_program->run().link().serverPort()));
        // The connection is noticed through the event loop, so the check is repeated until it
        // holds or NetworkPatienceMs runs out.
        QTRY_VERIFY_WITH_TIMEOUT(action(QStringLiteral("T01"))->isEnabled(), NetworkPatienceMs);
        QCOMPARE(action(QStringLiteral("T01"))->toolTip(), QStringLiteral("127.0.0.1"));
        // The name sits on the button's widget and not on the action, so it has to follow the
        // address separately from the tooltip.
        QCOMPARE(terminals->widgetForAction(action(QStringLiteral("T01")))->accessibleName(),
                 QStringLiteral("127.0.0.1"));
        // Connects from another loopback address, so the two terminals can be told apart by
        // address.
        TerminalClient second(QStringLiteral("127.0.0.2"));
        QVERIFY(second.connectTo(m_program->run().link().serverPort()));
        QTRY_VERIFY_WITH_TIMEOUT(action(QStringLiteral("T02"))->isEnabled(), NetworkPatienceMs);
        QCOMPARE(action(QStringLiteral("T02"))->toolTip(), QStringLiteral("127.0.0.2"));

        // A terminal's button shows where that terminal is.
        QString shownAddress;
        // Writes into a local of this test by reference, so the dialog may only come up while the
        // test runs. The cast relies on frmClientProperties being a ClientPropertiesDialog.
        m_program->dialogs().setDialogHandler(QStringLiteral("frmClientProperties"), [&shownAddress](ModalDialog& d) {
            shownAddress = static_cast<ClientPropertiesDialog&>(d).txtIP;
            return true;
        });
        QTest::mouseClick(terminals->widgetForAction(action(QStringLiteral("T02"))), Qt::LeftButton);
        QCOMPARE(shownAddress, QStringLiteral("127.0.0.2"));

        // Slots don't move up: when the first terminal leaves, T01 is disabled and T02 stays with
        // its own terminal.
        first.socket.disconnectFromHost();
        QTRY_VERIFY_WITH_TIMEOUT(!action(QStringLiteral("T01"))->isEnabled(), NetworkPatienceMs);
        QCOMPARE(action(QStringLiteral("T01"))->toolTip(), QString());
        // Without an address the name falls back to the key, so the button is never left nameless.
        QCOMPARE(terminals->widgetForAction(action(QStringLiteral("T01")))->accessibleName(), QStringLiteral("T01"));
        QVERIFY(action(QStringLiteral("T02"))->isEnabled());

        QTest::mouseClick(button(Button::DisconnectRF), Qt::LeftButton);
        QVERIFY(terminals->isHidden());
        // The terminal buttons are removed and not just disabled, which leaves a single action in
        // the toolbar.
        QVERIFY(!action(QStringLiteral("T02")));
        QCOMPARE(terminals->actions().size(), 1);
        QCOMPARE(m_window->findChild<QLabel*>(QStringLiteral("LocalPort"))->text(), RT(126));
    }

    // The status bar's panels show their texts whole: the port always, the request and the reply
    // as far as the window allows, and when one must be cut its tooltip holds the whole text.
    // Read as a screenshot would: each label's text against its contents rectangle.
    void statusBarPanelsShowTheirTexts_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<bool>("whole"); // the request and the reply shown whole
        QTest::newRow("a window of 1024 points") << 1024 << true;
        QTest::newRow("a narrow window") << 360 << false;
    }
    void statusBarPanelsShowTheirTexts()
    {
        QFETCH(int, windowWidth);
        QFETCH(bool, whole);
        MDIForm_Load(QString(), m_program->run().connectProgress());
        // A five-digit port, as every port the helper picks is.
        linkOn(2);
        QVERIFY(m_program->run().link().serverPort() >= 10000);
        const QString request = QStringLiteral("U141001,BOLT,990,1.5,100,0,AB,1");
        const QString reply = QStringLiteral("D141001,BOLT,990,1.5,100,0,120,0.35");
        // Pins the length of the reply, so a later edit of the text can't quietly make the fit
        // easier.
        QCOMPARE(reply.size(), 35);
        // Put straight into the state, so no terminal has to send anything for the panels to fill.
        m_program->mainWindow().setPanel(Panel::Receive, request);
        m_program->mainWindow().setPanel(Panel::Send, reply);
        m_window->resize(windowWidth, 480);
        // A window can't get narrower than its minimum, so the larger value is the limit. If the
        // minimum were 500, a wanted width of 360 would be accepted at 500.
        QTRY_VERIFY(m_window->width() <= qMax(windowWidth, m_window->minimumSizeHint().width()));
        // Lets waiting layout events through before the labels are measured.
        QApplication::processEvents();

        const QString port = RT(127) + QString::number(m_program->run().link().serverPort());
        const struct
        {
            const char* name;
            QString text;
            QString tip;
        } panels[] = {{"LocalPort", port, RT(126)}, {"Receive", request, RT(123)}, {"Send", reply, RT(124)}};
        for (const auto& panel : panels) {
            auto* label = m_window->findChild<QLabel*>(QLatin1String(panel.name));
            QVERIFY2(label && label->isVisible(), panel.name);
            const QFontMetrics metrics(label->font());
            // The margin counts on both sides and the indent once; a negative indent stands for
            // half the width of an x. With contents 200 wide, margin 2, indent -1 and an x of 7,
            // the room is 200 - 4 - 3 = 193.
            const int room = label->contentsRect().width() - 2 * label->margin()
                - (label->indent() >= 0 ? label->indent() : metrics.horizontalAdvance(QLatin1Char('x')) / 2);
            const int used = metrics.horizontalAdvance(label->text());
            // Measures the text as shown, so a shortened text has to fit as well.
            QVERIFY2(used <= room,
                     qPrintable(QStringLiteral("%1: \"%2\" takes %3 of %4 points")
                                    .arg(QLatin1String(panel.name), label->text())
                                    .arg(used)
                                    .arg(room)));
            // Inside the loop port is a flag that hides the string of the same name above; that
            // string is still in panel.text.
            const bool port = QByteArray(panel.name) == "LocalPort";
            if (port || whole) {
                QCOMPARE(label->text(), panel.text);
                QCOMPARE(label->toolTip(), panel.tip);
            } else {
                QVERIFY2(label->text() != panel.text, panel.name);
                // A shortened text ends in the single ellipsis character, not in three dots.
                QVERIFY(label->text().endsWith(QChar(0x2026)));
                QCOMPARE(label->toolTip(), panel.text);
            }
        }
    }

    // Exit stores the link as it was: on when it was on, off after Disconnect.
    void exitStoresTheLink_data()
    {
        QTest::addColumn<bool>("disconnectFirst");
        QTest::addColumn<int>("linkConnected");
        QTest::newRow("exit with the link on") << false << 1;
        QTest::newRow("disconnect, then exit") << true << 0;
    }
    void exitStoresTheLink()
    {
        QFETCH(bool, disconnectFirst);
        QFETCH(int, linkConnected);
        MDIForm_Load(QString(), m_program->run().connectProgress());
        QVERIFY(openExampleTemplate());
        convertExampleLookup();
        linkOn(2);
        if (disconnectFirst)
            action(QStringLiteral("mnuRFLinkDisconnect"))->trigger();

        action(QStringLiteral("mnuFileExit"))->trigger();

        QVERIFY(m_program->mainWindow().exited);
        QVERIFY(!m_window->isVisible());
        // The link is off after Exit in both rows, yet the first row expects 1 in the file. What
        // is stored is therefore the link before Exit takes it down.
        QVERIFY(!m_program->run().link().isOn());
        // A value neither row expects, so what is compared below can only have come from the file.
        atf().LinkConnected = -1;
        QVERIFY(ReadAtfIniProperty(m_program->run().records().atf, m_program->run().files()));
        QCOMPARE(atf().LinkConnected, linkConnected);
    }

    // Closing the window is Exit, once.
    void closingTheWindowExitsOnce()
    {
        MDIForm_Load(QString(), m_program->run().connectProgress());
        QVERIFY(openExampleTemplate());
        convertExampleLookup();
        linkOn(2);
        // close() gives true only when the window accepts being closed.
        QVERIFY(m_window->close());
        QVERIFY(m_program->mainWindow().exited);
        QVERIFY(QFile::exists(m_program->path(QStringLiteral("Atf.ini"))));
        // A second Exit (the event loop ending after the window) changes nothing.
        QFile::remove(m_program->path(QStringLiteral("Atf.ini")));
        // Called directly with the file removed beforehand, so a second run that stored anything
        // would show by the file coming back.
        endProgram();
        QVERIFY(!QFile::exists(m_program->path(QStringLiteral("Atf.ini"))));
    }
};

// Creates the QApplication that widgets need and runs the slots. The moc file is included below
// because the Q_OBJECT class stands in a source file.
QTEST_MAIN(TestMainWindow)
#include "TestMainWindow.moc"
