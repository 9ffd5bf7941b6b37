/*
 * Checks, against real files, how received readings become lines on disk, a running count and an
 * echo in the manager window. A test changes the reading settings in the program's records, opens
 * the file through the create or append command, sends lines and then compares the file's bytes
 * through a handle of its own. Settings come before the open, because the mode and path matter at
 * that moment. The later tests follow the numbering of lines through a sync, which is begun, run
 * and ended as three separate steps, and check which lines count as on the disk and which as given
 * up.
 */
#include "ReadingTestSupport.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include "app/ManagerWindowState.h"
#include "app/Program.h"
#include "app/RFReadingCommands.h"
#include "database/RFManager.h"
#include "reading/DateTimeStamps.h"
#include "reading/RFReadingEvents.h"
#include "reading/RFReadingFile.h"
#include "shell/Failure.h"
#include "shell/ResourceText.h"
#include "template/Records.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>
#include <thread>

namespace {

// What a reading request does with a line: written, then shown in the manager window's echo.
void writeAndEcho(Program& run, const QString& data)
{
    // The write comes first because it raises the count that the signal then carries. If it
    // throws, the signal is not sent, so a failed line is never echoed.
    const QString line = run.readingFile().write(data);
    // The echo receives the line as the writer made it, with stamp, replacements and line end, and
    // not the raw data.
    Q_EMIT run.readingEvents().readingWritten(line, run.records().rf.RecordCount);
}

} // namespace

// Qt Test runs init and cleanup around each test function and around each row of its data table,
// so no row sees the file or count of another.
class TestRFReadingFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void lineBytes_data();
    void lineBytes();
    void withoutLineEndsReadingsRunTogether();
    void openModes_data();
    void openModes();
    void overwriteEmptiesAtOpenNotPerLine();
    void createKeepsAnOpenStream();
    void lineReachesTheFileBeforeWriteReturns();
    void countAndEchoFollowEachLine();
    void echoIsEmptiedPastTheLimit_data();
    void echoIsEmptiedPastTheLimit();
    void countGoesOnPast32767();
    void writeWithoutOpenFileThrows();
    void failedWriteThrowsAndCountsNothing();
    void syncBesideRunsAfterTheStreamIsClosed();
    void failedSyncGivesUpItsLines();
    void createInMissingFolderIsLogged();
    void startAppendsToTheExistingFile();
    void startDoesNotCreateAMissingFile();
    void keptUnderTheNextFreeName();
    void failedWriteLeavesTheFileAsItWas();
    void fileMovedOrDeletedIsMadeAgainAtItsPath_data();
    void fileMovedOrDeletedIsMadeAgainAtItsPath();
    void syncVouchesOnlyForTheFileAtItsPath_data();
    void syncVouchesOnlyForTheFileAtItsPath();

private:
    // The run's RF reading settings, and the file they name.
    RFReadingProperty& rf() const { return m_program->run().records().rf; }
    // Worked out from the settings on each call, so it follows a test that changes the folder or
    // name halfway.
    QString filePath() const { return RFReadingFilePath(rf()); }
    RFReadingFile& file() { return m_program->run().readingFile(); }
    QByteArray fileBytes() const;

    // Owns the program under test, and with it the records, the window state and the reading file
    // that the accessors above hand out.
    std::unique_ptr<TestProgram> m_program;
};

// The fixed clock gives each stamp the same text, 2024/03/05 and 09:07:03, which the expected
// bytes spell out.
void TestRFReadingFile::init()
{
    m_program = std::make_unique<TestProgram>();
    setClock([] { return fixedInstant(); });
    // The label is the count followed directly by this text, so the leading space is what
    // separates them in "3 readings".
    resourceText().set(190, QStringLiteral(" readings"));
    rf().FileName = QStringLiteral("received.txt");
    m_program->managerWindow().lblRecord.clear();
    m_program->managerWindow().txtRecord.clear();
}

// Runs after a failed test as well. The file is closed while the program that holds it still
// exists; the program itself goes last.
void TestRFReadingFile::cleanup()
{
    file().close();
    setClock({});
    m_program->managerWindow().lblRecord.clear();
    m_program->managerWindow().txtRecord.clear();
    m_program.reset();
}

// Reads through a new handle, so it sees only what has really reached the file. The marker for a
// file that cannot be opened keeps a missing file apart from an empty one, which gives an empty
// array.
QByteArray TestRFReadingFile::fileBytes() const
{
    QFile file(filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Each row changes the default settings by name and gives the exact bytes expected. The defaults,
// seen in the first row, are no stamp, no replacement and a line end of CR LF.
void TestRFReadingFile::lineBytes_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("no stamp, no delimiter") << ""
                                            << "A001,5" << QByteArray("A001,5\r\n");
    QTest::newRow("stamp before the data") << "AddTimeStamp=1"
                                           << "A001,5" << QByteArray("2024/03/05,09:07:03,A001,5\r\n");
    QTest::newRow("stamp after the data") << "AddTimeStamp=1 TimeStampStyle=1"
                                          << "A001,5" << QByteArray("A001,5,2024/03/05,09:07:03\r\n");
    // Replacement runs over the finished line, so the commas that belong to the stamp turn into
    // semicolons along with the one in the data.
    QTest::newRow("stamp after, comma to semicolon") << "AddTimeStamp=1 TimeStampStyle=1 AddReplace=1"
                                                     << "A001,5" << QByteArray("A001;5;2024/03/05;09:07:03\r\n");
    // With all six parts off the stamp is empty, and the comma that would join it to the data is
    // left out too.
    QTest::newRow("empty stamp adds no delimiter")
        << "AddTimeStamp=1 AddYear=0 AddMonth=0 AddDay=0 AddHour=0 AddMinute=0 AddSecond=0"
        << "A001,5" << QByteArray("A001,5\r\n");
    // Only a wholly empty stamp loses its delimiters. Here the date is followed by the separator,
    // an empty time and the joining comma, hence two commas in a row.
    QTest::newRow("time parts off leave two delimiters") << "AddTimeStamp=1 AddHour=0 AddMinute=0 AddSecond=0"
                                                         << "A001,5" << QByteArray("2024/03/05,,A001,5\r\n");
    QTest::newRow("date parts off after the data") << "AddTimeStamp=1 TimeStampStyle=1 AddYear=0 AddMonth=0 AddDay=0"
                                                   << "A001,5" << QByteArray("A001,5,,09:07:03\r\n");
    // Empty data gets no joining comma, so the line does not start with a delimiter.
    QTest::newRow("stamp after empty data") << "AddTimeStamp=1 TimeStampStyle=1"
                                            << "" << QByteArray("2024/03/05,09:07:03\r\n");
    // The setting drops only the delimiter between date and time; the one between stamp and data
    // stays.
    QTest::newRow("stamp before, no separate") << "AddTimeStamp=1 AddSeparate=0"
                                               << "A" << QByteArray("2024/03/0509:07:03,A\r\n");
    // One delimiter setting serves both places, between date and time and between stamp and data.
    QTest::newRow("template delimiter") << "AddTimeStamp=1 Delimiter=2"
                                        << "A" << QByteArray("2024/03/05;09:07:03;A\r\n");
    QTest::newRow("empty data") << ""
                                << "" << QByteArray("\r\n");
    QTest::newRow("last two replaced") << "AddReplace=1"
                                       << "AB,," << QByteArray("AB;;\r\n");
    QTest::newRow("one-character line replaced") << "AddReplace=1"
                                                 << "," << QByteArray(";\r\n");
    // The codes 97 and 98 are a and b. The capital A stays, so the comparison minds case.
    QTest::newRow("replace is exact") << "AddReplace=1 Replace1=97 Replace2=98"
                                      << "aAa" << QByteArray("bAb\r\n");
    // Code 13 is CR. The one inside the data becomes A while the closing CR LF survives, which
    // holds only if the line end is added after the replacement.
    QTest::newRow("replace never touches the line end") << "AddReplace=1 Replace1=13 Replace2=65"
                                                        << "x\ry" << QByteArray("xAy\r\n");
    // Code 233 is the accented e, and 101 the plain one.
    QTest::newRow("replace a code-page character")
        << "AddReplace=1 Replace1=233 Replace2=101" << QString::fromUtf8("caf\u00e9") << QByteArray("cafe\r\n");
    QTest::newRow("CR only") << "AddLineFeed=0"
                             << "A" << QByteArray("A\r");
    QTest::newRow("LF only") << "AddReturn=0"
                             << "A" << QByteArray("A\n");
    QTest::newRow("no line end") << "AddReturn=0 AddLineFeed=0"
                                 << "A" << QByteArray("A");
    // Each character becomes a single byte, E9 and 80 as in Windows-1252; UTF-8 would need two
    // bytes and three.
    QTest::newRow("system code page") << "" << QString::fromUtf8("\u00e9\u20ac") << QByteArray("\xe9\x80\r\n");
}

void TestRFReadingFile::lineBytes()
{
    QFETCH(QString, settings);
    QFETCH(QString, data);
    QFETCH(QByteArray, bytes);
    applyReadingSettings(m_program->run().records(), settings);
    CreateRFReadingFile(file());
    QVERIFY(file().isOpen());
    writeAndEcho(m_program->run(), data);
    QCOMPARE(fileBytes(), bytes);
}

// Neither file nor echo adds a separator of its own, so with both line end settings off two
// readings cannot be told apart.
void TestRFReadingFile::withoutLineEndsReadingsRunTogether()
{
    applyReadingSettings(m_program->run().records(), QStringLiteral("AddReturn=0 AddLineFeed=0"));
    CreateRFReadingFile(file());
    writeAndEcho(m_program->run(), QStringLiteral("A1"));
    writeAndEcho(m_program->run(), QStringLiteral("B2"));
    QCOMPARE(fileBytes(), QByteArray("A1B2"));
    QCOMPARE(m_program->managerWindow().txtRecord, QStringLiteral("A1B2"));
}

// Modes 0 and 2 start the file afresh and first keep any old content beside it; mode 1 adds to
// what is there. In every mode a missing file is created.
void TestRFReadingFile::openModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("existing"); // "<missing>" for no file
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("kept"); // what FILE.1 holds afterwards
    const QByteArray none("<missing>");
    QTest::newRow("overwrite empties the file, kept first")
        << 0 << QByteArray("old\r\n") << QByteArray("X\r\n") << QByteArray("old\r\n");
    QTest::newRow("append keeps the content") << 1 << QByteArray("old\r\n") << QByteArray("old\r\nX\r\n") << none;
    QTest::newRow("new file mode writes like overwrite")
        << 2 << QByteArray("old\r\n") << QByteArray("X\r\n") << QByteArray("old\r\n");
    // An empty file has no content to lose, so no numbered copy appears.
    QTest::newRow("overwrite of an empty file keeps nothing") << 0 << QByteArray() << QByteArray("X\r\n") << none;
    QTest::newRow("overwrite creates") << 0 << none << QByteArray("X\r\n") << none;
    QTest::newRow("append creates") << 1 << none << QByteArray("X\r\n") << none;
    QTest::newRow("new file mode creates") << 2 << none << QByteArray("X\r\n") << none;
}

void TestRFReadingFile::openModes()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, existing);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, kept);
    // The marker leaves the path without a file, whereas an empty array does write one, of zero
    // bytes. The two cases must stay distinct.
    if (existing != "<missing>")
        m_program->writeFile(filePath(), existing);
    rf().FileMode = mode;
    CreateRFReadingFile(file());
    writeAndEcho(m_program->run(), QStringLiteral("X"));
    QCOMPARE(fileBytes(), bytes);
    // The kept copy gets number 1 because no numbered copy exists yet in the new program's folder.
    QFile keptFile(filePath() + QStringLiteral(".1"));
    QCOMPARE(keptFile.open(QIODevice::ReadOnly) ? keptFile.readAll() : QByteArray("<missing>"), kept);
}

// No mode is set, so this also shows that the default is to overwrite. The check before the first
// line proves that the open empties the file; the second line must then leave the first in place.
void TestRFReadingFile::overwriteEmptiesAtOpenNotPerLine()
{
    m_program->writeFile(filePath(), "old\r\n");
    CreateRFReadingFile(file());
    QCOMPARE(fileBytes(), QByteArray());
    writeAndEcho(m_program->run(), QStringLiteral("A"));
    writeAndEcho(m_program->run(), QStringLiteral("B"));
    QCOMPARE(fileBytes(), QByteArray("A\r\nB\r\n"));
}

// The default mode overwrites, so a second real open would leave only the line B in the file.
void TestRFReadingFile::createKeepsAnOpenStream()
{
    CreateRFReadingFile(file());
    writeAndEcho(m_program->run(), QStringLiteral("A"));
    CreateRFReadingFile(file()); // already open: must neither reopen nor empty the file
    writeAndEcho(m_program->run(), QStringLiteral("B"));
    QCOMPARE(fileBytes(), QByteArray("A\r\nB\r\n"));
}

void TestRFReadingFile::lineReachesTheFileBeforeWriteReturns()
{
    CreateRFReadingFile(file());
    // Opened after the create command, since opening for reading does not make a missing file.
    QFile reader(filePath());
    QVERIFY(reader.open(QIODevice::ReadOnly));
    writeAndEcho(m_program->run(), QStringLiteral("A001"));
    // Read through a second handle while the stream stays open: nothing may wait in a buffer.
    QCOMPARE(reader.readAll(), QByteArray("A001\r\n"));
    writeAndEcho(m_program->run(), QStringLiteral("A002"));
    // The reader stands behind the six bytes it has already read, so it returns just the second
    // line.
    QCOMPARE(reader.readAll(), QByteArray("A002\r\n"));
}

void TestRFReadingFile::countAndEchoFollowEachLine()
{
    CreateRFReadingFile(file());
    writeAndEcho(m_program->run(), QStringLiteral("A"));
    writeAndEcho(m_program->run(), QStringLiteral("B"));
    writeAndEcho(m_program->run(), QStringLiteral("C"));
    QCOMPARE(rf().RecordCount, 3);
    QCOMPARE(m_program->managerWindow().lblRecord, QStringLiteral("3 readings"));
    QCOMPARE(m_program->managerWindow().txtRecord, QStringLiteral("A\r\nB\r\nC\r\n"));
}

// The limit of 40000 is held against the length after adding: 39990 + 8 + 2 is exactly 40000 and
// stays, while 39990 + 9 + 2 is 40001, so the box is emptied and holds the 11 new characters
// alone. The line itself is never cut, which is why an empty box may end up at 40002.
void TestRFReadingFile::echoIsEmptiedPastTheLimit_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("dataLength");
    QTest::addColumn<int>("after");
    // The line is the data plus CR LF.
    QTest::newRow("exactly at the limit is kept") << 39990 << 8 << 40000;
    QTest::newRow("one past the limit empties") << 39990 << 9 << 11;
    QTest::newRow("empty box takes a long line") << 0 << 40000 << 40002;
    QTest::newRow("short box grows") << 100 << 8 << 110;
}

void TestRFReadingFile::echoIsEmptiedPastTheLimit()
{
    QFETCH(int, before);
    QFETCH(int, dataLength);
    QFETCH(int, after);
    CreateRFReadingFile(file());
    // Filling the box directly reaches the limit without writing thousands of readings first.
    m_program->managerWindow().txtRecord = QString(before, QLatin1Char('x'));
    const QString data(dataLength, QLatin1Char('d'));
    writeAndEcho(m_program->run(), data);
    QCOMPARE(m_program->managerWindow().txtRecord.size(), after);
    // Whether or not the old text was dropped, the newest line must stand complete at the end.
    QVERIFY(m_program->managerWindow().txtRecord.endsWith(data + QStringLiteral("\r\n")));
}

// 32767 is the largest signed 16-bit number, so the count needs a wider type to go on to 32768.
// The value is set before the open, which shows that opening does not reset the count.
void TestRFReadingFile::countGoesOnPast32767()
{
    rf().RecordCount = 32767;
    CreateRFReadingFile(file());
    writeAndEcho(m_program->run(), QStringLiteral("A"));
    QCOMPARE(rf().RecordCount, 32768);
    QCOMPARE(m_program->managerWindow().lblRecord, QStringLiteral("32768 readings"));
    QCOMPARE(fileBytes(), QByteArray("A\r\n"));
}

// Covers both ways to be without a stream: never opened, and closed again. In neither case may a
// line be counted or reach the file.
void TestRFReadingFile::writeWithoutOpenFileThrows()
{
    QVERIFY(!file().isOpen());
    QVERIFY_THROWS_EXCEPTION(Failure, file().write(QStringLiteral("A")));
    QCOMPARE(rf().RecordCount, 0);

    CreateRFReadingFile(file());
    file().close();
    QVERIFY(!file().isOpen());
    QVERIFY_THROWS_EXCEPTION(Failure, file().write(QStringLiteral("A")));
    QCOMPARE(fileBytes(), QByteArray());
}

void TestRFReadingFile::failedWriteThrowsAndCountsNothing()
{
    // The full device accepts the open and refuses every write.
    rf().Directory = QStringLiteral("/dev");
    rf().FileName = QStringLiteral("full");
    // The path is now /dev/full, which not every platform has.
    if (!QFile::exists(filePath()))
        QSKIP("this system has no full device");
    CreateRFReadingFile(file());
    QVERIFY(file().isOpen());
    QVERIFY_THROWS_EXCEPTION(Failure, file().write(QStringLiteral("A")));
    // A line that was refused must not show up in the count.
    QCOMPARE(rf().RecordCount, 0);
    QCOMPARE(m_program->managerWindow().txtRecord, QString());
}

// A sync begun for another thread reaches the file through a handle of its own: the file may be
// closed before it runs.
void TestRFReadingFile::syncBesideRunsAfterTheStreamIsClosed()
{
    CreateRFReadingFile(file());
    writeAndEcho(m_program->run(), QStringLiteral("A1"));
    writeAndEcho(m_program->run(), QStringLiteral("B2"));
    // Lines are numbered as they are written, so this is the number of the second line and the
    // highest that the sync can cover.
    const quint64 written = file().linesWritten();
    RFReadingSync sync = file().beginSync();
    QVERIFY(!sync.empty());
    QCOMPARE(sync.lines(), written);
    // Taken before the close, because closing performs a sync that adds to this counter.
    const quint64 syncs = file().syncs();
    file().close();
    bool ok = false;
    // Joining at once means that the result is read only after the thread has finished, so the
    // plain bool needs no lock.
    std::thread([&] { ok = sync.run(); }).join();
    QVERIFY(ok);
    // Running the sync does not settle any line by itself; the result is handed back here, on the
    // thread that writes.
    file().endSync(sync.lines(), ok);
    QCOMPARE(file().syncs(), syncs + 1); // the one of the close
    QVERIFY(file().lineOnDisk(written));
    QVERIFY(file().lineOnDisk(written - 1));
    // Nothing is left to sync.
    CreateRFReadingFile(file());
    QVERIFY(file().beginSync().empty());
}

// A failed sync gives up every line not yet on the disk: a later sync that succeeds does not vouch
// for them, whether it ran beside the writer or in place.
void TestRFReadingFile::failedSyncGivesUpItsLines()
{
    // Remembered because the settings are about to point at a device, and the last part needs an
    // ordinary file again.
    const QString folder = rf().Directory;
    // The null device takes every write and refuses every sync.
    rf().Directory = QStringLiteral("/dev");
    rf().FileName = QStringLiteral("null");
    CreateRFReadingFile(file());
    writeAndEcho(m_program->run(), QStringLiteral("A1"));
    const quint64 lost = file().linesWritten();
    RFReadingSync sync = file().beginSync();
    QVERIFY(!sync.empty());
    QVERIFY(!sync.run());
    // The failure is reported with the number the sync covered, and the lines up to it are given
    // up.
    file().endSync(sync.lines(), false);
    QVERIFY(file().lineGivenUp(lost));
    QVERIFY(!file().lineOnDisk(lost));
    // Given up is settled: no sync is left to wait for.
    QVERIFY(file().beginSync().empty());
    writeAndEcho(m_program->run(), QStringLiteral("B2"));
    // The same rule for the sync in place: its failure gives up the second line, numbered one
    // higher.
    QVERIFY(!file().sync());
    QVERIFY(file().lineGivenUp(lost + 1));
    // Needed before the settings change, since the create command leaves an open stream alone and
    // the next line would still go to the device.
    file().close();

    // Only the folder goes back. The name stays "null", which in this folder is an ordinary file.
    rf().Directory = folder;
    CreateRFReadingFile(file());
    writeAndEcho(m_program->run(), QStringLiteral("C3"));
    RFReadingSync next = file().beginSync();
    QVERIFY(next.run());
    file().endSync(next.lines(), true);
    // The numbering runs on across the close and the new file, and the synced mark passes over the
    // two lost lines. That mark alone therefore does not tell whether a line is on the disk; the
    // lines given up must be left out, as the checks below demand.
    QCOMPARE(file().linesSynced(), lost + 2);
    QVERIFY(file().lineOnDisk(lost + 2));
    QVERIFY(!file().lineGivenUp(lost + 2));
    QVERIFY(!file().lineOnDisk(lost));
    QVERIFY(!file().lineOnDisk(lost + 1));
    QCOMPARE(fileBytes(), QByteArray("C3\r\n"));
}

// The folder is never made, so the open fails. The error that comes out has already been written
// to Error.lst with the procedure and module names.
void TestRFReadingFile::createInMissingFolderIsLogged()
{
    rf().Directory = m_program->path(QStringLiteral("gone"));
    QVERIFY_THROWS_EXCEPTION(LoggedError, CreateRFReadingFile(file()));
    QVERIFY(!file().isOpen());
    const QString log = QString::fromLatin1(m_program->readFile(QStringLiteral("Error.lst")));
    QVERIFY2(log.contains(QStringLiteral("CreateRFReadingFile")) && log.contains(QStringLiteral("FileIO")),
             qPrintable(log));
}

// The default mode would empty the file; the open used at the start appends whatever the mode
// says.
void TestRFReadingFile::startAppendsToTheExistingFile()
{
    m_program->writeFile(filePath(), "old\r\n");
    OpenRFReadingFileForAppend(file());
    QVERIFY(file().isOpen());
    writeAndEcho(m_program->run(), QStringLiteral("X"));
    QCOMPARE(fileBytes(), QByteArray("old\r\nX\r\n"));
}

// Differs from the create command, which makes a missing file even in append mode.
void TestRFReadingFile::startDoesNotCreateAMissingFile()
{
    QVERIFY_THROWS_EXCEPTION(LoggedError, OpenRFReadingFileForAppend(file()));
    QVERIFY(!file().isOpen());
    QVERIFY(!QFile::exists(filePath()));
}

// A file kept before it is emptied takes the number after the highest one there, never a name
// that is taken.
void TestRFReadingFile::keptUnderTheNextFreeName()
{
    rf().FileMode = 0;
    // These seven bytes, five letters and CR LF, are the size named in the message below.
    m_program->writeFile(filePath(), "third\r\n");
    m_program->writeFile(filePath() + QStringLiteral(".1"), "first\r\n");
    // Numbers 1 and 3 leave a gap at 2. The new copy must still become 4, one above the highest,
    // so that a higher number means a later copy. The name ending in .old is no number and does
    // not count.
    m_program->writeFile(filePath() + QStringLiteral(".3"), "second\r\n");
    m_program->writeFile(filePath() + QStringLiteral(".old"), "by hand\r\n");
    // Must be announced before the call that logs it. The test also fails if the message does not
    // come.
    QTest::ignoreMessage(
        QtInfoMsg,
        qPrintable(QStringLiteral("the received-data file %1 held 7 bytes from before: kept as %1.4").arg(filePath())));
    CreateRFReadingFile(file());
    QCOMPARE(fileBytes(), QByteArray());
    QCOMPARE(m_program->readFile(filePath() + QStringLiteral(".4")), QByteArray("third\r\n"));
    QCOMPARE(m_program->readFile(filePath() + QStringLiteral(".1")), QByteArray("first\r\n"));
    QCOMPARE(m_program->readFile(filePath() + QStringLiteral(".3")), QByteArray("second\r\n"));
    QCOMPARE(m_program->readFile(filePath() + QStringLiteral(".old")), QByteArray("by hand\r\n"));
}

// A write the disk takes only in part leaves the file as it was: the next line does not run on
// from a piece of the failed one.
void TestRFReadingFile::failedWriteLeavesTheFileAsItWas()
{
    QVERIFY(QDir(m_program->dir()).mkdir(QStringLiteral("disk")));
    SmallDisk disk;
    if (!disk.mount(m_program->path(QStringLiteral("disk"))))
        QSKIP(qPrintable(disk.reason()));
    rf().Directory = disk.folder();
    CreateRFReadingFile(file());
    writeAndEcho(m_program->run(), QStringLiteral("one"));
    // The disk is filled only after the first line is in, so the file already owns a page with
    // room left in it.
    QVERIFY(disk.fill());
    // Longer than what the page of its first line has left: a part of it would fit.
    QVERIFY_THROWS_EXCEPTION(Failure, file().write(QString(5000, QLatin1Char('B'))));
    // With pages of 4096 bytes, 4091 of the 5002 bytes would still fit behind the first line; none
    // of them may remain.
    QCOMPARE(fileBytes(), QByteArray("one\r\n"));
    QCOMPARE(rf().RecordCount, 1);
    // The stream stays open all along, so the next line also shows that the writer's position is
    // right after the failure.
    disk.free();
    writeAndEcho(m_program->run(), QStringLiteral("three"));
    QCOMPARE(fileBytes(), QByteArray("one\r\nthree\r\n"));
    QCOMPARE(rf().RecordCount, 2);
}

void TestRFReadingFile::fileMovedOrDeletedIsMadeAgainAtItsPath_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QByteArray>("atPath");
    QTest::newRow("moved, append mode") << 1 << "moved" << QByteArray("B2\r\n");
    QTest::newRow("moved, overwrite mode") << 0 << "moved" << QByteArray("B2\r\n");
    QTest::newRow("deleted, new file mode") << 2 << "deleted" << QByteArray("B2\r\n");
    // Overwrite mode does not apply here: content that someone else put at the path is kept, and
    // the line is added behind it.
    QTest::newRow("replaced, overwrite mode: the new file is kept whole")
        << 0 << "replaced" << QByteArray("new\r\nB2\r\n");
}

// Before each line the writer looks whether the path still names its file; the lines the file
// left held, and that are not known to be on the disk, are given up; a sync of that file that
// fails later gives up nothing of the new one.
void TestRFReadingFile::fileMovedOrDeletedIsMadeAgainAtItsPath()
{
    QFETCH(int, mode);
    QFETCH(QString, how);
    QFETCH(QByteArray, atPath);
    rf().FileMode = mode;
    CreateRFReadingFile(file());
    writeAndEcho(m_program->run(), QStringLiteral("A1"));
    const quint64 line = file().linesWritten();
    // Begun while the path still names the first file, so this sync belongs to that file even
    // after the writer has moved on.
    RFReadingSync sync = file().beginSync();
    const QString collected = filePath() + QStringLiteral(".collected");
    if (how == QLatin1String("deleted")) {
        QVERIFY(QFile::remove(filePath()));
    } else {
        QVERIFY(QFile::rename(filePath(), collected));
        if (how == QLatin1String("replaced"))
            m_program->writeFile(filePath(), "new\r\n");
    }
    // The warning is expected from the next write, which is when the change at the path is
    // noticed.
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("the received-data file %1 was moved, deleted or "
                                                   "replaced: readings go to the file at that path from now on")
                                        .arg(filePath())));
    writeAndEcho(m_program->run(), QStringLiteral("B2"));
    QCOMPARE(fileBytes(), atPath);
    QVERIFY(file().lineGivenUp(line));
    QVERIFY(!sync.run());
    // The late failure covers only the first file's line. The line already in the new file must
    // not be given up with it.
    file().endSync(sync.lines(), false);
    QVERIFY(!file().lineGivenUp(line + 1));
    QVERIFY(file().sync());
    QVERIFY(file().lineOnDisk(line + 1));
    QVERIFY(!file().lineOnDisk(line));
    // The moved file still holds its one line and nothing more, so no later reading followed it to
    // its new name.
    if (how != QLatin1String("deleted"))
        QCOMPARE(m_program->readFile(collected), QByteArray("A1\r\n"));
}

void TestRFReadingFile::syncVouchesOnlyForTheFileAtItsPath_data()
{
    QTest::addColumn<bool>("beside");
    QTest::newRow("sync beside the writer") << true;
    QTest::newRow("sync in place") << false;
}

// A file moved away between its line and the sync: the sync does not vouch for the line.
void TestRFReadingFile::syncVouchesOnlyForTheFileAtItsPath()
{
    QFETCH(bool, beside);
    CreateRFReadingFile(file());
    writeAndEcho(m_program->run(), QStringLiteral("A1"));
    const quint64 line = file().linesWritten();
    RFReadingSync sync = file().beginSync();
    // No line is written after the rename, so the check made before each line cannot notice it;
    // the sync has to look at the path itself.
    QVERIFY(QFile::rename(filePath(), filePath() + QStringLiteral(".collected")));
    if (beside) {
        // Starts as true, so the false checked below can only come from the run.
        bool ok = true;
        std::thread([&] { ok = sync.run(); }).join();
        QVERIFY(!ok);
        file().endSync(sync.lines(), ok);
    } else {
        QVERIFY(!file().sync());
    }
    QVERIFY(file().lineGivenUp(line));
    QVERIFY(!file().lineOnDisk(line));
}

// Needs no display: the manager window is used here only through its state object.
QTEST_GUILESS_MAIN(TestRFReadingFile)
#include "TestRFReadingFile.moc"
