#include "SampleRecords.h"
#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"
#include "support/TestSupport.h"
#include "template/PasswordHash.h"
#include "template/SettingsFiles.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <functional>

namespace {

QByteArray expectedFile(const QString& name)
{
    QFile file(templateTestData(QStringLiteral("settings/") + name));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray bytes = file.readAll();
    bytes.replace("@VERSION@", ProgramVersion().toLatin1());
    return bytes;
}

void saveAll()
{
    SaveAtfIniProperty();
    SaveFormIniProperty();
    SaveDatabaseIniProperty();
    SaveRFReadingIniProperty();
    SaveWinsockIniProperty();
}

QByteArray crlfLines(const QList<QByteArray>& lines)
{
    QByteArray bytes;
    for (const QByteArray& line : lines)
        bytes += line + "\r\n";
    return bytes;
}

// The lines of a saved file with one line replaced.
QByteArray withLine(const QByteArray& file, int line, const QByteArray& value)
{
    QList<QByteArray> lines = file.split('\n');
    lines[line - 1] = value + '\r';
    return lines.join('\n');
}

using Operation = std::function<void()>;

} // namespace

Q_DECLARE_METATYPE(Operation)

class TestSettingsFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void savedFilesHaveTheExactLayout_data()
    {
        QTest::addColumn<QString>("file");
        for (const char* name : {"Atf.ini", "Form.ini", "Dbf.ini", "Rfreading.ini", "Winsock.ini"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void savedFilesHaveTheExactLayout()
    {
        QFETCH(QString, file);
        TestProgram program;
        fillSampleRecords();
        saveAll();
        QCOMPARE(program.readFile(file), expectedFile(file));
    }

    void roundTripKeepsEveryFieldAndEveryByte()
    {
        TestProgram program;
        program.writeFile(QStringLiteral("Dbf.mdb"), "db");
        fillSampleRecords();
        atf().Password = PasswordHash::make(QStringLiteral("s3cret"));
        lookupProperty(2).MappingField[1] = QStringLiteral("Item, code");
        lookupProperty(2).TableName = QStringLiteral("*****x");
        formProperty(5).Prompt[8] = QStringLiteral("\"");
        const Records saved = records();
        saveAll();
        QStringList names = {"Atf.ini", "Form.ini", "Dbf.ini", "Rfreading.ini", "Winsock.ini"};
        QList<QByteArray> first;
        for (const QString& name : names)
            first.append(program.readFile(name));

        records().resetAll(QStringLiteral("elsewhere"));
        QVERIFY(ReadAtfIniProperty());
        QVERIFY(ReadFormIniProperty());
        QVERIFY(ReadDatabaseIniProperty());
        ReadRFReadingIniProperty();
        ReadWinsockIniProperty();

        QVERIFY(records().atf == saved.atf);
        for (int n = 1; n <= 5; ++n)
            QVERIFY2(records().form[n] == saved.form[n], qPrintable(QStringLiteral("form %1").arg(n)));
        for (int n = 1; n <= 3; ++n)
            QVERIFY2(records().lookup[n] == saved.lookup[n], qPrintable(QStringLiteral("lookup %1").arg(n)));
        QVERIFY(records().rf == saved.rf);
        QCOMPARE(records().link.LocalPort, 5000);
        QCOMPARE(records().link.ClientQty, 12);
        QVERIFY(PasswordHash::matches(QStringLiteral("s3cret"), atf().Password));

        saveAll();
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(program.readFile(names[i]), first[i]);
    }

    // Values as an older or hand-edited file may hold them.
    void readingAcceptsTheLooserForms_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        QTest::newRow("list without the final comma") << 8 << QByteArray("1,6,2,6,0,0,0,9") << "FormType" << "1,6,2,6,0,0,0,9";
        QTest::newRow("short number list fails") << 8 << QByteArray("1,6") << "FormType" << "error";
        QTest::newRow("short text list reads empty texts") << 9 << QByteArray("A,B") << "Prompt" << "A,B,,,,,,";
        QTest::newRow("text list with a comma in quotes") << 9 << QByteArray("\"x,\"\"y\"\"\",B,") << "Prompt" << "x,\"y\",B,,,,,,";
        QTest::newRow("unclosed quote is plain text") << 9 << QByteArray("\"x,B") << "Prompt" << "\"x,B,,,,,,";
    }
    void readingAcceptsTheLooserForms()
    {
        QFETCH(int, line);
        QFETCH(QByteArray, value);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        TestProgram program;
        SaveFormIniProperty();
        program.writeFile(QStringLiteral("Form.ini"), withLine(program.readFile(QStringLiteral("Form.ini")), line, value));
        QStringList got;
        try {
            ReadFormIniProperty();
        } catch (const LoggedError&) {
            got.append(QStringLiteral("error"));
        }
        if (got.isEmpty()) {
            for (int l = 1; l <= 8; ++l)
                got.append(field == QLatin1String("Prompt") ? formProperty(1).Prompt[l] : QString::number(formProperty(1).FormType[l]));
        }
        QCOMPARE(got.join(QLatin1Char(',')), expected);
    }

    void booleansAndCharacters_data()
    {
        QTest::addColumn<QByteArray>("atfLine8");
        QTest::addColumn<bool>("rfReadingForm");
        QTest::newRow("TRUE") << QByteArray("TRUE") << true;
        QTest::newRow("false") << QByteArray("false") << false;
        QTest::newRow("-1") << QByteArray("-1") << true;
        QTest::newRow("0") << QByteArray("0") << false;
    }
    void booleansAndCharacters()
    {
        QFETCH(QByteArray, atfLine8);
        QFETCH(bool, rfReadingForm);
        TestProgram program;
        SaveAtfIniProperty();
        program.writeFile(QStringLiteral("Atf.ini"), withLine(program.readFile(QStringLiteral("Atf.ini")), 8, atfLine8));
        QVERIFY(ReadAtfIniProperty());
        QCOMPARE(atf().RFReadingForm, rfReadingForm);
    }

    void starTextsAndCharacterLines()
    {
        TestProgram program;
        program.writeFile(QStringLiteral("Dbf.mdb"), "db");
        lookupProperty(1).TableName = QStringLiteral("t");
        SaveDatabaseIniProperty();
        QByteArray dbf = program.readFile(QStringLiteral("Dbf.ini"));
        QVERIFY(dbf.contains("\r\n*****\r\n*****\r\n"));
        program.writeFile(QStringLiteral("Dbf.ini"), withLine(dbf, 1, "*****"));
        QVERIFY(ReadDatabaseIniProperty());
        QCOMPARE(lookupProperty(1).TableName, QString());
        QCOMPARE(lookupProperty(1).SortOrder, QString());

        SaveRFReadingIniProperty();
        const QByteArray rf = program.readFile(QStringLiteral("Rfreading.ini"));
        program.writeFile(QStringLiteral("Rfreading.ini"), withLine(withLine(rf, 7, ","), 8, " "));
        rfReading().RecordCount = 9;
        ReadRFReadingIniProperty();
        QCOMPARE(rfReading().Replace1, 44);
        QCOMPARE(rfReading().Replace2, 32);
        QCOMPARE(rfReading().RecordCount, 9);
    }

    void atfConsistency_data()
    {
        QTest::addColumn<QByteArray>("formQuantity");
        QTest::addColumn<QByteArray>("formExists");
        QTest::addColumn<QByteArray>("lookupQuantity");
        QTest::addColumn<bool>("consistent");
        QTest::newRow("counts agree") << QByteArray("2") << QByteArray("True,False,True,False,False,") << QByteArray("0") << true;
        QTest::newRow("two forms, one flag") << QByteArray("2") << QByteArray("True,False,False,False,False,") << QByteArray("0") << false;
        QTest::newRow("lookups counted without flags") << QByteArray("0") << QByteArray("False,False,False,False,False,") << QByteArray("1") << false;
        QTest::newRow("six forms") << QByteArray("6") << QByteArray("True,True,True,True,True,") << QByteArray("0") << false;
    }
    void atfConsistency()
    {
        QFETCH(QByteArray, formQuantity);
        QFETCH(QByteArray, formExists);
        QFETCH(QByteArray, lookupQuantity);
        QFETCH(bool, consistent);
        TestProgram program;
        SaveAtfIniProperty();
        QByteArray file = program.readFile(QStringLiteral("Atf.ini"));
        file = withLine(withLine(withLine(file, 4, formQuantity), 5, formExists), 6, lookupQuantity);
        program.writeFile(QStringLiteral("Atf.ini"), file);
        QCOMPARE(ReadAtfIniProperty(), consistent);
        QCOMPARE(atf().FormQuantity, formQuantity.toInt()); // the values read stay either way
    }

    void inconsistentSummaryLeavesNoAtfIni()
    {
        TestProgram program;
        SaveAtfIniProperty();
        QVERIFY(QFile::exists(program.path(QStringLiteral("Atf.ini"))));
        atf().FormQuantity = 1;
        SaveAtfIniProperty();
        QVERIFY(!QFile::exists(program.path(QStringLiteral("Atf.ini"))));
    }

    void missingFiles_data()
    {
        QTest::addColumn<Operation>("read");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("missing");
        QTest::addColumn<bool>("dataLink");
        const QStringList none;
        QTest::newRow("Atf.ini") << Operation([] { QVERIFY(!ReadAtfIniProperty()); }) << none << "Atf.ini" << false;
        QTest::newRow("Form.ini") << Operation([] { QVERIFY(!ReadFormIniProperty()); }) << none << "Form.ini" << false;
        QTest::newRow("Dbf.ini named first") << Operation([] { QVERIFY(!ReadDatabaseIniProperty()); }) << none << "Dbf.ini" << false;
        QTest::newRow("Dbf.mdb of the own database")
            << Operation([] { QVERIFY(!ReadDatabaseIniProperty()); }) << QStringList{"Dbf.ini"} << "Dbf.mdb" << false;
        QTest::newRow("Dbf.mdb not needed with a data link")
            << Operation([] { QVERIFY(ReadDatabaseIniProperty()); }) << QStringList{"Dbf.ini"} << "" << true;
        QTest::newRow("Rfreading.ini gives defaults") << Operation([] {
            ReadRFReadingIniProperty();
            QCOMPARE(rfReading().Directory, runtimeFiles().programDir);
            QCOMPARE(rfReading().Replace1, 44);
        }) << none << "" << false;
        QTest::newRow("Winsock.ini gives defaults") << Operation([] {
            ReadWinsockIniProperty();
            QCOMPARE(records().link.LocalPort, 1024);
            QCOMPARE(records().link.ClientQty, 0);
        }) << none << "" << false;
    }
    void missingFiles()
    {
        QFETCH(Operation, read);
        QFETCH(QStringList, present);
        QFETCH(QString, missing);
        QFETCH(bool, dataLink);
        TestProgram program;
        resourceText().set(218, QStringLiteral("Settings"));
        resourceText().set(219, QStringLiteral(" is missing."));
        SaveDatabaseIniProperty();
        for (const QString& name : {"Dbf.ini"}) {
            if (!present.contains(name))
                QFile::remove(program.path(name));
        }
        rfReading().Replace1 = 1;
        records().link.LocalPort = 7;
        atf().DataLink = dataLink;
        read();
        if (missing.isEmpty()) {
            QCOMPARE(program.dialogs().shown.size(), 0);
        } else {
            QCOMPARE(program.dialogs().shown.size(), 1);
            QCOMPARE(program.dialogs().shown[0].icon, Dialogs::Icon::Warning);
            QCOMPARE(program.dialogs().shown[0].caption, QStringLiteral("Settings"));
            QCOMPARE(program.dialogs().shown[0].text, program.path(missing) + QStringLiteral(" is missing."));
        }
    }

    // A damaged file ends the program through the error log, naming the operation.
    void damagedFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Operation>("read");
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<int>("number");
        const Operation atf = [] { ReadAtfIniProperty(); };
        const Operation form = [] { ReadFormIniProperty(); };
        const Operation rf = [] { ReadRFReadingIniProperty(); };
        const Operation winsock = [] { ReadWinsockIniProperty(); };
        QTest::newRow("Atf.ini with too few lines") << "Atf.ini" << crlfLines({"1.00.00", "a.ulv", "UlvS-1.11"}) << atf << "ReadAtfIniProperty" << 62;
        QTest::newRow("empty Atf.ini") << "Atf.ini" << QByteArray() << atf << "ReadAtfIniProperty" << 62;
        QTest::newRow("Form.ini with a word for a number") << "Form.ini" << QByteArray("two\r\n") << form << "ReadFormIniProperty" << 13;
        QTest::newRow("Form.ini number above a byte") << "Form.ini" << QByteArray("256\r\n") << form << "ReadFormIniProperty" << 6;
        QTest::newRow("Form.ini empty number") << "Form.ini" << QByteArray("\r\n") << form << "ReadFormIniProperty" << 13;
        QTest::newRow("Rfreading.ini empty character line") << "Rfreading.ini" << QByteArray() << rf << "ReadRFReadingIniProperty" << 5;
        QTest::newRow("Winsock.ini port above 32767") << "Winsock.ini" << QByteArray("32768\r\n4\r\n") << winsock << "ReadWinsockIniProperty" << 6;
        QTest::newRow("Winsock.ini with one line") << "Winsock.ini" << QByteArray("1024\r\n") << winsock << "ReadWinsockIniProperty" << 62;
        QTest::newRow("Winsock.ini not a number") << "Winsock.ini" << QByteArray("port\r\n4\r\n") << winsock << "ReadWinsockIniProperty" << 13;
    }
    void damagedFiles()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(Operation, read);
        QFETCH(QString, procedure);
        QFETCH(int, number);
        TestProgram program;
        // A valid file with its first lines replaced, or the whole content for Atf.ini and Winsock.ini.
        QByteArray bytes = content;
        if (file == QLatin1String("Form.ini")) {
            SaveFormIniProperty();
            bytes = withLine(program.readFile(file), 1, content.chopped(2));
        } else if (file == QLatin1String("Rfreading.ini")) {
            SaveRFReadingIniProperty();
            bytes = withLine(program.readFile(file), 7, "");
        }
        program.writeFile(file, bytes);
        QVERIFY_THROWS_EXCEPTION(LoggedError, read());
        const QStringList errorLog = QString::fromLatin1(program.readFile(QStringLiteral("Error.lst"))).split(QStringLiteral("\r\n"));
        QVERIFY2(errorLog.filter(QStringLiteral("DataProperty")).size() == 1, qPrintable(errorLog.join(QLatin1Char('|'))));
        QCOMPARE(errorLog.filter(procedure).size(), 1);
        QCOMPARE(errorLog.filter(QRegularExpression(QStringLiteral("\\b%1$").arg(number))).size(), 1);
    }

    void initialAtfPropertyKeepsPreferencesWhileAtfIniExists()
    {
        TestProgram program;
        atf().AtfFileName = QStringLiteral("a.ulv");
        atf().Startup = 1;
        atf().SpecChar = 0;
        atf().Password = PasswordHash::make(QStringLiteral("pw"));
        SaveAtfIniProperty();
        InitialAtfProperty();
        QCOMPARE(atf().AtfFileName, QString());
        QCOMPARE(atf().Startup, 1);
        QCOMPARE(atf().SpecChar, 0);
        QVERIFY(!atf().Password.isEmpty());

        QFile::remove(program.path(QStringLiteral("Atf.ini")));
        InitialAtfProperty();
        QCOMPARE(atf().Startup, 0);
        QCOMPARE(atf().SpecChar, 1);
        QVERIFY(atf().Password.isEmpty());
    }

    void plainPasswordOfAnOlderFileIsHashedOnSave()
    {
        TestProgram program;
        SaveAtfIniProperty();
        program.writeFile(QStringLiteral("Atf.ini"), withLine(program.readFile(QStringLiteral("Atf.ini")), 18, "letmein"));
        QVERIFY(ReadAtfIniProperty());
        QVERIFY(PasswordHash::isHashForm(atf().Password));
        QVERIFY(PasswordHash::matches(QStringLiteral("letmein"), atf().Password));
        SaveAtfIniProperty();
        const QByteArray saved = program.readFile(QStringLiteral("Atf.ini"));
        QVERIFY(!saved.contains("letmein"));
        QVERIFY(PasswordHash::isHashForm(QString::fromLatin1(saved.split('\n')[17].trimmed())));
    }
};

QTEST_GUILESS_MAIN(TestSettingsFiles)
#include "TestSettingsFiles.moc"
