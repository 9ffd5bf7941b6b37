/*
 * Drives the RF Link commands and their windows through scripted dialog answers, with a listening
 * link and terminals that connect to it from loopback addresses. The test functions share one
 * TestProgram, rebuilt for each of them, and reach its dialogs, link and records through small
 * accessors. A command test prepares the records or a running link, installs its answers, runs the
 * command, then compares the windows shown, the loaded slots, the port, the records and the ini
 * file. Answers have to be in place before the command starts, because it uses them up before it
 * returns.
 */
#include "TerminalClient.h"
#include "support/TestSupport.h"

#include "app/ClientPropertiesCommand.h"
#include "app/Program.h"
#include "app/DesktopCommands.h"
#include "app/LinkCommands.h"
#include "link/ClientPropertiesDialog.h"
#include "link/Link.h"
#include "link/WinsockPropertiesDialog.h"
#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"
#include "template/PasswordDialog.h"
#include "template/PasswordHash.h"
#include "template/Records.h"
#include "template/SettingsFiles.h"

#include <QFile>
#include <QTest>

#include <memory>

// The link settings window, its client window, and the RF Link commands over a real link.
class TestLinkDialogs : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProgram> m_program;
    // The index is the slot number minus one: linkOnWith() appends a terminal only after the link
    // has put it in slot i, so m_terminals[0] sits in slot 1.
    std::vector<std::unique_ptr<TerminalClient>> m_terminals;

    // These accessors go through m_program on each call, so they work only between init() and
    // cleanup(). The record accessors return references: an assignment in a test changes the
    // program's own record.
    ScriptedDialogs& seam() { return m_program->dialogs(); }
    Link& link() { return m_program->run().link(); }
    LinkSettings& settings() { return m_program->run().records().link; }
    AtfProperty& atfRecord() { return m_program->run().records().atf; }
    QString winsockIni() { return m_program->run().files().winsockIni; }

    // Answers frmWinsockProperties with the given texts and OK.
    void answerSettings(const QString& port, const QString& quantity)
    {
        // The texts are captured by value because the handler runs later, when answerSettings()
        // has already returned. Returning the result of cmdOK_Click() passes on the window's own
        // verdict, so refused values count as not confirmed.
        seam().setDialogHandler(QStringLiteral("frmWinsockProperties"), [port, quantity](ModalDialog& d) {
            auto& dialog = dynamic_cast<WinsockPropertiesDialog&>(d);
            dialog.txtLocalPort = port;
            dialog.txtClientQty = quantity;
            return dialog.cmdOK_Click();
        });
    }

    // Switches the link on with settings confirmed once and terminals connected to slots 1..n.
    quint16 linkOnWith(int quantity, int connected)
    {
        // Returns the listening port, or 0 when any step failed. QVERIFY can't be used in here
        // because it leaves with a plain return, so callers check the result themselves.
        const quint16 port = freeLinkPort();
        settings().LocalPort = port;
        settings().ClientQty = quantity;
        // Set by hand because no settings window is answered here. The first-connect tests leave
        // the flag alone and check what the command makes of it.
        settings().LinkSettingsSet = true;
        if (!ConnectAccessPoint())
            return 0;
        for (int i = 1; i <= connected; ++i) {
            auto terminal = std::make_unique<TerminalClient>(QStringLiteral("127.0.0.%1").arg(i + 1));
            if (!terminal->connectTo(port) || waitForSlot(link(), terminal->address()) != i)
                return 0;
            m_terminals.push_back(std::move(terminal));
        }
        return port;
    }

    QList<int> loadedSlots()
    {
        QList<int> loaded;
        // Goes through all slot numbers up to the limit, not just up to ClientQty, so a slot that
        // stayed loaded beyond the quantity shows up. The result is in ascending order and can be
        // compared with a literal list.
        for (int s = 1; s <= LinkLimits::MaxSlots; ++s) {
            if (link().slotLoaded(s))
                loaded << s;
        }
        return loaded;
    }

private Q_SLOTS:
    void init() { m_program = std::make_unique<TestProgram>(); }
    void cleanup()
    {
        // The terminals go first, so their sockets are closed while the program that owns the link
        // still exists. Qt Test calls cleanup() after a failed test too, so nothing carries over
        // into the next one.
        m_terminals.clear();
        m_program.reset();
    }

    void settingsWindowLoadsTheStoredValues()
    {
        settings().LocalPort = 4000;
        settings().ClientQty = 12;
        WinsockPropertiesDialog dialog(settings(), seam());
        dialog.Form_Load();
        QCOMPARE(dialog.caption, RT(428));
        QCOMPARE(dialog.txtLocalPort, QStringLiteral("4000"));
        QCOMPARE(dialog.txtClientQty, QStringLiteral("12"));
        // The comparison is case-sensitive: the key has to be a small p here and a capital T
        // below.
        QCOMPARE(dialog.captions.value(QStringLiteral("lblLocalPort")).key, QLatin1Char('p'));
        QCOMPARE(dialog.captions.value(QStringLiteral("lblClientQty")).key, QLatin1Char('T'));
        QCOMPARE(dialog.captions.value(QStringLiteral("cmdOK")).caption, QStringLiteral("OK"));
    }

    void settingsWindowChecksBothBoxes_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("quantity");
        // A non-zero value is the resource number of the expected message, which RT() turns into
        // text. The focus column names the box that was refused and stays empty when both are
        // accepted.
        QTest::addColumn<int>("warning"); // 0: accepted
        QTest::addColumn<QString>("focus");
        // The rows pin both ranges from each side: ports 1 to 32766 and quantities 1 to 100 pass,
        // while 0, 32767 and 101 are refused.
        QTest::newRow("lowest port and quantity") << "1"
                                                  << "1" << 0 << "";
        QTest::newRow("highest port and quantity") << "32766"
                                                   << "100" << 0 << "";
        // Leading zeros don't mean octal: toInt() reads base 10, so the record must end up with
        // 1024 and 7.
        QTest::newRow("leading zeros") << "01024"
                                       << "007" << 0 << "";
        QTest::newRow("port 0") << "0"
                                << "5" << 432 << "txtLocalPort";
        QTest::newRow("port 32767") << "32767"
                                    << "5" << 432 << "txtLocalPort";
        QTest::newRow("port 99999") << "99999"
                                    << "5" << 432 << "txtLocalPort";
        QTest::newRow("port letters") << "12a"
                                      << "5" << 432 << "txtLocalPort";
        QTest::newRow("port empty") << ""
                                    << "5" << 432 << "txtLocalPort";
        // QString::toInt() alone would read both "+1024" and " 1024" as 1024, so this row and the
        // next require a stricter check of the typed text than a plain conversion.
        QTest::newRow("port with a sign") << "+1024"
                                          << "5" << 432 << "txtLocalPort";
        QTest::newRow("port with a space") << " 1024"
                                           << "5" << 432 << "txtLocalPort";
        QTest::newRow("port negative") << "-1"
                                       << "5" << 432 << "txtLocalPort";
        QTest::newRow("quantity 0") << "1024"
                                    << "0" << 433 << "txtClientQty";
        QTest::newRow("quantity 101") << "1024"
                                      << "101" << 433 << "txtClientQty";
        QTest::newRow("quantity letters") << "1024"
                                          << "ab" << 433 << "txtClientQty";
        QTest::newRow("quantity decimal") << "1024"
                                          << "2.5" << 433 << "txtClientQty";
        // Both boxes are wrong, yet a single message is expected, the one for the port, with the
        // focus on the port box.
        QTest::newRow("both wrong: the port is named first") << "0"
                                                             << "0" << 432 << "txtLocalPort";
    }
    void settingsWindowChecksBothBoxes()
    {
        QFETCH(QString, port);
        QFETCH(QString, quantity);
        QFETCH(int, warning);
        QFETCH(QString, focus);
        // 2000 and 3 appear in none of the rows, so the checks below can tell a record that was
        // written from one that was left alone.
        settings().LocalPort = 2000;
        settings().ClientQty = 3;
        WinsockPropertiesDialog dialog(settings(), seam());
        dialog.Form_Load();
        dialog.txtLocalPort = port;
        dialog.txtClientQty = quantity;
        QCOMPARE(dialog.cmdOK_Click(), warning == 0);
        QCOMPARE(dialog.focus, focus);
        if (warning == 0) {
            QVERIFY(seam().shown.isEmpty());
            QCOMPARE(settings().LocalPort, port.toInt());
            QCOMPARE(settings().ClientQty, quantity.toInt());
        } else {
            QCOMPARE(seam().shown.size(), 1);
            QCOMPARE(seam().shown[0].icon, Dialogs::Icon::Warning);
            QCOMPARE(seam().shown[0].caption, RT(428));
            QCOMPARE(seam().shown[0].text, RT(warning));
            // A refusal must leave both values alone, including the valid one: in the row
            // "quantity 0" the port 1024 is fine, but LocalPort still has to be 2000.
            QCOMPARE(settings().LocalPort, 2000);
            QCOMPARE(settings().ClientQty, 3);
        }
    }

    void clientWindowShowsTheTerminal()
    {
        // Two slots with one terminal: slot 1 is taken and slot 2 is loaded but free, which gives
        // the window one case of each.
        const quint16 port = linkOnWith(2, 1);
        QVERIFY(port);
        ClientPropertiesDialog dialog;
        dialog.Form_Load(link(), 1);
        QCOMPARE(dialog.caption, RT(441));
        QCOMPARE(dialog.lblIP, RT(442));
        QCOMPARE(dialog.txtIP, QStringLiteral("127.0.0.2"));
        // The port shown is the terminal's own end of the connection, not the port the link
        // listens on.
        QCOMPARE(dialog.txtPort, QString::number(m_terminals[0]->socket.localPort()));
        // The same window object is loaded again for the free slot, so the texts left from slot 1
        // have to be emptied.
        dialog.Form_Load(link(), 2);
        QCOMPARE(dialog.txtIP, QString());
        QCOMPARE(dialog.txtPort, QString());
    }

    void terminalButtonShowsItsTerminal()
    {
        QVERIFY(linkOnWith(3, 2));
        QStringList shown;
        seam().setDialogHandler(QStringLiteral("frmClientProperties"), [&shown](ModalDialog& d) {
            auto& dialog = dynamic_cast<ClientPropertiesDialog&>(d);
            shown << dialog.txtIP + QLatin1Char(' ') + dialog.txtPort;
            return true;
        });
        ShowClientProperties(2);
        QCOMPARE(shown,
                 QStringList{QStringLiteral("127.0.0.3 ") + QString::number(m_terminals[1]->socket.localPort())});
    }

    void firstConnectAsksUntilTheSettingsAreValid()
    {
        // Without an ini file the window opens on the program's starting values, the "1024/0"
        // expected below.
        QVERIFY(!QFile::exists(winsockIni()));
        const quint16 port = freeLinkPort();
        QStringList loaded;
        seam().setDialogHandler(QStringLiteral("frmWinsockProperties"), [&](ModalDialog& d) {
            auto& dialog = dynamic_cast<WinsockPropertiesDialog&>(d);
            loaded << dialog.txtLocalPort + QLatin1Char('/') + dialog.txtClientQty;
            // Quantity 0 is refused and the window stays; then valid values are typed.
            if (dialog.cmdOK_Click())
                return true;
            dialog.txtLocalPort = QString::number(port);
            dialog.txtClientQty = QStringLiteral("3");
            return dialog.cmdOK_Click();
        });
        mnuRFLinkConnect_Click();
        // A single entry shows that the handler ran once: the refusal of quantity 0 and the second
        // OK both happened within one showing.
        QCOMPARE(loaded, QStringList{"1024/0"});
        QCOMPARE(seam().texts(), QStringList{RT(433)});
        QVERIFY(link().isOn());
        QCOMPARE(link().serverPort(), port);
        QCOMPARE(loadedSlots(), (QList<int>{1, 2, 3}));
        QVERIFY(settings().LinkSettingsSet);
        // The file starts with the port and the quantity, each ended by CR LF; port 5000 would
        // give "5000\r\n3\r\n". Whatever follows these two lines is not compared.
        QVERIFY(m_program->readFile(QStringLiteral("Winsock.ini"))
                    .startsWith(QByteArray(QByteArray::number(port) + "\r\n3\r\n")));
    }

    // A script answers the window showing by showing: closed twice, then valid values. The window
    // is shown again after each close and the link starts on the third answer.
    void connectAsksAgainWhileTheScriptAnswers()
    {
        const quint16 port = freeLinkPort();
        QStringList opened;
        const auto close = [&opened](ModalDialog& d) {
            auto& dialog = dynamic_cast<WinsockPropertiesDialog&>(d);
            opened << dialog.txtLocalPort + QLatin1Char('/') + dialog.txtClientQty;
            return false;
        };
        // Queued answers are used up in order, one for each showing, unlike the standing handler
        // set by setDialogHandler().
        seam().queueDialogAnswer(QStringLiteral("frmWinsockProperties"), close);
        seam().queueDialogAnswer(QStringLiteral("frmWinsockProperties"), close);
        seam().queueDialogAnswer(QStringLiteral("frmWinsockProperties"), [&opened, port](ModalDialog& d) {
            auto& dialog = dynamic_cast<WinsockPropertiesDialog&>(d);
            opened << dialog.txtLocalPort + QLatin1Char('/') + dialog.txtClientQty;
            dialog.txtLocalPort = QString::number(port);
            dialog.txtClientQty = QStringLiteral("2");
            return dialog.cmdOK_Click();
        });
        mnuRFLinkConnect_Click();
        // Each showing starts from 1024/0 again, since a closed window changes no setting.
        QCOMPARE(opened, (QStringList{"1024/0", "1024/0", "1024/0"}));
        QVERIFY(link().isOn());
        QCOMPARE(link().serverPort(), port);
        QCOMPARE(loadedSlots(), (QList<int>{1, 2}));
    }

    // A script whose answers run out before valid settings were ever confirmed ends the command:
    // nothing to listen with, and no endless re-asking. A standing answer answers the showing
    // there is; only queued answers make the window shown again.
    void connectEndsWhenTheScriptHasNoMoreAnswers_data()
    {
        QTest::addColumn<QStringList>("queued"); // one answer a showing: "" closes, else a quantity with OK
        QTest::addColumn<QString>("standing"); // a quantity the standing answer types; empty: none
        QTest::addColumn<int>("showings");
        QTest::addColumn<QStringList>("warnings");
        const QStringList none;
        QTest::newRow("no answer at all") << none << "" << 1 << none;
        QTest::newRow("two closings") << QStringList{"", ""} << "" << 2 << none;
        // The first answer closes the window. The second types 101, which cmdOK_Click() refuses
        // with message 433, and then the queue is empty, so the command ends after two showings.
        QTest::newRow("a closing, then a refused quantity") << QStringList{"", "101"} << "" << 2 << QStringList{"433"};
        QTest::newRow("a standing answer with a refused quantity") << none << "0" << 1 << QStringList{"433"};
    }
    void connectEndsWhenTheScriptHasNoMoreAnswers()
    {
        QFETCH(QStringList, queued);
        QFETCH(QString, standing);
        QFETCH(int, showings);
        QFETCH(QStringList, warnings);
        const QString port = QString::number(freeLinkPort());
        for (const QString& quantity : queued) {
            // Captured by value: the lambda runs during the command below, after the loop variable
            // has gone.
            seam().queueDialogAnswer(QStringLiteral("frmWinsockProperties"), [port, quantity](ModalDialog& d) {
                if (quantity.isEmpty())
                    return false;
                auto& dialog = dynamic_cast<WinsockPropertiesDialog&>(d);
                dialog.txtLocalPort = port;
                dialog.txtClientQty = quantity;
                return dialog.cmdOK_Click();
            });
        }
        if (!standing.isEmpty())
            answerSettings(port, standing);
        mnuRFLinkConnect_Click();
        QCOMPARE(seam().dialogsShown.size(), showings);
        QStringList texts;
        for (const QString& n : warnings)
            texts << RT(n.toInt());
        QCOMPARE(seam().texts(), texts);
        QVERIFY(!link().isOn());
        QVERIFY(!settings().LinkSettingsSet);
        QVERIFY(!QFile::exists(winsockIni()));
    }

    // A window closed before valid settings were ever confirmed ends the command: nothing to
    // listen with, and no endless re-asking.
    void connectClosedWithoutSettingsStaysOff()
    {
        mnuRFLinkConnect_Click();
        QCOMPARE(seam().dialogsShown, QStringList{"frmWinsockProperties"});
        QVERIFY(!link().isOn());
        QVERIFY(!settings().LinkSettingsSet);
        QVERIFY(!QFile::exists(winsockIni()));
    }

    void connectWhileOnDoesNothing()
    {
        QVERIFY(linkOnWith(2, 0));
        // With the flag cleared, a connect that went ahead would have to open the settings window.
        // That none is shown proves the running link alone stops the command.
        settings().LinkSettingsSet = false;
        mnuRFLinkConnect_Click();
        QVERIFY(seam().dialogsShown.isEmpty());
        QVERIFY(link().isOn());
    }

    void connectWithStoredSettingsAsksNothing()
    {
        const quint16 port = freeLinkPort();
        settings().LocalPort = port;
        settings().ClientQty = 4;
        // The file gets the port and quantity 4, then the record is set to other values. Four
        // loaded slots on that port can therefore only come from reading the file.
        SaveWinsockIniProperty(settings(), m_program->run().files());
        settings().LocalPort = 1024;
        settings().ClientQty = 0;
        // The window opens on the file's values; closing it keeps them, which are valid.
        mnuRFLinkConnect_Click();
        QCOMPARE(seam().dialogsShown, QStringList{"frmWinsockProperties"});
        QVERIFY(link().isOn());
        QCOMPARE(link().serverPort(), port);
        QCOMPARE(loadedSlots().size(), 4);
    }

    void cancelledPasswordLeavesEverythingAlone()
    {
        const quint16 port = linkOnWith(5, 0);
        QVERIFY(port);
        atfRecord().PasswordClient = 1;
        atfRecord().Password = PasswordHash::make(QStringLiteral("secret"));
        // Installed although it must not be used: if the settings window opened after the
        // cancelled password, quantity 2 would replace 5 and the checks below would fail.
        answerSettings(QStringLiteral("2000"), QStringLiteral("2"));
        mnuRFLinkProperties_Click();
        QCOMPARE(seam().dialogsShown, QStringList{"frmPassword"});
        QCOMPARE(settings().ClientQty, 5);
        QCOMPARE(link().serverPort(), port);
        QVERIFY(!QFile::exists(winsockIni()));
    }

    void rightPasswordOpensTheSettings()
    {
        QVERIFY(linkOnWith(5, 0));
        atfRecord().PasswordClient = 1;
        atfRecord().Password = PasswordHash::make(QStringLiteral("secret"));
        seam().setDialogHandler(QStringLiteral("frmPassword"), [](ModalDialog& d) {
            auto& dialog = dynamic_cast<PasswordDialog&>(d);
            dialog.txtPassword = QStringLiteral("secret");
            return dialog.cmdOK_Click();
        });
        mnuRFLinkProperties_Click();
        // The settings window has no scripted answer and changes nothing, yet the ini file must
        // exist afterwards. Getting past the password is enough for the command to write it.
        QCOMPARE(seam().dialogsShown, (QStringList{"frmPassword", "frmWinsockProperties"}));
        QVERIFY(QFile::exists(winsockIni()));
    }

    // Live changes of the running link: each change is asked; OK applies it at once, Cancel puts
    // the noted value back.
    void liveChanges_data()
    {
        QTest::addColumn<bool>("newPort");
        QTest::addColumn<int>("quantity");
        QTest::addColumn<QList<Dialogs::Answer>>("answers");
        QTest::addColumn<QList<int>>("questions"); // the second text of each question
        QTest::addColumn<QList<int>>("expectedSlots");
        QTest::addColumn<QList<int>>("disconnected"); // terminals (by slot) the link dropped
        using A = Dialogs::Answer;
        QTest::newRow("shrink 5 to 3") << false << 3 << QList<A>{A::Ok} << QList<int>{449} << QList<int>{1, 2, 3}
                                       << QList<int>{4, 5};
        QTest::newRow("shrink cancelled")
            << false << 3 << QList<A>{A::Cancel} << QList<int>{449} << QList<int>{1, 2, 3, 4, 5} << QList<int>{};
        QTest::newRow("grow 5 to 8") << false << 8 << QList<A>{A::Ok} << QList<int>{448}
                                     << QList<int>{1, 2, 3, 4, 5, 6, 7, 8} << QList<int>{};
        // The port is asked about before the quantity. Moving to the new port drops all five
        // terminals, so the eight slots are loaded but free.
        QTest::newRow("new port and 5 to 8") << true << 8 << QList<A>{A::Ok, A::Ok} << QList<int>{446, 448}
                                             << QList<int>{1, 2, 3, 4, 5, 6, 7, 8} << QList<int>{1, 2, 3, 4, 5};
        // Cancelling the port doesn't end the command, and the quantity is still asked about. The
        // link stays on the old port, so terminals 1 to 4 keep their connections and only slot 5
        // is dropped.
        QTest::newRow("new port cancelled, shrink applied")
            << true << 4 << QList<A>{A::Cancel, A::Ok} << QList<int>{446, 449} << QList<int>{1, 2, 3, 4}
            << QList<int>{5};
        QTest::newRow("nothing changed asks nothing")
            << false << 5 << QList<A>{} << QList<int>{} << QList<int>{1, 2, 3, 4, 5} << QList<int>{};
    }
    void liveChanges()
    {
        QFETCH(bool, newPort);
        QFETCH(int, quantity);
        QFETCH(QList<Dialogs::Answer>, answers);
        QFETCH(QList<int>, questions);
        QFETCH(QList<int>, expectedSlots);
        QFETCH(QList<int>, disconnected);

        const quint16 oldPort = linkOnWith(5, 5);
        QVERIFY(oldPort);
        quint16 port = oldPort;
        if (newPort) {
            port = freeLinkPort();
            // An equal port would count as no change and question 446 would not be asked, so the
            // test insists on a different one.
            QVERIFY(port && port != oldPort);
        }
        answerSettings(QString::number(port), QString::number(quantity));
        for (const Dialogs::Answer answer : answers)
            seam().answers.enqueue(answer);
        mnuRFLinkProperties_Click();

        QCOMPARE(seam().shown.size(), questions.size());
        for (int i = 0; i < questions.size(); ++i) {
            QCOMPARE(seam().shown[i].buttons, Dialogs::Buttons::OkCancel);
            QCOMPARE(seam().shown[i].icon, Dialogs::Icon::Warning);
            QCOMPARE(seam().shown[i].caption, RT(428));
            QVERIFY(seam().shown[i].text.contains(RT(questions[i])));
            QVERIFY(seam().shown[i].text.endsWith(QStringLiteral("\r\n\r\n") + RT(450)));
        }
        const bool portTaken = newPort && answers.value(0) == Dialogs::Answer::Ok;
        // The quantity's answer comes second when the port was asked about too. An unchanged
        // quantity of 5 asks nothing, so the next line tests for it before looking into the list,
        // which may be empty.
        const int quantityAnswer = newPort ? 1 : 0;
        const bool quantityTaken = quantity == 5 || answers.value(quantityAnswer) == Dialogs::Answer::Ok;
        QVERIFY(link().isOn());
        QCOMPARE(loadedSlots(), expectedSlots);
        QCOMPARE(link().serverPort(), portTaken ? port : oldPort);
        QCOMPARE(settings().LocalPort, int(portTaken ? port : oldPort));
        QCOMPARE(settings().ClientQty, quantityTaken ? quantity : 5);
        for (int s = 1; s <= 5; ++s) {
            TerminalClient& terminal = *m_terminals[s - 1];
            if (disconnected.contains(s))
                QVERIFY2(terminal.waitClosedByServer(), qPrintable(QStringLiteral("slot %1").arg(s)));
            else
                QVERIFY2(link().isConnected(s), qPrintable(QStringLiteral("slot %1").arg(s)));
        }
        // The link serves on the port it now listens on, in a free slot when there is one.
        if (link().connectedCount() < expectedSlots.size()) {
            TerminalClient late(QStringLiteral("127.0.0.50"));
            QVERIFY(late.connectTo(link().serverPort()));
            QVERIFY(waitForSlot(link(), late.address()) > 0);
        }
        // Reading the ini file back overwrites the record, so the comparison after it checks what
        // the command saved, not what it left in memory.
        ReadWinsockIniProperty(settings(), m_program->run().files());
        QCOMPARE(settings().ClientQty, quantityTaken ? quantity : 5);
    }

    void livePortThatCannotBeListenedOnSwitchesTheLinkOff()
    {
        QVERIFY(linkOnWith(2, 0));
        QTcpServer squatter;
        // Holds the port on all interfaces until the test ends, so the link can't listen there.
        // The quantity stays at 2, so just the port question comes up and one answer is enough.
        QVERIFY(squatter.listen(QHostAddress::Any, freeLinkPort()));
        answerSettings(QString::number(squatter.serverPort()), QStringLiteral("2"));
        seam().answers.enqueue(Dialogs::Answer::Ok);
        mnuRFLinkProperties_Click();
        QVERIFY(!link().isOn());
        QCOMPARE(atfRecord().LinkConnected, 0);
    }
};

// Runs the tests on a QCoreApplication: the sockets get their event loop, and no display is needed
// because the dialogs are answered by script. The .moc include below is needed because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestLinkDialogs)
#include "TestLinkDialogs.moc"
