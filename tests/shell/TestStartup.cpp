/*
 * Tests the program's start: loading the numbered texts, dropping settings after a version change,
 * choosing language, font and code page, logging fatal errors and keeping a second copy out of a
 * program folder. Tests of plain functions make a TestProgram in this process, put files in its
 * folder, call the function and then inspect the files and the dialogs shown. Tests that need a
 * real process, exit status or locale start this same binary again with a mode in its environment,
 * which main checks before it runs any test. A child that starts well prints a line and then holds
 * its folder until its standard input closes. The parent must therefore read that line before it
 * relies on the folder being held, and close the pipe to end the child.
 */
#include "app/Program.h"
#include "app/StartUp.h"
#include "shell/Dialogs.h"
#include "shell/ErrorLog.h"
#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"
#include "shell/Startup.h"
#include "shell/SystemLanguage.h"
#include "shell/TextCodec.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"
#include "template/Records.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>

namespace {

// The test binary runs itself as a child program when this variable names what the child does.
constexpr char ChildMode[] = "FERRO_STARTUP_CHILD";
// Names the program folder for a child that starts the program; the language mode ends before
// reading it.
constexpr char ChildDir[] = "FERRO_STARTUP_DIR";

// A Resource.mst of count lines, line k reading `k "text k"` unless lines holds another line k.
QByteArray resourceFile(int count, const QMap<int, QByteArray>& lines = {})
{
    QByteArray bytes;
    for (int k = 1; k <= count; ++k) {
        // A line from the map replaces the whole default, so it must bring its own number and
        // quotes but no line end. For example, resourceFile(2, {{2, "\"x\""}}) gives `1 "text 1"`
        // and then `"x"`, both closed with CR LF.
        bytes += lines.value(k, QByteArray::number(k) + " \"text " + QByteArray::number(k) + '"');
        bytes += "\r\n";
    }
    return bytes;
}

// The lines of Error.lst without their CR LF ends; the last element is what follows the last end.
QList<QByteArray> logLines(const TestProgram& program)
{
    // Splitting at LF leaves the CR on each closed line, which is why callers compare against
    // values ending in \r. One log entry of six lines gives seven elements, the last of them
    // empty.
    return program.readFile(QStringLiteral("Error.lst")).split('\n');
}

// Gives the program folder back before the folder itself goes.
struct HeldFolder
{
    // Declare it after the TestProgram: locals are destroyed in reverse order, so the hold that
    // startUp took in this process ends while the folder still exists.
    ~HeldFolder() { releaseSingleInstance(); }
};

// What one run leaves in the objects of its program, and whether a later run finds them fresh.
struct Leftover
{
    // Changes objects of the first program, which is destroyed afterwards.
    std::function<void(Program&)> leave;
    // Asked of a second program made later; true when none of the values that leave wrote can be
    // seen there.
    std::function<bool(Program&)> fresh;
};

// The files that a version change deletes together. Dbf.mdb and Resource.mst are left out because
// the same test requires them to survive.
const QStringList kSettingsFiles = {QStringLiteral("Atf.ini"), QStringLiteral("Form.ini"), QStringLiteral("Dbf.ini"),
                                    QStringLiteral("Rfreading.ini"), QStringLiteral("Winsock.ini")};

// The child side: start the program in a folder and hold it until standard input closes, or
// print what the system locale gives.
int runChild(int argc, char** argv, const QByteArray& mode)
{
    QCoreApplication app(argc, argv);
    // This mode returns before a Program is made, so it takes no folder and needs no text file.
    if (mode == "language") {
        SystemLanguage lang;
        GetSystemVersion(lang);
        // The bars put all three values on one line that the parent can compare whole, such as
        // "German|Microsoft Sans Serif|0".
        std::printf("%s|%s|%d\n", qPrintable(lang.SystemLanguageName), qPrintable(lang.InterfaceFontName),
                    lang.InterfaceFontCharset);
        return 0;
    }
    // Made before the program that receives its address, so it is destroyed after that program.
    HeadlessDialogs headless;
    Program program;
    program.setDialogs(&headless);
    // A nonzero result becomes the exit status of the child, which is how the parent tells a
    // folder in use from one that cannot be locked. Nothing has gone to standard output by then.
    if (const int refused = startUp(QString::fromLocal8Bit(qgetenv(ChildDir)), program.language()))
        return refused;
    // Printing text 75 proves that the texts were loaded and decoded. It goes out as UTF-8
    // whatever the locale, so the parent can decode it without knowing the code page of the child.
    std::printf("started %s\n", RT(75).toUtf8().constData());
    // Standard output is a pipe here and therefore buffered. Without the flush the line would stay
    // in the child, which blocks in the next loop, and the parent would wait until its timeout.
    std::fflush(stdout);
    // Blocks until finish closes the write end of the pipe. The program stays alive during the
    // wait, so the folder stays held.
    while (std::getchar() != EOF) {}
    return 0;
}

} // namespace

// Lets a data column carry a Leftover and QFETCH read it back. The macro has to stand at global
// scope, outside the unnamed namespace that holds the type.
Q_DECLARE_METATYPE(Leftover)

constexpr qint64 DbPasswordErrorNumber = -2147467259;

// Qt Test runs the private slots in the order of declaration. A slot ending in _data fills a
// table, and the slot of the same name then runs once for each row. Tests make their own programs
// and folders, so none relies on files left by another.
class TestStartup : public QObject
{
    Q_OBJECT

    // A child run of this test binary in the given mode.
    QProcess* startChild(const QByteArray& mode, const QString& dir, const QMap<QString, QString>& env = {})
    {
        // The test object owns the process, so callers need not delete it even when a failed check
        // returns early. It lives until the test object is destroyed.
        auto* child = new QProcess(this);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(ChildMode), QString::fromLatin1(mode));
        environment.insert(QString::fromLatin1(ChildDir), dir);
        for (auto it = env.cbegin(); it != env.cend(); ++it) {
            // A null string removes the variable from the inherited environment, while an empty
            // but non-null one would set it to nothing.
            if (it.value().isNull())
                environment.remove(it.key());
            else
                environment.insert(it.key(), it.value());
        }
        child->setProcessEnvironment(environment);
        // Returns without waiting for the child to run. Callers either wait for its first line or
        // call finish.
        child->start(QCoreApplication::applicationFilePath(), {});
        return child;
    }

    // Waits for the end of a child and returns its exit status.
    static int finish(QProcess* child)
    {
        // Gives the child end of file on standard input, which ends the waiting loop in runChild.
        // A child that refused to start has not waited for it.
        child->closeWriteChannel();
        // A child still running after 60 seconds is killed and reaped, so it cannot keep holding a
        // folder during later tests. A timeout and a crash both give -1, while a normal end gives
        // the child's own status.
        if (!child->waitForFinished(60000)) {
            child->kill();
            child->waitForFinished();
            return -1;
        }
        return child->exitStatus() == QProcess::NormalExit ? child->exitCode() : -1;
    }

    // A program folder with the shipped texts, for child programs.
    static QString programFolder(QTemporaryDir& tmp)
    {
        QFile::copy(shippedResourceFile(), tmp.filePath(QStringLiteral("Resource.mst")));
        // The temporary folder may lie behind a symbolic link. The resolved path is used so that
        // it can be compared with the path the child prints in its messages.
        return QDir(tmp.path()).canonicalPath();
    }

private Q_SLOTS:
    // Checks that texts are numbered from 1: the first line answers RT(1) and the five hundredth
    // RT(500), with no dialog shown.
    void everyLineGivesItsText()
    {
        TestProgram program;
        program.writeFile(QStringLiteral("Resource.mst"), resourceFile(500));
        // The file must be written before this call, which takes the texts from it.
        InitialParameter();
        for (int k = 1; k <= 500; ++k)
            QCOMPARE(RT(k), QStringLiteral("text %1").arg(k));
        QVERIFY(program.dialogs().shown.isEmpty());
    }

    // Each row puts one form of line in place 7 of an otherwise regular file.
    void lineForms_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two adjacent quotes give an empty text") << QByteArray("7 \"\"") << QString();
        // A text gets its number from the position of its line, so the seventh line is text 7 even
        // when it carries no number.
        QTest::newRow("no number before the text") << QByteArray("\"Seven\"") << QStringLiteral("Seven");
        QTest::newRow("anything after the second quote is ignored")
            << QByteArray("7 \"Seven\" kept for the translator") << QStringLiteral("Seven");
        QTest::newRow("blanks inside the quotes are kept") << QByteArray("7 \" of \"") << QStringLiteral(" of ");
        // The first quote opens the text and the second closes it, so `"a"b"` gives a and the rest
        // is dropped.
        QTest::newRow("the text ends at the next quote") << QByteArray("7 \"a\"b\"") << QStringLiteral("a");
        // Under Windows-1252, 0xE9 is e acute and 0x80 the euro sign. 0x81 is unassigned and comes
        // through as U+0081 instead of being lost.
        QTest::newRow("bytes of the code page")
            << QByteArray("7 \"Caf\xe9 \x80 \x81\"") << QStringLiteral("Caf\u00e9 \u20ac \u0081");
        QTest::newRow("an ampersand stays for the access key") << QByteArray("7 \"&OK\"") << QStringLiteral("&OK");
    }
    void lineForms()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, expected);
        TestProgram program;
        program.writeFile(QStringLiteral("Resource.mst"), resourceFile(500, {{7, line}}));
        InitialParameter();
        QCOMPARE(RT(7), expected);
        // The neighbours show that an odd line still fills exactly one place and shifts neither
        // the text before it nor the one after it.
        QCOMPARE(RT(6), QStringLiteral("text 6"));
        QCOMPARE(RT(8), QStringLiteral("text 8"));
    }

    // A file of 600 lines loads like one of 500: the surplus is neither stored nor treated as an
    // error.
    void linesAfterTheFiveHundredthAreNeverRead()
    {
        TestProgram program;
        QByteArray bytes = resourceFile(500);
        for (int k = 501; k <= 600; ++k)
            bytes += "\"more\"\r\n";
        program.writeFile(QStringLiteral("Resource.mst"), bytes);
        InitialParameter();
        QCOMPARE(RT(500), QStringLiteral("text 500"));
        // Asking for a number past the last text gives an empty string.
        QCOMPARE(RT(501), QString());
        QVERIFY(!QFile::exists(program.path(QStringLiteral("Error.lst"))));
    }

    // With 499 lines one text is missing, and InitialParameter ends through LogError. In this
    // process that arrives as a LoggedError exception carrying the exit status.
    void tooShortFileEndsTheProgramWithALoggedError()
    {
        TestProgram program;
        program.writeFile(QStringLiteral("Resource.mst"), resourceFile(499));
        // Stays 0 if nothing is thrown, so a load that wrongly succeeds fails the comparison
        // below.
        int exitCode = 0;
        try {
            InitialParameter();
        } catch (const LoggedError& error) {
            exitCode = error.exitCode;
        }
        QCOMPARE(exitCode, LogErrorExitCode);
        const QList<QByteArray> lines = logLines(program);
        QCOMPARE(lines.size(), 7);
        // The labels "text 68" and "text 67" come from the short file itself: the lines read
        // before its end are already in use when the error is logged. The procedure name stands
        // above the module name.
        QVERIFY(lines[3].startsWith("text 68") && lines[3].endsWith("InitialParameter\r"));
        QVERIFY(lines[4].startsWith("text 67") && lines[4].endsWith("Global\r"));
    }

    // The expected values use texts of the form t plus their number, so a result shows which texts
    // went into it and in what order.
    void displayNamesComeFromTheirTexts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("LookupName 0 joins 3 and 7") << "LookupName0"
                                                    << "t3t7";
        QTest::newRow("LookupName 3 joins 6 and 7") << "LookupName3"
                                                    << "t6t7";
        // DateName 12 uses text 20 and TimeName 0 uses text 21, so these rows fix where one run of
        // texts stops and the next begins. TimeName 8 then lands on 21 + 8 = 29.
        QTest::newRow("DateName 12") << "DateName12"
                                     << "t20";
        QTest::newRow("TimeName 0") << "TimeName0"
                                    << "t21";
        QTest::newRow("TimeName 8") << "TimeName8"
                                    << "t29";
        QTest::newRow("LookupTypeName 4") << "LookupTypeName4"
                                          << "t34";
        // Text 35 followed by the digit 1, not text 351: this name is a word joined with a number.
        QTest::newRow("FormIDName 1") << "FormIDName1"
                                      << "t351";
        QTest::newRow("FontName 1") << "FontName1"
                                    << "t37";
        // Indexes 0 and 6 have texts of their own, 38 and 39. Index 5 is text 35 followed by the
        // digit 5, which gives "t355".
        QTest::newRow("FormTargetName 0") << "FormTargetName0"
                                          << "t38";
        QTest::newRow("FormTargetName 5") << "FormTargetName5"
                                          << "t355";
        QTest::newRow("FormTargetName 6") << "FormTargetName6"
                                          << "t39";
        // Index 3 appends the shared text 43 to its own text 42, while index 4 in the next row
        // uses text 44 alone.
        QTest::newRow("LookupFileName 3 joins 42 and 43") << "LookupFileName3"
                                                          << "t42t43";
        QTest::newRow("LookupFileName 4 stands alone") << "LookupFileName4"
                                                       << "t44";
        QTest::newRow("NoMatchName 2") << "NoMatchName2"
                                       << "t47";
        QTest::newRow("FormTypeName 9") << "FormTypeName9"
                                        << "t57";
        QTest::newRow("InputSourceName 2") << "InputSourceName2"
                                           << "t60";
        QTest::newRow("LookupActionName 3") << "LookupActionName3"
                                            << "t64";
        QTest::newRow("DateCaption") << "DateCaption"
                                     << "t1";
        QTest::newRow("TimeCaption") << "TimeCaption"
                                     << "t2";
    }
    void displayNamesComeFromTheirTexts()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        TestProgram program;
        // Replaces all 500 default lines with shorter texts, so that joined results such as "t3t7"
        // stay easy to read.
        QMap<int, QByteArray> lines;
        for (int k = 1; k <= 500; ++k)
            lines.insert(k, QByteArray::number(k) + " \"t" + QByteArray::number(k) + '"');
        program.writeFile(QStringLiteral("Resource.mst"), resourceFile(500, lines));
        InitialParameter();
        // Made after the load because its fields are filled from the texts.
        const DisplayNames n;
        // The rows can hold only names, since their table is filled before the texts of this test
        // are loaded. This map turns a name into the value built from them.
        const QMap<QString, QString> built = {{"LookupName0", n.LookupName[0]},
                                              {"LookupName3", n.LookupName[3]},
                                              {"DateName12", n.DateName[12]},
                                              {"TimeName0", n.TimeName[0]},
                                              {"TimeName8", n.TimeName[8]},
                                              {"LookupTypeName4", n.LookupTypeName[4]},
                                              {"FormIDName1", n.FormIDName[1]},
                                              {"FontName1", n.FontName[1]},
                                              {"FormTargetName0", n.FormTargetName[0]},
                                              {"FormTargetName5", n.FormTargetName[5]},
                                              {"FormTargetName6", n.FormTargetName[6]},
                                              {"LookupFileName3", n.LookupFileName[3]},
                                              {"LookupFileName4", n.LookupFileName[4]},
                                              {"NoMatchName2", n.NoMatchName[2]},
                                              {"FormTypeName9", n.FormTypeName[9]},
                                              {"InputSourceName2", n.InputSourceName[2]},
                                              {"LookupActionName3", n.LookupActionName[3]},
                                              {"DateCaption", n.DateCaption},
                                              {"TimeCaption", n.TimeCaption}};
        // Without this check a misspelled row name would read as an empty value and look like a
        // wrong text.
        QVERIFY2(built.contains(name), qPrintable(name));
        QCOMPARE(built.value(name), expected);
    }

    // Both arrays build index 3 from text 35, so changing that single line must show up in both as
    // "Form3".
    void formNamesJoinTheWordAndTheNumber()
    {
        TestProgram program;
        program.writeFile(QStringLiteral("Resource.mst"), resourceFile(500, {{35, "35 \"Form\""}}));
        InitialParameter();
        QCOMPARE(DisplayNames().FormIDName[3], QStringLiteral("Form3"));
        QCOMPARE(DisplayNames().FormTargetName[3], QStringLiteral("Form3"));
    }

    // Works on the shipped text file instead of a generated one, to catch edits that would load
    // without error but read badly where texts are joined to names and numbers.
    void shippedTextsFitWhereTheyAreUsed()
    {
        TestProgram program;
        QStringList lines;
        // Also fails when the file has a bare LF or no final line end.
        QVERIFY(crlfLines(shippedResourceFile(), &lines));
        QCOMPARE(lines.size(), 500);
        for (int k = 1; k <= 500; ++k)
            QVERIFY2(lines[k - 1].startsWith(QString::number(k) + QLatin1String(" \"")), qPrintable(lines[k - 1]));
        QCOMPARE(RT(75), QStringLiteral("Ferrolink-TCPIP"));
        // Column names of the converted tables: plain words.
        for (int k : {1, 2})
            QVERIFY(!RT(k).isEmpty() && !RT(k).contains(QLatin1Char(' ')) && !RT(k).contains(QLatin1Char('&')));
        // Texts that follow a name directly start with a blank or a punctuation mark.
        for (int k : {7,   43,  129, 131, 133, 134, 180, 182, 190, 193, 198, 199,
                      217, 219, 312, 313, 314, 317, 357, 358, 359, 360, 371}) {
            // The emptiness test comes first because at(0) needs at least one character.
            QVERIFY2(!RT(k).isEmpty() && !RT(k).at(0).isLetterOrNumber(), qPrintable(QString::number(k)));
        }
        // Texts that a name or number follows directly end with a blank.
        for (int k : {62, 63, 64, 65, 74, 77, 85, 103, 127, 130, 132, 149, 155, 194, 220, 316, 415, 416})
            QVERIFY2(RT(k).endsWith(QLatin1Char(' ')) || RT(k).endsWith(QLatin1Char('#')),
                     qPrintable(QString::number(k)));
    }

    // The major number is written as it is, while minor and revision are padded to at least two
    // digits: 1, 3, 1 gives "1.03.01". The padding never cuts, so 345 stays 345.
    void versionText_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("revision");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two digits for minor and revision") << 1 << 3 << 1 << "1.03.01";
        QTest::newRow("wider numbers stay whole") << 12 << 345 << 10 << "12.345.10";
        QTest::newRow("zeros") << 0 << 0 << 0 << "0.00.00";
    }
    void versionText()
    {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(int, revision);
        QFETCH(QString, expected);
        QCOMPARE(formatVersion(major, minor, revision), expected);
    }

    // The first line of Atf.ini is compared as a whole with the version of the program, and any
    // difference deletes all five settings files.
    void versionChangeResetsTheSettings_data()
    {
        QTest::addColumn<bool>("atfPresent");
        QTest::addColumn<QByteArray>("atfContent");
        QTest::addColumn<bool>("deleted");
        const QByteArray version = ProgramVersion().toLatin1();
        QTest::newRow("same version keeps all five") << true << version + "\r\nstock.ulv\r\n" << false;
        QTest::newRow("another version deletes all five") << true << QByteArray("1.02.05\r\nstock.ulv\r\n") << true;
        // The right version on the second line does not count, because the first line alone is
        // compared.
        QTest::newRow("an empty first line deletes all five") << true << QByteArray("\r\n" + version + "\r\n") << true;
        QTest::newRow("an empty file deletes all five") << true << QByteArray() << true;
        QTest::newRow("a trailing blank is another version") << true << version + " \r\n" << true;
        // With no Atf.ini there is no stored version to compare, and the other four files stay.
        QTest::newRow("without Atf.ini nothing is deleted") << false << QByteArray() << false;
    }
    void versionChangeResetsTheSettings()
    {
        QFETCH(bool, atfPresent);
        QFETCH(QByteArray, atfContent);
        QFETCH(bool, deleted);
        TestProgram program;
        // Writes all five first, Atf.ini included; the next step then gives Atf.ini the content of
        // the row or removes it.
        for (const QString& name : kSettingsFiles)
            program.writeFile(name, "x\r\n");
        if (atfPresent)
            program.writeFile(QStringLiteral("Atf.ini"), atfContent);
        else
            QFile::remove(program.path(QStringLiteral("Atf.ini")));
        program.writeFile(QStringLiteral("Dbf.mdb"), "tables");

        // Returns true whether or not the settings were deleted. The result is false when the text
        // file is missing, which another test covers.
        QVERIFY(InitialIniFile(program.run().files(), program.dir()));

        for (const QString& name : kSettingsFiles) {
            // The row without Atf.ini never had that file, so its absence afterwards says nothing
            // about deletion.
            if (name == QLatin1String("Atf.ini") && !atfPresent)
                continue;
            // Comparing with != covers both cases: a deleted row needs the file gone, a kept row
            // needs it present.
            QVERIFY2(QFile::exists(program.path(name)) != deleted, qPrintable(name));
        }
        // The converted tables stay: they may hold what the terminals wrote.
        QVERIFY(QFile::exists(program.path(QStringLiteral("Dbf.mdb"))));
        QVERIFY(QFile::exists(program.path(QStringLiteral("Resource.mst"))));
        QVERIFY(program.dialogs().shown.isEmpty());
    }

    // A start that succeeds removes the log of an earlier run and loads the shipped texts.
    void oldErrorLogIsGoneAfterStart()
    {
        TestProgram program;
        HeldFolder held;
        program.writeFile(QStringLiteral("Error.lst"), "***old***\r\n");
        // Zero means that the program has started and now holds the folder, which held gives back
        // at the end.
        QCOMPARE(startUp(program.dir(), program.run().language()), 0);
        QVERIFY(!QFile::exists(program.path(QStringLiteral("Error.lst"))));
        QCOMPARE(RT(75), QStringLiteral("Ferrolink-TCPIP"));
    }

    // Two layers report the missing file differently: InitialIniFile just returns false, while
    // startUp shows a warning and then ends through the logged error of InitialParameter.
    void missingTextFileIsReportedAndEndsTheStart()
    {
        TestProgram program;
        HeldFolder held;
        QFile::remove(program.path(QStringLiteral("Resource.mst")));
        // The part that finds it missing says so to its caller only.
        QVERIFY(!InitialIniFile(program.run().files(), program.dir()));
        QVERIFY(program.dialogs().shown.isEmpty());
        bool ended = false;
        try {
            startUp(program.dir(), program.run().language());
        } catch (const LoggedError&) {
            ended = true;
        }
        QVERIFY(ended);
        const QList<ScriptedDialogs::Shown>& shown = program.dialogs().shown;
        // The order matters: first the warning that names the file, then the critical message of
        // the logged error.
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0].icon, Dialogs::Icon::Warning);
        // Text 75 cannot supply this caption, since no text was loaded, so the name has to come
        // from somewhere other than the text file.
        QCOMPARE(shown[0].caption, QStringLiteral("Ferrolink-TCPIP"));
        QCOMPARE(shown[0].text, program.path(QStringLiteral("Resource.mst")) + QStringLiteral(" isn't existed !!"));
        QCOMPARE(shown[1].icon, Dialogs::Icon::Critical);
        // Every text is still empty, so the entry carries the values alone.
        const QList<QByteArray> lines = logLines(program);
        QCOMPARE(lines.size(), 7);
        QVERIFY(lines[0].startsWith("***") && lines[0].endsWith("***\r"));
        // Normally text 66 stands before the number. With that label empty, the number is the
        // whole line.
        QCOMPARE(lines[1], QByteArray("53\r"));
        QCOMPARE(lines[3], QByteArray("InitialParameter\r"));
        QCOMPARE(lines[4], QByteArray("Global\r"));
        QCOMPARE(lines[5], QByteArray("\r"));
        // The caption is text 74 followed by the version, and the empty text leaves the version
        // alone.
        QCOMPARE(shown[1].caption, ProgramVersion());
    }

    // Follows one error through both outputs, the entry in Error.lst and the message on screen,
    // with the shipped texts as labels.
    void logErrorWritesOneEntryShowsTheMessageAndEnds()
    {
        TestProgram program;
        int exitCode = 0;
        try {
            // The arguments are the module, the procedure, the error number and its description.
            // The accented letter and the angle quotes show which encoding reaches the file.
            LogError(QStringLiteral("frmRFReading"), QStringLiteral("cmdOK_Click"), 13,
                     QStringLiteral("Type mismatch in \u00abCaf\u00e9\u00bb"));
        } catch (const LoggedError& error) {
            exitCode = error.exitCode;
        }
        QCOMPARE(exitCode, LogErrorExitCode);

        const QByteArray bytes = program.readFile(QStringLiteral("Error.lst"));
        // The entry closes its last line and adds a blank one, which separates it from an entry
        // appended later.
        QVERIFY(bytes.endsWith("\r\n\r\n"));
        const QStringList lines = TextCodec::decode(bytes).split(QStringLiteral("\r\n"));
        // Five filled lines, the blank line and the empty remainder after the last line end.
        QCOMPARE(lines.size(), 7);
        const QString head = QStringLiteral("***") + RT(65);
        QVERIFY(lines[0].startsWith(head) && lines[0].endsWith(QLatin1String("***")));
        // Cuts out what lies between the heading and the three closing asterisks. A stamp such as
        // 2001-02-03 04:05:06 is 19 characters, so the line is the heading's length + 19 + 3 long.
        const QString stamp = lines[0].mid(head.size(), lines[0].size() - head.size() - 3);
        QVERIFY2(QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid(), qPrintable(stamp));
        QCOMPARE(lines[1], RT(66) + QStringLiteral("13"));
        QCOMPARE(lines[2], RT(69) + QStringLiteral("Type mismatch in \u00abCaf\u00e9\u00bb"));
        QCOMPARE(lines[3], RT(68) + QStringLiteral("cmdOK_Click"));
        QCOMPARE(lines[4], RT(67) + QStringLiteral("frmRFReading"));
        QCOMPARE(lines[5], QString());
        // One byte for e acute shows that the log is written in the code page and not in UTF-8,
        // where that letter takes two bytes.
        QVERIFY(bytes.contains("Caf\xe9"));

        QCOMPARE(program.dialogs().shown.size(), 1);
        const ScriptedDialogs::Shown& message = program.dialogs().shown.first();
        QCOMPARE(message.icon, Dialogs::Icon::Critical);
        QCOMPARE(message.buttons, Dialogs::Buttons::Ok);
        QCOMPARE(message.caption, RT(74) + ProgramVersion());
        const QString crlf = QStringLiteral("\r\n");
        // The message names the module before the procedure, the reverse of the log, and closes
        // with texts 70 to 73 as fixed advice.
        QCOMPARE(message.text,
                 RT(66) + QStringLiteral("Type mismatch in \u00abCaf\u00e9\u00bb") + crlf + crlf + RT(67)
                     + QStringLiteral("frmRFReading") + crlf + RT(68) + QStringLiteral("cmdOK_Click") + crlf + crlf
                     + RT(70) + crlf + crlf + RT(71) + crlf + RT(72) + crlf + RT(73));
    }

    // A database error may quote the connection string: neither the log nor the message shows its
    // password.
    void logErrorHidesConnectionPasswords()
    {
        TestProgram program;
        try {
            // The password has fields on both sides, so the check also shows that masking stops at
            // the next semicolon.
            LogError(
                QStringLiteral("FileIO"), QStringLiteral("ConnectDatabase"), DbPasswordErrorNumber,
                QStringLiteral("Cannot open Provider=PostgreSQL;Host=db;User ID=stock;Password=Hunter2;Port=5432"));
        } catch (const LoggedError&) {}
        const QByteArray bytes = program.readFile(QStringLiteral("Error.lst"));
        // An empty or unwritten log would pass the next check without proving anything.
        QVERIFY(!bytes.isEmpty());
        QVERIFY(!bytes.contains("Hunter2"));
        // The seven letters become four asterisks, so the mask does not give away the length, and
        // the fields around it stay readable.
        QVERIFY(bytes.contains("User ID=stock;Password=****;Port=5432"));
        QCOMPARE(program.dialogs().shown.size(), 1);
        QVERIFY(!program.dialogs().shown.first().text.contains(QLatin1String("Hunter2")));
    }

    void unwritableLogStillShowsTheMessageAndEnds()
    {
        TestProgram program;
        // A folder with the name of the log cannot be opened for writing as a file. This works for
        // a superuser too, whom file permissions would not stop.
        QVERIFY(QDir(program.dir()).mkdir(QStringLiteral("Error.lst")));
        bool ended = false;
        try {
            LogError(QStringLiteral("Global"), QStringLiteral("Main"), 5, QStringLiteral("Invalid procedure call"));
        } catch (const LoggedError&) {
            ended = true;
        }
        // Failing to write the log must not hide the error: the message still appears and the
        // exception still ends the run.
        QVERIFY(ended);
        QCOMPARE(program.dialogs().shown.size(), 1);
        QCOMPARE(program.dialogs().shown.first().icon, Dialogs::Icon::Critical);
    }

    // The error log follows the run: the folder and seam of the program running, and after it ends
    // those of the program it ran inside.
    void errorLogGoesWhereTheRunningProgramSays()
    {
        // This program is the running one until inner is made, and again once inner is destroyed.
        TestProgram outer;
        {
            // The folder and the dialogs stand before inner so that they outlive it.
            QTemporaryDir innerDir;
            ScriptedDialogs innerSeam;
            Program inner;
            // Setting the folder also sets the paths of the files in it, among them errorLst,
            // which is read below.
            inner.files().setProgramDir(innerDir.path());
            inner.setDialogs(&innerSeam);
            LogNotice(QStringLiteral("Global"), QStringLiteral("Main"), 5, QStringLiteral("noted"));
            QVERIFY_THROWS_EXCEPTION(
                LoggedError, LogError(QStringLiteral("Global"), QStringLiteral("Main"), 5, QStringLiteral("ended")));
            inner.setDialogs(nullptr);
            // Two entries were logged but a single message was shown: LogNotice writes to the log
            // without a dialog and without ending the run.
            QCOMPARE(innerSeam.shown.size(), 1);
            QFile log(inner.files().errorLst);
            QVERIFY(log.open(QIODevice::ReadOnly));
            const QByteArray bytes = log.readAll();
            // Both entries are in the file, so the second was appended and did not replace the
            // first.
            QVERIFY(bytes.contains("noted") && bytes.contains("ended"));
        }
        // Nothing of the inner run reached the outer program, neither a message nor a log file.
        QVERIFY(outer.dialogs().shown.isEmpty());
        QVERIFY(!QFile::exists(outer.path(QStringLiteral("Error.lst"))));
        // Logged after inner is gone: the entry and the message now go to the outer program.
        QVERIFY_THROWS_EXCEPTION(
            LoggedError, LogError(QStringLiteral("Global"), QStringLiteral("Main"), 5, QStringLiteral("after")));
        QCOMPARE(outer.dialogs().shown.size(), 1);
        QVERIFY(outer.readFile(QStringLiteral("Error.lst")).contains("after"));
    }

    // Each run makes its own program; the second sees nothing of what the first set. Bare programs,
    // as a start makes them: a test program would reset these itself. The other objects of a run
    // are the two-program test's.
    void secondRunStartsAfresh_data()
    {
        QTest::addColumn<Leftover>("leftover");
        // Changes values in several records, including indexed entries and a counter, so that
        // state shared between runs would show in at least one comparison.
        const Leftover templateRecords{[](Program& run) {
                                           Records& r = run.records();
                                           r.atf.AtfFileName = QStringLiteral("t.ulv");
                                           r.atf.LookupQuantity = 1;
                                           r.lookup[1].TableName = QStringLiteral("Items");
                                           r.form[2].Prompt[1] = QStringLiteral("Code");
                                           r.rf.RecordCount = 7;
                                           r.CurrentLookup = 1;
                                       },
                                       [](Program& run) {
                                           const Records& r = run.records();
                                           // A newly built Records is the measure of fresh, so the
                                           // defaults need not be repeated here.
                                           const Records fresh;
                                           return r.atf == fresh.atf && r.lookup[1] == fresh.lookup[1]
                                               && r.form[2] == fresh.form[2] && r.rf == fresh.rf
                                               && r.CurrentLookup == 0;
                                       }};
        QTest::newRow("template records") << templateRecords;
        // Setting the folder also fills the paths derived from it, so both the folder and atfIni
        // must be empty in the new run.
        QTest::newRow("program folder") << Leftover{
            [](Program& run) { run.files().setProgramDir(QStringLiteral("/srv/ferro")); },
            [](Program& run) { return run.files().programDir.isEmpty() && run.files().atfIni.isEmpty(); }};
    }
    void secondRunStartsAfresh()
    {
        QFETCH(Leftover, leftover);
        {
            // The inner block destroys the first program before the second is made, so the two
            // never exist together.
            Program first;
            leftover.leave(first);
        }
        Program second;
        QVERIFY(leftover.fresh(second));
    }

    // Only the exact name Japanese, after NUL characters are dropped, selects the Japanese font.
    // Rows with a blank, a digit or another case get the default font.
    void languageChoosesTheFont_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("font");
        QTest::addColumn<int>("charset");
        QTest::newRow("Japanese") << "Japanese"
                                  << "MS UI Gothic" << 128;
        // The length of 10 is needed to keep the two trailing NULs: 8 letters + 2. Without it the
        // conversion would stop at the first NUL and the row would repeat the plain one.
        QTest::newRow("NUL characters are dropped") << QString::fromUtf16(u"Japanese\0\0", 10) << "MS UI Gothic" << 128;
        QTest::newRow("English") << "English"
                                 << "Microsoft Sans Serif" << 0;
        QTest::newRow("a blank before") << " Japanese"
                                        << "Microsoft Sans Serif" << 0;
        QTest::newRow("a digit after") << "Japanese2"
                                       << "Microsoft Sans Serif" << 0;
        QTest::newRow("lower case") << "japanese"
                                    << "Microsoft Sans Serif" << 0;
        QTest::newRow("empty") << ""
                               << "Microsoft Sans Serif" << 0;
    }
    void languageChoosesTheFont()
    {
        QFETCH(QString, name);
        QFETCH(QString, font);
        QFETCH(int, charset);
        TestProgram program;
        SystemLanguage& language = program.run().language();
        // One call sets the font, the charset and the code page that TextCodec uses for the
        // running program.
        language.setName(name);
        QCOMPARE(language.InterfaceFontName, font);
        QCOMPARE(language.InterfaceFontCharset, charset);
        // Charset 128 appears in the Japanese rows alone, so it also serves here as the expected
        // answer to whether the language is Japanese.
        QCOMPARE(TextCodec::japanese(), charset == 128);
        QCOMPARE(language.isJapanese(), charset == 128);
    }

    // Each expected value is the line the child prints in its language mode: name, font and
    // charset.
    void localeGivesTheLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ja_JP") << "ja_JP.UTF-8"
                               << "Japanese|MS UI Gothic|128";
        QTest::newRow("en_US") << "en_US.UTF-8"
                               << "English|Microsoft Sans Serif|0";
        QTest::newRow("de_DE") << "de_DE.UTF-8"
                               << "German|Microsoft Sans Serif|0";
    }
    void localeGivesTheLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        // The locale comes from the environment of a process, so each row needs a child of its
        // own. LANGUAGE and LC_MESSAGES are removed so that values inherited from the tester's
        // session cannot influence the result.
        QProcess* child =
            startChild("language", QString(),
                       {{"LC_ALL", locale}, {"LANG", locale}, {"LANGUAGE", QString()}, {"LC_MESSAGES", QString()}});
        // Waiting for the end first ensures that the whole output has arrived before it is read.
        QCOMPARE(finish(child), 0);
        QCOMPARE(QString::fromLocal8Bit(child->readAllStandardOutput()).trimmed(), expected);
    }

    // Decoding and encoding must lose nothing, even for the unassigned bytes and for byte 0, so
    // the text is handled by its length and not up to a terminator.
    void windows1252RoundTripsEveryByte()
    {
        TestProgram program;
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        const QString text = TextCodec::decode(all);
        // One character for each byte; a dropped or merged byte would change the count.
        QCOMPARE(text.size(), 256);
        QCOMPARE(TextCodec::encode(text), all);
    }

    // The rows cover 0x80 to 0x9F, where Windows-1252 departs from Latin-1, and the values from
    // 0xA0, where the two agree. The five unassigned bytes keep their own number as character.
    void windows1252Characters_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<int>("character");
        QTest::newRow("euro sign") << 0x80 << 0x20AC;
        QTest::newRow("unassigned 0x81") << 0x81 << 0x0081;
        QTest::newRow("unassigned 0x8D") << 0x8D << 0x008D;
        QTest::newRow("unassigned 0x8F") << 0x8F << 0x008F;
        QTest::newRow("unassigned 0x90") << 0x90 << 0x0090;
        QTest::newRow("unassigned 0x9D") << 0x9D << 0x009D;
        QTest::newRow("Y with diaeresis") << 0x9F << 0x0178;
        QTest::newRow("no-break space") << 0xA0 << 0x00A0;
        QTest::newRow("e acute") << 0xE9 << 0x00E9;
    }
    void windows1252Characters()
    {
        QFETCH(int, byte);
        QFETCH(int, character);
        TestProgram program;
        QCOMPARE(TextCodec::decodeByte(uchar(byte)), QString(QChar(character)));
    }

    void windows1252LacksOtherCharacters()
    {
        TestProgram program;
        // A character outside the code page becomes a single question mark, and the letters around
        // it keep their places.
        QCOMPARE(TextCodec::encode(QStringLiteral("A\u4e00B")), QByteArray("A?B"));
    }

    // Bytes 0xA1 to 0xDF stand alone and map in order to half-width katakana from U+FF61: 0xB1 is
    // 0x10 further on and gives U+FF71.
    void shiftJisDecodesSingleAndDoubleBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("two half-width katakana") << QByteArray("\xb1\xb2") << QStringLiteral("\uff71\uff72");
        QTest::newRow("one double-byte character") << QByteArray("\x82\xa0") << QStringLiteral("\u3042");
        QTest::newRow("first katakana byte") << QByteArray("\xa1") << QStringLiteral("\uff61");
        QTest::newRow("last katakana byte") << QByteArray("\xdf") << QStringLiteral("\uff9f");
        QTest::newRow("ASCII between") << QByteArray("A\x82\xa0Z") << QStringLiteral("A\u3042Z");
    }
    void shiftJisDecodesSingleAndDoubleBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        TestProgram program;
        // Must come before the codec is used, because the language selects Shift_JIS in place of
        // Windows-1252.
        program.run().language().setName(QStringLiteral("Japanese"));
        QCOMPARE(TextCodec::decode(bytes), text);
        QCOMPARE(TextCodec::encode(text), bytes);
        // The width counts bytes and not characters: A, one double-byte character and Z make 1 + 2
        // + 1 = 4.
        QCOMPARE(TextCodec::byteWidth(text), int(bytes.size()));
    }

    // In Shift_JIS a lead byte opens a two-byte character. 0x82 and 0xE0 lie in the two lead
    // ranges, with the single-byte katakana between them.
    void leadBytes_data()
    {
        QTest::addColumn<bool>("japanese");
        QTest::addColumn<int>("byte");
        QTest::addColumn<bool>("lead");
        QTest::newRow("Japanese: 0x82 leads") << true << 0x82 << true;
        QTest::newRow("Japanese: 0xE0 leads") << true << 0xE0 << true;
        QTest::newRow("Japanese: katakana does not lead") << true << 0xB1 << false;
        QTest::newRow("Japanese: ASCII does not lead") << true << 0x41 << false;
        // The same 0x82 is a complete character in Windows-1252, so the answer depends on the
        // language that was set.
        QTest::newRow("English: nothing leads") << false << 0x82 << false;
    }
    void leadBytes()
    {
        QFETCH(bool, japanese);
        QFETCH(int, byte);
        QFETCH(bool, lead);
        TestProgram program;
        program.run().language().setName(japanese ? QStringLiteral("Japanese") : QStringLiteral("English"));
        QCOMPARE(TextCodec::isLeadByte(uchar(byte)), lead);
    }

    // Uses real processes to show that a folder admits one running program, that other folders are
    // unaffected and that the hold ends with its process.
    void secondInstanceIsRefused()
    {
        QTemporaryDir tmp;
        const QString dir = programFolder(tmp);
        QProcess* first = startChild("start", dir);
        // The first copy prints its line after startUp has succeeded, so from here on it surely
        // holds the folder.
        QVERIFY(first->waitForReadyRead(60000));
        QCOMPARE(first->readLine().trimmed(), QByteArray("started Ferrolink-TCPIP"));

        // What the second copy finds must stay as it is.
        for (const QString& name :
             {QStringLiteral("Error.lst"), QStringLiteral("Atf.ini"), QStringLiteral("Form.ini")}) {
            // Written after the first copy has finished its own start, so only the second could
            // remove them. Each file is closed at the end of its pass, before the second copy
            // runs.
            QFile file(tmp.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("0.00.01\r\n");
        }

        QProcess* second = startChild("start", dir);
        // The refused copy ends by itself with the status that startUp returned.
        QCOMPARE(finish(second), AlreadyRunningExitCode);
        const QString err = QString::fromLocal8Bit(second->readAllStandardError());
        QVERIFY2(err.contains(QLatin1String("Ferrolink-TCPIP: The Ferrolink-TCPIP is running !!")), qPrintable(err));
        // No started line may appear, since that would mean the second copy got past the refusal.
        QVERIFY(second->readAllStandardOutput().isEmpty());
        for (const QString& name : {QStringLiteral("Error.lst"), QStringLiteral("Atf.ini"), QStringLiteral("Form.ini")})
            QVERIFY2(QFile::exists(tmp.filePath(name)), qPrintable(name));

        // Another program folder runs beside the first.
        QTemporaryDir otherTmp;
        QProcess* other = startChild("start", programFolder(otherTmp));
        QVERIFY(other->waitForReadyRead(60000));
        QCOMPARE(other->readLine().trimmed(), QByteArray("started Ferrolink-TCPIP"));

        // The child in the other folder and the first one must both end normally; a kill after the
        // timeout would show as -1.
        QCOMPARE(finish(other), 0);
        QCOMPARE(finish(first), 0);

        // Once the first has ended, the folder is free again.
        QProcess* again = startChild("start", dir);
        QVERIFY(again->waitForReadyRead(60000));
        QCOMPARE(again->readLine().trimmed(), QByteArray("started Ferrolink-TCPIP"));
        QCOMPARE(finish(again), 0);
    }

    // A folder that takes no lock file is not taken for a running instance: the start says which
    // and why, with a status of its own, and touches nothing.
    void folderThatTakesNoLock_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("reason");
        // The second column is the system's own wording for the failure, which the message repeats
        // in parentheses.
        QTest::newRow("read-only") << "read-only"
                                   << "Read-only file system";
        QTest::newRow("full") << "full"
                              << "No space left on device";
    }
    void folderThatTakesNoLock()
    {
        QFETCH(QString, condition);
        QFETCH(QString, reason);
        QTemporaryDir tmp;
        const QString dir = programFolder(tmp);
        // A successful start deletes this file, so finding it afterwards shows that the start
        // stopped before its clean-up.
        QFile old(tmp.filePath(QStringLiteral("Error.lst")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("left by the last run\r\n");
        old.close();
        // Declared after the temporary folder and therefore destroyed before that folder is
        // removed.
        SmallDisk disk;
        // Where such a disk cannot be mounted the test is skipped with the reason, not failed.
        if (!disk.mount(dir))
            QSKIP(qPrintable(disk.reason()));
        // Both conditions keep a new file from being made, one for want of space and the other
        // because writing is refused.
        QVERIFY(condition == QLatin1String("full") ? disk.fill() : disk.setReadOnly(true));

        QProcess* child = startChild("start", dir);
        QCOMPARE(finish(child), FolderNotLockableExitCode);
        const QString err = QString::fromLocal8Bit(child->readAllStandardError());
        const QString expected = QStringLiteral("Ferrolink-TCPIP: The program folder %1 cannot be used: its lock file "
                                                "ferrolink.lock cannot be made (%2)")
                                     .arg(dir, reason);
        QVERIFY2(err.contains(expected), qPrintable(err));
        QVERIFY2(!err.contains(QLatin1String("is running")), qPrintable(err));
        QVERIFY(QFile::exists(tmp.filePath(QStringLiteral("Error.lst"))));
        // The failed attempt must leave no lock file behind.
        QVERIFY(!QFile::exists(tmp.filePath(QStringLiteral("ferrolink.lock"))));

        // Writable again with room: the folder starts.
        if (condition == QLatin1String("full"))
            disk.free();
        else
            QVERIFY(disk.setReadOnly(false));
        QProcess* again = startChild("start", dir);
        QVERIFY(again->waitForReadyRead(60000));
        QCOMPARE(again->readLine().trimmed(), QByteArray("started Ferrolink-TCPIP"));
        QCOMPARE(finish(again), 0);
    }

    void startReadsTheTextsInTheSystemCodePage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("caption");
        // The literal is split because F is a hexadecimal digit and would otherwise be read as
        // part of the escape before it. The text has seven bytes and gives four characters: three
        // double-byte ones and one half-width katakana.
        QTest::newRow("Shift_JIS on a Japanese system") << "ja_JP.UTF-8"
                                                        << QByteArray("75 \"\x83t\x83"
                                                                      "F\x83\x8d\xb1\"")
                                                        << QStringLiteral("\u30d5\u30a7\u30ed\uff71");
        QTest::newRow("Windows-1252 elsewhere")
            << "en_US.UTF-8" << QByteArray("75 \"Caf\xe9\"") << QStringLiteral("Caf\u00e9");
    }
    // The start has to settle the language before it reads the texts, or text 75 would be decoded
    // in the wrong code page.
    void startReadsTheTextsInTheSystemCodePage()
    {
        QFETCH(QString, locale);
        QFETCH(QByteArray, line);
        QFETCH(QString, caption);
        QTemporaryDir tmp;
        QFile mst(tmp.filePath(QStringLiteral("Resource.mst")));
        QVERIFY(mst.open(QIODevice::WriteOnly));
        mst.write(resourceFile(500, {{75, line}}));
        mst.close();
        QProcess* child = startChild("start", QDir(tmp.path()).canonicalPath(),
                                     {{"LC_ALL", locale}, {"LANG", locale}, {"LANGUAGE", QString()}});
        QVERIFY(child->waitForReadyRead(60000));
        // Decoded as UTF-8 because the child prints that in both locales.
        QCOMPARE(QString::fromUtf8(child->readLine().trimmed()), QStringLiteral("started ") + caption);
        QCOMPARE(finish(child), 0);
    }

    // Here the logged error ends a real process, so the test sees the exit status, the message on
    // standard error and the file left behind.
    void loggedErrorEndsTheProcessAndFreesTheFolder()
    {
        QTemporaryDir tmp;
        const QString dir = QDir(tmp.path()).canonicalPath();
        QFile mst(tmp.filePath(QStringLiteral("Resource.mst")));
        QVERIFY(mst.open(QIODevice::WriteOnly));
        // One line short, so the start fails while loading the texts and not for a missing file.
        mst.write(resourceFile(499));
        mst.close();

        QProcess* child = startChild("start", dir);
        QCOMPARE(finish(child), LogErrorExitCode);
        QVERIFY(child->readAllStandardOutput().isEmpty());
        const QString err = QString::fromLocal8Bit(child->readAllStandardError());
        // With no screen the message goes to standard error. Its caption joins text 74 of the
        // short file with the version.
        QVERIFY2(err.contains(QLatin1String("text 74") + ProgramVersion()), qPrintable(err));
        QFile log(tmp.filePath(QStringLiteral("Error.lst")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = log.readAll().split('\n');
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines[3], QByteArray("text 68InitialParameter\r"));
        QCOMPARE(lines[4], QByteArray("text 67Global\r"));

        // The ended program held the folder; a full text file now starts.
        mst.open(QIODevice::WriteOnly);
        mst.write(resourceFile(500, {{75, "75 \"Ferrolink-TCPIP\""}}));
        mst.close();
        QProcess* again = startChild("start", dir);
        QVERIFY(again->waitForReadyRead(60000));
        QCOMPARE(again->readLine().trimmed(), QByteArray("started Ferrolink-TCPIP"));
        QCOMPARE(finish(again), 0);
        // The log of the failed run stays until the next successful start, which removes it.
        QVERIFY(!QFile::exists(tmp.filePath(QStringLiteral("Error.lst"))));
    }

private:
    // Reads a file as lines only if CR LF ends each of them, and decodes it in the code page of
    // the running program. On false the list is left untouched.
    static bool crlfLines(const QString& path, QStringList* lines)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = file.readAll();
        // Equal counts mean that each LF has a CR before it: "a\r\nb\n" has two LFs but one CR LF
        // and is refused. The final end is cut off before the split, so no empty element follows
        // the last line.
        if (!bytes.endsWith("\r\n") || bytes.count('\n') != bytes.count("\r\n"))
            return false;
        *lines = TextCodec::decode(bytes.chopped(2)).split(QStringLiteral("\r\n"));
        return true;
    }
};

int main(int argc, char** argv)
{
    // Checked before an application object exists, because a process may have just one and each
    // branch makes its own. Without the variable the binary runs the tests.
    const QByteArray mode = qgetenv(ChildMode);
    if (!mode.isEmpty())
        return runChild(argc, argv, mode);
    QCoreApplication app(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestStartup.moc"
