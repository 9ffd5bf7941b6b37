/*
 * Works the dialog windows as a person would and checks the models and records behind them. A
 * typical test builds a model over the records of a fresh test program, calls Form_Load, builds
 * the window over the model, edits the boxes and presses a button. Form_Load has to come before
 * the window, which shows what the model holds by then. Warnings go to the scripted dialogs, which
 * record them, and a refused OK must leave the records as they were. Two tests use the real
 * desktop dialogs instead and answer them from timers, because showing a modal window blocks the
 * caller.
 */
#include "TerminalClient.h"
#include "support/TestSupport.h"

#include "app/DatabaseConnection.h"
#include "app/Program.h"
#include "app/DesktopCommands.h"
#include "app/MainWindowState.h"
#include "app/RFReadingCommands.h"
#include "app/ui/DialogWindows.h"
#include "link/ClientPropertiesDialog.h"
#include "link/Link.h"
#include "link/WinsockPropertiesDialog.h"
#include "link/ui/frmClientProperties.h"
#include "link/ui/frmWinsockProperties.h"
#include "reading/RFReadingDialog.h"
#include "reading/ui/frmRFReading.h"
#include "shell/ResourceText.h"
#include "shell/ui/WidgetDialogs.h"
#include "template/PasswordDialog.h"
#include "template/PasswordHash.h"
#include "template/PreferencesDialog.h"
#include "template/Records.h"
#include "template/ui/frmPassword.h"
#include "template/ui/frmPreferences.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// The dialog windows driven through their widgets, found by the system's control names.
class TestDialogWindows : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProgram> m_program;

    // Message boxes and file questions of the models end up here, so they are recorded or answered
    // from a queue and do not block the test.
    ScriptedDialogs& seam() { return m_program->dialogs(); }

    // Gives null for a missing control and prints its name, since a failed check in the caller
    // would not tell which one it was.
    template <typename T = QWidget>
    static T* control(QWidget* window, const QString& name)
    {
        auto* found = window->findChild<T*>(name);
        if (!found)
            qWarning("no control %s", qPrintable(name));
        return found;
    }

    // Empties the box with a key press before typing. This also serves edits to an empty text,
    // such as "txtDirectory=", where the Delete key is the only input the box gets.
    static void type(QWidget* window, const QString& name, const QString& text)
    {
        auto* box = control<QLineEdit>(window, name);
        QVERIFY(box);
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, text);
    }

    // Checks that the button is enabled, because a click on a disabled one does nothing and the
    // test would fail later for a less obvious reason.
    static void click(QWidget* window, const QString& name)
    {
        auto* button = control<QAbstractButton>(window, name);
        QVERIFY(button);
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Applies "name=value" edits separated by blanks: boxes are typed into, check boxes set to the
    // value (clicked when it differs), lists set to the position. "<dir>" is the program folder.
    void edit(QWidget* window, const QString& changes)
    {
        // Edits are applied from left to right, so one that enables a box must stand before the
        // one that types into it. A value cannot contain a blank.
        for (const QString& pair : changes.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const qsizetype eq = pair.indexOf(QLatin1Char('='));
            const QString name = pair.left(eq);
            QString value = pair.mid(eq + 1);
            // Replaced after the split, so a blank in the folder's path does not tear the value
            // apart.
            value.replace(QLatin1String("<dir>"), m_program->dir());
            QWidget* widget = control(window, name);
            QVERIFY2(widget, qPrintable(name));
            if (qobject_cast<QLineEdit*>(widget)) {
                type(window, name, value);
            } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
                // A click toggles, so it is sent only when the state differs. It goes to the left
                // edge, where the indicator is; the middle of a wide check box with a short text
                // may not react.
                if (box->isChecked() != (value.toInt() != 0))
                    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(2, box->height() / 2));
            } else if (auto* list = qobject_cast<QComboBox*>(widget)) {
                list->setCurrentIndex(value.toInt());
                // Qt sends this signal only when a person chooses an entry, not for
                // setCurrentIndex, so it is sent by hand.
                Q_EMIT list->activated(value.toInt());
            } else {
                QFAIL(qPrintable(QStringLiteral("cannot edit ") + name));
            }
        }
    }

    // Every control a person can reach has a name a screen reader can say.
    static void verifyAccessibleNames(QWidget* window)
    {
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget)
                || qobject_cast<QComboBox*>(widget);
            // Leaves out the helper widgets Qt creates itself: those named "qt_..." and the parts
            // inside a combo box. Hidden controls are checked too, so a page that is not open yet
            // is covered as well.
            if (control && !widget->objectName().startsWith(QLatin1String("qt_")) && widget->parent()
                && !qobject_cast<QComboBox*>(widget->parentWidget()))
                QVERIFY2(!widget->accessibleName().isEmpty(), qPrintable(widget->objectName()));
        }
    }

private Q_SLOTS:
    void init()
    {
        m_program = std::make_unique<TestProgram>();
        // With a quantity of 0 the preferences window would not offer data editing, which several
        // rows tick.
        atf().LookupQuantity = 1;
        atf().RFReadingForm = true;
        // The reading window refuses an empty file name, so tests that do not care about it need
        // one to start with.
        records().rf.FileName = QStringLiteral("received.txt");
    }
    void cleanup() { m_program.reset(); }

    void linkSettingsWindow_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("quantity");
        // Number of the resource text expected as a warning; 0 means that OK is accepted.
        QTest::addColumn<int>("warning");
        QTest::addColumn<QString>("focus");
        QTest::newRow("valid") << "5000"
                               << "20" << 0 << "";
        QTest::newRow("port 0") << "0"
                                << "20" << 432 << "txtLocalPort";
        // 32767 is refused as well, so the largest port that can be accepted lies below it.
        QTest::newRow("port 32767") << "32767"
                                    << "20" << 432 << "txtLocalPort";
        QTest::newRow("port letters") << "po"
                                      << "20" << 432 << "txtLocalPort";
        QTest::newRow("quantity 0") << "5000"
                                    << "0" << 433 << "txtClientQty";
        // Together with the row for 0 this marks the limits from outside: 1 to 100 is allowed.
        QTest::newRow("quantity 101") << "5000"
                                      << "101" << 433 << "txtClientQty";
        QTest::newRow("quantity letters") << "5000"
                                          << "x" << 433 << "txtClientQty";
    }
    void linkSettingsWindow()
    {
        QFETCH(QString, port);
        QFETCH(QString, quantity);
        QFETCH(int, warning);
        QFETCH(QString, focus);
        // Start values that differ from those typed in the accepted row, so a stored value can be
        // told from an untouched one.
        records().link.LocalPort = 1024;
        records().link.ClientQty = 0;
        WinsockPropertiesDialog model(m_program->run().records().link, seam());
        model.Form_Load();
        frmWinsockProperties window(model);
        window.show();
        QCOMPARE(window.objectName(), QStringLiteral("frmWinsockProperties"));
        QCOMPARE(window.windowTitle(), RT(428));
        QCOMPARE(control<QLineEdit>(&window, "txtLocalPort")->text(), QStringLiteral("1024"));
        QCOMPARE(control<QLineEdit>(&window, "txtClientQty")->text(), QStringLiteral("0"));
        // This window has no Cancel button; it is confirmed with OK.
        QVERIFY(!control(&window, "cmdCancel"));
        verifyAccessibleNames(&window);

        type(&window, "txtLocalPort", port);
        type(&window, "txtClientQty", quantity);
        click(&window, "cmdOK");
        QCOMPARE(window.result() == QDialog::Accepted, warning == 0);
        if (warning) {
            QVERIFY(window.isVisible());
            QCOMPARE(seam().texts(), QStringList{RT(warning)});
            // Asks the window for its focused child, not the application, so the check does not
            // depend on the window being active on the desktop.
            QCOMPARE(window.focusWidget()->objectName(), focus);
            // In the port rows the quantity 20 is valid by itself, yet it must not be stored: a
            // refused OK changes nothing.
            QCOMPARE(records().link.ClientQty, 0);
        } else {
            QVERIFY(!window.isVisible());
            QCOMPARE(records().link.LocalPort, port.toInt());
            QCOMPARE(records().link.ClientQty, quantity.toInt());
        }
    }

    // The port box stops at five characters and the quantity box at three, so "1234567" becomes
    // "12345" and "12345" becomes "123". That is just enough for the largest numbers the checks
    // allow.
    void linkSettingsBoxesTakeOnlyTheirLength()
    {
        WinsockPropertiesDialog model(m_program->run().records().link, seam());
        model.Form_Load();
        frmWinsockProperties window(model);
        window.show();
        type(&window, "txtLocalPort", QStringLiteral("1234567"));
        type(&window, "txtClientQty", QStringLiteral("12345"));
        QCOMPARE(control<QLineEdit>(&window, "txtLocalPort")->text(), QStringLiteral("12345"));
        QCOMPARE(control<QLineEdit>(&window, "txtClientQty")->text(), QStringLiteral("123"));
    }

    // RF Link > Connect with no settings file: the link settings window closed with Esc or its
    // close box is shown again, until a quantity from 1 to 100 is confirmed; then the link starts.
    void connectShowsTheSettingsAgainUntilConfirmed_data()
    {
        QTest::addColumn<QString>("closing");
        QTest::newRow("Esc") << "Esc";
        QTest::newRow("the close box") << "close box";
    }
    void connectShowsTheSettingsAgainUntilConfirmed()
    {
        QFETCH(QString, closing);
        // The real dialogs are needed here, because the test is about modal windows that open one
        // after another.
        WidgetDialogs desktop;
        registerDialogWindows(desktop);
        m_program->run().setDialogs(&desktop);
        // Shared with the timers, which may still be pending when this function returns. They look
        // at the flag before they touch anything on its stack.
        auto alive = std::make_shared<bool>(true);
        // Also runs when a check fails and returns early. It is declared after the desktop dialogs
        // and so runs before they are destroyed, which keeps the program from holding a pointer to
        // them.
        const auto restore = qScopeGuard([this, alive] {
            *alive = false;
            m_program->run().setDialogs(&seam());
            m_program->run().link().stop();
        });
        const quint16 port = freeLinkPort();
        // Port 0 means that no free one was found.
        QVERIFY(port);
        QStringList opened; // the boxes of each showing as it opened
        // A QPointer turns null when its window is destroyed, so a new window at the same address
        // is not mistaken for the old one.
        QPointer<QWidget> last;
        std::function<void()> answer;
        // Runs the answer from the event loop after the given time, unless the test has ended by
        // then.
        const auto later = [alive, &answer](int ms) {
            QTimer::singleShot(ms, [alive, &answer] {
                if (*alive)
                    answer();
            });
        };
        // Handles one showing per call, from inside the modal loop of that window. The first two
        // are closed unconfirmed, the third is filled in and confirmed.
        answer = [&] {
            QWidget* window = QApplication::activeModalWidget();
            // Wait for the next showing: the window just closed may still be on its way out.
            if (!window || window == last || !window->isVisible()) {
                // Nothing new to answer yet, so look again in 10 ms.
                later(10);
                return;
            }
            last = window;
            // Notes the window name with the port and quantity it opened with, for example
            // "frmWinsockProperties 1024/0".
            opened << window->objectName() + QLatin1Char(' ') + control<QLineEdit>(window, "txtLocalPort")->text()
                    + QLatin1Char('/') + control<QLineEdit>(window, "txtClientQty")->text();
            if (opened.size() < 3) {
                // Queued before the window closes, so a call is already waiting when the command
                // shows the next one.
                later(0);
                if (closing == QLatin1String("Esc"))
                    QTest::keyClick(window, Qt::Key_Escape);
                else
                    window->close();
                return;
            }
            type(window, "txtLocalPort", QString::number(port));
            type(window, "txtClientQty", QStringLiteral("3"));
            click(window, "cmdOK");
        };
        // Has to be queued before the command, which does not return until the window has been
        // confirmed.
        later(0);
        mnuRFLinkConnect_Click();

        const QString first = QStringLiteral("frmWinsockProperties 1024/0");
        // All three showings open with the same values: closing the window neither stores nor
        // changes anything.
        QCOMPARE(opened, (QStringList{first, first, first}));
        QVERIFY(m_program->run().link().isOn());
        QCOMPARE(m_program->run().link().serverPort(), port);
        QCOMPARE(records().link.ClientQty, 3);
        QVERIFY(records().link.LinkSettingsSet);
        // Confirming also writes the settings file that was missing at the start.
        QVERIFY(QFile::exists(m_program->path(QStringLiteral("Winsock.ini"))));
    }

    void clientWindowShowsWhatItIsGiven()
    {
        ClientPropertiesDialog model;
        model.Form_Load(m_program->run().link(), 1);
        // Set after Form_Load, so the boxes have known contents although no terminal is connected.
        model.txtIP = QStringLiteral("10.0.0.7");
        model.txtPort = QStringLiteral("4711");
        frmClientProperties window(model);
        window.show();
        QCOMPARE(window.windowTitle(), RT(441));
        QCOMPARE(control<QLabel>(&window, "lblIP")->text(), RT(442));
        QCOMPARE(control<QLineEdit>(&window, "txtIP")->text(), QStringLiteral("10.0.0.7"));
        QVERIFY(control<QLineEdit>(&window, "txtIP")->isReadOnly());
        QCOMPARE(control<QLineEdit>(&window, "txtPort")->text(), QStringLiteral("4711"));
        verifyAccessibleNames(&window);
        click(&window, "cmdOK");
        QCOMPARE(window.result(), int(QDialog::Accepted));
    }

    void preferencesWindow_data()
    {
        QTest::addColumn<QString>("changes");
        // Whether OK closes the window. Data editing needs a password, so ticking it alone is
        // refused.
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("password"); // the password that now opens the prompt
        QTest::newRow("data editing without a password") << "chkDataEditing=1" << false << "";
        QTest::newRow("data editing with a password") << "chkDataEditing=1 txtPassword=Lager7" << true << "Lager7";
        QTest::newRow("every protection off") << "chkStartup=1 chkSpecChar=0" << true << "";
    }
    void preferencesWindow()
    {
        QFETCH(QString, changes);
        QFETCH(bool, accepted);
        QFETCH(QString, password);
        PreferencesDialog model(m_program->run().records().atf, m_program->dialogs());
        model.Form_Load();
        frmPreferences window(model);
        window.show();
        QCOMPARE(window.windowTitle(), RT(451));
        auto* box = control<QLineEdit>(&window, "txtPassword");
        QCOMPARE(box->echoMode(), QLineEdit::Password);
        // No protection is ticked at first, and without one there is nothing a password would
        // guard.
        QVERIFY(!box->isEnabled());
        verifyAccessibleNames(&window);
        // In the row with a password the tick comes first; it enables the box, and a disabled box
        // would ignore the keys.
        edit(&window, changes);
        click(&window, "cmdOK");
        QCOMPARE(window.result() == QDialog::Accepted, accepted);
        if (!accepted) {
            QCOMPARE(seam().texts(), QStringList{RT(459)});
            QCOMPARE(seam().shown[0].caption, RT(451));
            // After the warning the focus is on the box that has to be filled in.
            QCOMPARE(window.focusWidget(), box);
            QVERIFY(window.isVisible());
            return;
        }
        // The record must not hold the password in readable form. The test for empty comes first
        // because any string contains the empty one.
        QVERIFY(password.isEmpty() || !atf().Password.contains(password));
        QCOMPARE(atf().Password.isEmpty(), password.isEmpty());
        if (!password.isEmpty())
            QVERIFY(PasswordHash::matches(password, atf().Password));
    }

    // The password box stays usable while at least one protection is ticked, and it is emptied
    // when the last one goes.
    void preferencesPasswordBoxFollowsTheProtections()
    {
        PreferencesDialog model(m_program->run().records().atf, m_program->dialogs());
        model.Form_Load();
        frmPreferences window(model);
        window.show();
        auto* box = control<QLineEdit>(&window, "txtPassword");
        edit(&window, QStringLiteral("chkClient=1"));
        QVERIFY(box->isEnabled());
        type(&window, "txtPassword", QStringLiteral("abc"));
        // The second protection is ticked before the first is cleared, so there is no moment
        // without one. In the other order the typed "abc" would be lost.
        edit(&window, QStringLiteral("chkRFReading=1 chkClient=0"));
        QVERIFY(box->isEnabled());
        QCOMPARE(box->text(), QStringLiteral("abc"));
        edit(&window, QStringLiteral("chkRFReading=0"));
        QVERIFY(!box->isEnabled());
        QCOMPARE(box->text(), QString());
    }

    void preferencesWithoutLookupsOfferNoDataEditing()
    {
        atf().LookupQuantity = 0;
        // The record asks for the protection, but with no lookups the window must show it cleared
        // and locked.
        atf().PasswordDataEditing = 1;
        PreferencesDialog model(m_program->run().records().atf, m_program->dialogs());
        model.Form_Load();
        frmPreferences window(model);
        auto* box = control<QCheckBox>(&window, "chkDataEditing");
        QVERIFY(!box->isChecked());
        QVERIFY(!box->isEnabled());
    }

    void passwordWindow_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("warning");
        QTest::newRow("empty") << "" << 459;
        // Differs from the right password only in the case of its first letter, so upper and lower
        // case must count.
        QTest::newRow("wrong") << "lager7" << 464;
        QTest::newRow("right") << "Lager7" << 0;
    }
    void passwordWindow()
    {
        QFETCH(QString, typed);
        QFETCH(int, warning);
        // The record holds the hash and not the text, so the prompt has to compare through
        // PasswordHash.
        atf().Password = PasswordHash::make(QStringLiteral("Lager7"));
        PasswordDialog model(m_program->run().records().atf, m_program->dialogs());
        model.Form_Load();
        frmPassword window(model);
        window.show();
        QCOMPARE(window.windowTitle(), RT(461));
        QCOMPARE(control<QLineEdit>(&window, "txtPassword")->echoMode(), QLineEdit::Password);
        verifyAccessibleNames(&window);
        type(&window, "txtPassword", typed);
        click(&window, "cmdOK");
        // The model and the window report the outcome separately, and both must agree.
        QCOMPARE(model.accepted(), warning == 0);
        QCOMPARE(window.result() == QDialog::Accepted, warning == 0);
        if (warning) {
            QCOMPARE(seam().texts(), QStringList{RT(warning)});
            QCOMPARE(seam().shown[0].caption, RT(461));
            QCOMPARE(window.focusWidget()->objectName(), QStringLiteral("txtPassword"));
        }
    }

    void passwordWindowCancelled()
    {
        atf().Password = PasswordHash::make(QStringLiteral("Lager7"));
        PasswordDialog model(m_program->run().records().atf, m_program->dialogs());
        model.Form_Load();
        frmPassword window(model);
        window.show();
        // The right password is typed on purpose: Cancel must reject even then.
        type(&window, "txtPassword", QStringLiteral("Lager7"));
        click(&window, "cmdCancel");
        QVERIFY(!model.accepted());
        QCOMPARE(window.result(), int(QDialog::Rejected));
    }

    void readingWindowChecks_data()
    {
        // Each row after the first breaks one rule and names the warning and the box that gets the
        // focus. "<dir>" stands for the program folder, which init creates only after this
        // function has run.
        QTest::addColumn<QString>("changes");
        QTest::addColumn<QString>("warning"); // empty: accepted
        QTest::addColumn<QString>("focus");
        QTest::newRow("all well") << "txtFileName=new.txt"
                                  << ""
                                  << "";
        QTest::newRow("1 no folder") << "txtDirectory=" << RT(179) << "txtDirectory";
        QTest::newRow("2 missing folder") << "txtDirectory=<dir>/none"
                                          << "<dir>/none" + RT(180) << "txtDirectory";
        QTest::newRow("3 no file name") << "txtFileName=" << RT(181) << "txtFileName";
        // The file is written by the test before the window opens. The list position 2 is the mode
        // that refuses a file already there.
        QTest::newRow("4 new file that exists") << "txtFileName=there.txt cboFileMode=2"
                                                << "there.txt" + RT(182) << "cboFileMode";
        QTest::newRow("5 question mark") << "txtFileName=a?.txt" << RT(181) << "txtFileName";
        // The option has to be ticked, because the codes are not checked while it is off.
        QTest::newRow("6 first code") << "chkAddReplace=1 txtReplace1=0" << RT(183) << "txtReplace1";
        // 256 is one more than a single byte can hold.
        QTest::newRow("7 second code") << "chkAddReplace=1 txtReplace2=256" << RT(184) << "txtReplace2";
        // Both the time stamp and its separator are switched on, as the empty box would otherwise
        // not be in use.
        QTest::newRow("8 date separator")
            << "chkAddTimeStamp=1 chkAddDateSeparator=1 txtDateSeparator=" << RT(185) << "txtDateSeparator";
        QTest::newRow("9 time separator")
            << "chkAddTimeStamp=1 chkAddTimeSeparator=1 txtTimeSeparator=" << RT(186) << "txtTimeSeparator";
    }
    void readingWindowChecks()
    {
        QFETCH(QString, changes);
        QFETCH(QString, warning);
        QFETCH(QString, focus);
        // The expected warning quotes the folder as typed, so it needs the same replacement as the
        // edits.
        warning.replace(QLatin1String("<dir>"), m_program->dir());
        records().rf.FileName = QStringLiteral("received.txt");
        m_program->writeFile(QStringLiteral("there.txt"), "x");
        RFReadingDialog model(m_program->run().records().rf, m_program->run().files(), m_program->dialogs());
        model.Form_Load();
        frmRFReading window(model);
        window.show();
        verifyAccessibleNames(&window);
        // The separator boxes are on a part of the window that is hidden until this button opens
        // it.
        if (changes.contains(QLatin1String("Separator")))
            click(&window, "cmdTimeStamp");
        edit(&window, changes);
        click(&window, "cmdOK");
        QCOMPARE(window.result() == QDialog::Accepted, warning.isEmpty());
        QCOMPARE(model.stored(), warning.isEmpty());
        if (warning.isEmpty()) {
            QCOMPARE(records().rf.FileName, QStringLiteral("new.txt"));
            QVERIFY(seam().shown.isEmpty());
        } else {
            QCOMPARE(seam().texts(), QStringList{warning});
            QCOMPARE(seam().shown[0].caption, RT(135));
            QCOMPARE(window.focusWidget()->objectName(), focus);
            // The refused name must not reach the record, not even in the row where a different,
            // valid-looking name was typed.
            QCOMPARE(records().rf.FileName, QStringLiteral("received.txt"));
        }
    }

    // A code box of an option not in use never blocks OK; it shows the stored code again.
    void readingWindowRefillsUnusedBoxes()
    {
        RFReadingDialog model(m_program->run().records().rf, m_program->run().files(), m_program->dialogs());
        model.Form_Load();
        frmRFReading window(model);
        window.show();
        // A code of 0 is refused while the option is ticked; here it is off, so OK goes through
        // and the box returns to the stored 44.
        edit(&window, QStringLiteral("chkAddReplace=0 txtReplace1=0"));
        click(&window, "cmdOK");
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QCOMPARE(control<QLineEdit>(&window, "txtReplace1")->text(), QStringLiteral("44"));
        QCOMPARE(records().rf.Replace1, 44);
    }

    void readingWindowWidensAndNarrows()
    {
        RFReadingDialog model(m_program->run().records().rf, m_program->run().files(), m_program->dialogs());
        model.Form_Load();
        frmRFReading window(model);
        window.show();
        auto* stamp = control(&window, "StampSettings");
        auto* toggle = control<QPushButton>(&window, "cmdTimeStamp");
        QVERIFY(!stamp->isVisible());
        QCOMPARE(toggle->text(), RT(145));
        // Measured once the window is on the screen, to compare with its width after opening and
        // closing the extra part.
        const int narrow = window.width();
        click(&window, "cmdTimeStamp");
        QVERIFY(stamp->isVisible());
        QCOMPARE(toggle->text(), RT(146));
        QVERIFY(window.width() > narrow);
        // The model keeps the width as well and must follow the window.
        QCOMPARE(model.width, RFReadingDialog::WideWidth);
        click(&window, "cmdTimeStamp");
        QVERIFY(!stamp->isVisible());
        QCOMPARE(toggle->text(), RT(145));
        // Closing the extra part must give back exactly the first width, so repeated use does not
        // make the window grow.
        QCOMPARE(window.width(), narrow);
    }

    void readingWindowSamples()
    {
        RFReadingDialog model(m_program->run().records().rf, m_program->run().files(), m_program->dialogs());
        model.Form_Load();
        frmRFReading window(model);
        window.show();
        click(&window, "cmdTimeStamp");
        edit(&window,
             QStringLiteral("chkAddYear=1 chkAddMonth=1 chkAddDay=1 chkAddDateSeparator=1 cboDateStyle=2 "
                            "txtDateSeparator=- cboYearStyle=0"));
        const QString dash = QStringLiteral("-");
        // Three parts and two dashes: the separator goes between the parts and not after the last
        // one.
        QCOMPARE(control<QLabel>(&window, "lblfrmDate")->text(), RT(149) + RT(175) + dash + RT(174) + dash + RT(172));
        edit(&window,
             QStringLiteral("chkAddHour=1 chkAddMinute=0 chkAddSecond=1 chkAddTimeSeparator=1 txtTimeSeparator=."));
        // With the minutes switched off two parts are left, joined by a single dot.
        QCOMPARE(control<QLabel>(&window, "lblfrmTime")->text(), RT(155) + RT(176) + QStringLiteral(".") + RT(178));
    }

    void readingWindowBrowse_data()
    {
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("fileName");
        // The chosen path is split at its last slash: the folder goes into one box and "out.txt"
        // into the other.
        QTest::newRow("picked") << "<dir>/sub/out.txt"
                                << "<dir>/sub"
                                << "out.txt";
        // An empty name is how the file dialog reports Cancel; both boxes then keep what they had.
        QTest::newRow("cancelled") << ""
                                   << "<dir>"
                                   << "received.txt";
    }
    void readingWindowBrowse()
    {
        QFETCH(QString, picked);
        QFETCH(QString, directory);
        QFETCH(QString, fileName);
        // Goes through pointers so that the variables themselves are changed, not copies of them.
        for (QString* text : {&picked, &directory})
            text->replace(QLatin1String("<dir>"), m_program->dir());
        records().rf.FileName = QStringLiteral("received.txt");
        // The answer has to be queued before the button asks for it.
        seam().fileNames.enqueue(picked);
        RFReadingDialog model(m_program->run().records().rf, m_program->run().files(), m_program->dialogs());
        model.Form_Load();
        frmRFReading window(model);
        window.show();
        click(&window, "cmdDirectory");
        QCOMPARE(seam().filesAsked.size(), 1);
        // The question is for a file to save, since the chosen file need not exist yet.
        QVERIFY(seam().filesAsked[0].save);
        QCOMPARE(seam().filesAsked[0].title, RT(135));
        QCOMPARE(control<QLineEdit>(&window, "txtDirectory")->text(), directory);
        QCOMPARE(control<QLineEdit>(&window, "txtFileName")->text(), fileName);
    }

    // Until the settings are confirmed once, only OK ends the window.
    void readingWindowCancelRules_data()
    {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("first configuration") << false;
        QTest::newRow("confirmed before") << true;
    }
    void readingWindowCancelRules()
    {
        QFETCH(bool, confirmed);
        RFReadingDialog model(m_program->run().records().rf, m_program->run().files(), m_program->dialogs());
        // The argument tells the model whether the settings were confirmed before; Cancel is
        // enabled only then.
        model.Form_Load(confirmed);
        frmRFReading window(model);
        window.show();
        QCOMPARE(control(&window, "cmdCancel")->isEnabled(), confirmed);
        window.close();
        QCOMPARE(window.isVisible(), !confirmed);
        if (!confirmed) {
            // Esc is tried separately because a QDialog handles it through reject(), without the
            // close event that the call above sends.
            QTest::keyClick(&window, Qt::Key_Escape);
            QVERIFY(window.isVisible());
        }
    }

    // Each model shown through the desktop's seam is drawn by its window.
    void modelsAreDrawnByTheirWindows_data()
    {
        // The same name identifies the model and is the object name of the window drawn for it.
        QTest::addColumn<QString>("name");
        QTest::newRow("link settings") << "frmWinsockProperties";
        QTest::newRow("terminal") << "frmClientProperties";
        QTest::newRow("preferences") << "frmPreferences";
        QTest::newRow("password") << "frmPassword";
        QTest::newRow("reading settings") << "frmRFReading";
        QTest::newRow("data link") << "DataLinkDialog";
        QTest::newRow("data link password") << "DataLinkPasswordDialog";
    }
    void modelsAreDrawnByTheirWindows()
    {
        QFETCH(QString, name);
        WidgetDialogs desktop;
        // Ties the models to their windows, so it has to come before exec.
        registerDialogWindows(desktop);
        WinsockPropertiesDialog winsock(m_program->run().records().link, seam());
        ClientPropertiesDialog client;
        PreferencesDialog preferences(m_program->run().records().atf, m_program->dialogs());
        PasswordDialog password(m_program->run().records().atf, m_program->dialogs());
        RFReadingDialog reading(m_program->run().records().rf, m_program->run().files(), m_program->dialogs());
        DataLinkDialog dataLink;
        DataLinkPasswordDialog dataLinkPassword;
        ModalDialog* models[] = {&winsock, &client, &preferences, &password, &reading, &dataLink, &dataLinkPassword};
        ModalDialog* model = nullptr;
        // All models are built in every row, but only the one with the row's name is shown.
        for (ModalDialog* m : models) {
            if (m->dialogName() == name)
                model = m;
        }
        QVERIFY(model);
        QString drawn;
        // Queued before exec, which blocks in the window's own event loop; the timer fires inside
        // that loop, notes the window's name and closes it.
        QTimer::singleShot(0, this, [&drawn] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            drawn = modal->objectName();
            static_cast<QDialog*>(modal)->done(QDialog::Rejected);
        });
        // The timer ends the window with Rejected, which exec must report as false.
        QVERIFY(!desktop.exec(*model));
        QCOMPARE(drawn, name);
    }
};

QTEST_MAIN(TestDialogWindows)
#include "TestDialogWindows.moc"
