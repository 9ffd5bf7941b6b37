/*
 * Drives the terminal link over real loopback sockets and checks its framing, slot handling,
 * access control and the way it closes misbehaving terminals. A test fills in the link settings,
 * calls switchOn(), which leaves the port actually in use in m_port, and then brings in clients,
 * mostly through attach(), each bound to a chosen 127.0.0.x address that identifies it. The
 * handler set in init() records each request in m_requests, runs the hook m_during holds for that
 * text, and echoes when m_echo is set. Tests look at both ends: what the client socket receives,
 * and the link's slots, counters and buffers. Waiting is done by running the event loop, so
 * handlers can run inside a wait, even one started by another handler.
 */
#include "TerminalClient.h"

#include "app/Program.h"
#include "app/LinkCommands.h"
#include "app/Program.h"
#include "link/Link.h"
#include "app/MainWindowState.h"
#include "shell/ResourceText.h"
#include "shell/SystemLanguage.h"
#include "shell/TextCodec.h"
#include "support/TestSupport.h"
#include "template/Records.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

// The terminal link over real sockets on the loopback: framing, slots, and terminals that misbehave.
class TestLink : public QObject
{
    Q_OBJECT

    struct Request
    {
        // Slots count from 1. The text comes without its closing carriage return.
        int slot;
        QString text;
        // QCOMPARE on whole request lists needs this, and so checks slot, text and order at once.
        bool operator==(const Request& other) const { return slot == other.slot && text == other.text; }
    };

    // link() and settings() go through this pointer, so they may be used only between init() and
    // cleanup().
    std::unique_ptr<TestProgram> m_program;
    // In the order handling began, not ended: a request is added before its hook runs, so a slow
    // one stands ahead of those handled during its wait.
    QList<Request> m_requests;
    // Replies "R" + request when set.
    bool m_echo = false;
    // Runs inside the handler for a request of that text.
    QHash<QString, std::function<void(int slot)>> m_during;
    // 0 asks the system for a free port. Once the link is on, this is the real port, which clients
    // connect to and a second switchOn() in the same test asks for again.
    quint16 m_port = 0;

    Link& link() { return m_program->run().link(); }
    LinkSettings& settings() { return m_program->run().records().link; }

    // Goes through the settings and ConnectAccessPoint(), as the program does, instead of starting
    // the link directly. On failure it returns false and leaves m_port as it was.
    bool switchOn(int clientQty)
    {
        settings().ClientQty = clientQty;
        settings().LocalPort = m_port;
        const bool on = ConnectAccessPoint();
        if (on)
            m_port = link().serverPort();
        return on;
    }

    // A terminal connected and accepted by the link; its slot in *slot.
    std::unique_ptr<TerminalClient> attach(const QString& from, int* slot = nullptr)
    {
        auto terminal = std::make_unique<TerminalClient>(from);
        // A null result means the client could not bind or connect; *slot is then left untouched.
        if (!terminal->connectTo(m_port))
            return nullptr;
        // A finished TCP handshake does not yet mean that the link has taken the connection, so
        // the slot is awaited separately. The search goes by address: if an older connection from
        // the same address is still in a slot, that slot is found at once. Tests that connect an
        // address twice therefore use TerminalClient directly.
        const int s = waitForSlot(link(), from);
        if (slot)
            *slot = s;
        // Without a slot the client is destroyed on return, which closes its socket, and *slot is
        // 0.
        return s ? std::move(terminal) : nullptr;
    }

    // Counts from the start of the test, not from the call, so n includes the requests already
    // handled.
    bool waitForRequests(qsizetype n)
    {
        return QTest::qWaitFor([&] { return m_requests.size() >= n; }, NetworkPatienceMs);
    }

    // The link tells terminals apart by address, so separate terminals need separate loopback
    // addresses, and the host must allow binding to them.
    static QString address(int n) { return QStringLiteral("127.0.0.%1").arg(n); }

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row, so no row
    // inherits connections or requests from the one before.
    void init()
    {
        m_program = std::make_unique<TestProgram>();
        link().reset();
        m_requests.clear();
        m_echo = false;
        m_during.clear();
        // The order matters: record, then hook, then echo. A hook that runs the event loop can
        // cause this handler to be entered again for another slot before the first call has
        // echoed.
        link().setRequestHandler([this](int slot, const QString& text) {
            m_requests.append({slot, text});
            // The hook runs from its place in the hash, so it must not insert into or clear
            // m_during while it is running.
            if (const auto it = m_during.constFind(text); it != m_during.constEnd())
                (*it)(slot);
            if (m_echo)
                link().SendCommand(slot, QLatin1Char('R') + text + QLatin1Char('\r'));
        });
        // Any free port: the link tells which it got.
        m_port = 0;
    }

    void cleanup()
    {
        // Must come before the program is destroyed, because link() reaches the link through it.
        link().reset();
        m_program.reset();
        // Let the closed sockets go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Calls ConnectAccessPoint() itself rather than switchOn() in order to pass a progress
    // callback.
    void switchingOnAndOff()
    {
        settings().ClientQty = 3;
        settings().LocalPort = m_port;
        int progress = 0;
        QVERIFY(ConnectAccessPoint([&](int step) { progress += step; }));
        m_port = link().serverPort();
        // The steps are summed, so the total is checked and not the number of calls.
        QCOMPARE(progress, 30);
        QVERIFY(link().isOn());
        QVERIFY(m_program->mainWindow().terminalToolbarVisible);
        QCOMPARE(m_program->run().records().atf.LinkConnected, 1);
        QCOMPARE(m_program->mainWindow().panel(Panel::LocalPort).caption, RT(127) + QString::number(m_port));
        QVERIFY(!m_program->mainWindow().isVisible(Button::ConnectRF));
        QVERIFY(m_program->mainWindow().isVisible(Button::DisconnectRF));
        // A slot can be loaded without being connected: it exists, but its button stays disabled
        // and has no address until a terminal arrives.
        for (int s = 1; s <= 3; ++s) {
            QVERIFY(link().slotLoaded(s));
            QVERIFY(!link().buttonEnabled(s));
            QCOMPARE(link().buttonTooltip(s), QString());
        }
        // Slots exist only up to ClientQty, here 3.
        QVERIFY(!link().slotLoaded(4));

        auto first = attach(address(2));
        auto second = attach(address(3));
        QVERIFY(first && second);
        m_echo = true;
        first->send("hello\r");
        QCOMPARE(first->reply(), QByteArray("Rhello\r"));
        // Filled by hand so that the empty caption expected after switching off shows that it was
        // cleared, not that it had been empty all along.
        m_program->mainWindow().panel(Panel::Receive).caption = QStringLiteral("shown");
        // The panel shows the reply without its carriage return.
        QTRY_COMPARE(m_program->mainWindow().panel(Panel::Send).caption, QStringLiteral("Rhello"));

        mnuRFLinkDisconnect_Click();
        QVERIFY(first->waitClosedByServer());
        QVERIFY(second->waitClosedByServer());
        QVERIFY(!link().isOn());
        QVERIFY(!link().isListening());
        QCOMPARE(m_program->run().records().atf.LinkConnected, 0);
        QCOMPARE(link().connectedCount(), 0);
        QVERIFY(!link().slotLoaded(1));
        QCOMPARE(m_program->mainWindow().panel(Panel::Receive).caption, QString());
        QCOMPARE(m_program->mainWindow().panel(Panel::Send).caption, QString());
        QCOMPARE(m_program->mainWindow().panel(Panel::LocalPort).caption, RT(126));
        QVERIFY(m_program->mainWindow().isVisible(Button::ConnectRF));
        QVERIFY(!m_program->mainWindow().isVisible(Button::DisconnectRF));
        // Once the link is off, a connection attempt may fail outright or be closed soon after;
        // either counts as not being served.
        TerminalClient late(address(4));
        QVERIFY(!late.connectTo(m_port) || late.waitClosedByServer());
    }

    void portAlreadyTaken()
    {
        // Must stay alive through switchOn(), since its destruction would free the port.
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::Any, 0));
        m_port = squatter.serverPort();
        QVERIFY(!switchOn(5));
        QVERIFY(!link().listenError().isEmpty());
        QVERIFY(!link().isOn());
        // A failed start must leave everything as it was when off: no slots, LinkConnected at 0
        // and the connect button still showing.
        QVERIFY(!link().slotLoaded(1));
        QCOMPARE(m_program->run().records().atf.LinkConnected, 0);
        QCOMPARE(m_program->mainWindow().panel(Panel::LocalPort).caption, RT(126));
        QVERIFY(m_program->mainWindow().isVisible(Button::ConnectRF));
        QVERIFY(!m_program->mainWindow().isVisible(Button::DisconnectRF));
    }

    // Arrivals are sent one at a time, each taken in by the link before the next leaves.
    void framing_data()
    {
        QTest::addColumn<bool>("japanese");
        QTest::addColumn<QList<QByteArray>>("arrivals");
        QTest::addColumn<QStringList>("requests");
        // What must still wait in the slot's receive buffer after the last arrival: text that no
        // carriage return has ended yet.
        QTest::addColumn<QString>("fragment");

        using Arrivals = QList<QByteArray>;
        QTest::newRow("one request") << false << Arrivals{"Q11ABC\r"} << QStringList{"Q11ABC"} << "";
        QTest::newRow("split after one byte") << false << Arrivals{"Q", "11ABC\r"} << QStringList{"Q11ABC"} << "";
        QTest::newRow("split in the middle") << false << Arrivals{"Q11", "ABC\r"} << QStringList{"Q11ABC"} << "";
        QTest::newRow("split before the carriage return")
            << false << Arrivals{"Q11ABC", "\r"} << QStringList{"Q11ABC"} << "";
        QTest::newRow("three pieces") << false << Arrivals{"Q1", "1A", "BC\r"} << QStringList{"Q11ABC"} << "";
        // One arrival can hold several requests: A1 and B2 are handed over at once, while C3 waits
        // for its carriage return.
        QTest::newRow("two in one arrival, a fragment waits")
            << false << Arrivals{"A1\rB2\rC3"} << QStringList{"A1", "B2"} << "C3";
        QTest::newRow("fragment continued by the next arrival")
            << false << Arrivals{"A1\rB", "2\r"} << QStringList{"A1", "B2"} << "";
        // A lone carriage return is a request with empty text and still reaches the handler.
        QTest::newRow("empty request") << false << Arrivals{"\r"} << QStringList{""} << "";
        // Only the carriage return ends a request. The line feed after it is kept as the first
        // character of the next one, and the last line feed stays behind as a fragment.
        QTest::newRow("line feed starts the next request")
            << false << Arrivals{"Q11A\r\nQ11B\r\n"} << QStringList{"Q11A", "\nQ11B"} << "\n";
        // The length is given because the zero byte would otherwise end the literal: Q, 0x00,
        // 0xFF, Z and the carriage return make 5.
        QTest::newRow("zero and 0xFF bytes are characters")
            << false << Arrivals{QByteArray("Q\0\xFFZ\r", 5)}
            << QStringList{QStringLiteral("Q") + QChar(0) + QChar(0xFF) + "Z"} << "";
        // 0x80 and 0x9F become U+20AC and U+0178. The five bytes without a Windows-1252 character
        // keep their own value as the code point, so that no byte is lost.
        QTest::newRow("Windows-1252 high bytes, unassigned ones included")
            << false << Arrivals{"\x80\x81\x8D\x8F\x90\x9D\x9F\r"}
            << QStringList{QString(QChar(0x20AC)) + QChar(0x81) + QChar(0x8D) + QChar(0x8F) + QChar(0x90) + QChar(0x9D)
                           + QChar(0x178)}
            << "";
        // Half-width katakana are single bytes in Shift_JIS: 0xB1 becomes U+FF71, an offset of
        // 0xFEC0.
        QTest::newRow("Japanese half-width katakana")
            << true << Arrivals{"\xB1\xB2\r"} << QStringList{QString(QChar(0xFF71)) + QChar(0xFF72)} << "";
        QTest::newRow("Japanese double-byte character")
            << true << Arrivals{"\x82\xA0\r"} << QStringList{QString(QChar(0x3042))} << "";
        // 0xA1 and 0xDF are the two ends of the single-byte range; taking either for a lead byte
        // would swallow its neighbour.
        QTest::newRow("Japanese katakana range ends are single")
            << true << Arrivals{"\xA1\xDF\r"} << QStringList{QString(QChar(0xFF61)) + QChar(0xFF9F)} << "";
        // 0x82 alone is half a character. It has to wait for 0xA0 in the next arrival to give
        // U+3042, so arrivals cannot be decoded independently.
        QTest::newRow("Japanese lead byte ending an arrival")
            << true << Arrivals{"Q11\x82", "\xA0\r"} << QStringList{QStringLiteral("Q11") + QChar(0x3042)} << "";
        // A carriage return always ends the request, even right after a lead byte.
        const QString loneLead = [] {
            // The expected text comes from the codec itself, so the row checks where the request
            // ends and not which character a lone lead byte gives. The mode is switched back
            // because it is static and would carry over into other tests.
            TextCodec::setJapanese(true);
            const QString text = TextCodec::decode("Q11\x82");
            TextCodec::setJapanese(false);
            return text;
        }();
        // If 0x82 took the carriage return as its second byte, both requests would run together; X
        // must arrive on its own.
        QTest::newRow("Japanese lead byte before a carriage return")
            << true << Arrivals{"Q11\x82\rX\r"} << QStringList{loneLead, "X"} << "";
        QTest::newRow("Japanese ASCII passes") << true << Arrivals{"U12X,Y\r"} << QStringList{"U12X,Y"} << "";
    }
    void framing()
    {
        QFETCH(bool, japanese);
        QFETCH(QList<QByteArray>, arrivals);
        QFETCH(QStringList, requests);
        QFETCH(QString, fragment);
        // Set before the link goes on and before any bytes arrive, so the whole row is decoded as
        // Shift_JIS.
        if (japanese)
            m_program->run().language().setName(QStringLiteral("Japanese"));

        QVERIFY(switchOn(2));
        int slot = 0;
        auto terminal = attach(address(1), &slot);
        QVERIFY(terminal);
        quint64 sent = 0;
        for (const QByteArray& arrival : arrivals) {
            terminal->send(arrival);
            sent += quint64(arrival.size());
            // Without this wait TCP could merge two sends into one arrival and the split under
            // test would vanish. The comparisons below have no wait of their own: they rely on the
            // requests having been handled by the time the byte count is seen.
            QTRY_COMPARE(link().bytesReceived(slot), sent);
        }
        QStringList got;
        for (const Request& r : std::as_const(m_requests)) {
            QCOMPARE(r.slot, slot);
            got.append(r.text);
        }
        QCOMPARE(got, requests);
        QCOMPARE(link().ReceiveBuffer(slot), fragment);
    }

    // Every byte but the carriage return comes back from a reply as it went into the request.
    void everyByteSurvivesTheRoundTrip()
    {
        QVERIFY(switchOn(1));
        auto terminal = attach(address(1));
        QVERIFY(terminal);
        m_echo = true;
        QByteArray all;
        // 255 bytes, all but the carriage return, which would end the request early.
        for (int b = 0; b < 256; ++b) {
            if (b != '\r')
                all.append(char(b));
        }
        terminal->send(all + '\r');
        QCOMPARE(terminal->reply(), 'R' + all + '\r');
        // LastSent() holds decoded text without the carriage return, so the expected bytes are
        // decoded before comparing.
        QCOMPARE(link().LastSent(1), TextCodec::decode(QByteArray('R' + all)));
    }

    void manyRequestsInOneArrivalKeepTheirOrder()
    {
        QVERIFY(switchOn(1));
        auto terminal = attach(address(1));
        QVERIFY(terminal);
        m_echo = true;
        QByteArray burst, expected;
        // The burst is 43,890 bytes: five fixed bytes per request plus 18,890 digits. The system
        // may still deliver it in pieces, so requests can also be split at places the test does
        // not choose.
        for (int i = 0; i < 5000; ++i) {
            burst += "Q11K" + QByteArray::number(i) + '\r';
            expected += "RQ11K" + QByteArray::number(i) + '\r';
        }
        terminal->send(burst);
        // The replies are compared as one stream, so a lost, doubled or swapped reply shows up.
        QCOMPARE(terminal->receive(expected.size()), expected);
    }

    void reconnectFromTheSameAddressReplacesItsSlot()
    {
        QVERIFY(switchOn(3));
        int firstSlot = 0, otherSlot = 0;
        auto first = attach(address(2), &firstSlot);
        auto other = attach(address(3), &otherSlot);
        QVERIFY(first && other);
        QCOMPARE(firstSlot, 1);
        QCOMPARE(otherSlot, 2);
        first->send("half");
        // The fragment must be in the link before the second connection comes; otherwise the check
        // that it is dropped would prove nothing.
        QTRY_COMPARE(link().bytesReceived(1), quint64(4));

        // Not attach(): its search by address could find the old connection still in slot 1 and
        // return too early.
        TerminalClient again(address(2));
        QVERIFY(again.connectTo(m_port));
        QVERIFY(first->waitClosedByServer());
        QTRY_VERIFY(link().isConnected(1));
        QCOMPARE(link().buttonTooltip(1), address(2));
        QVERIFY(link().buttonEnabled(1));
        QVERIFY(link().isConnected(2));
        // Slot 3 was free, yet stays empty: the newcomer took over its address's slot rather than
        // a further one.
        QVERIFY(!link().isConnected(3));

        // The new connection does not continue the old one's fragment.
        m_echo = true;
        again.send("fresh\r");
        QCOMPARE(again.reply(), QByteArray("Rfresh\r"));
        // Had the old fragment survived, the text here would be "halffresh".
        QCOMPARE(m_requests, (QList<Request>{{1, "fresh"}}));
    }

    void firstFreeSlotIsTaken()
    {
        QVERIFY(switchOn(3));
        auto a = attach(address(2));
        auto b = attach(address(3));
        QVERIFY(a && b);
        QCOMPARE(link().buttonTooltip(2), address(3));

        // Frees slot 1 while the terminal from address 3 stays in slot 2, so the scan meets a free
        // slot before it meets the matching address.
        a->socket.disconnectFromHost();
        QTRY_VERIFY(!link().isConnected(1));
        QCOMPARE(link().buttonTooltip(1), QString());
        QVERIFY(!link().buttonEnabled(1));

        // The scan stops at the first free slot: the address's older connection further up stays.
        TerminalClient sameAsB(address(3));
        QVERIFY(sameAsB.connectTo(m_port));
        // Waits on slot 1 itself, since a search by address would find the older connection in
        // slot 2.
        QTRY_VERIFY(link().isConnected(1));
        QCOMPARE(link().buttonTooltip(1), address(3));
        QVERIFY(link().isConnected(2));
        QCOMPARE(link().buttonTooltip(2), address(3));
        QCOMPARE(b->socket.state(), QAbstractSocket::ConnectedState);
    }

    void fullHouseIsRefused()
    {
        QVERIFY(switchOn(2));
        auto a = attach(address(2));
        auto b = attach(address(3));
        QVERIFY(a && b);
        TerminalClient third(address(4));
        // The system may complete the handshake before the link turns the terminal away, so a
        // failed connect and a quick close are both accepted.
        QVERIFY(!third.connectTo(m_port) || third.waitClosedByServer());
        QTRY_COMPARE(link().refusedCount(), quint64(1));
        QCOMPARE(link().buttonTooltip(1), address(2));
        QCOMPARE(link().buttonTooltip(2), address(3));
        QCOMPARE(a->socket.state(), QAbstractSocket::ConnectedState);
    }

    // Access control: a terminal from outside the allowed addresses and networks is closed before
    // it takes a slot, and counted; an empty list lets everyone in.
    void allowedTerminals_data()
    {
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("admitted");
        // For a stranger: an allowed loopback address that takes the slot afterwards.
        QTest::addColumn<QString>("insider");
        // An empty insider makes the test skip its last step: there is nobody else to let in, or
        // the list holds no loopback address.
        const QString none;
        QTest::newRow("no list: everyone") << QStringList() << address(2) << true << none;
        QTest::newRow("the one address") << QStringList{address(2)} << address(2) << true << none;
        QTest::newRow("another address") << QStringList{address(2)} << address(3) << false << address(2);
        QTest::newRow("inside a /30") << QStringList{QStringLiteral("127.0.0.4/30")} << address(7) << true << none;
        QTest::newRow("just outside a /30")
            << QStringList{QStringLiteral("127.0.0.4/30")} << address(8) << false << address(4);
        QTest::newRow("a /32 network is one address")
            << QStringList{QStringLiteral("127.0.0.9/32")} << address(10) << false << address(9);
        QTest::newRow("a /8 network") << QStringList{QStringLiteral("127.0.0.0/8")} << QStringLiteral("127.3.2.1")
                                      << true << none;
        QTest::newRow("the second entry")
            << QStringList{QStringLiteral("10.0.0.0/8"), address(5)} << address(5) << true << none;
        // No insider here: none of the listed networks contains a loopback address a test client
        // could use.
        QTest::newRow("only other networks")
            << QStringList{QStringLiteral("10.0.0.0/8"), QStringLiteral("192.168.0.0/16")} << address(5) << false
            << none;
        // ::1 is the IPv6 loopback and must not stand for 127.0.0.1. The second entry shows that
        // the list still works for its own address.
        QTest::newRow("an IPv6 entry does not admit IPv4")
            << QStringList{QStringLiteral("::1"), address(11)} << address(1) << false << address(11);
        QTest::newRow("an IPv4-mapped entry")
            << QStringList{QStringLiteral("::ffff:127.0.0.6")} << address(6) << true << none;
    }
    void allowedTerminals()
    {
        QFETCH(QStringList, allowed);
        QFETCH(QString, from);
        QFETCH(bool, admitted);
        QFETCH(QString, insider);
        settings().AllowedTerminals = allowed;
        // One slot: a stranger must not use it up.
        QVERIFY(switchOn(1));
        // Must exist before the terminal connects, or the signal could be missed.
        QSignalSpy denied(&link(), &Link::connectionDenied);
        TerminalClient terminal(from);
        // Even a stranger is expected to get its TCP connection; being denied shows only as the
        // close that follows.
        QVERIFY(terminal.connectTo(m_port));
        if (admitted) {
            QCOMPARE(waitForSlot(link(), from), 1);
            QCOMPARE(link().deniedCount(), quint64(0));
            return;
        }
        QVERIFY(terminal.waitClosedByServer());
        QCOMPARE(denied.size(), 1);
        QCOMPARE(denied.at(0).at(0).toString(), from);
        QCOMPARE(link().deniedCount(), quint64(1));
        QCOMPARE(link().connectedCount(), 0);
        // Denied and refused are counted apart: denied means an address not on the list, refused
        // means no slot was left.
        QCOMPARE(link().refusedCount(), quint64(0));
        QVERIFY(!link().buttonEnabled(1));
        if (!insider.isEmpty()) {
            int slot = 0;
            // The client lives only for this statement, but its slot number is already stored.
            // Slot 1 shows that the stranger did not use up the only slot.
            QVERIFY(attach(insider, &slot));
            QCOMPARE(slot, 1);
        }
    }

    // A stranger that copies nothing still cannot push out the terminal that holds a slot.
    void strangerLeavesTheTerminalsAlone()
    {
        settings().AllowedTerminals = {address(2)};
        QVERIFY(switchOn(1));
        auto terminal = attach(address(2));
        QVERIFY(terminal);
        TerminalClient stranger(address(3));
        QVERIFY(stranger.connectTo(m_port));
        QVERIFY(stranger.waitClosedByServer());
        // The only slot is taken, so a stranger that got as far as the slot search would be
        // counted here. Zero shows that the address is checked first.
        QCOMPARE(link().refusedCount(), quint64(0));
        QCOMPARE(link().deniedCount(), quint64(1));
        m_echo = true;
        terminal->send("still here\r");
        QCOMPARE(terminal->reply(), QByteArray("Rstill here\r"));
    }

    void listenAddress()
    {
        settings().ListenAddress = address(3);
        QVERIFY(switchOn(2));
        // Same port, but another loopback address than the one the link listens on, so this
        // attempt has to fail.
        QTcpSocket elsewhere;
        elsewhere.connectToHost(QHostAddress(address(1)), m_port);
        QVERIFY(
            QTest::qWaitFor([&] { return elsewhere.state() == QAbstractSocket::UnconnectedState; }, NetworkPatienceMs));
        QTcpSocket there;
        there.connectToHost(QHostAddress(address(3)), m_port);
        // This blocks without the link's help, as the system completes the handshake for a
        // listening socket. The link takes the connection in during the wait that follows.
        QVERIFY(there.waitForConnected(NetworkPatienceMs));
        QTRY_COMPARE(link().connectedCount(), 1);

        link().stop();
        // 300 does not fit in an address byte, so this cannot be parsed. The link must stay off
        // and quote the text in its error rather than fall back to listening elsewhere.
        settings().ListenAddress = QStringLiteral("127.0.0.300");
        QVERIFY(!switchOn(2));
        QVERIFY(link().listenError().contains(QStringLiteral("127.0.0.300")));
        QVERIFY(!link().isOn());
    }

    void hundredAndOneTerminals()
    {
        QVERIFY(switchOn(LinkLimits::MaxSlots));
        std::vector<std::unique_ptr<TerminalClient>> terminals;
        for (int i = 0; i <= LinkLimits::MaxSlots; ++i) {
            terminals.push_back(std::make_unique<TerminalClient>(address(10 + i)));
            QVERIFY(terminals.back()->socket.bind(QHostAddress(terminals.back()->address()), 0));
            // Started without waiting, so that the connections come in together. Which one is
            // refused is therefore not fixed, and the checks below count instead of naming it.
            terminals.back()->socket.connectToHost(QHostAddress(QHostAddress::LocalHost), m_port);
        }
        // Waits until each terminal has been either seated or refused; only then do the separate
        // counts mean anything.
        QTRY_COMPARE_WITH_TIMEOUT(link().connectedCount() + int(link().refusedCount()), LinkLimits::MaxSlots + 1,
                                  NetworkPatienceMs);
        QCOMPARE(link().connectedCount(), LinkLimits::MaxSlots);
        QCOMPARE(link().refusedCount(), quint64(1));
        // The refused client learns of its close later than the link counts it, hence the retry.
        QTRY_COMPARE(
            std::count_if(terminals.begin(), terminals.end(),
                          [](const auto& t) { return t->socket.state() == QAbstractSocket::UnconnectedState; }),
            qsizetype(1));
        // Keys are padded to two digits, so slot 1 is T01 while slot 100 simply grows to T100.
        // Reading a key back must take all the digits, or T100 would pass for T10.
        QCOMPARE(link().buttonKey(1), QStringLiteral("T01"));
        QCOMPARE(link().buttonKey(100), QStringLiteral("T100"));
        QCOMPARE(Link::slotOfButtonKey(QStringLiteral("T100")), 100);
        QCOMPARE(Link::slotOfButtonKey(QStringLiteral("T10")), 10);
        QCOMPARE(link().peerAddress(100), link().buttonTooltip(100));

        // Every slot serves its own terminal.
        m_echo = true;
        for (auto& t : terminals) {
            // Each terminal sends its own address, so a reply that went to the wrong slot would
            // not match.
            if (t->socket.state() == QAbstractSocket::ConnectedState)
                t->send(t->address().toLatin1() + '\r');
        }
        for (auto& t : terminals) {
            if (t->socket.state() == QAbstractSocket::ConnectedState)
                QCOMPARE(t->reply(), 'R' + t->address().toLatin1() + '\r');
        }
    }

    // The link properties change the quantity of a running link through these.
    void resizingLeavesTheOtherTerminalsAlone()
    {
        QVERIFY(switchOn(3));
        auto a = attach(address(2));
        auto b = attach(address(3));
        auto c = attach(address(4));
        QVERIFY(a && b && c);

        // sckConnectLoad() is called directly here, so the test brings the setting into line
        // itself.
        settings().ClientQty = 5;
        // First slot, last slot and step: adds slots 4 and 5 and must not touch the connected
        // slots 1 to 3.
        link().sckConnectLoad(4, 5, 1);
        for (int s = 1; s <= 3; ++s) {
            QVERIFY(link().isConnected(s));
            QVERIFY(link().buttonEnabled(s));
        }
        QCOMPARE(link().buttonTooltip(3), address(4));
        QVERIFY(link().slotLoaded(5));
        QVERIFY(!link().buttonEnabled(5));

        // Counts down from 5 to 3. "Both" closes the terminal and removes the slot, so the one in
        // slot 3 is cut off while 1 and 2 go on.
        link().sckConnectUnload(QStringLiteral("Both"), 5, 3, -1);
        settings().ClientQty = 2;
        QVERIFY(c->waitClosedByServer());
        QVERIFY(!link().slotLoaded(3));
        QVERIFY(!link().slotLoaded(4));
        QVERIFY(link().isConnected(1));
        QVERIFY(link().isConnected(2));

        // "Close" only ends the connection: slot 1 stays loaded, empty and ready for another
        // terminal.
        link().sckConnectUnload(QStringLiteral("Close"), 1, 1, 1);
        QVERIFY(a->waitClosedByServer());
        QVERIFY(link().slotLoaded(1));
        QVERIFY(!link().buttonEnabled(1));
        QCOMPARE(link().buttonTooltip(1), QString());
        QCOMPARE(b->socket.state(), QAbstractSocket::ConnectedState);
    }

    void oversizeRequest_data()
    {
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<bool>("carriageReturn");
        QTest::addColumn<bool>("closed");
        // The cap counts the request without its carriage return: exactly RequestCap characters
        // plus the carriage return pass.
        QTest::newRow("at the cap with its carriage return") << LinkLimits::RequestCap << true << false;
        QTest::newRow("at the cap, waiting for more") << LinkLimits::RequestCap << false << false;
        QTest::newRow("one past the cap without carriage return") << LinkLimits::RequestCap + 1 << false << true;
        // Going over by one closes the connection even though the request is complete, and the
        // handler must not see it.
        QTest::newRow("one past the cap with its carriage return") << LinkLimits::RequestCap + 1 << true << true;
        QTest::newRow("megabytes without carriage return") << qsizetype(8 * 1024 * 1024) << false << true;
    }
    void oversizeRequest()
    {
        QFETCH(qsizetype, length);
        QFETCH(bool, carriageReturn);
        QFETCH(bool, closed);
        QVERIFY(switchOn(1));
        auto terminal = attach(address(1));
        QVERIFY(terminal);
        terminal->send(QByteArray(length, 'x') + (carriageReturn ? "\r" : ""));
        if (closed) {
            QVERIFY(terminal->waitClosedByServer());
            QCOMPARE(link().oversizeRequestCloses(), quint64(1));
            QVERIFY(m_requests.isEmpty());
            // The close must also empty the buffer, or the slot's next terminal would inherit the
            // text.
            QCOMPARE(link().ReceiveBuffer(1), QString());
            QVERIFY(!link().buttonEnabled(1));
        } else {
            // The carriage return is one byte more on the wire, though it is not part of the
            // request's length.
            QTRY_COMPARE(link().bytesReceived(1), quint64(length + (carriageReturn ? 1 : 0)));
            QCOMPARE(m_requests.size(), carriageReturn ? 1 : 0);
            QCOMPARE(link().oversizeRequestCloses(), quint64(0));
            QVERIFY(link().isConnected(1));
        }
    }

    void terminalThatNeverReadsIsClosed()
    {
        QVERIFY(switchOn(1));
        auto terminal = attach(address(1));
        QVERIFY(terminal);
        // Replies far bigger than real ones fill every buffer on the way quickly.
        link().setRequestHandler([this](int slot, const QString&) {
            // Replaces the recording handler from init() for this test. The 64 requests sent below
            // ask for about 64 MiB of replies.
            link().SendCommand(slot, QString(1024 * 1024, QLatin1Char('r')) + QLatin1Char('\r'));
        });
        // Qt stops reading from the system once this many bytes are waiting, so the connection's
        // own buffers fill up and the replies pile up on the link's side.
        terminal->socket.setReadBufferSize(1024);
        QByteArray requests;
        for (int i = 0; i < 64; ++i)
            requests += "Q11A\r";
        terminal->send(requests);
        // Exactly one close: requests still left from the same burst must not count it again.
        QTRY_COMPARE_WITH_TIMEOUT(link().outputFullCloses(), quint64(1), NetworkPatienceMs);
        QVERIFY(!link().isConnected(1));
    }

    void terminalGoneMidRequest()
    {
        QVERIFY(switchOn(1));
        auto terminal = attach(address(1));
        QVERIFY(terminal);
        terminal->send("Q11AB");
        // Makes sure the fragment is in the link before the terminal leaves.
        QTRY_COMPARE(link().bytesReceived(1), quint64(5));
        terminal->socket.disconnectFromHost();
        QTRY_VERIFY(!link().isConnected(1));
        QVERIFY(m_requests.isEmpty());
        QCOMPARE(link().ReceiveBuffer(1), QString());

        auto next = attach(address(1));
        QVERIFY(next);
        next->send("C\r");
        QVERIFY(waitForRequests(1));
        // The next terminal gets the same slot, so a leftover fragment would turn this into
        // "Q11ABC".
        QCOMPARE(m_requests, (QList<Request>{{1, "C"}}));
    }

    // The request and the close arrive together: the request is handled, then the slot closes.
    void lastRequestBeforeLeavingIsHandled()
    {
        QVERIFY(switchOn(1));
        auto terminal = attach(address(1));
        QVERIFY(terminal);
        QSignalSpy closed(&link(), &Link::terminalClosed);
        terminal->send("Q11AB\r");
        // disconnectFromHost() still sends pending bytes before closing, so the request is not cut
        // short.
        terminal->socket.disconnectFromHost();
        QVERIFY(waitForRequests(1));
        QCOMPARE(m_requests, (QList<Request>{{1, "Q11AB"}}));
        QTRY_VERIFY(!link().isConnected(1));
        // The slot closes once, with a single signal, although data and close came together.
        QCOMPARE(closed.size(), 1);
    }

    // A handler that lets the event loop run (a message box does) while its terminal leaves.
    void replyAfterTheTerminalLeftIsDropped()
    {
        QVERIFY(switchOn(1));
        auto terminal = attach(address(1));
        QVERIFY(terminal);
        m_echo = true;
        // Gives LastSent() a known value, which the dropped reply must leave unchanged.
        terminal->send("first\r");
        QCOMPARE(terminal->reply(), QByteArray("Rfirst\r"));
        // Returns only when the link has freed the slot, so the echo that follows the hook has no
        // terminal to go to.
        m_during.insert("slow", [&](int slot) {
            terminal->socket.disconnectFromHost();
            QVERIFY(QTest::qWaitFor([&] { return !link().isConnected(slot); }, NetworkPatienceMs));
        });
        terminal->send("slow\r");
        // The request is recorded before its hook runs, but this wait looks again only after the
        // handler has returned, so the echo has been attempted by then.
        QVERIFY(waitForRequests(2));
        QCOMPARE(link().LastSent(1), QStringLiteral("Rfirst"));
    }

    void replyNeverReachesTheNextTerminalInTheSlot()
    {
        QVERIFY(switchOn(1));
        auto terminal = attach(address(1));
        QVERIFY(terminal);
        std::unique_ptr<TerminalClient> successor;
        QAbstractSocket* before = nullptr;
        m_during.insert("slow", [&](int slot) {
            // Kept only to be compared; the old socket may be gone by the time the successor has
            // the slot.
            before = link().socket(slot);
            successor = std::make_unique<TerminalClient>(address(1));
            QVERIFY(successor->connectTo(m_port));
            // isConnected() alone could still be true for the old connection; only a different
            // socket shows that the successor has moved in.
            QVERIFY(QTest::qWaitFor([&] { return link().isConnected(slot) && link().socket(slot) != before; },
                                    NetworkPatienceMs));
            successor->send("next\r");
            // The newcomer's request waits until the one being handled is done.
            QVERIFY(QTest::qWaitFor([&] { return link().socket(slot)->bytesAvailable() >= 5; }, NetworkPatienceMs));
            // The slot number is now the successor's, but the request came from the terminal
            // before it, so the link must drop this reply.
            link().SendCommand(slot, QStringLiteral("late\r"));
        });
        // The echo of "slow" is as late as "late": neither may reach the successor.
        m_echo = true;
        terminal->send("slow\r");
        QVERIFY(waitForRequests(2));
        QVERIFY(successor);
        // One connection keeps its order, so "late" or "Rslow", had either been sent, would arrive
        // before this reply.
        QCOMPARE(successor->reply(), QByteArray("Rnext\r"));
        QCOMPARE(m_requests, (QList<Request>{{1, "slow"}, {1, "next"}}));
    }

    // Bytes of a slot that arrive while one of its requests is handled wait their turn; other
    // slots go on meanwhile.
    void perSlotOrderWhileAHandlerRunsTheEventLoop()
    {
        QVERIFY(switchOn(2));
        auto first = attach(address(2));
        auto second = attach(address(3));
        QVERIFY(first && second);
        m_during.insert("wait", [&](int slot) {
            first->send("B\rC\r");
            second->send("X\r");
            QVERIFY(QTest::qWaitFor(
                [&] {
                    // "B\rC\r" is 4 bytes: they must still lie unread in the socket, while X from
                    // the other slot has already been handled inside this wait.
                    return link().socket(slot)->bytesAvailable() >= 4
                        && std::any_of(m_requests.begin(), m_requests.end(),
                                       [](const Request& r) { return r.text == "X"; });
                },
                NetworkPatienceMs));
        });
        first->send("wait\r");
        QVERIFY(waitForRequests(4));
        // X comes before B and C although it was sent after them: the order is kept within a slot,
        // not across slots.
        QCOMPARE(m_requests, (QList<Request>{{1, "wait"}, {2, "X"}, {1, "B"}, {1, "C"}}));
    }
};

// A QCoreApplication is enough, since the tests need an event loop and sockets but no windows. The
// moc file is included below because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestLink)
#include "TestLink.moc"
