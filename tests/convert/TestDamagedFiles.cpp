// Templates and lookup files as they come back from the field: cut short, saved in another code
// page or with a byte-order mark, with other line ends, tabs, or grown to 2 GB. Each is answered
// with its usual message, or loads as its bytes say, and nothing crashes.
#include "ConvertTestSupport.h"

#include "app/ConvertTextCommand.h"
#include "app/OpenTemplateCommand.h"
#include "app/Program.h"
#include "database/ConvertText.h"
#include "database/ConvertTextReader.h"
#include "database/RFManager.h"
#include "shell/ResourceText.h"
#include "shell/SystemLanguage.h"
#include "support/TestSupport.h"
#include "template/OpenTemplate.h"

#include <QFile>
#include <QTest>

#include <memory>

using namespace ConvertTest;

namespace {

constexpr qint64 TwoGigabytes = qint64(2) << 30;

QByteArray exampleBytes(const QString& name)
{
    QFile file(QStringLiteral(FERRO_EXAMPLES_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file as a careless transfer leaves it: every line feed written as carriage return and
// line feed.
QByteArray textModeTransfer(const QByteArray& bytes)
{
    QByteArray out = bytes;
    return out.replace("\n", "\r\n");
}

// Writes bytes, then makes the file size bytes long with a sparse tail of zeros (nothing of it
// is written to the disk).
bool writeFile(const QString& path, const QByteArray& bytes, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    return size <= bytes.size() || file.resize(size);
}

QString latin1(const char* text)
{
    return QString::fromLatin1(text);
}

} // namespace

Q_DECLARE_METATYPE(ConvertTest::Layout)

class TestDamagedFiles : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestProgram> m_program;

    QStringList warnings() const
    {
        QStringList texts;
        for (const ScriptedDialogs::Shown& s : std::as_const(m_program->dialogs().shown)) {
            if (s.buttons == Dialogs::Buttons::Ok)
                texts << s.text;
        }
        return texts;
    }

private Q_SLOTS:
    void init()
    {
        m_program = std::make_unique<TestProgram>();
        m_program->manager().reset();
    }
    void cleanup()
    {
        m_program->manager().reset();
        m_program.reset();
    }

    void damagedTemplate_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("size"); // with a sparse tail of zeros up to this size
        QTest::addColumn<bool>("japanese");
        QTest::addColumn<QString>("outcome"); // "loaded", a resource text after the name, or "log"

        const QByteArray stock = exampleBytes(QStringLiteral("stock.ulv"));
        QTest::newRow("whole") << stock << qint64(0) << false << "loaded";
        QTest::newRow("empty file") << QByteArray() << qint64(0) << false << "129";
        QTest::newRow("cut after the header") << stock.left(9) << qint64(0) << false << "134";
        QTest::newRow("cut inside form 1") << stock.left(600) << qint64(0) << false << "134";
        // Without its lookups the template still has its RF reading form, and loads as one that only
        // writes readings.
        QTest::newRow("cut before the lookups") << stock.left(3093) << qint64(0) << false << "loaded";
        QTest::newRow("cut inside lookup 1's field names") << stock.left(3150) << qint64(0) << false << "loaded";
        QTest::newRow("UTF-8 byte-order mark in front") << "\xEF\xBB\xBF" + stock << qint64(0) << false << "129";
        QTest::newRow("a lookup text file chosen by mistake")
            << exampleBytes(QStringLiteral("items.txt")) << qint64(0) << false << "129";
        QTest::newRow("line feeds widened by a text-mode transfer")
            << textModeTransfer(stock) << qint64(0) << false << "134";
        QTest::newRow("Windows-1252 texts on a Japanese system")
            << stock.left(278) + "Caf\xE9 au" + stock.mid(285) << qint64(0) << true << "log";
        QTest::newRow("2 GB: a whole template, then zeros") << stock << TwoGigabytes << false << "loaded";
        QTest::newRow("2 GB of zeros") << QByteArray() << TwoGigabytes << false << "129";
    }
    void damagedTemplate()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, size);
        QFETCH(bool, japanese);
        QFETCH(QString, outcome);
        QVERIFY(!exampleBytes(QStringLiteral("stock.ulv")).isEmpty());
        if (japanese)
            m_program->run().language().setName(QStringLiteral("Japanese"));

        const QString path = m_program->path(QStringLiteral("field.ulv"));
        QVERIFY(writeFile(path, bytes, size));
        QString loaded;
        bool logged = false;
        try {
            loaded = openTemplateFile(path);
        } catch (const LoggedError&) {
            logged = true;
        }
        QFile::remove(path);

        if (outcome == QLatin1String("log")) {
            QVERIFY(logged);
            QVERIFY(m_program->readFile(QStringLiteral("Error.lst")).contains("GetAtfFormProperty (1)"));
        } else if (outcome == QLatin1String("loaded")) {
            QVERIFY(!logged);
            QCOMPARE(loaded, path);
            QCOMPARE(warnings(), QStringList());
            QCOMPARE(m_program->run().records().atf.AtfVersion, QStringLiteral("UlvS-1.11"));
        } else {
            QVERIFY(!logged);
            QCOMPARE(loaded, QString());
            QCOMPARE(warnings(), QStringList{path + RT(outcome.toInt())});
            QCOMPARE(m_program->run().records().atf.FormQuantity, 0);
        }
    }

    void damagedLookupFile_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("size"); // with a sparse tail of zeros up to this size
        QTest::addColumn<bool>("japanese");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("warning"); // after the file title, or the whole text with a leading "="

        const Layout items = itemsLayout();
        const Layout numbered{{{"No", 6, 1}, {"Name", 20, 0}}};
        const Layout named{{{"Code", 6, 0}, {"Name", 20, 0}}};
        const Layout tabs{{{"Code", 6, 0}, {"Name", 20, 0}}, 9};
        const QByteArray good = "A1,Bolt,12,0.25\r\n";

        QTest::newRow("Windows line ends")
            << items << good + "A2,Nut,7,0.1\r\n"
            << qint64(0) << false << QStringList{"A1|Bolt|12|0.25", "A2|Nut|7|0.1"} << QString();
        QTest::newRow("mixed line ends") << items << QByteArray("A1,Bolt,12,0.25\nA2,Nut,7,0.1\r\nA3,Pin,1,1\r")
                                         << qint64(0) << false
                                         << QStringList{"A1|Bolt|12|0.25", "A2|Nut|7|0.1", "A3|Pin|1|1"} << QString();
        // After the last delimiter the rest of the line stands for every further field.
        QTest::newRow("cut inside the last line's fields")
            << items << good + "A2,Nu" << qint64(0) << false << QStringList() << "=Qty+L2+198+213";
        QTest::newRow("cut after the last line's quantity")
            << items << good + "A2,Nut,7" << qint64(0) << false << QStringList{"A1|Bolt|12|0.25", "A2|Nut|7|7"}
            << QString();
        QTest::newRow("cut inside a double-byte character")
            << named << QByteArray("A1,Bolt\r\nA2,\x83\x7B\x83") << qint64(0) << true
            << QStringList{"A1|Bolt", QString::fromUtf8("A2|\u30DC")} << QString();
        // A byte-order mark at the start is skipped; the rest is read in the code page as always.
        QTest::newRow("UTF-8 byte-order mark before a text key")
            << items << "\xEF\xBB\xBF" + good << qint64(0) << false << QStringList{"A1|Bolt|12|0.25"} << QString();
        QTest::newRow("UTF-8 byte-order mark before a number")
            << numbered
            << QByteArray("\xEF\xBB\xBF"
                          "1,Bolt\r\n")
            << qint64(0) << false << QStringList{"1|Bolt"} << QString();
        QTest::newRow("UTF-8 text on a Windows-1252 system")
            << items << QByteArray("A1,M\xC3\xBCller,12,0.25\r\n") << qint64(0) << false
            << QStringList{latin1("A1|M\xC3\xBCller|12|0.25")} << QString();
        QTest::newRow("Shift_JIS text on a Windows-1252 system")
            << items << QByteArray("A1,\x83\x7B\x83\x8B\x83\x67,12,0.25\r\n") << qint64(0) << false
            << QStringList{QString::fromUtf8("A1|\u0192{\u0192\u2039\u0192g|12|0.25")} << QString();
        QTest::newRow("Windows-1252 text on a Japanese system")
            << items << QByteArray("A1,Caf\xE9,12,0.25\r\n") << qint64(0) << true
            << QStringList{QString::fromUtf8("A1|Caf\uFFFD|12|0.25")} << QString();
        QTest::newRow("tabs where the layout has commas") << items << QByteArray("A1\tBolt\t12\t0.25\r\n") << qint64(0)
                                                          << false << QStringList() << "=Qty+L1+198+213";
        QTest::newRow("tab-delimited layout") << tabs << QByteArray("A1\tBolt\r\nA2\tNut\r\n") << qint64(0) << false
                                              << QStringList{"A1|Bolt", "A2|Nut"} << QString();
        QTest::newRow("a tab inside a text field") << items << QByteArray("A1,Hex\tbolt,12,0.25\r\n") << qint64(0)
                                                   << false << QStringList{"A1|Hex\tbolt|12|0.25"} << QString();
        QTest::newRow("a tab after a number")
            << items << QByteArray("A1,Bolt,12\t,0.25\r\n") << qint64(0) << false << QStringList() << "=Qty+L1+198+213";
        QTest::newRow("a tail of zeros left by a preallocating copy")
            << items << good + QByteArray(100, '\0') << qint64(0) << false << QStringList() << "=Code+L2+198+212";
        // A line past the reader's cap is refused as too long, not by a field it cuts.
        QTest::newRow("2 GB: good lines, then zeros")
            << items << good << TwoGigabytes << false << QStringList() << "=items.txt+L2+478+1048576+477";
        QTest::newRow("2 GB of zeros") << items << QByteArray() << TwoGigabytes << false << QStringList()
                                       << "=items.txt+L1+478+1048576+477";
    }
    void damagedLookupFile()
    {
        QFETCH(Layout, layout);
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, size);
        QFETCH(bool, japanese);
        QFETCH(QStringList, rows);
        QFETCH(QString, warning);
        Records& r = m_program->run().records();
        if (japanese)
            m_program->run().language().setName(QStringLiteral("Japanese"));

        defineLookup(r, 1, layout);
        const QString path = m_program->path(QStringLiteral("items.txt"));
        QVERIFY(writeFile(path, bytes, size));
        m_program->dialogs().fileNames.enqueue(path);
        r.CurrentLookup = 1;
        const bool converted = ConvertTexttoDatabase(1);
        QFile::remove(path);

        const QStringList shown = warnings();
        QCOMPARE(converted, warning.isEmpty());
        if (warning.isEmpty()) {
            QCOMPARE(shown, QStringList());
        } else {
            QCOMPARE(shown, QStringList{ConvertTest::expectedWarning(warning)});
        }
        QCOMPARE(tableRows(r.atf.ConnectionString, QStringLiteral("Select * From [items]")), rows);
    }

    // A line longer than the cap keeps its first bytes, and the reading goes on after its end, so
    // that a file without line ends is read in bounded memory.
    void overlongLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("size"); // with a sparse tail of zeros up to this size
        QTest::addColumn<QChar>("filler"); // what the long first line is made of
        QTest::addColumn<QStringList>("after"); // the lines after it

        constexpr qint64 block = ConvertTextReader::BlockSize;
        const QByteArray longLine(3 * 1024 * 1024, 'x');
        QTest::newRow("CR LF") << longLine + "\r\nA1,B\r\n" << qint64(0) << QChar('x') << QStringList{"A1,B"};
        QTest::newRow("LF") << longLine + "\nA1,B\nC" << qint64(0) << QChar('x') << QStringList{"A1,B", "C"};
        QTest::newRow("CR at the end of a block, LF in the next") << QByteArray(8 * block - 1, 'x') + "\r\nA1\r\n"
                                                                  << qint64(0) << QChar('x') << QStringList{"A1"};
        QTest::newRow("no line end") << longLine << qint64(0) << QChar('x') << QStringList();
        QTest::newRow("2 GB of zeros") << QByteArray() << TwoGigabytes << QChar(0) << QStringList();
        QTest::newRow("2 GB of zeros after a line")
            << QByteArray("A1,B\r\n") << TwoGigabytes << QChar(0) << QStringList();
    }
    void overlongLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, size);
        QFETCH(QChar, filler);
        QFETCH(QStringList, after);

        const QString path = m_program->path(QStringLiteral("long.txt"));
        QVERIFY(writeFile(path, bytes, size));
        ConvertTextReader reader;
        QVERIFY(reader.open(path));
        QString line;
        QVERIFY(reader.readLine(&line));
        if (bytes.startsWith("A1,B")) {
            QCOMPARE(line, QStringLiteral("A1,B"));
            QVERIFY(!reader.lineTooLong());
            QVERIFY(reader.readLine(&line));
        }
        QCOMPARE(line.size(), ConvertTextReader::LineCap);
        QCOMPARE(line.count(filler), line.size());
        QVERIFY(reader.lineTooLong());
        const qint64 longLineNumber = reader.lineNumber();
        QCOMPARE(longLineNumber, bytes.startsWith("A1,B") ? 2 : 1);
        QStringList rest;
        while (reader.readLine(&line)) {
            rest << line;
            QVERIFY(!reader.lineTooLong());
            QCOMPARE(reader.lineNumber(), longLineNumber + rest.size());
        }
        reader.close();
        QFile::remove(path);
        QCOMPARE(rest, after);
    }
};

QTEST_GUILESS_MAIN(TestDamagedFiles)
#include "TestDamagedFiles.moc"
