// The real program on a virtual X display with the example working state: its window is drawn.

#include "TerminalClient.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// How long the test waits for a process to come up; not a speed requirement.
constexpr int PatienceMs = 60000;

QString example(const char* name)
{
    return QStringLiteral(FERRO_EXAMPLES_DIR "/") + QLatin1String(name);
}

// Distinct colours on a grid of samples across the image.
int colourCount(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y));
    }
    return int(colours.size());
}

void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
}

} // namespace

class TestDesktopScreenshot : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theWindowIsDrawnOnTheExampleState()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString import = QStandardPaths::findExecutable(QStringLiteral("import"));
        if (xvfb.isEmpty() || import.isEmpty())
            QSKIP("Xvfb or ImageMagick's import is missing (scripts/install-deps.sh installs them)");

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QFile::copy(shippedResourceFile(), dir.filePath(QStringLiteral("Resource.mst"))));
        const QString ferrolink = binaryDir() + QStringLiteral("/ferrolink");
        const quint16 port = freeLinkPort();
        QProcess setup;
        setup.start(ferrolink,
                    {QStringLiteral("setup"), QStringLiteral("--dir"), dir.path(), QStringLiteral("--template"),
                     example("stock.ulv"), QStringLiteral("--convert"), QStringLiteral("1=") + example("items.txt"),
                     QStringLiteral("--stamp"), QStringLiteral("no"), QStringLiteral("--reading-file"),
                     dir.filePath(QStringLiteral("readings.txt")), QStringLiteral("--reading-mode"),
                     QStringLiteral("append"), QStringLiteral("--port"), QString::number(port),
                     QStringLiteral("--slots"), QStringLiteral("10"), QStringLiteral("--link-on")});
        QVERIFY(setup.waitForFinished(PatienceMs));
        QVERIFY2(setup.exitCode() == 0, setup.readAllStandardError().constData());

        // The server picks a free display and writes its number on the descriptor given.
        QProcess server;
        server.start(xvfb,
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                      QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QVERIFY(server.waitForStarted(PatienceMs));
        QVERIFY(QTest::qWaitFor([&server] { return server.canReadLine() || server.state() == QProcess::NotRunning; },
                                PatienceMs));
        const QString display = QLatin1Char(':') + QString::fromLatin1(server.readLine().trimmed());
        QVERIFY2(display.size() > 1, server.readAllStandardError().constData());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(ferrolink, {QStringLiteral("--dir"), dir.path()});
        QVERIFY(program.waitForStarted(PatienceMs));

        QImage shot;
        const QString file = dir.filePath(QStringLiteral("screen.png"));
        // Photographed until the window is there (a bare display is one colour).
        const bool drawn = QTest::qWaitFor(
            [&] {
                QProcess camera;
                camera.setProcessEnvironment(env);
                camera.start(import, {QStringLiteral("-window"), QStringLiteral("root"), file});
                if (!camera.waitForFinished(PatienceMs) || camera.exitCode() != 0)
                    return false;
                shot = QImage(file);
                return !shot.isNull() && colourCount(shot) >= 16;
            },
            PatienceMs);
        const QByteArray errors =
            program.state() == QProcess::NotRunning ? program.readAllStandardError() : QByteArray();

        // The stored state came back with the link on: a terminal is answered from the table. The link
        // comes up before the database, so until the manager window holds the table a lookup gets the
        // closed-manager reply "D11" and the terminal asks again.
        TerminalClient terminal;
        const bool connected = drawn && terminal.connectTo(port);
        QByteArray reply;
        if (connected) {
            (void)QTest::qWaitFor(
                [&] {
                    terminal.send("Q11A10001\r");
                    reply = terminal.reply();
                    return reply != "D11\r";
                },
                PatienceMs);
        }
        stop(program);
        stop(server);
        QVERIFY2(drawn, errors.constData());
        QCOMPARE(shot.size(), QSize(1024, 768));
        QVERIFY(connected);
        QVERIFY2(reply.startsWith("D11A10001,"), reply.constData());
    }
};

QTEST_GUILESS_MAIN(TestDesktopScreenshot)
#include "TestDesktopScreenshot.moc"
