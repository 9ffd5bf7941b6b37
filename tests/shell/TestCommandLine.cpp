/*
 * Checks the command line of the built program by running it as a child process and by reading the
 * source tree's documents. Each data row gives arguments and environment settings; environment()
 * first strips the display variables so that the row alone decides what the child sees, and the
 * test then compares stderr, exit code and stdout. A second test starts the program on platforms
 * that need no display and watches the folder for the lock file. The last one cuts the synopsis
 * out of each usage text and looks for it, byte for byte, in the documents.
 */
#include "app/ProgramCommands.h"
#include "shell/RuntimeFiles.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The longest a single wait may last. The waits return as soon as their condition holds, so a
// generous value costs time only when something hangs.
constexpr int PatienceMs = 60000;

// An unreadable file comes back as an empty array, not as an error; callers have to tell that
// apart from a match themselves.
QByteArray readSource(const QString& relativePath)
{
    QFile file(QStringLiteral(FERRO_SOURCE_ROOT "/") + relativePath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The lines before the first blank one: the synopsis the documents show.
QByteArray synopsis(const char* usage)
{
    const QByteArray text(usage);
    // The + 1 keeps the newline that ends the last synopsis line and drops the blank one. Without
    // a blank line indexOf gives -1, so left(0) returns nothing and the size check in
    // documentsShowTheUsage fails.
    return text.left(text.indexOf("\n\n") + 1);
}

// The test environment without any display; each row adds what it needs.
QProcessEnvironment environment(const QStringList& settings)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Whatever desktop session the tests are started from would otherwise leak into the child and
    // change the outcome of the rows that expect no display.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    // The split is at the first '=' and the rest stays whole:
    // "QT_QPA_PLATFORM=offscreen:size=800x600" gives the value "offscreen:size=800x600".
    for (const QString& setting : settings)
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    return env;
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the table for the slot of
// the same name, which then runs once per row.
class TestCommandLine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // What a user types first, run on a machine without a display: none of it may reach Qt's
    // platform plugin, a program folder or its lock.
    void firstCommands_data()
    {
        // The values of a row are streamed in this order and must have these types. A plain "" is
        // stored as a QString, which suits err, while out needs an explicit QByteArray.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QString>("err");

        const QByteArray version = ProgramVersion().toLatin1() + '\n';
        const QStringList none;
        QTest::newRow("--version") << QStringList{"--version"} << none << 0 << version << "";
        QTest::newRow("--version after --dir")
            << QStringList{"--dir", "nowhere", "--version"} << none << 0 << version << "";
        QTest::newRow("--version after a template")
            << QStringList{"stock.ulv", "--version"} << none << 0 << version << "";
        QTest::newRow("serve --version") << QStringList{"serve", "--port", "2000", "--version"} << none << 0 << version
                                         << "";
        QTest::newRow("--help") << QStringList{"--help"} << none << 0 << QByteArray(programUsage()) << "";
        QTest::newRow("-h") << QStringList{"-h"} << none << 0 << QByteArray(programUsage()) << "";
        QTest::newRow("--help after --dir")
            << QStringList{"--dir", "nowhere", "--help"} << none << 0 << QByteArray(programUsage()) << "";
        QTest::newRow("--help with a display") << QStringList{"--help"} << QStringList{"QT_QPA_PLATFORM=offscreen"} << 0
                                               << QByteArray(programUsage()) << "";
        QTest::newRow("serve --help") << QStringList{"serve", "--help"} << none << 0 << QByteArray(serveUsage()) << "";
        // 99999 is above the highest TCP port, 65535, yet the help is expected with code 0: a
        // request for help wins over bad values before it.
        QTest::newRow("serve --help after wrong options")
            << QStringList{"serve", "--dir", "nowhere", "--port", "99999", "--help"} << none << 0
            << QByteArray(serveUsage()) << "";
        QTest::newRow("setup --help") << QStringList{"setup", "--help"} << none << 0 << QByteArray(setupUsage()) << "";
        QTest::newRow("setup --help after its options")
            << QStringList{"setup", "--template", "stock.ulv", "--convert", "1=items.txt", "--help"} << none << 0
            << QByteArray(setupUsage()) << "";
        // A usage error ends with code 2, keeps stdout empty and puts one line naming the argument
        // before the usage text on stderr.
        QTest::newRow("serve with a wrong option")
            << QStringList{"serve", "--verbose"} << none << 2 << QByteArray()
            << QString::fromLatin1("serve: unknown argument --verbose\n") + serveUsage();
        QTest::newRow("setup with a wrong option")
            << QStringList{"setup", "--fast"} << none << 2 << QByteArray()
            << QString::fromLatin1("setup: unknown argument --fast\n") + setupUsage();

        // A missing display ends with code 1, distinct from the 2 of a usage error, and with this
        // single line in place of Qt's own message.
        const QString noDisplay = QStringLiteral(
            "ferrolink: no display to open the window on; to serve terminals without one, run ferrolink serve [--dir DIR]\n");
        QTest::newRow("no display") << QStringList{} << none << 1 << QByteArray() << noDisplay;
        QTest::newRow("no display, a folder and a template")
            << QStringList{"--dir", "nowhere", "stock.ulv"} << none << 1 << QByteArray() << noDisplay;
        // A Wayland socket is named, but the chosen platform is xcb, which needs DISPLAY, and
        // environment() has removed that.
        QTest::newRow("xcb without an X display")
            << QStringList{} << QStringList{"QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY=wayland-0"} << 1 << QByteArray()
            << noDisplay;
        // Both entries of the list lack their variable, so the fallback does not help either.
        QTest::newRow("wayland without a compositor")
            << QStringList{} << QStringList{"QT_QPA_PLATFORM=wayland;xcb"} << 1 << QByteArray() << noDisplay;
    }
    void firstCommands()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, env);
        QFETCH(int, code);
        QFETCH(QByteArray, out);
        QFETCH(QString, err);

        QProcess program;
        program.setProcessEnvironment(environment(env));
        program.start(binaryDir() + QStringLiteral("/ferrolink"), args);
        QVERIFY(program.waitForFinished(PatienceMs));
        const QString stderrText = QString::fromLocal8Bit(program.readAllStandardError());
        // exitCode() means nothing after a crash, so the exit status comes first, with the child's
        // stderr as the failure message.
        QVERIFY2(program.exitStatus() == QProcess::NormalExit, qPrintable(stderrText));
        // Compared before the exit code: the first failing check ends the test, and the text says
        // more than a number.
        QCOMPARE(stderrText, err);
        QCOMPARE(program.exitCode(), code);
        QCOMPARE(program.readAllStandardOutput(), out);
    }

    // A platform that needs no display still opens the window: the folder's lock shows it got past
    // the application's start.
    void platformWithoutDisplayOpensTheWindow_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::newRow("offscreen") << "offscreen";
        QTest::newRow("with its options") << "offscreen:size=800x600";
        // xcb has no DISPLAY here, so the start has to go on to the second entry of the list.
        QTest::newRow("after a fallback that has no display") << "xcb;offscreen";
    }
    void platformWithoutDisplayOpensTheWindow()
    {
        QFETCH(QString, platform);
        QTemporaryDir dir;
        // The folder starts out empty, so the program gets its own copy of the shipped resource
        // file and the original stays untouched.
        QVERIFY(QFile::copy(shippedResourceFile(), dir.filePath(QStringLiteral("Resource.mst"))));
        QProcess program;
        program.setProcessEnvironment(environment({QStringLiteral("QT_QPA_PLATFORM=") + platform}));
        program.start(binaryDir() + QStringLiteral("/ferrolink"), {QStringLiteral("--dir"), dir.path()});
        QVERIFY(program.waitForStarted(PatienceMs));
        // The second condition ends the wait at once when the program quits early, rather than
        // after the full minute; the state check below then reports it.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath(QStringLiteral("ferrolink.lock")))
                                     || program.state() == QProcess::NotRunning,
                                 PatienceMs);
        QCOMPARE(program.state(), QProcess::Running);
        // An open window would keep the program running. Waiting for its end makes sure that it no
        // longer uses the folder when QTemporaryDir removes it.
        program.kill();
        QVERIFY(program.waitForFinished(PatienceMs));
    }

    // The README and the command-line reference show the synopses --help prints.
    void documentsShowTheUsage_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("README, the program") << "README.md" << synopsis(programUsage());
        QTest::newRow("reference, the program") << "docs/command-line.md" << synopsis(programUsage());
        QTest::newRow("reference, serve") << "docs/command-line.md" << synopsis(serveUsage());
        QTest::newRow("reference, setup") << "docs/command-line.md" << synopsis(setupUsage());
        // The balancer's configuration the site page shows is the one the tests run.
        QTest::newRow("site page, the balancer")
            << "docs/several-servers.md" << readSource(QStringLiteral("dist/haproxy.cfg"));
    }
    void documentsShowTheUsage()
    {
        QFETCH(QString, document);
        QFETCH(QByteArray, text);
        // contains() is true for an empty text, so an unreadable file or a usage without a blank
        // line would pass unnoticed without this check.
        QVERIFY(text.size() > 20);
        QVERIFY2(readSource(document).contains(text), text.constData());
    }
};

// The windows belong to the child process; this one needs just a core application and so runs
// without a display itself.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "TestCommandLine.moc"
