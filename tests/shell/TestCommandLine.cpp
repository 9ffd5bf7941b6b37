#include "shell/RuntimeFiles.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QTest>

class TestCommandLine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void versionOptionPrintsTheProgramVersion()
    {
        QProcess program;
        program.start(binaryDir() + QStringLiteral("/ferrolink"), {QStringLiteral("--version")});
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(program.readAllStandardOutput(), ProgramVersion().toLatin1() + '\n');
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "TestCommandLine.moc"
