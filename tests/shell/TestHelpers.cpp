#include "shell/FileIO.h"
#include "shell/TextCodec.h"
#include "support/TestSupport.h"

#include <QTest>

class TestHelpers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void getAccelerator_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("expectedCaption");
        QTest::addColumn<QString>("expectedKey");
        QTest::addColumn<int>("expectedIndex");
        QTest::newRow("leading letter") << "&File" << "File" << "F" << 0;
        QTest::newRow("lower case kept") << "Open Data&base" << "Open Database" << "b" << 9;
        QTest::newRow("doubled ampersand gives the second") << "A&&bc" << "A&bc" << "b" << 2;
        QTest::newRow("ampersand at the end") << "Save&" << "Save&" << "" << -1;
        QTest::newRow("ampersand before a digit") << "Convert &1" << "Convert &1" << "" << -1;
        QTest::newRow("digit then letter") << "&1 &Go" << "&1 Go" << "G" << 3;
        QTest::newRow("no ampersand") << "Exit" << "Exit" << "" << -1;
    }
    void getAccelerator()
    {
        QFETCH(QString, caption);
        QFETCH(QString, expectedCaption);
        QFETCH(QString, expectedKey);
        QFETCH(int, expectedIndex);
        const Accelerated result = GetAccelerator(caption);
        QCOMPARE(result.caption, expectedCaption);
        QCOMPARE(result.key.isNull() ? QString() : QString(result.key), expectedKey);
        QCOMPARE(int(result.keyIndex), expectedIndex);
    }

    void inStrDelimiter_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("calls");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("last value repeats") << "A,B" << 3 << QStringList{"A", "B", "B"};
        QTest::newRow("empty line") << "" << 2 << QStringList{"", ""};
        QTest::newRow("empty values between commas") << ",,X" << 4 << QStringList{"", "", "X", "X"};
        QTest::newRow("trailing comma leaves nothing") << "A," << 3 << QStringList{"A", "", ""};
    }
    void inStrDelimiter()
    {
        QFETCH(QString, line);
        QFETCH(int, calls);
        QFETCH(QStringList, values);
        int found = 0, start = 1, length = 0;
        QStringList got;
        for (int i = 0; i < calls; ++i)
            got.append(InStrDelimiter(found, start, length, line, ','));
        QCOMPARE(got, values);
    }

    void inStrDelimiterWithACodePageDelimiter()
    {
        TestProgram program;
        const QString line = TextCodec::decode("A\x80" "B");
        int found = 0, start = 1, length = 0;
        QCOMPARE(InStrDelimiter(found, start, length, line, 0x80), QStringLiteral("A"));
        QCOMPARE(found, 2);
        QCOMPARE(InStrDelimiter(found, start, length, line, 0x80), QStringLiteral("B"));
    }

    void fileDialogsOpenInProgramFolder()
    {
        TestProgram program;
        program.dialogs().fileNames.enqueue(QStringLiteral("/elsewhere/items.txt"));
        QString filter = QStringLiteral("Text Files(.TXT)|*.TXT");
        QCOMPARE(OpenDialog(QStringLiteral("t"), filter), QStringLiteral("items.txt"));
        QCOMPARE(filter, QStringLiteral("/elsewhere/items.txt"));
        QString second = QStringLiteral("Text Files(.TXT)|*.TXT");
        QCOMPARE(OpenDialog(QStringLiteral("t"), second), QString());
        QCOMPARE(second, QStringLiteral("Text Files(.TXT)|*.TXT"));
        QCOMPARE(program.dialogs().filesAsked.size(), 2);
        QCOMPARE(program.dialogs().filesAsked[1].folder, program.dir());
    }
};

QTEST_GUILESS_MAIN(TestHelpers)
#include "TestHelpers.moc"
