#include "TerminalClient.h"

#include "app/LinkCommands.h"
#include "app/Program.h"
#include "link/Link.h"
#include "link/ProxyHeader.h"
#include "support/TestSupport.h"
#include "template/Records.h"

#include <QSignalSpy>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <vector>

namespace {

using Status = ProxyHeader::Result::Status;

// The size is given explicitly because the signature contains a NUL byte; an array built from the
// pointer alone would end there.
QByteArray v2Signature()
{
    return QByteArray(ProxyHeader::V2Signature, ProxyHeader::V2SignatureSize);
}

// A version 2 header: command byte, family byte, then the payload with its length before it.
QByteArray v2(uchar versionCommand, uchar family, const QByteArray& payload, int declaredLength = -1)
{
    // A negative declaredLength stands for the payload's real size. Any other value is written as
    // it is, so a header can announce bytes that never follow.
    const int length = declaredLength < 0 ? int(payload.size()) : declaredLength;
    QByteArray h = v2Signature();
    h += char(versionCommand);
    h += char(family);
    // High byte first: a length of 300 is 0x012C and gives 0x01, 0x2C. It counts the payload
    // alone, not the 16 bytes of signature, command, family and length before it.
    h += char(length >> 8);
    h += char(length & 0xFF);
    return h + payload;
}

// Network byte order: 40000 is 0x9C40 and gives 0x9C, 0x40. Only the low 16 bits of v survive, so
// callers split wider values first.
QByteArray be16(int v)
{
    return QByteArray(1, char(v >> 8)) + char(v & 0xFF);
}

// The 12-byte address block of a version 2 IPv4 header: both addresses, then both ports. With the
// 16 bytes in front of it the header is 28 bytes long, the length the parse table expects.
QByteArray ipv4(const char* source, int sourcePort, const char* destination = "10.1.0.5", int destinationPort = 1024)
{
    const quint32 s = QHostAddress(QLatin1String(source)).toIPv4Address();
    const quint32 d = QHostAddress(QLatin1String(destination)).toIPv4Address();
    QByteArray p;
    for (const quint32 a : {s, d})
        p += be16(int(a >> 16)) + be16(int(a & 0xFFFF));
    return p + be16(sourcePort) + be16(destinationPort);
}

// The IPv6 block has the same order but takes 16 + 16 + 2 + 2 = 36 bytes, which makes a header of
// 52.
QByteArray ipv6(const char* source, int sourcePort)
{
    const Q_IPV6ADDR s = QHostAddress(QLatin1String(source)).toIPv6Address();
    const Q_IPV6ADDR d = QHostAddress(QStringLiteral("fd00::5")).toIPv6Address();
    // The address bytes are already in network order and are copied unchanged. The count of 16 is
    // needed because an address such as fd00::22 is full of zero bytes.
    QByteArray p(reinterpret_cast<const char*>(s.c), 16);
    p += QByteArray(reinterpret_cast<const char*>(d.c), 16);
    return p + be16(sourcePort) + be16(1024);
}

} // namespace

// The PROXY header a load balancer puts before each terminal's bytes: the parser on its own over a
// table of good and bad headers, then the link over real sockets, where the terminal named in the
// header is the one that gets the slot.
class TestProxyHeader : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProgram> m_program;
    // Texts the request handler was given since init; a refused connection must leave this empty.
    QStringList m_requests;
    // Valid after switchOn, and set anew each time the link goes on.
    quint16 m_port = 0;

    // Loopback addresses that differ in the last number let one machine play the balancer and
    // several unrelated peers.
    static QString address(int n) { return QStringLiteral("127.0.0.%1").arg(n); }
    // The balancer's own address; terminals are named in the headers it sends.
    static QString balancer() { return address(50); }

    // Both accessors go through m_program, so they may be used only between init and cleanup.
    Link& link() { return m_program->run().link(); }
    LinkSettings& settings() { return m_program->run().records().link; }

    // Puts the link on with clientQty slots and returns whether that worked. Tests wrap the call
    // in QVERIFY, because m_port is of no use when it fails.
    bool switchOn(int clientQty)
    {
        settings().ClientQty = clientQty;
        // No fixed port is asked for, which keeps test runs from colliding; the port really in use
        // is read back from the link below.
        settings().LocalPort = 0;
        const bool on = ConnectAccessPoint();
        m_port = link().serverPort();
        return on;
    }

    // A connection from the balancer that has sent header.
    std::unique_ptr<TerminalClient> viaBalancer(const QByteArray& header)
    {
        // The caller gets null if the connection fails and must check for that. A non-null client
        // says nothing about the header: it has been sent, but the link may still refuse it.
        auto c = std::make_unique<TerminalClient>(balancer());
        if (!c->connectTo(m_port))
            return nullptr;
        c->send(header);
        return c;
    }

private Q_SLOTS:
    void parse_data()
    {
        // The row values below must follow this column order and these types. For rows that are
        // not complete the last four are placeholders, as parse() returns before it compares them.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("length"); // of a complete header
        QTest::addColumn<bool>("local");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("sourcePort");
        const int incomplete = int(Status::Incomplete);
        const int complete = int(Status::Complete);
        const int malformed = int(Status::Malformed);
        const QString none;

        const QByteArray tcp4 = "PROXY TCP4 10.1.4.20 10.1.0.5 40000 1024\r\n";
        QTest::newRow("v1 TCP4") << tcp4 << complete << int(tcp4.size()) << false << "10.1.4.20" << 40000;
        // The expected length is still that of the header line, so the caller can tell where the
        // terminal's own bytes begin.
        QTest::newRow("v1 TCP4, a request after it")
            << tcp4 + "Q11A10001\r" << complete << int(tcp4.size()) << false << "10.1.4.20" << 40000;
        // Takes the source port to its upper limit, and shows that a destination port of 0 is
        // accepted.
        const QByteArray tcp6 = "PROXY TCP6 fd00::20 fd00::5 65535 0\r\n";
        QTest::newRow("v1 TCP6") << tcp6 << complete << int(tcp6.size()) << false << "fd00::20" << 65535;
        const QByteArray mapped = "PROXY TCP6 ::ffff:10.1.4.21 ::ffff:10.1.0.5 1 1024\r\n";
        QTest::newRow("v1 TCP6, IPv4-mapped")
            << mapped << complete << int(mapped.size()) << false << "::ffff:10.1.4.21" << 1;
        const QString full6 = QStringLiteral("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
        // 11 bytes up to the first address, twice 39 for the addresses with a space between, 12
        // for the ports and 2 for the line end: 104 in all, still under the 107 at which an
        // unended line is refused.
        const QByteArray longest = "PROXY TCP6 " + full6.toLatin1() + ' ' + full6.toLatin1() + " 65535 65535\r\n";
        QTest::newRow("v1 longest form") << longest << complete << int(longest.size()) << false << full6 << 65535;
        QTest::newRow("v1 UNKNOWN") << QByteArray("PROXY UNKNOWN\r\n") << complete << 15 << true << none << 0;
        // Addresses after UNKNOWN are skipped, not read: the result is local and has no source,
        // though the length covers the whole line.
        const QByteArray unknown = "PROXY UNKNOWN ffff:f::1 ffff:f::2 1 2\r\n";
        QTest::newRow("v1 UNKNOWN with addresses") << unknown << complete << int(unknown.size()) << true << none << 0;

        // 25 bytes end inside the destination address, after "10.1". What has come so far is
        // valid, so the answer is to wait for more.
        QTest::newRow("v1 cut short") << tcp4.left(25) << incomplete << 0 << false << none << 0;
        QTest::newRow("v1 signature cut short") << QByteArray("PRO") << incomplete << 0 << false << none << 0;
        QTest::newRow("v1 without its CR")
            << QByteArray(tcp4).replace("\r\n", "\n") << malformed << 0 << false << none << 0;
        // A CR that is not followed by LF settles the matter at once; the parser does not wait for
        // a line end that might still come.
        QTest::newRow("v1 with a CR inside")
            << QByteArray("PROXY TCP4 10.1.4.20\r 10") << malformed << 0 << false << none << 0;
        // 14 bytes of text and 93 of filler make exactly 107 without a line end. The next row has
        // one byte less and must still be incomplete, so the two together pin the limit.
        QTest::newRow("v1 no end in 107 bytes")
            << "PROXY UNKNOWN " + QByteArray(93, 'x') << malformed << 0 << false << none << 0;
        QTest::newRow("v1 106 bytes, no end yet")
            << "PROXY UNKNOWN " + QByteArray(92, 'x') << incomplete << 0 << false << none << 0;
        // The literal holds two NULs, "\0" and "\000", and then a plain digit 0, as an octal
        // escape takes three digits at most. The size of 35 carries the array past them; without
        // it the bytes would end after "fd00::2" and the row would be merely incomplete.
        QTest::newRow("v1 a NUL inside an address")
            << QByteArray("PROXY TCP6 fd00::2\0\0000 fd00::5 1 0\r\n", 35) << malformed << 0 << false << none << 0;
        // Refused although no line end has come: a control byte can't be part of any valid line.
        QTest::newRow("v1 a byte not text")
            << QByteArray("PROXY TCP4 10.1.4.20\x01") << malformed << 0 << false << none << 0;
        // Here and in the next row the addresses are valid in themselves but belong to the other
        // family than the one the line names.
        QTest::newRow("v1 IPv4 as TCP6") << QByteArray("PROXY TCP6 10.1.4.20 10.1.0.5 40000 1024\r\n") << malformed << 0
                                         << false << none << 0;
        QTest::newRow("v1 IPv6 as TCP4") << QByteArray("PROXY TCP4 fd00::20 fd00::5 40000 1024\r\n") << malformed << 0
                                         << false << none << 0;
        QTest::newRow("v1 address cut short")
            << QByteArray("PROXY TCP4 10.1.4 10.1.0.5 40000 1024\r\n") << malformed << 0 << false << none << 0;
        QTest::newRow("v1 a host name") << QByteArray("PROXY TCP4 terminal 10.1.0.5 40000 1024\r\n") << malformed << 0
                                        << false << none << 0;
        QTest::newRow("v1 port above 65535")
            << QByteArray("PROXY TCP4 10.1.4.20 10.1.0.5 65536 1024\r\n") << malformed << 0 << false << none << 0;
        // Port numbers have one accepted spelling. A lenient number conversion would take both
        // 04000 and +4000 as 4000, so these two rows keep the check strict.
        QTest::newRow("v1 port with a leading zero")
            << QByteArray("PROXY TCP4 10.1.4.20 10.1.0.5 04000 1024\r\n") << malformed << 0 << false << none << 0;
        QTest::newRow("v1 port with a sign")
            << QByteArray("PROXY TCP4 10.1.4.20 10.1.0.5 +4000 1024\r\n") << malformed << 0 << false << none << 0;
        QTest::newRow("v1 five fields") << QByteArray("PROXY TCP4 10.1.4.20 10.1.0.5 40000\r\n") << malformed << 0
                                        << false << none << 0;
        QTest::newRow("v1 seven fields") << QByteArray("PROXY TCP4 10.1.4.20 10.1.0.5 40000 1024 7\r\n") << malformed
                                         << 0 << false << none << 0;
        QTest::newRow("v1 two spaces") << QByteArray("PROXY TCP4  10.1.4.20 10.1.0.5 40000 1024\r\n") << malformed << 0
                                       << false << none << 0;
        QTest::newRow("v1 UDP") << QByteArray("PROXY UDP4 10.1.4.20 10.1.0.5 40000 1024\r\n") << malformed << 0 << false
                                << none << 0;
        QTest::newRow("v1 lower case") << QByteArray("proxy TCP4 10.1.4.20 10.1.0.5 40000 1024\r\n") << malformed << 0
                                       << false << none << 0;
        // Neither this nor the HTTP request starts like either signature, so both are refused
        // instead of being held as the start of a header.
        QTest::newRow("a terminal's request") << QByteArray("Q11A10001\r") << malformed << 0 << false << none << 0;
        QTest::newRow("an HTTP request") << QByteArray("GET / HTTP/1.0\r\n\r\n") << malformed << 0 << false << none
                                         << 0;

        // In the first byte the high half is the version, 2, and the low half the command, 1 for
        // PROXY. In the second, 0x11 is TCP over IPv4 and 0x21 TCP over IPv6.
        const QByteArray p4 = v2(0x21, 0x11, ipv4("10.1.4.22", 50000));
        QTest::newRow("v2 IPv4") << p4 << complete << 28 << false << "10.1.4.22" << 50000;
        QTest::newRow("v2 IPv4, a request after it")
            << p4 + "U121001,1\r" << complete << 28 << false << "10.1.4.22" << 50000;
        const QByteArray p6 = v2(0x21, 0x21, ipv6("fd00::22", 50001));
        QTest::newRow("v2 IPv6") << p6 << complete << 52 << false << "fd00::22" << 50001;
        // The 300 bytes of filler push the payload past 255, so the high length byte is not zero
        // and a parser that read only the low one would fail here.
        const QByteArray tlvs = ipv4("10.1.4.23", 50002)
            + "\x04\x00\x05"
              "abcde"
            + QByteArray(300, '\0');
        // Extensions are not interpreted, but they count towards the header's length; otherwise
        // they would be taken for the terminal's first request.
        QTest::newRow("v2 with extensions after the addresses")
            << v2(0x21, 0x11, tlvs) << complete << int(16 + tlvs.size()) << false << "10.1.4.23" << 50002;
        QTest::newRow("v2 LOCAL") << v2(0x20, 0x00, {}) << complete << 16 << true << none << 0;
        QTest::newRow("v2 LOCAL with addresses")
            << v2(0x20, 0x11, ipv4("10.1.4.24", 1)) << complete << 28 << true << none << 0;
        // An unspecified family gives no terminal address, so the connection counts as local even
        // under the PROXY command. The 4 unknown bytes are still consumed: 16 + 4 = 20.
        QTest::newRow("v2 PROXY, family unspecified")
            << v2(0x21, 0x00, QByteArray(4, 'x')) << complete << 20 << true << none << 0;
        // 16 bytes of fixed part, 12 of addresses and MaxSize - 28 of filler come to MaxSize
        // exactly, the largest header accepted. The row with one byte more is further down.
        QTest::newRow("v2 longest") << v2(0x21, 0x11,
                                          ipv4("10.1.4.25", 2) + QByteArray(ProxyHeader::MaxSize - 28, '\0'))
                                    << complete << int(ProxyHeader::MaxSize) << false << "10.1.4.25" << 2;

        QTest::newRow("v2 signature cut short") << v2Signature().left(8) << incomplete << 0 << false << none << 0;
        // 22 bytes are the fixed part and 6 bytes of the address block, so the announced length is
        // known but not yet reached.
        QTest::newRow("v2 addresses cut short") << p4.left(22) << incomplete << 0 << false << none << 0;
        QTest::newRow("v2 a byte of the signature wrong")
            << QByteArray(p4).replace(10, 1, "X") << malformed << 0 << false << none << 0;
        // The sixth byte is wrong, so the header is refused on the spot; waiting for all 12
        // signature bytes would only delay it.
        QTest::newRow("v2 a byte of the signature wrong, cut short")
            << v2Signature().left(5) + 'X' << malformed << 0 << false << none << 0;
        QTest::newRow("v2 version 1 in version 2's place")
            << v2(0x11, 0x11, ipv4("10.1.4.22", 1)) << malformed << 0 << false << none << 0;
        QTest::newRow("v2 command 2") << v2(0x22, 0x11, ipv4("10.1.4.22", 1)) << malformed << 0 << false << none << 0;
        QTest::newRow("v2 UDP") << v2(0x21, 0x12, ipv4("10.1.4.22", 1)) << malformed << 0 << false << none << 0;
        // 216 bytes are the full size of a Unix address block, so the family is the reason for
        // refusal and not a short payload.
        QTest::newRow("v2 a Unix socket")
            << v2(0x21, 0x31, QByteArray(216, 'u')) << malformed << 0 << false << none << 0;
        QTest::newRow("v2 family 4") << v2(0x21, 0x41, ipv4("10.1.4.22", 1)) << malformed << 0 << false << none << 0;
        // 8 bytes can't hold the 12 of an IPv4 block. In the next row an IPv4 block of 12 stands
        // where IPv6 needs 36. Both headers are fully received, so more bytes would not help.
        QTest::newRow("v2 too short for IPv4")
            << v2(0x21, 0x11, QByteArray(8, '\1')) << malformed << 0 << false << none << 0;
        QTest::newRow("v2 too short for IPv6")
            << v2(0x21, 0x21, ipv4("10.1.4.22", 1)) << malformed << 0 << false << none << 0;
        // 16 + (MaxSize - 15) is MaxSize + 1.
        QTest::newRow("v2 one byte too long")
            << v2(0x21, 0x11, QByteArray(ProxyHeader::MaxSize - 15, '\0')) << malformed << 0 << false << none << 0;
        // Refused from its length alone, before the bytes it announces have come.
        QTest::newRow("v2 announcing 65535 bytes")
            << v2(0x21, 0x11, {}, 0xFFFF) << malformed << 0 << false << none << 0;
    }
    // Checks one row in two passes: the whole input against the expected result, then, for a
    // complete header, each shorter start of it. The error text must be set exactly when the
    // result is malformed.
    void parse()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        QFETCH(int, length);
        QFETCH(bool, local);
        QFETCH(QString, source);
        QFETCH(int, sourcePort);
        const ProxyHeader::Result r = ProxyHeader::parse(bytes);
        QCOMPARE(int(r.status), status);
        QCOMPARE(r.error.isEmpty(), !r.malformed());
        if (!r.complete())
            return;
        QCOMPARE(r.length, qsizetype(length));
        QCOMPARE(r.local, local);
        // A local header names no terminal, so source and port are not looked at.
        if (!local) {
            QCOMPARE(r.source, QHostAddress(source));
            QCOMPARE(int(r.sourcePort), sourcePort);
        }
        // A header split over reads at any byte is still to come, never refused before its end.
        for (qsizetype n = 0; n < length; ++n) {
            // For a header of 28 bytes this tries 0 to 27 of them. The empty input is included: a
            // connection that has sent nothing yet is incomplete too.
            const ProxyHeader::Result part = ProxyHeader::parse(QByteArrayView(bytes).first(n));
            if (part.status != Status::Incomplete)
                QFAIL(qPrintable(QStringLiteral("after %1 bytes: %2").arg(n).arg(part.error)));
        }
    }

    // Runs before each row, the parser rows included. The program has to exist before link() is
    // called, and the handler is set after the reset, so it is in place when the first request
    // arrives.
    void init()
    {
        m_program = std::make_unique<TestProgram>();
        link().reset();
        m_requests.clear();
        // The text arrives without its closing CR, so "Q1\r" is answered with "RQ1\r". The echo
        // lets a test see from the client's side exactly which bytes the link took for a request.
        link().setRequestHandler([this](int slot, const QString& text) {
            m_requests.append(text);
            link().SendCommand(slot, QLatin1Char('R') + text + QLatin1Char('\r'));
        });
        // The default for the link tests; those about other balancers overwrite it before
        // switchOn.
        settings().Proxies = {balancer()};
    }

    void cleanup()
    {
        // The link is reached through m_program, so it is reset first. Objects left to deleteLater
        // would otherwise wait for an event loop that may not run between tests; the last line
        // deletes them here.
        link().reset();
        m_program.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // How a balancer's header may come: whole, a byte at a time, or in one packet with the first
    // request. The slot, its tooltip, the address the link tells and the port are the terminal's.
    void terminalBehindTheBalancer_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("withHeader"); // bytes sent in the same write
        QTest::addColumn<int>("chunk"); // bytes per write, 0: all at once
        QTest::addColumn<QString>("terminal");
        QTest::addColumn<int>("port");
        QTest::newRow("v1") << QByteArray("PROXY TCP4 10.1.4.20 10.1.0.5 40000 1024\r\n") << QByteArray() << 0
                            << "10.1.4.20" << 40000;
        QTest::newRow("v1 slowly") << QByteArray("PROXY TCP4 10.1.4.20 10.1.0.5 40000 1024\r\n") << QByteArray() << 1
                                   << "10.1.4.20" << 40000;
        QTest::newRow("v1 IPv4-mapped") << QByteArray("PROXY TCP6 ::ffff:10.1.4.21 ::ffff:10.1.0.5 40001 1024\r\n")
                                        << QByteArray() << 0 << "10.1.4.21" << 40001;
        QTest::newRow("v2 IPv4") << v2(0x21, 0x11, ipv4("10.1.4.22", 50000)) << QByteArray() << 0 << "10.1.4.22"
                                 << 50000;
        QTest::newRow("v2 IPv4 slowly") << v2(0x21, 0x11, ipv4("10.1.4.22", 50000)) << QByteArray() << 5 << "10.1.4.22"
                                        << 50000;
        QTest::newRow("v2 IPv6") << v2(0x21, 0x21, ipv6("fd00::22", 50001)) << QByteArray() << 0 << "fd00::22" << 50001;
        // The lone Q at the end is the start of a third request. It must stay in the receive
        // buffer until the test sends the rest.
        QTest::newRow("v2 and two requests in one packet")
            << v2(0x21, 0x11, ipv4("10.1.4.23", 50002)) << QByteArray("Q1\rQ2\rQ") << 0 << "10.1.4.23" << 50002;
        QTest::newRow("v1 and a request in one packet") << QByteArray("PROXY TCP4 10.1.4.24 10.1.0.5 40000 1024\r\n")
                                                        << QByteArray("Q1\rQ2\rQ") << 0 << "10.1.4.24" << 40000;
        // A port of -1 means the header names none; the test then expects the local port of the
        // balancer's own socket.
        QTest::newRow("v2 LOCAL: the balancer itself") << v2(0x20, 0x00, {}) << QByteArray() << 0 << balancer() << -1;
        QTest::newRow("v1 UNKNOWN: the balancer itself")
            << QByteArray("PROXY UNKNOWN\r\n") << QByteArray() << 0 << balancer() << -1;
    }
    void terminalBehindTheBalancer()
    {
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, withHeader);
        QFETCH(int, chunk);
        QFETCH(QString, terminal);
        QFETCH(int, port);
        QVERIFY(switchOn(4));
        // The spy has to exist before the client connects, or the signal could be missed.
        QSignalSpy connected(&link(), &Link::terminalConnected);
        TerminalClient c(balancer());
        QVERIFY(c.connectTo(m_port));
        if (chunk == 0) {
            c.send(header + withHeader);
        } else {
            // A header of 28 bytes in chunks of 5 takes six writes, the last of 3 bytes. Only the
            // header is sent on this path, so rows with withHeader need a chunk of 0.
            for (qsizetype at = 0; at < header.size(); at += chunk) {
                c.send(header.mid(at, chunk));
                // Runs the event loop between writes, which gives the link the chance to read each
                // piece on its own instead of finding them joined.
                QTest::qWait(10);
            }
        }
        const int slot = waitForSlot(link(), terminal);
        QCOMPARE(slot, 1);
        QCOMPARE(link().peerAddress(slot), terminal);
        if (port >= 0)
            QCOMPARE(int(link().peerPort(slot)), port);
        else
            QCOMPARE(link().peerPort(slot), c.socket.localPort());
        QCOMPARE(connected.size(), 1);
        QCOMPARE(connected.at(0).at(1).toString(), terminal);
        if (!withHeader.isEmpty()) {
            QCOMPARE(c.receive(8), QByteArray("RQ1\rRQ2\r"));
            QCOMPARE(link().ReceiveBuffer(slot), QStringLiteral("Q"));
        }
        // Ends a request in both cases: alone it is "3", and after the Q left in the buffer it
        // becomes "Q3".
        c.send("3\r");
        QCOMPARE(c.reply(), withHeader.isEmpty() ? QByteArray("R3\r") : QByteArray("RQ3\r"));
        // The header is the balancer's, not the terminal's.
        QCOMPARE(link().bytesReceived(slot), quint64(withHeader.size() + 2));
        QCOMPARE(link().proxyHeaderCloses(), quint64(0));
    }

    // A balancer's connection without a valid header is closed before it gets a slot, and counted.
    void badHeaderIsClosed_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("closeFirst"); // the balancer closes its end after the bytes
        QTest::newRow("a plain request") << QByteArray("Q11A10001\r") << false;
        QTest::newRow("v1 a host name") << QByteArray("PROXY TCP4 terminal 10.1.0.5 40000 1024\r\n") << false;
        // 214 bytes without a line end, well past the 107 allowed.
        QTest::newRow("v1 without an end") << "PROXY UNKNOWN " + QByteArray(200, 'x') << false;
        // The addresses are valid, so size alone must cause the refusal: 16 + 12 + 1000 = 1028
        // bytes.
        QTest::newRow("v2 oversized") << v2(0x21, 0x11, ipv4("10.1.4.22", 1) + QByteArray(1000, '\0')) << false;
        QTest::newRow("v2 wrong signature")
            << QByteArray(v2(0x21, 0x11, ipv4("10.1.4.22", 1))).replace(3, 1, "x") << false;
        QTest::newRow("v1 cut short, then closed") << QByteArray("PROXY TCP4 10.1.4.20 10.1") << true;
        QTest::newRow("nothing, then closed") << QByteArray() << true;
        // Nothing at all: closed when the header's time is up.
        QTest::newRow("silent") << QByteArray() << false;
    }
    void badHeaderIsClosed()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, closeFirst);
        QVERIFY(switchOn(1));
        QSignalSpy refused(&link(), &Link::proxyHeaderRefused);
        auto c = viaBalancer(bytes);
        QVERIFY(c);
        // When the balancer hangs up itself, waiting for the server to close would prove nothing,
        // so those rows rely on the counter below.
        if (closeFirst)
            c->socket.disconnectFromHost();
        else
            QVERIFY(c->waitClosedByServer());
        // The silent row is closed only when the header's time is up, so the wait has to cover
        // that time as well as the usual network delay.
        QTRY_COMPARE_WITH_TIMEOUT(link().proxyHeaderCloses(), quint64(1),
                                  LinkLimits::ProxyHeaderTimeoutMs + NetworkPatienceMs);
        QCOMPARE(refused.size(), 1);
        // The signal names the balancer, since no terminal address could be learned, and carries a
        // reason that is not empty.
        QCOMPARE(refused.at(0).at(0).toString(), balancer());
        QVERIFY(!refused.at(0).at(1).toString().isEmpty());
        QCOMPARE(link().connectedCount(), 0);
        QVERIFY(m_requests.isEmpty());
        // The one slot is still free for a terminal.
        auto next = viaBalancer("PROXY TCP4 10.1.4.20 10.1.0.5 40000 1024\r\n");
        QVERIFY(next);
        QCOMPARE(waitForSlot(link(), QStringLiteral("10.1.4.20")), 1);
    }

    // Connections that send nothing hold no more than their cap, even from a configured balancer.
    void waitingForHeadersIsCapped()
    {
        QVERIFY(switchOn(1));
        // The one past the cap is closed for the cap, while the others still wait; had they run out
        // of time first, the cap would never have been reached and this message never logged.
        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression(QStringLiteral("too many connections waiting for their header")));
        // Keeps the clients alive until the test ends; a destroyed client would close its socket
        // and be counted for that instead.
        std::vector<std::unique_ptr<TerminalClient>> silent;
        // The bound is inclusive, which opens one connection more than the cap.
        for (int i = 0; i <= LinkLimits::ProxyHeaderWaitingCap; ++i) {
            silent.push_back(std::make_unique<TerminalClient>(balancer()));
            QVERIFY(silent.back()->connectTo(m_port));
        }
        QTRY_COMPARE_WITH_TIMEOUT(link().proxyHeaderCloses(), quint64(1), NetworkPatienceMs);
        // The connections within the cap then run out of time one after another, and the total
        // reaches cap + 1.
        QTRY_COMPARE_WITH_TIMEOUT(link().proxyHeaderCloses(), quint64(LinkLimits::ProxyHeaderWaitingCap + 1),
                                  LinkLimits::ProxyHeaderTimeoutMs + NetworkPatienceMs);
        QCOMPARE(link().connectedCount(), 0);
    }

    // The address rule holds for the terminal's own address: the same terminal through the balancer
    // again replaces its old connection; another terminal from the same balancer gets a slot of its own.
    void addressRuleThroughTheBalancer()
    {
        QVERIFY(switchOn(3));
        auto first = viaBalancer("PROXY TCP4 10.1.4.20 10.1.0.5 40000 1024\r\n");
        QVERIFY(first);
        QCOMPARE(waitForSlot(link(), QStringLiteral("10.1.4.20")), 1);
        // Same balancer and same source port as the first, but another terminal, so it must not
        // push the first one out. The headers mix versions 1 and 2 to show that the rule looks at
        // the address alone.
        auto other = viaBalancer(v2(0x21, 0x11, ipv4("10.1.4.21", 40000)));
        QVERIFY(other);
        QCOMPARE(waitForSlot(link(), QStringLiteral("10.1.4.21")), 2);
        auto again = viaBalancer(v2(0x21, 0x11, ipv4("10.1.4.20", 40099)));
        QVERIFY(again);
        QVERIFY(first->waitClosedByServer());
        // The new source port is the proof that slot 1 now holds the new connection. It is polled
        // because the old socket may be seen closing before the new one is in place.
        QTRY_COMPARE(int(link().peerPort(1)), 40099);
        QCOMPARE(link().connectedCount(), 2);
        QCOMPARE(link().buttonTooltip(1), QStringLiteral("10.1.4.20"));
        QCOMPARE(link().buttonTooltip(2), QStringLiteral("10.1.4.21"));
        // Both terminals must still be served: the replacement left the other one's connection
        // alone.
        other->send("still\r");
        QCOMPARE(other->reply(), QByteArray("Rstill\r"));
        again->send("back\r");
        QCOMPARE(again->reply(), QByteArray("Rback\r"));
    }

    // The allowed terminals are checked against the header's address, not the balancer's.
    void allowedTerminalsThroughTheBalancer()
    {
        settings().AllowedTerminals = {QStringLiteral("10.1.4.0/24")};
        QVERIFY(switchOn(2));
        QSignalSpy denied(&link(), &Link::connectionDenied);
        auto allowed = viaBalancer("PROXY TCP4 10.1.4.20 10.1.0.5 40000 1024\r\n");
        QVERIFY(allowed);
        QCOMPARE(waitForSlot(link(), QStringLiteral("10.1.4.20")), 1);
        auto stranger = viaBalancer("PROXY TCP4 10.2.0.1 10.1.0.5 40000 1024\r\n");
        QVERIFY(stranger);
        QVERIFY(stranger->waitClosedByServer());
        QCOMPARE(denied.size(), 1);
        QCOMPARE(denied.at(0).at(0).toString(), QStringLiteral("10.2.0.1"));
        QCOMPARE(link().connectedCount(), 1);
        // The stranger's header was valid. It is reported as denied and must not count as a header
        // failure.
        QCOMPARE(link().proxyHeaderCloses(), quint64(0));
    }

    // Only a configured balancer may name a terminal: from anywhere else the same bytes are a
    // terminal's request, and with no balancer configured every connection is a terminal's own.
    void headerFromElsewhereIsNoHeader_data()
    {
        QTest::addColumn<QStringList>("proxies");
        QTest::addColumn<QString>("from");
        QTest::newRow("another address") << QStringList{balancer()} << address(51);
        QTest::newRow("outside the balancers' network") << QStringList{QStringLiteral("127.0.0.48/30")} << address(52);
        QTest::newRow("no balancer configured") << QStringList() << balancer();
    }
    void headerFromElsewhereIsNoHeader()
    {
        QFETCH(QStringList, proxies);
        QFETCH(QString, from);
        settings().Proxies = proxies;
        QVERIFY(switchOn(2));
        TerminalClient c(from);
        QVERIFY(c.connectTo(m_port));
        // Ends with CR alone, as a terminal's request does; an LF after it would be left over as
        // the start of the next request.
        c.send("PROXY TCP4 10.1.4.20 10.1.0.5 40000 1024\r");
        QCOMPARE(c.reply(), QByteArray("RPROXY TCP4 10.1.4.20 10.1.0.5 40000 1024\r"));
        QCOMPARE(waitForSlot(link(), from), 1);
        QCOMPARE(link().peerAddress(1), from);
    }

    // A balancer in a network of balancers; the setting is read when the link goes on.
    void balancerNetwork()
    {
        settings().Proxies = {QStringLiteral("127.0.0.48/30")};
        QVERIFY(switchOn(2));
        auto c = viaBalancer("PROXY TCP4 10.1.4.30 10.1.0.5 40000 1024\r\n");
        QVERIFY(c);
        QCOMPARE(waitForSlot(link(), QStringLiteral("10.1.4.30")), 1);
        link().stop();
        QVERIFY(c->waitClosedByServer());
        // The same address now counts as a terminal. It sends nothing and still gets slot 1, which
        // would not happen if the link went on waiting for a header.
        settings().Proxies.clear();
        QVERIFY(switchOn(2));
        TerminalClient direct(balancer());
        QVERIFY(direct.connectTo(m_port));
        QCOMPARE(waitForSlot(link(), balancer()), 1);
    }
};

// Runs under QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestProxyHeader)
#include "TestProxyHeader.moc"
