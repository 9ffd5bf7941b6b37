#include "app/ProgramCommands.h"

#include "shell/RuntimeFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

QString takeProgramDir(QStringList& args)
{
    const qsizetype at = args.indexOf(QStringLiteral("--dir"));
    if (at >= 0 && at + 1 < args.size()) {
        const QString dir = args.at(at + 1);
        args.remove(at, 2);
        return QFileInfo(dir).absoluteFilePath();
    }
    return QCoreApplication::applicationDirPath();
}

int runProgram(int argc, char** argv, DesktopRunner desktop)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));

    if (args.value(0) == QLatin1String("--version")) {
        std::printf("%s\n", qPrintable(ProgramVersion()));
        return 0;
    }
    if (args.value(0) == QLatin1String("serve") || args.value(0) == QLatin1String("setup")) {
        QCoreApplication app(argc, argv);
        const QString command = args.takeFirst();
        return command == QLatin1String("serve") ? runServe(args) : runSetup(args);
    }
    return desktop(argc, argv, QString(), args);
}
