// The desktop window while 100 terminals are served at full speed by its own link: a 100 ms timer
// in the window's event loop records the largest gap between its ticks while `ferroterm load` runs.
// Also the time from the click on a table in listDB until the grid of that table is drawn.
// The working state is the example template with its lookup file grown to --rows lines, prepared
// by `ferrolink setup` in a temporary program folder.
// Usage: deskbench [--rows N] [--seconds S] [--terminals N]   (defaults 1000000, 10, 100)

#include "app/MainWindowState.h"
#include "app/Program.h"
#include "app/ProgramMain.h"
#include "app/ui/mdiMain.h"
#include "database/RFManager.h"
#include "database/ui/frmRFManager.h"
#include "link/Link.h"
#include "shell/Dialogs.h"
#include "app/StartUp.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

QString option(const QStringList& args, const QString& name, const QString& fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
}

quint16 freePort()
{
    QTcpServer probe;
    for (quint16 port = 20000; port < 32000; port += 7) {
        if (probe.listen(QHostAddress::Any, port)) {
            probe.close();
            return port;
        }
    }
    return 0;
}

bool run(const QString& program, const QStringList& args, QByteArray* out = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, args);
    if (!process.waitForFinished(-1))
        return false;
    if (out)
        *out = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rows = option(args, QStringLiteral("--rows"), QStringLiteral("1000000")).toInt();
    const QString seconds = option(args, QStringLiteral("--seconds"), QStringLiteral("10"));
    const QString terminals = option(args, QStringLiteral("--terminals"), QStringLiteral("100"));

    const QString bin = QDir(app.applicationDirPath()).absoluteFilePath(QStringLiteral("../bin"));
    const QString source = QDir(bin).absoluteFilePath(QStringLiteral("../.."));
    QTemporaryDir dir;
    QFile::copy(bin + QStringLiteral("/Resource.mst"), dir.filePath(QStringLiteral("Resource.mst")));

    // The lookup file and the keys the terminals ask for.
    {
        QFile items(dir.filePath(QStringLiteral("items.txt")));
        QFile keys(dir.filePath(QStringLiteral("keys.txt")));
        if (!items.open(QIODevice::WriteOnly) || !keys.open(QIODevice::WriteOnly))
            return 1;
        for (int i = 1; i <= rows; ++i) {
            // The key field holds six characters: the row number in base 36.
            const QByteArray code = QByteArray::number(i, 36).toUpper().rightJustified(6, '0');
            items.write(code + ",Item " + QByteArray::number(i) + ',' + QByteArray::number(i % 1000) + ",1.5\r\n");
            keys.write(code + '\n');
        }
    }
    const quint16 port = freePort();
    std::printf("preparing %d rows...\n", rows);
    std::fflush(stdout);
    if (!run(bin + QStringLiteral("/ferrolink"),
             {QStringLiteral("setup"), QStringLiteral("--dir"), dir.path(), QStringLiteral("--template"),
              source + QStringLiteral("/examples/stock.ulv"), QStringLiteral("--convert"),
              QStringLiteral("1=") + dir.filePath(QStringLiteral("items.txt")), QStringLiteral("--stamp"),
              QStringLiteral("no"), QStringLiteral("--reading-file"), dir.filePath(QStringLiteral("readings.txt")),
              QStringLiteral("--reading-mode"), QStringLiteral("append"), QStringLiteral("--port"),
              QString::number(port), QStringLiteral("--slots"), QStringLiteral("100"), QStringLiteral("--link-on")})) {
        std::fprintf(stderr, "deskbench: setup failed\n");
        return 1;
    }

    ScriptedDialogs answers;
    Program program;
    program.setDialogs(&answers);
    if (startUp(program, dir.path()) != 0)
        return 1;
    mdiMain window(program);
    window.resize(1200, 800);
    window.show();
    QElapsedTimer clock;
    clock.start();
    MDIForm_Load(program, QString(), program.connectProgress());
    QCoreApplication::processEvents();
    const double loadMs = double(clock.nsecsElapsed()) / 1e6;
    if (!program.link().isListening()) {
        std::fprintf(stderr, "deskbench: the link is not listening\n");
        return 1;
    }

    // A click on the table in listDB until its grid is drawn.
    clock.restart();
    program.manager().selectRow(0);
    window.manager()->repaint();
    QCoreApplication::processEvents();
    const double gridMs = double(clock.nsecsElapsed()) / 1e6;

    qint64 largestGapMs = 0;
    qint64 ticks = 0;
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setInterval(100);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        largestGapMs = std::max(largestGapMs, sinceTick.restart());
        ++ticks;
    });

    QProcess load;
    load.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&load, &QProcess::finished, &app, &QCoreApplication::quit);
    load.start(bin + QStringLiteral("/ferroterm"),
               {QStringLiteral("load"), QStringLiteral("--terminals"), terminals, QStringLiteral("--seconds"), seconds,
                QStringLiteral("--keys"), dir.filePath(QStringLiteral("keys.txt")), QStringLiteral("--quiet"),
                QStringLiteral("127.0.0.1"), QString::number(port)});
    sinceTick.start();
    tick.start();
    app.exec();
    tick.stop();

    std::printf("%s", load.readAllStandardOutput().constData());
    std::printf("window: start on the stored state %.0f ms; grid of %d rows opened and drawn in %.0f ms\n", loadMs,
                rows, gridMs);
    std::printf("window event loop under load: %lld ticks of 100 ms, largest gap %lld ms\n", ticks, largestGapMs);
    program.setDialogs(nullptr);
    return 0;
}
