/*
 * Drives the real template viewer, mapping and text export windows by finding their controls by
 * object name and clicking, choosing and typing in them. Most tests build a model over the
 * program's records, run its Form_Load, put the window on top and compare what is drawn with the
 * model or with fixed expectations. The others call useWindows() and open the windows through the
 * desktop's commands, with whenModal() queuing the steps that run while the modal window blocks
 * the command. Where messages are checked, they are read from the dialogs of TestProgram.
 */
#include "ViewerTestSupport.h"

#include "app/DatabaseConnection.h"
#include "app/DesktopCommands.h"
#include "app/MainWindowState.h"
#include "app/Program.h"
#include "app/ui/DialogWindows.h"
#include "convert/ConvertTestSupport.h"
#include "database/DbTestSupport.h"
#include "database/MapLookupFileSchema.h"
#include "database/TextFieldProperties.h"
#include "database/ui/frmTextFieldProperties.h"
#include "shell/ErrorLog.h"
#include "shell/ResourceText.h"
#include "shell/ui/WidgetDialogs.h"
#include "template/MapLookupFile.h"
#include "template/Records.h"
#include "template/ui/frmAtfFileProperties.h"
#include "template/ui/frmMapLookupFile.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <functional>

using namespace ViewerTest;

namespace {

// Searches nested widgets too and gives null when no T has that name, which differences() reports
// as missing.
template <typename T>
T* child(QWidget* window, const QString& name)
{
    return window->findChild<T*>(name);
}

// What a control shows, in the terms of ViewerTest::controls: a text box its text, an option or
// check box "1" when selected, anything else nothing.
ViewerBox drawn(QWidget* control)
{
    // The text is read from line edits only; labels and combo boxes fall through to the last line,
    // so for them the enabled state is what counts. isEnabled() is also false beneath a disabled
    // parent, but does not depend on which tab is in front.
    if (auto* box = qobject_cast<QLineEdit*>(control))
        return {box->text(), box->isEnabled()};
    if (qobject_cast<QRadioButton*>(control) || qobject_cast<QCheckBox*>(control)) {
        const bool on = static_cast<QAbstractButton*>(control)->isChecked();
        return {on ? QStringLiteral("1") : QString(), control->isEnabled()};
    }
    return {QString(), control->isEnabled()};
}

// The controls of a window that differ from what its model says, one line each.
template <typename Model>
QStringList differences(QWidget* window, const Model& model)
{
    QStringList out;
    const QMap<QString, ViewerBox> expected = controls(model);
    // Walks the model's controls and not the window's, so each name the model knows must exist in
    // the window. An empty result means full agreement; a difference might read txtEsc: "A" on,
    // model "A" off.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        auto* control = child<QWidget>(window, it.key());
        if (!control) {
            out << it.key() + QStringLiteral(" missing");
            continue;
        }
        const ViewerBox shown = drawn(control);
        // All five values go into one arg() call, so a percent sign and digit inside a shown text
        // are not taken for a place marker.
        if (shown.text != it->text || shown.enabled != it->enabled)
            out << QStringLiteral("%1: \"%2\" %3, model \"%4\" %5")
                       .arg(it.key(), shown.text, shown.enabled ? "on" : "off", it->text, it->enabled ? "on" : "off");
    }
    return out;
}

// The input controls and buttons of a window without an object name or an accessible name.
QStringList unnamedControls(QWidget* window)
{
    QStringList out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // Labels count as well, except those Qt makes for itself, whose names start with qt_.
        const bool control = qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w)
            || qobject_cast<QAbstractButton*>(w)
            || (qobject_cast<QLabel*>(w) && !w->objectName().startsWith(QLatin1String("qt_")));
        // The line edit inside an editable combo box is part of the combo box, which is checked
        // itself.
        if (!control || qobject_cast<QComboBox*>(w->parent()))
            continue;
        if (w->objectName().isEmpty() || w->accessibleName().isEmpty())
            out << w->metaObject()->className() + QStringLiteral(" ") + w->objectName();
    }
    return out;
}

// Runs once the next modal window is up: hands it to act, which closes it.
void whenModal(std::function<void(QWidget*)> act)
{
    // A timer of 0 fires when an event loop next runs, which is the one of the modal window about
    // to open, so whenModal must be called before the command that opens it. act is copied because
    // this function has returned by then; whatever act holds by reference must still be alive.
    // Without a modal window act is not called.
    QTimer::singleShot(0, [act] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal)
            act(modal);
    });
}

// As the command ends the program with a failure of the database.
void endWith(const ProcedureFailure& failure)
{
    LogError(failure);
}
} // namespace

// The template viewer, mapping and text export windows, driven offscreen by their controls' names.
class TestTemplateWindows : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProgram> m_program;
    // Null in tests that build their windows themselves. After useWindows() the program's run
    // points to it, while this class owns it.
    std::unique_ptr<WidgetDialogs> m_windows;

    // The seam of the desktop, with the windows of this group registered.
    void useWindows()
    {
        m_windows = std::make_unique<WidgetDialogs>();
        registerTemplateWindows(*m_windows);
        registerExportWindows(*m_windows);
        m_program->run().setDialogs(m_windows.get());
    }

    // Creates the database behind the mapping tests and returns its connection string. The column
    // order counts, since the window proposes columns by position: row 3 of a lookup gets stock.
    // The INTEGER and VARCHAR columns serve the type check, and bins has just two columns so that
    // a lookup with more rows does not fit.
    QString linkedSqlite()
    {
        const QString file = m_program->path(QStringLiteral("linked.db"));
        const QString connection = DbTest::createSqliteFile(file);
        Connection c;
        c.open(connection);
        c.execute(QStringLiteral("CREATE TABLE [articles] ([art_no] VARCHAR(10), [title] VARCHAR(40), [stock] INTEGER, "
                                 "[counted] VARCHAR(10), [note] VARCHAR(20))"));
        c.execute(QStringLiteral("CREATE TABLE [bins] ([bin] VARCHAR(6), [serial] BIGINT)"));
        return connection;
    }

private Q_SLOTS:
    void init() { m_program = std::make_unique<TestProgram>(); }
    void cleanup()
    {
        // The order matters: the run must stop pointing to m_windows before that is destroyed, and
        // the program goes last because the run is reached through it.
        m_program->run().setDialogs(&m_program->dialogs());
        m_windows.reset();
        m_program.reset();
    }

    void viewerDrawsItsModel_data()
    {
        QTest::addColumn<Ulv::Template>("t");
        QTest::addColumn<int>("form");
        QTest::addColumn<int>("lookup");
        // Types 1, 6, 7, 0, 9, 8, 2 and 3 put input lines, prompt-only lines and lines showing
        // just their type side by side.
        const Ulv::Form mixed = form({1, 6, 7, 0, 9, 8, 2, 3}, 1);
        QTest::newRow("a form of every line kind, small font") << ulv({mixed}, {lookup(3, 44, 2)}) << 1 << 1;
        QTest::newRow("an RF reading form and a fixed-length lookup")
            << ulv({mixed, form({2, 2}, 0, 3)}, {lookup(2, 0, 1)}) << 2 << 1;
        // Form 4 and lookup 2 do not exist in this template, and the window must still agree with
        // the model.
        QTest::newRow("a form and a lookup the template lacks") << ulv({mixed}, {lookup(8, 59, 8)}) << 4 << 2;
    }
    void viewerDrawsItsModel()
    {
        QFETCH(Ulv::Template, t);
        QFETCH(int, form);
        QFETCH(int, lookup);
        QVERIFY(load(*m_program, t));
        AtfFileProperties model(m_program->run().records(), m_program->run().dialogs());
        // The window is built on a loaded model, so Form_Load has to come first.
        model.Form_Load();
        frmAtfFileProperties window(model);
        window.show();
        QCOMPARE(window.windowTitle(), RT(377));
        QCOMPARE(differences(&window, model), QStringList());
        QCOMPARE(unnamedControls(&window), QStringList());

        // The choosers work through the model, and the window shows what it then says.
        child<QComboBox>(&window, "cboFormID")->setCurrentIndex(form - 1);
        child<QComboBox>(&window, "cboLookupID")->setCurrentIndex(lookup - 1);
        QCOMPARE(model.currentForm, form);
        QCOMPARE(model.currentLookup, lookup);
        QCOMPARE(differences(&window, model), QStringList());

        // A click on an option button it shows does not change it.
        child<QRadioButton>(&window, "optKeyField(1)")->click();
        child<QRadioButton>(&window, "optField(0)")->click();
        QCOMPARE(differences(&window, model), QStringList());

        auto* tabs = child<QTabWidget>(&window, "sstATF");
        QVERIFY(tabs->isVisible());
        QCOMPARE(tabs->currentIndex(), 0);
        tabs->setCurrentIndex(1);
        QCOMPARE(model.tab, 1);
        // Changing the tab must reach the model and also move the focus to that tab's chooser. The
        // window is asked for its own focus widget, which it keeps even when it is not the active
        // window.
        QCOMPARE(window.focusWidget(), child<QWidget>(&window, "cboLookupID"));
        tabs->setCurrentIndex(0);
        QCOMPARE(window.focusWidget(), child<QWidget>(&window, "cboFormID"));
    }

    // The example template, every form and lookup of it chosen in the window.
    void viewerOnTheExampleTemplate()
    {
        const QString path = QStringLiteral(FERRO_EXAMPLES_DIR "/stock.ulv");
        QCOMPARE(openTemplateFile(path), path);
        AtfFileProperties model(m_program->run().records(), m_program->run().dialogs());
        model.Form_Load();
        frmAtfFileProperties window(model);
        window.show();
        auto* forms = child<QComboBox>(&window, "cboFormID");
        auto* lookups = child<QComboBox>(&window, "cboLookupID");
        // Chooses all five numbers, whether or not the example has a form of that number, and
        // compares the complete window each time.
        for (int n = 1; n <= 5; ++n) {
            forms->setCurrentIndex(n - 1);
            QCOMPARE(model.currentForm, n);
            QCOMPARE(differences(&window, model), QStringList());
        }
        for (int n = 1; n <= 3; ++n) {
            lookups->setCurrentIndex(n - 1);
            QCOMPARE(model.currentLookup, n);
            QCOMPARE(differences(&window, model), QStringList());
        }
        // Form 2 takes the quantity off the stock: subtract and field 3.
        forms->setCurrentIndex(1);
        QCOMPARE(child<QLineEdit>(&window, "txtLookupField(2)")->text(), DisplayNames().LookupActionName[3] + "3");
        // Form 3 writes readings: no lookup field and no no-match action to show.
        forms->setCurrentIndex(2);
        QVERIFY(!child<QLineEdit>(&window, "txtNoMatch")->isEnabled());
        QCOMPARE(child<QLineEdit>(&window, "txtLookupFile")->text(), DisplayNames().LookupFileName[4]);
        QCOMPARE(m_program->dialogs().texts(), QStringList());
    }

    // The Help menu entry, the More button and OK, through the desktop's seam.
    void viewerOpensFromTheHelpMenu()
    {
        Ulv::Template t = ulv({form({1, 1, 1})}, {lookup(3, 44)});
        t.forms[0]->lines[1].prefix = 1;
        t.forms[0]->lines[1].prefixText = "P-";
        // Length 0 is shown as 50, so the comparison below covers a text that differs from the
        // stored value.
        t.forms[0]->lines[1].barcodeLength = 0;
        QVERIFY(load(*m_program, t));
        useWindows();
        // Filled inside the lambdas and compared after the command returns: a failing QCOMPARE in
        // a lambda would leave just that lambda, before cmdOK is clicked, and the modal window
        // would stay open.
        QStringList seen;
        QStringList moreDifferences;
        whenModal([&](QWidget* viewer) {
            seen << viewer->objectName();
            // Queued before the click on cmdMore(2), because that click does not return until the
            // More window is closed.
            whenModal([&](QWidget* more) {
                seen << more->objectName() << child<QLabel>(more, "lblForm")->text()
                     << child<QLabel>(more, "lblLine")->text();
                AtfFilePropertiesMore expected(m_program->run().records());
                expected.showLine(1, 2);
                moreDifferences = differences(more, expected) + unnamedControls(more);
                child<QPushButton>(more, "cmdOK")->click();
            });
            child<QPushButton>(viewer, "cmdMore(2)")->click();
            child<QPushButton>(viewer, "cmdOK")->click();
        });
        mnuHelpAboutATF_Click();
        QCOMPARE(seen, (QStringList{"frmAtfFileProperties", "frmAtfFilePropertiesMore", RT(415) + "1", RT(416) + "2"}));
        QCOMPARE(moreDifferences, QStringList());
        QVERIFY(!QApplication::activeModalWidget());
    }

    void mappingWindowWarnings_data()
    {
        QTest::addColumn<QString>("setup");
        // Parts joined by +: L and a digit stand for the name of that lookup, a number for the
        // resource text, and anything else for itself. "bins+314+L1" gives bins, RT(314), the name
        // of lookup 1 and, as there are three parts, " !!" at the end.
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("focus");
        // Lookup 2 is never chosen in the window, so the warning names it even though lookup 1 is
        // mapped in full.
        QTest::newRow("a lookup never given a column") << "unvisited"
                                                       << "L2+312"
                                                       << "cboLookup";
        // Rows 1 and 2 both take counted, and the focus goes to the second of them.
        QTest::newRow("a column chosen twice") << "dup"
                                               << "counted+313"
                                               << "cboMappingField(2)";
        QTest::newRow("a table with fewer columns than rows") << "bins"
                                                              << "bins+314+L1"
                                                              << "cboLookup";
        QTest::newRow("an integer field on a text column") << "int-on-text"
                                                           << "articles+315+L1"
                                                           << "cboMappingField(4)";
    }
    void mappingWindowWarnings()
    {
        QFETCH(QString, setup);
        QFETCH(QString, warning);
        QFETCH(QString, focus);
        using namespace ConvertTest;
        Records& r = m_program->run().records();
        // Lookup 1 takes four rows: the date comes first, then Code, Name and the integer field
        // Qty, which is why txtPrompt(1) shows the date caption and row 5 is disabled.
        defineLookup(r, 1, {{{"Code", 6, 0}, {"Name", 20, 0}, {"Qty", 6, 1}}, 44, 8});
        defineLookup(r, 2, {{{"Bin", 4, 0}}});
        r.atf.ConnectionString = linkedSqlite();
        DatabaseMappingSource source(r.atf.ConnectionString, endWith);
        MapLookupFile model(r, m_program->run().dialogs(), source, m_program->run().taskProgress());
        model.Form_Load();
        frmMapLookupFile window(model);
        window.show();
        QCOMPARE(window.windowTitle(), RT(222));
        QCOMPARE(unnamedControls(&window), QStringList());
        QCOMPARE(child<QLineEdit>(&window, "txtPrompt(1)")->text(), DisplayNames().DateCaption);
        // Columns are proposed by position, so row 3 gets the third column of articles.
        QCOMPARE(child<QComboBox>(&window, "cboMappingField(3)")->currentText(), QStringLiteral("stock"));
        QVERIFY(!child<QComboBox>(&window, "cboMappingField(5)")->isEnabled());

        // Chooses by text, so the setups do not depend on positions in the lists.
        const auto pick = [&](const char* combo, const QString& text) {
            auto* c = child<QComboBox>(&window, QString::fromLatin1(combo));
            QVERIFY(c->findText(text) >= 0);
            c->setCurrentIndex(c->findText(text));
        };
        if (setup == QLatin1String("bins")) {
            pick("cboTable", QStringLiteral("bins"));
            QVERIFY(!child<QComboBox>(&window, "cboMappingField(3)")->isEnabled());
        } else {
            // Four different columns, with the integer field on the integer column. The setups dup
            // and int-on-text then spoil one row each, so each gets exactly its own warning.
            pick("cboMappingField(1)", QStringLiteral("counted"));
            pick("cboMappingField(2)", QStringLiteral("art_no"));
            pick("cboMappingField(3)", QStringLiteral("title"));
            pick("cboMappingField(4)", QStringLiteral("stock"));
            if (setup == QLatin1String("dup"))
                pick("cboMappingField(2)", QStringLiteral("counted"));
            if (setup == QLatin1String("int-on-text")) {
                pick("cboMappingField(4)", QStringLiteral("note"));
                QCOMPARE(child<QLineEdit>(&window, "txtTableType(4)")->text(), RT(232 + 2 * adoTypePosition(202)));
            }
        }
        // Choosing lookup 2 gives it columns; otherwise the warning about a lookup without columns
        // would be due for it too. The mistake then lies in lookup 1 while lookup 2 is shown, and
        // OK has to find it there.
        if (setup != QLatin1String("unvisited"))
            pick("cboLookup", model.cboLookup.at(1));
        child<QPushButton>(&window, "cmdOK")->click();

        QString expected;
        for (const QString& part : warning.split(QLatin1Char('+'))) {
            if (part.startsWith(QLatin1Char('L')) && part.size() == 2)
                expected += model.cboLookup.at(part.mid(1).toInt() - 1);
            else if (part.toInt() > 0)
                expected += RT(part.toInt());
            else
                expected += part;
        }
        if (warning.count(QLatin1Char('+')) == 2)
            expected += QStringLiteral(" !!");
        QCOMPARE(m_program->dialogs().texts(), QStringList{expected});
        QCOMPARE(m_program->dialogs().shown.first().caption, RT(222));
        // A warning keeps the window open, with the focus on the control to change.
        QVERIFY(window.isVisible());
        QCOMPARE(window.focusWidget(), child<QWidget>(&window, focus));
    }

    // OK stores the mapping; the desktop's Data Link command shows the window through the seam.
    void mappingWindowThroughTheSeam_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("selectList");
        QTest::newRow("OK keeps the proposed columns") << "cmdOK"
                                                       << "Select [art_no], [title]";
        QTest::newRow("Cancel leaves no table") << "cmdCancel"
                                                << "";
        QTest::newRow("closing the window leaves no table") << "close"
                                                            << "";
    }
    void mappingWindowThroughTheSeam()
    {
        QFETCH(QString, button);
        QFETCH(QString, selectList);
        Records& r = m_program->run().records();
        ConvertTest::defineLookup(r, 1, {{{"Code", 6, 0}, {"Name", 20, 0}}});
        r.atf.ConnectionString = linkedSqlite();
        useWindows();
        QString shown;
        // Queued before ShowMapLookupFile(), which returns only once the window is closed.
        whenModal([&](QWidget* window) {
            shown = window->objectName();
            if (button == QLatin1String("close"))
                window->close();
            else
                child<QPushButton>(window, button)->click();
        });
        ShowMapLookupFile();
        QCOMPARE(shown, QStringLiteral("frmMapLookupFile"));
        // The main window's bar ran while the window filled itself: two rows, five columns.
        QCOMPARE(m_program->mainWindow().progressMaximum, 2 * (5 + 1) + 2 + 1);
        QVERIFY(!m_program->mainWindow().progressVisible);
        QCOMPARE(r.lookup[1].SelectList, selectList);
        // OK stores table and column list together; the other two ways out store neither.
        QCOMPARE(r.lookup[1].TableName, selectList.isEmpty() ? QString() : QStringLiteral("articles"));
    }

    // Each lookup keeps its own table and columns while the window is open.
    void mappingWindowKeepsChoicesPerLookup()
    {
        Records& r = m_program->run().records();
        ConvertTest::defineLookup(r, 1, {{{"Code", 6, 0}, {"Name", 20, 0}}});
        ConvertTest::defineLookup(r, 2, {{{"Bin", 4, 0}}});
        r.atf.ConnectionString = linkedSqlite();
        DatabaseMappingSource source(r.atf.ConnectionString, endWith);
        MapLookupFile model(r, m_program->run().dialogs(), source, m_program->run().taskProgress());
        model.Form_Load();
        frmMapLookupFile window(model);
        window.show();
        auto* lookups = child<QComboBox>(&window, "cboLookup");
        auto* tables = child<QComboBox>(&window, "cboTable");
        auto* second = child<QComboBox>(&window, "cboMappingField(2)");
        // Replaces the proposed title with note, a choice that must survive the switch to lookup 2
        // and back.
        second->setCurrentIndex(second->findText(QStringLiteral("note")));
        lookups->setCurrentIndex(1);
        // A lookup shown for the first time starts with articles. Lookup 2 has a single field,
        // which leaves row 2 disabled and empty.
        QCOMPARE(tables->currentText(), QStringLiteral("articles"));
        QVERIFY(!second->isEnabled());
        QCOMPARE(second->count(), 0);
        tables->setCurrentIndex(tables->findText(QStringLiteral("bins")));
        // The new table brings its own proposal: row 1 gets its first column, bin.
        QCOMPARE(child<QComboBox>(&window, "cboMappingField(1)")->currentText(), QStringLiteral("bin"));

        lookups->setCurrentIndex(0);
        QCOMPARE(tables->currentText(), QStringLiteral("articles"));
        QCOMPARE(second->currentText(), QStringLiteral("note"));
        QCOMPARE(child<QLineEdit>(&window, "txtPrompt(2)")->text(), QStringLiteral("Name"));
        lookups->setCurrentIndex(1);
        QCOMPARE(tables->currentText(), QStringLiteral("bins"));

        child<QPushButton>(&window, "cmdOK")->click();
        // Both lookups were shown and so have columns; OK raises no warning and closes the window.
        QCOMPARE(m_program->dialogs().texts(), QStringList());
        QVERIFY(!window.isVisible());
        QCOMPARE(r.lookup[1].SelectList, QStringLiteral("Select [art_no], [note]"));
        QCOMPARE(r.lookup[2].SelectList, QStringLiteral("Select [bin]"));
    }

    // A data source without a table: the window keeps its design texts, shows no lookup, and OK
    // closes it without storing anything.
    void mappingWindowWithoutTables()
    {
        ConvertTest::defineLookup(m_program->run().records(), 1, {{{"Code", 6, 0}}});
        const QString file = m_program->path(QStringLiteral("empty.db"));
        Records& r = m_program->run().records();
        r.atf.ConnectionString = DbTest::createSqliteFile(file);
        DatabaseMappingSource source(r.atf.ConnectionString, endWith);
        MapLookupFile model(r, m_program->run().dialogs(), source, m_program->run().taskProgress());
        model.Form_Load();
        frmMapLookupFile window(model);
        window.show();
        // The title is still the design text, where a source with tables gives RT(222).
        QCOMPARE(window.windowTitle(), QStringLiteral("frmMapLookupFile"));
        QCOMPARE(child<QComboBox>(&window, "cboLookup")->count(), 0);
        QCOMPARE(unnamedControls(&window), QStringList());
        child<QPushButton>(&window, "cmdOK")->click();
        QVERIFY(!window.isVisible());
        QCOMPARE(r.lookup[1].SelectList, QString());
    }

    void textExportWindow_data()
    {
        // One lookup is defined per entry, with that delimiter; an empty list means a single
        // fixed-width lookup.
        QTest::addColumn<QList<int>>("delimiters");
        QTest::addColumn<QString>("option");
        // A number chooses that entry of cboFixed, other text is typed into it, and an empty text
        // leaves it alone.
        QTest::addColumn<QString>("fixedText");
        // An empty text leaves the proposal in place, so "-" stands for clearing the box.
        QTest::addColumn<QString>("delimiterText");
        QTest::addColumn<bool>("trim");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QList<int>>("stored"); // delimiter, alignment, trim
        // Two delimiters are in use, and the first lookup's 44 is proposed.
        QTest::newRow("the proposed delimiter") << QList<int>{44, 59} << ""
                                                << ""
                                                << "" << false << "" << QList<int>{44, 0, 0};
        QTest::newRow("another delimiter with trimming") << QList<int>{44, 59} << ""
                                                         << ""
                                                         << "59" << true << "" << QList<int>{59, 0, 1};
        // The warning is three resource texts run together; the typed 300 is not stored, and 44
        // remains.
        QTest::newRow("a delimiter above 255") << QList<int>{44} << ""
                                               << ""
                                               << "300" << false << "330+199+331" << QList<int>{44, 0, 0};
        QTest::newRow("a delimiter with a letter") << QList<int>{44} << ""
                                                   << ""
                                                   << "4A" << false << "330+199+213" << QList<int>{44, 0, 0};
        QTest::newRow("an empty delimiter") << QList<int>{44} << ""
                                            << ""
                                            << "-" << false << "330+199+213" << QList<int>{44, 0, 0};
        // Entry 3 of cboFixed is stored as alignment 3, and fixed width stores delimiter 0.
        QTest::newRow("fixed width chosen, zeros before") << QList<int>{44} << "optField(0)"
                                                          << "3"
                                                          << "" << false << "" << QList<int>{0, 3, 0};
        QTest::newRow("fixed width with a typed alignment") << QList<int>{} << ""
                                                            << "left"
                                                            << "" << false << "329+199" << QList<int>{0, 0, 0};
        QTest::newRow("fixed-width lookups: blanks after") << QList<int>{} << ""
                                                           << ""
                                                           << "" << false << "" << QList<int>{0, 0, 0};
    }
    void textExportWindow()
    {
        QFETCH(QList<int>, delimiters);
        QFETCH(QString, option);
        QFETCH(QString, fixedText);
        QFETCH(QString, delimiterText);
        QFETCH(bool, trim);
        QFETCH(QString, warning);
        QFETCH(QList<int>, stored);
        int n = 0;
        for (int d : std::as_const(delimiters))
            ConvertTest::defineLookup(m_program->run().records(), ++n, {{{"Code", 6, 0}}, d});
        if (delimiters.isEmpty())
            ConvertTest::defineLookup(m_program->run().records(), 1, {{{"Code", 6, 0}}, 0});
        TextFieldProperties model(m_program->run().records(), m_program->run().dialogs(),
                                  m_program->run().textExport());
        model.Form_Load();
        // Given before the window is built, which takes its title from it.
        model.caption = RT(316) + QStringLiteral("out.txt");
        frmTextFieldProperties window(model);
        window.show();
        QCOMPARE(window.windowTitle(), RT(316) + QStringLiteral("out.txt"));
        QCOMPARE(unnamedControls(&window), QStringList());
        auto* fixed = child<QComboBox>(&window, "cboFixed");
        auto* delimiter = child<QComboBox>(&window, "cboDelimiter");
        const bool delimited = !delimiters.isEmpty();
        // One group of controls is enabled at a time: the alignment for fixed width, the delimiter
        // and the trim box for delimited text.
        QCOMPARE(child<QRadioButton>(&window, "optField(1)")->isChecked(), delimited);
        QCOMPARE(fixed->isEnabled(), !delimited);
        QCOMPARE(delimiter->isEnabled(), delimited);
        QCOMPARE(child<QCheckBox>(&window, "chkDelSpace")->isEnabled(), delimited);

        if (!option.isEmpty()) {
            child<QRadioButton>(&window, option)->click();
            QVERIFY(fixed->isEnabled());
            QVERIFY(!delimiter->isEnabled());
        }
        if (!fixedText.isEmpty()) {
            bool index = false;
            // index is true for "3" and false for "left".
            const int at = fixedText.toInt(&index);
            if (index)
                fixed->setCurrentIndex(at);
            else
                fixed->setEditText(fixedText);
        }
        if (!delimiterText.isEmpty())
            delimiter->setEditText(delimiterText == QLatin1String("-") ? QString() : delimiterText);
        if (trim)
            child<QCheckBox>(&window, "chkDelSpace")->click();
        child<QPushButton>(&window, "cmdOK")->click();

        QStringList expected;
        if (!warning.isEmpty()) {
            QString text;
            for (const QString& part : warning.split(QLatin1Char('+')))
                text += RT(part.toInt());
            expected << text;
        }
        QCOMPARE(m_program->dialogs().texts(), expected);
        // OK closes the window exactly when there is no warning.
        QCOMPARE(window.isVisible(), !warning.isEmpty());
        if (!warning.isEmpty())
            QCOMPARE(window.focusWidget(),
                     warning.startsWith(QLatin1String("329")) ? static_cast<QWidget*>(fixed) : delimiter);
        const TextExportSettings& s = m_program->run().textExport();
        QCOMPARE((QList<int>{s.TextExportDelimiter, s.TextExportAlignment, s.TextExportTrimSpaces}), stored);
    }
};

// The windows are widgets, so this test needs a QApplication, which QTEST_MAIN creates.
QTEST_MAIN(TestTemplateWindows)
#include "TestTemplateWindows.moc"
