/*
 * Runs child processes, kills them with SIGKILL partway and then judges what lies on disk. The
 * executable has two roles: started plainly it runs the tests, started with --save-forever it is
 * the child that `settingsSaves` kills, while `conversions` and `readings` kill the ferrolink
 * program instead. The tests draw their waits from one generator, seeded once before the first of
 * them, so the order of the draws decides which moment each trial gets. `killNow` returns after
 * waiting for the child to end, and the files are read after that.
 */
#include "RequestFixture.h"

#include "app/Program.h"
#include "database/Database.h"
#include "shell/ErrorLog.h"
#include "shell/RuntimeFiles.h"
#include "template/Records.h"
#include "template/SettingsFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

#include <array>
#include <map>
#include <memory>

// SIGKILL at random moments: while the settings files are saved, while a lookup file is converted
// into the database, and while a terminal sends readings. After each kill the settings files are
// the old or the new version, never a mix or a stump; the database opens; every confirmed reading
// is in the file. FERRO_CRASH_TRIALS sets the trials of each kind (10 by default).
namespace {

// These names must match the files that `saveAll` writes. A further .ini file missing here would
// go unchecked, because the search for leftovers in `settingsSaves` skips every name ending in
// .ini.
const char* const SettingsNames[] = {"Atf.ini", "Form.ini", "Dbf.ini", "Rfreading.ini", "Winsock.ini"};

// The working state of the request tests in version 0 or 1, in the given folder. The texts of
// version 1 are longer, so that a file cut short matches neither version.
void settingsVersion(RequestFixture& fixture, const QString& dir, int version)
{
    // Version 0 sets none of the texts that version 1 changes, so the records have to be prepared
    // anew on each call; otherwise the long texts of round 1 would still stand in round 2.
    fixture.prepareRecords();
    Records& records = fixture.records();
    records.atf.ConnectionString = defaultConnectionString(dir + QStringLiteral("/Dbf.mdb"));
    records.rf.Directory = dir;
    if (version == 1) {
        records.atf.AtfFileName = QStringLiteral("a template with a much longer name.ulv");
        records.form[1].Prompt[1] = QStringLiteral("Item code, please");
        records.lookup[1].SortOrder = QStringLiteral("[Code] DESC");
        records.rf.FileName = QStringLiteral("readings of the night shift.txt");
    }
    // The numbers gain a digit in version 1 as well (4000 to 31000, 10 to 100), so the link
    // settings differ in length like the texts above.
    records.link.LocalPort = version == 1 ? 31000 : 4000;
    records.link.ClientQty = version == 1 ? 100 : 10;
}

// Writes into whatever folder `setProgramDir` last gave the fixture, so that call has to come
// first. The files are saved one after another, and a kill between two of them leaves newer files
// beside older ones.
void saveAll(RequestFixture& fixture)
{
    const Records& records = fixture.records();
    const RuntimeFiles& files = fixture.program().run().files();
    SaveAtfIniProperty(records.atf, files);
    SaveFormIniProperty(records, files);
    SaveDatabaseIniProperty(records, files);
    SaveRFReadingIniProperty(records.rf, files);
    SaveWinsockIniProperty(records.link, files);
}

// Child: saves the two versions in turn until it is killed.
int saveForever(const QString& dir)
{
    RequestFixture fixture;
    // The folder is the one the parent used for its own saves. It also goes into the connection
    // string and the reading folder, so another spelling of it could make the child's files differ
    // from the bytes the parent compares with.
    fixture.program().run().files().setProgramDir(dir);
    for (quint64 round = 0;; ++round) {
        settingsVersion(fixture, dir, int(round % 2));
        saveAll(fixture);
    }
}

int trials()
{
    // A value that is not a number reads as 0, and the loops then run no trial at all.
    return qEnvironmentVariableIsSet("FERRO_CRASH_TRIALS") ? qEnvironmentVariableIntValue("FERRO_CRASH_TRIALS") : 10;
}

QByteArray readFile(const QString& path)
{
    // A file that cannot be opened gives a marker instead of empty bytes, so the failure message
    // of a comparison tells a vanished file from an empty one.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void killNow(QProcess& process)
{
    // Only a child that still runs: a process id of 0 would be the test's own process group.
    const qint64 pid = process.processId();
    if (process.state() == QProcess::Running && pid > 0)
        ::kill(pid_t(pid), SIGKILL);
    // The child must be gone before its files are judged. For one that has already ended this
    // returns at once.
    process.waitForFinished();
}

} // namespace

// The same seed gives the same draws only if the same tests run in the same order with the same
// number of trials: `readings` run alone starts at the beginning of the sequence, not where
// `conversions` left it. In `conversions` the range also depends on the measured duration, so its
// moments shift with the speed of the machine.
class TestCrash : public QObject
{
    Q_OBJECT

    QRandomGenerator m_random;

    QString program() const { return binaryDir() + QStringLiteral("/ferrolink"); }

private Q_SLOTS:
    void initTestCase()
    {
        // FERRO_CRASH_SEED replays the kill moments of an earlier run.
        const quint32 seed = qEnvironmentVariableIsSet("FERRO_CRASH_SEED")
            ? quint32(qEnvironmentVariable("FERRO_CRASH_SEED").toUInt())
            : QRandomGenerator::global()->generate();
        m_random.seed(seed);
        qInfo("seed of the kill moments: %u", seed);
    }

    void settingsSaves()
    {
        for (int trial = 0; trial < trials(); ++trial) {
            QTemporaryDir dir;
            std::array<std::map<QString, QByteArray>, 2> versions;
            {
                // The expected bytes come from the same two functions the child uses. Version 1 is
                // saved last, so the folder already holds a whole set when the child starts, and a
                // kill before its first save still finds valid files.
                RequestFixture fixture;
                fixture.program().run().files().setProgramDir(dir.path());
                for (int v = 0; v < 2; ++v) {
                    settingsVersion(fixture, dir.path(), v);
                    saveAll(fixture);
                    for (const char* name : SettingsNames)
                        versions[size_t(v)][QString::fromLatin1(name)] =
                            readFile(dir.filePath(QString::fromLatin1(name)));
                }
            }
            // With equal versions a mixture of the two could not be told from a whole file.
            QVERIFY(versions[0] != versions[1]);
            QProcess child;
            // The child's own scratch folder goes inside the trial's folder: a killed child never
            // removes it, the trial's folder goes with everything in it.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("TMPDIR"), dir.path());
            child.setProcessEnvironment(environment);
            // The test starts its own executable again; `main` sees the argument and goes to
            // `saveForever` instead of the tests.
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--save-forever"), dir.path()});
            QVERIFY(child.waitForStarted());
            // The upper bound is excluded: the wait is 50 to 399 ms.
            QTest::qWait(int(m_random.bounded(50, 400)));
            // The child has no end of its own, so one that is no longer running failed by itself
            // and the kill would prove nothing.
            QCOMPARE(child.state(), QProcess::Running);
            killNow(child);
            // Each file is judged alone: Atf.ini in version 1 beside Form.ini in version 0 is a
            // valid result of a kill between two saves.
            for (const char* name : SettingsNames) {
                const QByteArray bytes = readFile(dir.filePath(QString::fromLatin1(name)));
                QVERIFY2(
                    bytes == versions[0][QString::fromLatin1(name)] || bytes == versions[1][QString::fromLatin1(name)],
                    qPrintable(
                        QStringLiteral("trial %1: %2 is neither version").arg(trial).arg(QString::fromLatin1(name))));
            }
            // Nothing half-written is left beside them either. A kill between the toolkit's linking
            // of a finished save under a temporary name ("Form.ini.Ab12Cd") and its rename leaves
            // that name behind: it must hold a whole version of its file.
            for (const QString& left : QDir(dir.path()).entryList(QDir::Files)) {
                if (left.endsWith(QLatin1String(".ini")) || left == QLatin1String("Dbf.mdb"))
                    continue;
                // For "Form.ini.Ab12Cd" this gives "Form.ini", and the length must be 8 + 7 = 15:
                // a dot and six characters more. The count is tested first because the map's []
                // would add an empty entry for an unknown name.
                const QString of = left.section(QLatin1Char('.'), 0, 1);
                const bool wholeSave = versions[0].count(of) != 0 && left.size() == of.size() + 7
                    && (readFile(dir.filePath(left)) == versions[0][of]
                        || readFile(dir.filePath(left)) == versions[1][of]);
                QVERIFY2(wholeSave, qPrintable(QStringLiteral("trial %1 left %2").arg(trial).arg(left)));
            }
        }
    }

    void conversions()
    {
        QVERIFY2(QFile::exists(program()), "ferrolink is built beside the tests");
        const QString examples = QStringLiteral(FERRO_SOURCE_ROOT "/examples");
        QTemporaryDir lookups;
        // A lookup file long enough for the conversion to take a while.
        QByteArray text;
        for (int i = 0; i < 80000; ++i)
            text += "B" + QByteArray::number(10000 + i) + ",Part " + QByteArray::number(i) + ","
                + QByteArray::number(i % 500) + ",1.25\r\n";
        const QString big = lookups.filePath(QStringLiteral("items.txt"));
        {
            QFile file(big);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        const auto setupArguments = [&](const QString& dir) {
            return QStringList{QStringLiteral("setup"),
                               QStringLiteral("--dir"),
                               dir,
                               QStringLiteral("--template"),
                               examples + QStringLiteral("/stock.ulv"),
                               QStringLiteral("--convert"),
                               QStringLiteral("1=") + big,
                               QStringLiteral("--stamp"),
                               QStringLiteral("no"),
                               QStringLiteral("--reading-file"),
                               dir + QStringLiteral("/readings.txt")};
        };
        // How long a whole conversion takes here: the kills fall within it.
        qint64 wholeMs = 0;
        {
            QTemporaryDir dir;
            QVERIFY(QFile::copy(shippedResourceFile(), dir.filePath(QStringLiteral("Resource.mst"))));
            QElapsedTimer clock;
            clock.start();
            QCOMPARE(QProcess::execute(program(), setupArguments(dir.path())), 0);
            wholeMs = clock.elapsed();
        }
        int killedTrials = 0;
        for (int trial = 0; trial < trials(); ++trial) {
            QTemporaryDir dir;
            QVERIFY(QFile::copy(shippedResourceFile(), dir.filePath(QStringLiteral("Resource.mst"))));
            QProcess child;
            child.start(program(),
                        {QStringLiteral("setup"), QStringLiteral("--dir"), dir.path(), QStringLiteral("--template"),
                         examples + QStringLiteral("/stock.ulv"), QStringLiteral("--convert"),
                         QStringLiteral("1=") + big, QStringLiteral("--stamp"), QStringLiteral("no"),
                         QStringLiteral("--reading-file"), dir.filePath(QStringLiteral("readings.txt"))});
            QVERIFY(child.waitForStarted());
            // A whole run of 800 ms gives waits of 1 to 799 ms. The qMax keeps the upper bound
            // above the lower one when the measured time is 0 or 1 ms.
            QTest::qWait(int(m_random.bounded(qint64(1), qMax(wholeMs, qint64(2)))));
            // Has to be read before `killNow`, after which no child is running. A child that
            // finished in time is no failure; its folder is checked like the others.
            const bool killed = child.state() == QProcess::Running;
            killedTrials += killed ? 1 : 0;
            killNow(child);

            // Whatever is there opens: the database file, and the settings files as a whole.
            const QString database = dir.filePath(QStringLiteral("Dbf.mdb"));
            // An early kill may come before the database file exists, which is accepted. If it is
            // there, its tables must be listed as well, not just the connection opened.
            if (QFile::exists(database)) {
                try {
                    Connection connection;
                    connection.open(defaultConnectionString(database));
                    (void)connection.openSchemaTables();
                } catch (const DbError& e) {
                    QFAIL(qPrintable(
                        QStringLiteral("trial %1: the database does not open: %2").arg(trial).arg(e.description())));
                }
            }
            // This local hides the method `program()` for the rest of the loop body, so the child
            // has to be started above it.
            TestProgram program;
            RuntimeFiles& files = program.run().files();
            files.setProgramDir(dir.path());
            try {
                Records& records = program.run().records();
                if (QFile::exists(files.atfIni))
                    LogErrorIf(ReadAtfIniProperty(records.atf, files).failure);
                if (QFile::exists(files.formIni))
                    LogErrorIf(ReadFormIniProperty(records, files).failure);
                if (QFile::exists(files.dbfIni))
                    LogErrorIf(ReadDatabaseIniProperty(records, files).failure);
                // These two are read without asking whether the file exists, so after an early
                // kill the trial passes only if their loaders accept a missing file.
                LogErrorIf(ReadRFReadingIniProperty(records.rf, files));
                LogErrorIf(ReadWinsockIniProperty(records.link, files));
            } catch (const LoggedError&) {
                QFAIL(qPrintable(QStringLiteral("trial %1 (%2): a settings file is damaged")
                                     .arg(trial)
                                     .arg(killed ? "killed" : "finished")));
            }
        }
        // The number of kills is reported, not required, since a run may end before its random
        // moment comes.
        qInfo("%d conversions, %d of them killed before their end (a whole one takes %lld ms)", trials(), killedTrials,
              wholeMs);
    }

    // One fixture serves all trials, so the database and reading.txt carry over from kill to kill,
    // and the count at the end covers the readings of every trial.
    void readings()
    {
        QVERIFY2(QFile::exists(program()), "ferrolink is built beside the tests");
        RequestFixture fixture;
        fixture.prepareRecords();
        fixture.createDatabase();
        const quint16 port = freeLinkPort();
        fixture.saveWorkingState(port);
        QList<QByteArray> confirmed;
        int sent = 0;
        for (int trial = 0; trial < trials(); ++trial) {
            QProcess serve;
            serve.start(program(),
                        {QStringLiteral("serve"), QStringLiteral("--dir"), fixture.program().dir(),
                         QStringLiteral("--port"), QString::number(port)});
            QVERIFY(serve.waitForStarted());
            QVERIFY(QTest::qWaitFor([&] { return serve.readAllStandardOutput().startsWith("listening"); },
                                    NetworkPatienceMs));
            // The last part of the address runs from 2 to 51 and then repeats: trial 53 gets 5.
            TerminalClient terminal(QStringLiteral("127.0.0.%1").arg(2 + trial % 50));
            QVERIFY(terminal.connectTo(port));
            // The database opens after every kill: the first lookup is answered from it.
            terminal.send("Q111001\r");
            QCOMPARE(terminal.reply(), QByteArray("D111001,BOLT,\r"));
            // From 0 to 199. With 3, readings 0 to 2 are confirmed in the ordinary way and reading
            // 3 is the one caught by the kill.
            const int killAfter = int(m_random.bounded(0, 200));
            for (int n = 0;; ++n) {
                // Trial and number make each text unique, such as "R3-17"; the count of lines at
                // the end depends on that.
                const QByteArray reading = "R" + QByteArray::number(trial) + "-" + QByteArray::number(n);
                terminal.send("I45" + reading + '\r');
                ++sent;
                if (n == killAfter) {
                    // Killed while the reading is on its way in, or just written, or confirmed.
                    QTest::qWait(int(m_random.bounded(0, 3)));
                    killNow(serve);
                    (void)QTest::qWaitFor(
                        [&] {
                            // Either a reply or the closed connection settles the matter. Without
                            // a confirmation the reading may or may not be in the file, and
                            // neither is held against the server.
                            return terminal.socket.bytesAvailable() > 0
                                || terminal.socket.state() == QAbstractSocket::UnconnectedState;
                        },
                        NetworkPatienceMs);
                    if (terminal.socket.readAll().startsWith("I45OK"))
                        confirmed << reading;
                    break;
                }
                QCOMPARE(terminal.reply(), QByteArray("I45OK\r"));
                confirmed << reading;
            }
        }
        std::map<QByteArray, int> lines;
        // Splitting at the line feed leaves the carriage return, which `trimmed` takes off:
        // "R0-1\r" is counted as "R0-1".
        for (const QByteArray& line : fixture.program().readFile(QStringLiteral("reading.txt")).split('\n')) {
            if (!line.trimmed().isEmpty())
                ++lines[line.trimmed()];
        }
        // A count of 0 is a confirmed reading that was lost, 2 one that was stored twice. Lines
        // that were not confirmed are allowed.
        for (const QByteArray& reading : confirmed)
            QVERIFY2(lines[reading] == 1,
                     qPrintable(QStringLiteral("%1 is in the file %2 times")
                                    .arg(QString::fromLatin1(reading))
                                    .arg(lines[reading])));
        qInfo("%d crash trials of readings: %lld readings confirmed, %d sent", trials(), qlonglong(confirmed.size()),
              sent);
    }
};

int main(int argc, char** argv)
{
    // Tested before `qExec`, which would take the argument for one of its own. `saveForever` does
    // not return, so this branch ends with the kill.
    if (argc == 3 && qstrcmp(argv[1], "--save-forever") == 0) {
        QCoreApplication app(argc, argv);
        return saveForever(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestCrash test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestCrash.moc"
