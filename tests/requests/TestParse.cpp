#include "TerminalClient.h"

#include "app/Program.h"
#include "app/ManagerWindowState.h"
#include "database/RFManager.h"
#include "app/LinkCommands.h"
#include "link/Link.h"
#include "reading/RFReadingFile.h"
#include "requests/Handlers.h"
#include "requests/Parse.h"
#include "requests/RequestGate.h"
#include "app/Program.h"
#include "shell/Failure.h"
#include "app/MainWindowState.h"
#include "shell/ResourceText.h"
#include "shell/SystemLanguage.h"
#include "shell/TextCodec.h"
#include "support/TestSupport.h"
#include "template/Records.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <stdexcept>
#include <vector>

// Requests from a real terminal socket through the link to the parser and back.
class TestParse : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProgram> m_program;
    // The first terminal of each test. init() makes sure that it gets slot 1, which LastSent(1)
    // and the "T01" in the counted warnings rely on.
    std::unique_ptr<TerminalClient> m_terminal;
    // One text per call of a recording procedure, such as "query 1 1 ABC": the procedure, its two
    // numbers and the data. init() empties it, so a row sees its own calls alone.
    QStringList m_calls;

    Link& link() { return m_program->run().link(); }
    RequestGate& gate() { return m_program->run().gate(); }

    // Sends one request and waits until the parser has had it.
    bool sendRequest(const QByteArray& bytes)
    {
        // Read before sending, since the count may rise as soon as the event loop runs. The wait
        // asks for exactly one more: two requests counted between polls would make it time out.
        const quint64 before = link().requestCount();
        m_terminal->send(bytes + '\r');
        return QTest::qWaitFor([&] { return link().requestCount() == before + 1; }, NetworkPatienceMs);
    }

    // Manager window open; lookup 1 has a table, lookup 2 none, lookup 3 is absent.
    void openManager()
    {
        m_program->managerWindow().load();
        Records& records = m_program->run().records();
        records.atf.LookupExists = {false, true, true, false};
        records.atf.LookupQuantity = 2;
        records.lookup[1].TableName = QStringLiteral("Items");
        records.lookup[2].TableName.clear();
        RequestProcedures& p = gate().procedures();
        p.query = [this](RequestContext&, int L, int F, const QString& key) {
            m_calls.append(QStringLiteral("query %1 %2 %3").arg(L).arg(F).arg(key));
            return QStringLiteral("Pen,12");
        };
        p.update = [this](RequestContext&, int L, int F, const QString& data) {
            m_calls.append(QStringLiteral("update %1 %2 %3").arg(L).arg(F).arg(data));
            return QStringLiteral("OK");
        };
        p.insert = [this](RequestContext&, int L, int F, const QString& data) {
            m_calls.append(QStringLiteral("insert %1 %2 %3").arg(L).arg(F).arg(data));
            return QStringLiteral("NG");
        };
        p.reading = [this](RequestContext&, const QString& body) -> RequestResult {
            m_calls.append(QStringLiteral("reading ") + body);
            return QStringLiteral("OK");
        };
    }

private Q_SLOTS:
    void init()
    {
        m_program = std::make_unique<TestProgram>();
        m_program->managerWindow().unload();
        m_calls.clear();
        link().reset();
        gate().install();
        m_program->run().records().link.ClientQty = 2;
        m_program->run().records().link.LocalPort = 0;
        QVERIFY(ConnectAccessPoint());
        m_terminal = std::make_unique<TerminalClient>();
        QVERIFY(m_terminal->connectTo(link().serverPort()));
        QVERIFY(waitForSlot(link(), m_terminal->address()) == 1);
    }

    void cleanup()
    {
        m_terminal.reset();
        link().reset();
        m_program->managerWindow().unload();
        m_program.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void managerClosed_data()
    {
        QTest::addColumn<bool>("japanese");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("lookup") << false << QByteArray("Q11ABC") << QByteArray("D11\r");
        QTest::newRow("update") << false << QByteArray("U12X,Y") << QByteArray("U12NG\r");
        QTest::newRow("reading") << false << QByteArray("I41abc") << QByteArray("I41NG\r");
        QTest::newRow("unknown command") << false << QByteArray("X") << QByteArray("XNG\r");
        QTest::newRow("empty request") << false << QByteArray("") << QByteArray("NG\r");
        QTest::newRow("lookup letter alone") << false << QByteArray("Q") << QByteArray("D\r");
        QTest::newRow("lookup with one digit") << false << QByteArray("Q1") << QByteArray("D1\r");
        QTest::newRow("lookup digits as received") << false << QByteArray("Q9zKEY") << QByteArray("D9z\r");
        QTest::newRow("line feed left from CR LF") << false << QByteArray("\nQ11") << QByteArray("\nQ1NG\r");
        QTest::newRow("lower-case letter is another command") << false << QByteArray("q11A") << QByteArray("q11NG\r");
        QTest::newRow("Japanese characters, not bytes")
            << true << QByteArray("Q\x82\xA0\x82\xA2X") << QByteArray("D\x82\xA0\x82\xA2\r");
        QTest::newRow("Japanese katakana") << true << QByteArray("U\xB1\xB2\xB3Z") << QByteArray("U\xB1\xB2NG\r");
    }
    void managerClosed()
    {
        QFETCH(bool, japanese);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        if (japanese)
            m_program->run().language().setName(QStringLiteral("Japanese"));
        m_program->mainWindow().panel(Panel::Receive).caption = QStringLiteral("before");
        m_terminal->send(request + '\r');
        QCOMPARE(m_terminal->reply(), reply);
        QCOMPARE(link().LastSent(1), TextCodec::decode(reply.chopped(1)));
        QCOMPARE(m_program->mainWindow().panel(Panel::Receive).caption, QStringLiteral("before"));
        QVERIFY(m_program->dialogs().shown.isEmpty());
    }

    // Every byte but the carriage return goes back unchanged in the answers for a closed manager.
    void managerClosedRepliesKeepEveryByte()
    {
        QByteArray requests, replies;
        // Two requests per byte value, 255 values without the carriage return: 255 lookup replies
        // of 4 bytes and 254 others of 6 make 2544 bytes to receive.
        for (int b = 0; b < 256; ++b) {
            if (b == '\r')
                continue;
            const char c = char(b);
            requests += QByteArray("Q") + c + c + "key\r";
            replies += QByteArray("D") + c + c + '\r';
            // Three Qs would be a lookup answered with D, not NG, and the request above already
            // covers that byte.
            if (b != 'Q') {
                // Starts from a one-byte array because c + c on two plain chars would add them as
                // integers.
                requests += QByteArray(1, c) + c + c + "data\r";
                replies += QByteArray(1, c) + c + c + "NG\r";
            }
        }
        m_terminal->send(requests);
        QCOMPARE(m_terminal->receive(replies.size()), replies);
    }

    void managerOpen_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("called");
        QTest::addColumn<int>("caption");
        QTest::addColumn<int>("warning");
        QTest::addColumn<bool>("refreshArmed");

        QTest::newRow("lookup answered") << QByteArray("Q11ABC") << QByteArray("D11Pen,12\r") << "query 1 1 ABC" << 0
                                         << 0 << true;
        QTest::newRow("update answered") << QByteArray("U13X,Y") << QByteArray("U13OK\r") << "update 1 3 X,Y" << 0 << 0
                                         << true;
        QTest::newRow("insert answered") << QByteArray("I15X") << QByteArray("I15NG\r") << "insert 1 5 X" << 0 << 0
                                         << true;
        QTest::newRow("reading goes to its handler")
            << QByteArray("I41abc") << QByteArray("I41OK\r") << "reading 41abc" << 0 << 0 << false;
        QTest::newRow("data keeps the delimiters and spaces")
            << QByteArray("U11 a, b ,") << QByteArray("U11OK\r") << "update 1 1  a, b ," << 0 << 0 << true;
        QTest::newRow("lookup 4 is silent") << QByteArray("Q4xyz") << QByteArray() << "" << 0 << 0 << true;
        QTest::newRow("update lookup 4 is silent") << QByteArray("U49X") << QByteArray() << "" << 0 << 0 << true;
        QTest::newRow("lookup 6") << QByteArray("Q61ABC") << QByteArray() << "" << 434 << 438 << true;
        QTest::newRow("form 6") << QByteArray("Q16ABC") << QByteArray() << "" << 434 << 438 << true;
        QTest::newRow("form 0") << QByteArray("U10ABC") << QByteArray() << "" << 435 << 438 << true;
        QTest::newRow("letter for lookup") << QByteArray("QA1ABC") << QByteArray() << "" << 434 << 438 << true;
        QTest::newRow("lookup letter alone") << QByteArray("Q") << QByteArray() << "" << 434 << 438 << true;
        QTest::newRow("insert lookup 0") << QByteArray("I01X") << QByteArray() << "" << 436 << 438 << true;
        QTest::newRow("insert lookup 5 leaves the refresh off")
            << QByteArray("I51X") << QByteArray() << "" << 436 << 438 << false;
        QTest::newRow("lookup without a table") << QByteArray("I21X") << QByteArray() << "" << 436 << 439 << true;
        QTest::newRow("absent lookup") << QByteArray("Q31X") << QByteArray() << "" << 434 << 439 << true;
        QTest::newRow("no data after the digits") << QByteArray("U11") << QByteArray() << "" << 435 << 440 << true;
        QTest::newRow("unknown command") << QByteArray("Z123") << QByteArray() << "" << 0 << 0 << false;
        QTest::newRow("empty request") << QByteArray("") << QByteArray() << "" << 0 << 0 << false;
    }
    void managerOpen()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(QString, called);
        QFETCH(int, caption);
        QFETCH(int, warning);
        QFETCH(bool, refreshArmed);
        openManager();
        QTimer& refresh = m_program->mainWindow().tmrRFManager;
        refresh.start(5000);

        QVERIFY(sendRequest(request));
        QCOMPARE(m_calls, called.isEmpty() ? QStringList() : QStringList{called});
        QCOMPARE(m_program->mainWindow().panel(Panel::Receive).caption, QString::fromLatin1(request));
        QCOMPARE(refresh.isActive(), refreshArmed);
        if (refreshArmed)
            QCOMPARE(refresh.interval(), 500);
        const auto& shown = m_program->dialogs().shown;
        if (caption) {
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown[0].icon, Dialogs::Icon::Warning);
            QCOMPARE(shown[0].caption, RT(caption));
            QCOMPARE(shown[0].text, RT(warning));
        } else {
            QVERIFY(shown.isEmpty());
        }

        // A request with a known answer shows whether anything came before it.
        QVERIFY(sendRequest("U11next"));
        if (!reply.isEmpty())
            QCOMPARE(m_terminal->reply(), reply);
        QCOMPARE(m_terminal->reply(), QByteArray("U11OK\r"));
    }

    // A terminal that sends bad requests at full speed puts each warning in the log once, and its
    // count when the second is over; other warnings and other terminals are counted apart.
    void repeatedWarningsAreCounted_data()
    {
        QTest::addColumn<int>("terminals");
        QTest::addColumn<QList<QByteArray>>("pattern"); // sent in turn by every terminal
        QTest::addColumn<int>("rounds");
        QTest::addColumn<QStringList>("shownAtOnce");
        QTest::addColumn<QStringList>("counts"); // shown when the second is over
        QTest::newRow("one bad request from one terminal")
            << 1 << QList<QByteArray>{"Q61ABC"} << 3000 << QStringList{RT(438)}
            << QStringList{RT(438) + " (2999 more from T01)"};
        QTest::newRow("two bad requests in turn")
            << 1 << QList<QByteArray>{"Q61ABC", "U11"} << 1500 << QStringList{RT(438), RT(440)}
            << QStringList{RT(438) + " (1499 more from T01)", RT(440) + " (1499 more from T01)"};
        QTest::newRow("two terminals") << 2 << QList<QByteArray>{"I41X"} << 1500 << QStringList{RT(439), RT(439)}
                                       << QStringList{RT(439) + " (1499 more from T01)",
                                                      RT(439) + " (1499 more from T02)"};
    }
    void repeatedWarningsAreCounted()
    {
        QFETCH(int, terminals);
        QFETCH(QList<QByteArray>, pattern);
        QFETCH(int, rounds);
        QFETCH(QStringList, shownAtOnce);
        QFETCH(QStringList, counts);
        openManager();
        // No received-data file: a reading warns with 439.
        m_program->run().records().rf.FileName.clear();
        m_program->run().records().atf.RFReadingForm = true;
        gate().procedures().reading = &RFReading;
        m_program->mainWindow().button(Button::Start).visible = false;
        m_program->run().records().form[1].LookupFile = 4;

        std::vector<TerminalClient*> senders{m_terminal.get()};
        TerminalClient second(QStringLiteral("127.0.0.2"));
        if (terminals == 2) {
            QVERIFY(second.connectTo(link().serverPort()));
            QCOMPARE(waitForSlot(link(), second.address()), 2);
            senders.push_back(&second);
        }
        QByteArray flood;
        for (int r = 0; r < rounds; ++r) {
            for (const QByteArray& request : std::as_const(pattern))
                flood += request + '\r';
        }
        QElapsedTimer clock;
        clock.start();
        for (TerminalClient* t : senders)
            t->send(flood + "U11next\r");
        // Requests of a terminal are handled in order: its last answer comes after its flood.
        for (TerminalClient* t : senders)
            QCOMPARE(t->reply(), QByteArray("U11OK\r"));
        const qint64 floodMs = clock.elapsed();

        // What came of the flood: every warning once, then what was counted of it.
        static const QRegularExpression countPattern(QStringLiteral("^(.*) \\((\\d+) more from (T\\d+)\\)$"),
                                                     QRegularExpression::DotMatchesEverythingOption);
        const qint64 expectedTotal = qint64(rounds) * pattern.size() * terminals;
        QStringList plain, counted;
        qint64 total = 0;
        QHash<QString, qint64> perSource;
        const auto take = [&] {
            plain.clear();
            counted.clear();
            perSource.clear();
            total = 0;
            for (const auto& shown : std::as_const(m_program->dialogs().shown)) {
                const QRegularExpressionMatch m = countPattern.match(shown.text);
                if (m.hasMatch()) {
                    counted << shown.text;
                    perSource[m.captured(1) + m.captured(3)] += m.captured(2).toLongLong();
                    total += m.captured(2).toLongLong();
                } else {
                    plain << shown.text;
                    ++total;
                }
            }
            return total;
        };
        QTRY_COMPARE_WITH_TIMEOUT(take(), expectedTotal, NetworkPatienceMs);
        plain.sort();
        shownAtOnce.sort();
        QCOMPARE(plain, shownAtOnce);
        // Each warning and terminal counts the rest of its flood, whatever the seconds it took.
        QHash<QString, qint64> expectedPerSource;
        for (const QString& c : std::as_const(counts)) {
            const QRegularExpressionMatch m = countPattern.match(c);
            expectedPerSource[m.captured(1) + m.captured(3)] += m.captured(2).toLongLong();
        }
        QCOMPARE(perSource, expectedPerSource);
        // At most one count a second for each: one alone when the flood took less than a second.
        QVERIFY(counted.size() <= counts.size() * (floodMs / 1000 + 2));
        if (floodMs < 1000) {
            counted.sort();
            counts.sort();
            QCOMPARE(counted, counts);
        }
        // A second later with nothing new, nothing more is shown.
        const qsizetype before = m_program->dialogs().shown.size();
        QTest::qWait(1500);
        QCOMPARE(m_program->dialogs().shown.size(), before);
    }

    void failingProcedureDropsTheRequest_data()
    {
        QTest::addColumn<bool>("failure");
        QTest::newRow("a failure") << true;
        QTest::newRow("any other exception") << false;
    }
    void failingProcedureDropsTheRequest()
    {
        QFETCH(bool, failure);
        openManager();
        gate().procedures().query = [failure](RequestContext&, int, int, const QString&) -> QString {
            if (failure)
                throw Failure(ErrorNumber::DeviceIOError, QStringLiteral("gone"));
            throw std::runtime_error("gone");
        };
        m_program->mainWindow().tmrRFManager.start(5000);
        QVERIFY(sendRequest("Q11ABC"));
        QVERIFY(!m_program->mainWindow().tmrRFManager.isActive());
        QVERIFY(!QFile::exists(m_program->path("Error.lst")));
        QVERIFY(sendRequest("U11next"));
        QCOMPARE(m_terminal->reply(), QByteArray("U11OK\r"));
    }
};

// Runs with a QCoreApplication, so no display is needed. The class is declared in a source file,
// so its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestParse)
#include "TestParse.moc"
