/*
 * Builds the real windows and checks what a user would see in them: captions taken from the
 * numbered texts, status panels, progress and the about box. Controls are found by object name, so
 * these names are part of what is tested. The later tests hand captions to GetAccelerator together
 * with a control and compare the text it sets, then press an access key to see the focus move.
 */
#include "app/Program.h"
#include "app/MainWindowState.h"
#include "app/ui/mdiMain.h"
#include "records/ui/frmAbout.h"
#include "records/ui/frmProgress.h"
#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"
#include "shell/ui/Accelerator.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

class TestShellWindows : public QObject
{
    Q_OBJECT

    template <typename T>
    static T* child(QWidget* window, const char* name)
    {
        // Gives null when no child has both this name and this type, so a renamed control shows up
        // as a null pointer.
        return window->findChild<T*>(QLatin1String(name));
    }

private Q_SLOTS:
    void mainWindowTakesItsCaptionsFromTheTexts()
    {
        // Declared before the window, which is built on its run(), and therefore destroyed after
        // it.
        TestProgram program;
        mdiMain window(program.run());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.objectName(), QStringLiteral("mdiMain"));
        QCOMPARE(window.windowTitle(), RT(75));
        // The comparison with RT(75) would also hold for a wrong or empty text; the literal pins
        // down the words.
        QCOMPARE(window.windowTitle(), QStringLiteral("Ferrolink-TCPIP"));

        QVERIFY(child<QStatusBar>(&window, "staRFLink"));
        auto* receive = child<QLabel>(&window, "Receive");
        auto* send = child<QLabel>(&window, "Send");
        auto* localPort = child<QLabel>(&window, "LocalPort");
        // Ends the test here if a label is missing, before the pointers are used.
        QVERIFY(receive && send && localPort);
        QCOMPARE(receive->text(), QString());
        QCOMPARE(receive->toolTip(), RT(123));
        QCOMPARE(send->text(), QString());
        QCOMPARE(send->toolTip(), RT(124));
        QCOMPARE(localPort->text(), RT(126));
        QCOMPARE(localPort->toolTip(), RT(126));

        // The link writes into the panels; the window shows what it wrote.
        program.mainWindow().setPanel(Panel::LocalPort, RT(127) + QStringLiteral("1024"));
        // The sample carries an ampersand and a tag on purpose: received data has to appear as it
        // came. text() returns the raw string in either format, so the format is checked as well.
        program.mainWindow().setPanel(Panel::Receive, QStringLiteral("Q11A&B<b>"));
        QCOMPARE(localPort->text(), RT(127) + QStringLiteral("1024"));
        QCOMPARE(receive->text(), QStringLiteral("Q11A&B<b>"));
        QCOMPARE(receive->textFormat(), Qt::PlainText);
    }

    void progressWindowRunsFromZeroToFull()
    {
        TestProgram program;
        frmProgress progress;
        progress.show();
        QVERIFY(QTest::qWaitForWindowExposed(&progress));
        QCOMPARE(progress.objectName(), QStringLiteral("frmProgress"));
        QCOMPARE(progress.windowTitle(), RT(465));
        QCOMPARE(child<QLabel>(&progress, "lblProgress")->text(), RT(466));
        auto* bar = child<QProgressBar>(&progress, "prgProgress");
        QVERIFY(bar);
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
        QCOMPARE(progress.progress(), 0);
        QVERIFY(!progress.isModal());

        // setProgress sets the value and addProgress adds to it: 5 + 30 gives 35.
        progress.setProgress(5);
        progress.addProgress(30);
        QCOMPARE(bar->value(), 35);
        // 35 + 200 would be 235; the sum stops at the maximum.
        progress.addProgress(200);
        QCOMPARE(bar->value(), 100);
        // Moves the bar away from 100, so that the full bar checked at the end must come from
        // unload().
        progress.setProgress(40);

        // Neither Escape nor close() may take the window away while work is going on; unload() is
        // the way to hide it.
        QTest::keyClick(&progress, Qt::Key_Escape);
        progress.close();
        QVERIFY(progress.isVisible());
        progress.unload();
        QVERIFY(!progress.isVisible());
        QCOMPARE(bar->value(), 100);
    }

    void aboutBoxShowsNameVersionAndMaker()
    {
        TestProgram program;
        frmAbout about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QCOMPARE(about.objectName(), QStringLiteral("frmAbout"));
        QCOMPARE(about.windowTitle(), RT(75));
        QVERIFY(!child<QLabel>(&about, "Image1")->pixmap().isNull());
        QCOMPARE(child<QLabel>(&about, "lblProgram")->text(), RT(76));
        QCOMPARE(child<QLabel>(&about, "lblVersion")->text(), RT(77) + ProgramVersion());
        QCOMPARE(child<QLabel>(&about, "lblCompany")->text(), RT(78));
        auto* ok = child<QPushButton>(&about, "cmdOK");
        QCOMPARE(ok->text(), QStringLiteral("&OK"));
        // Equal minimum and maximum sizes mean that the user cannot resize the box.
        QCOMPARE(about.minimumSize(), about.maximumSize());

        // The spy has to exist before the click, as it records just the signals sent after its
        // creation.
        QSignalSpy accepted(&about, &QDialog::accepted);
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(accepted.count(), 1);
        QVERIFY(!about.isVisible());
    }

    void accessKeysOnControls_data()
    {
        // buttonText is written in Qt's notation, where "&&" shows one ampersand and "&x" marks a
        // key. labelText is for a label without a buddy, which shows ampersands as they are.
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("buttonText");
        QTest::addColumn<QString>("labelText");
        QTest::newRow("key letter") << "&File"
                                    << "&File"
                                    << "File";
        QTest::newRow("key inside the word") << "Open Data&base"
                                             << "Open Data&base"
                                             << "Open Database";
        // Three ampersands in a row: the first two show the one passed over, the third marks the
        // b.
        QTest::newRow("first ampersand passed over") << "A&&bc"
                                                     << "A&&&bc"
                                                     << "A&bc";
        // Qt would take "&1" for an access key, so the ampersand is doubled to stay visible as
        // text.
        QTest::newRow("ampersand before a digit shows") << "Convert &1"
                                                        << "Convert &&1"
                                                        << "Convert &1";
        QTest::newRow("ampersand before a blank shows") << "Save & &Exit"
                                                        << "Save && &Exit"
                                                        << "Save & Exit";
        QTest::newRow("no ampersand") << "Exit"
                                      << "Exit"
                                      << "Exit";
    }
    void accessKeysOnControls()
    {
        QFETCH(QString, caption);
        QFETCH(QString, buttonText);
        QFETCH(QString, labelText);
        QPushButton button;
        GetAccelerator(caption, &button);
        QCOMPARE(button.text(), buttonText);
        QCheckBox box;
        GetAccelerator(caption, &box);
        QCOMPARE(box.text(), buttonText);
        QLabel withBuddy;
        QLineEdit edit;
        // The buddy is set before the call, because it decides which form the label gets: with one
        // it is treated like a button, without one the marking is dropped.
        withBuddy.setBuddy(&edit);
        GetAccelerator(caption, &withBuddy);
        QCOMPARE(withBuddy.text(), buttonText);
        QLabel alone;
        GetAccelerator(caption, &alone);
        QCOMPARE(alone.text(), labelText);
    }

    void accessKeyMovesTheFocusToTheBuddy()
    {
        QWidget window;
        auto* label = new QLabel(&window);
        auto* edit = new QLineEdit(&window);
        auto* other = new QLineEdit(&window);
        label->setBuddy(edit);
        GetAccelerator(QStringLiteral("Local &port:"), label);
        window.show();
        // Shortcuts and keyboard focus work in the active window, so being visible is not enough
        // here.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Puts the focus elsewhere first; otherwise edit might already have it and the key press
        // would prove nothing.
        other->setFocus();
        QTest::keyClick(&window, Qt::Key_P, Qt::AltModifier);
        QTRY_VERIFY(edit->hasFocus());
    }
};

// Widgets are created in this process, so it needs a full application with a platform plugin.
QTEST_MAIN(TestShellWindows)
#include "TestShellWindows.moc"
