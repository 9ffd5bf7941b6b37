/*
 * Exercises the RF reading settings dialog without showing a window, by setting its public fields
 * and calling its handlers directly. Each test starts from a fresh program whose settings name
 * received.txt, loads a dialog from those settings, changes controls by "name=value" text, clicks,
 * and then compares the dialog, the settings, the scripted message boxes and the settings file.
 * The program object is the shared state: settings, resource texts, dialogs and manager window are
 * reached through it, so a dialog loaded later sees what an earlier OK stored. Expected texts such
 * as "[181]" are marker texts that stand for the resource with that number.
 */
#include "ReadingTestSupport.h"
#include "support/TestSupport.h"

#include "app/ManagerWindowState.h"
#include "app/Program.h"
#include "database/RFManager.h"
#include "app/RFReadingCommands.h"
#include "reading/RFReadingDialog.h"
#include "app/MainWindowState.h"
#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"
#include "template/Records.h"
#include "template/SettingsFiles.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTest>

#include <memory>

// Slots ending in _data fill the table for the slot of the same name without the suffix. Qt Test
// calls the table slot before init(), so the tables cannot use m_program and write placeholders
// such as "<dir>" instead.
class TestRFReadingDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init() and cleanup() around each table row as well as each plain test, so rows
    // cannot pass settings on to one another through m_program.
    void init();
    void cleanup();

    void loadShowsTheStoredSettings();
    void loadTakesCaptionsWithAccessKeys();
    void cancelOnlyOnceConfirmed();
    void refusedOk_data();
    void refusedOk();
    void forbiddenCharacters_data();
    void forbiddenCharacters();
    void unusedBoxesAreRefilled_data();
    void unusedBoxesAreRefilled();
    void okStoresEveryFieldAndWritesTheFile();
    void fileNameChangeResetsTheCount_data();
    void fileNameChangeResetsTheCount();
    void dateSample_data();
    void dateSample();
    void timeSample_data();
    void timeSample();
    void toggleWidensAndNarrows();
    void browseSplitsThePickedPath_data();
    void browseSplitsThePickedPath();
    void showReturnsTrueOnlyWhenStored();

private:
    // Sets controls from "name=value" pairs separated by blanks; "<dir>" stands for the program folder.
    void edit(RFReadingDialog& dialog, const QString& changes) const;
    // Builds a dialog from the settings as they are at the moment of the call. Tests that change
    // rf() or the resource texts must do so first, or the dialog shows the earlier values.
    RFReadingDialog loaded(bool settingsConfirmed = true) const;
    // The run's RF reading settings.
    RFReadingProperty& rf() const { return m_program->run().records().rf; }

    // Held by pointer so that init() can build a new program for each run and cleanup() can
    // destroy it; it is null outside that span.
    std::unique_ptr<TestProgram> m_program;
};

void TestRFReadingDialog::init()
{
    m_program = std::make_unique<TestProgram>();
    // The range covers the bracketed numbers the tests expect, from "[135]" to "[190]". Text 468
    // lies outside it, which is why refusedOk() looks that one up with RT().
    setMarkerTexts(135, 190);
    m_program->mainWindow().setButton(Button::Setting, true);
    // The known starting name: the tests for a changed file name and for an untouched dialog
    // compare against it.
    rf().FileName = QStringLiteral("received.txt");
    m_program->managerWindow().lblRecord.clear();
    m_program->managerWindow().txtRecord.clear();
}

void TestRFReadingDialog::cleanup()
{
    // The manager window is reached through m_program, so these two lines have to come before the
    // reset.
    m_program->managerWindow().lblRecord.clear();
    m_program->managerWindow().txtRecord.clear();
    m_program.reset();
}

RFReadingDialog TestRFReadingDialog::loaded(bool settingsConfirmed) const
{
    RFReadingDialog dialog(rf(), m_program->run().files(), m_program->dialogs());
    // With false, Form_Load leaves Cancel disabled, the state cancelOnlyOnceConfirmed() checks.
    dialog.Form_Load(settingsConfirmed);
    return dialog;
}

// Looks each name up in three tables of member pointers, for texts, check boxes and list
// positions, and writes the converted value straight into the dialog. No change handler runs, so
// tests of the samples must call the update method themselves. Pairs apply from left to right. For
// example "chkAddReplace=1 txtReplace1=0.5" sets true and the text "0.5", and "cboDateStyle=-1"
// selects nothing.
void TestRFReadingDialog::edit(RFReadingDialog& d, const QString& changes) const
{
    static const QHash<QString, QString RFReadingDialog::*> texts = {
        {QStringLiteral("txtDirectory"), &RFReadingDialog::txtDirectory},
        {QStringLiteral("txtFileName"), &RFReadingDialog::txtFileName},
        {QStringLiteral("txtReplace1"), &RFReadingDialog::txtReplace1},
        {QStringLiteral("txtReplace2"), &RFReadingDialog::txtReplace2},
        {QStringLiteral("txtDateSeparator"), &RFReadingDialog::txtDateSeparator},
        {QStringLiteral("txtTimeSeparator"), &RFReadingDialog::txtTimeSeparator},
    };
    static const QHash<QString, bool RFReadingDialog::*> checks = {
        {QStringLiteral("chkAddReturn"), &RFReadingDialog::chkAddReturn},
        {QStringLiteral("chkAddLineFeed"), &RFReadingDialog::chkAddLineFeed},
        {QStringLiteral("chkAddReplace"), &RFReadingDialog::chkAddReplace},
        {QStringLiteral("chkAddTimeStamp"), &RFReadingDialog::chkAddTimeStamp},
        {QStringLiteral("chkAddSeparate"), &RFReadingDialog::chkAddSeparate},
        {QStringLiteral("chkAddYear"), &RFReadingDialog::chkAddYear},
        {QStringLiteral("chkAddMonth"), &RFReadingDialog::chkAddMonth},
        {QStringLiteral("chkAddDay"), &RFReadingDialog::chkAddDay},
        {QStringLiteral("chkAddDateSeparator"), &RFReadingDialog::chkAddDateSeparator},
        {QStringLiteral("chkAddHour"), &RFReadingDialog::chkAddHour},
        {QStringLiteral("chkAddMinute"), &RFReadingDialog::chkAddMinute},
        {QStringLiteral("chkAddSecond"), &RFReadingDialog::chkAddSecond},
        {QStringLiteral("chkAddTimeSeparator"), &RFReadingDialog::chkAddTimeSeparator},
    };
    static const QHash<QString, int RFReadingDialog::*> lists = {
        {QStringLiteral("cboFileMode"), &RFReadingDialog::cboFileMode},
        {QStringLiteral("cboTimeStampStyle"), &RFReadingDialog::cboTimeStampStyle},
        {QStringLiteral("cboYearStyle"), &RFReadingDialog::cboYearStyle},
        {QStringLiteral("cboDateStyle"), &RFReadingDialog::cboDateStyle},
    };
    // Blanks separate the pairs, so a value cannot contain one. Skipping empty parts lets an empty
    // string mean "no changes".
    for (const QString& pair : changes.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        // The position is -1 without "=" and 0 without a name, and both are refused. An empty
        // value is fine: "txtFileName=" clears the box. A failure here returns from edit() only;
        // the calling test goes on, already marked as failed.
        QVERIFY2(eq > 0, qPrintable(pair));
        const QString name = pair.left(eq);
        QString value = pair.mid(eq + 1);
        // Done after the split, so a program folder with a blank in its path stays in one piece.
        value.replace(QLatin1String("<dir>"), m_program->dir());
        if (texts.contains(name))
            d.*texts.value(name) = value;
        else if (checks.contains(name))
            d.*checks.value(name) = value.toInt() != 0;
        else if (lists.contains(name))
            d.*lists.value(name) = value.toInt();
        else
            QFAIL(qPrintable(QStringLiteral("no control ") + name));
    }
}

// Checks the controls against the settings a new program starts with, then loads a second dialog
// from changed settings. The lists start at position 0, and the replace codes appear as decimal
// text.
void TestRFReadingDialog::loadShowsTheStoredSettings()
{
    const RFReadingDialog d = loaded();
    QCOMPARE(d.txtDirectory, m_program->dir());
    QCOMPARE(d.txtFileName, QStringLiteral("received.txt"));
    QCOMPARE(d.cboFileModeItems, (QStringList{"[162]", "[163]", "[164]"}));
    QCOMPARE(d.cboFileMode, 0);
    QVERIFY(d.chkAddReturn && d.chkAddLineFeed && !d.chkAddReplace && !d.chkAddTimeStamp && d.chkAddSeparate);
    QCOMPARE(d.txtReplace1, QStringLiteral("44"));
    QCOMPARE(d.txtReplace2, QStringLiteral("59"));
    QCOMPARE(d.txtDateSeparator, QStringLiteral("/"));
    QCOMPARE(d.txtTimeSeparator, QStringLiteral(":"));
    QCOMPARE(d.cboTimeStampStyleItems, (QStringList{"[165]", "[166]"}));
    QCOMPARE(d.cboYearStyleItems, (QStringList{"[167]", "[168]"}));
    QCOMPARE(d.cboDateStyleItems, (QStringList{"[169]", "[170]", "[171]"}));
    QCOMPARE(d.cboDateStyle, 0);
    QCOMPARE(d.width, RFReadingDialog::NarrowWidth);
    QCOMPARE(d.cmdTimeStampCaption, QStringLiteral("[145]"));
    // The sample is the caption [149] followed by year [172], month [174] and day [175], joined by
    // the separator from the text box.
    QCOMPARE(d.lblfrmDate, QStringLiteral("[149][172]/[174]/[175]"));
    QCOMPARE(d.lblfrmTime, QStringLiteral("[155][176]:[177]:[178]"));

    // Flags read as on when not zero; a stored position the list lacks selects nothing.
    applyReadingSettings(m_program->run().records(),
                         QStringLiteral("AddReplace=255 FileMode=2 DateStyle=9 Replace1=200"));
    // The date list has three entries, positions 0 to 2, so the stored 9 ends up as -1. With no
    // style selected, the date sample shows "..." after its caption.
    const RFReadingDialog other = loaded();
    QVERIFY(other.chkAddReplace);
    QCOMPARE(other.cboFileMode, 2);
    QCOMPARE(other.cboDateStyle, -1);
    QCOMPARE(other.txtReplace1, QStringLiteral("200"));
    QCOMPARE(other.lblfrmDate, QStringLiteral("[149]..."));
}

void TestRFReadingDialog::loadTakesCaptionsWithAccessKeys()
{
    // Both texts must be replaced before loaded(), because the dialog takes its captions while
    // loading.
    resourceText().set(136, QStringLiteral("&Folder"));
    resourceText().set(143, QStringLiteral("&to"));
    const RFReadingDialog d = loaded();
    QCOMPARE(d.caption, QStringLiteral("[135]"));
    // "&Folder" is split in two: the caption loses the "&", and the letter after it becomes the
    // access key.
    QCOMPARE(d.captions.value(QStringLiteral("lblDirectory")).caption, QStringLiteral("Folder"));
    QCOMPARE(d.captions.value(QStringLiteral("lblDirectory")).key, QLatin1Char('F'));
    // A plain caption keeps its "&".
    QCOMPARE(d.captions.value(QStringLiteral("lblReplace")).caption, QStringLiteral("&to"));
    QCOMPARE(d.captions.value(QStringLiteral("cmdCancel")).caption, QStringLiteral("[161]"));
    QCOMPARE(d.captions.value(QStringLiteral("chkAddTimeSeparator")).caption, QStringLiteral("[159]"));
}

// Until the settings have been confirmed, the dialog neither offers Cancel nor lets itself be
// closed, so a successful OK has to come first.
void TestRFReadingDialog::cancelOnlyOnceConfirmed()
{
    QVERIFY(loaded().cancelEnabled);
    const RFReadingDialog d = loaded(false);
    QVERIFY(!d.cancelEnabled);
    QVERIFY(!d.canClose());
}

// Each row gives the changes, the one message expected and the control that must receive the
// focus. The digit in a row name groups the rows by check. The last two rows contain two mistakes
// each and fix which one is reported.
void TestRFReadingDialog::refusedOk_data()
{
    QTest::addColumn<QString>("changes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    QTest::newRow("1 empty folder") << "txtDirectory="
                                    << "[179]"
                                    << "txtDirectory";
    QTest::newRow("2 missing folder") << "txtDirectory=<dir>/nowhere"
                                      << "<dir>/nowhere[180]"
                                      << "txtDirectory";
    // Resource.mst exists in the program folder but is a file, so a path that merely exists is not
    // enough.
    QTest::newRow("2 folder is a file") << "txtDirectory=<dir>/Resource.mst"
                                        << "<dir>/Resource.mst[180]"
                                        << "txtDirectory";
    QTest::newRow("3 empty file name") << "txtFileName="
                                       << "[181]"
                                       << "txtFileName";
    // Position 2 of the mode list accepts only a name that is not yet in the folder. The focus
    // goes to the mode list, not to the name box.
    QTest::newRow("4 new file exists") << "cboFileMode=2 txtFileName=Resource.mst"
                                       << "Resource.mst[182]"
                                       << "cboFileMode";
    QTest::newRow("5 question mark") << "txtFileName=a?b.txt"
                                     << "[181]"
                                     << "txtFileName";
    // Names the file system refuses: the file could not be made once the settings were stored.
    QTest::newRow("5 a name that is the folder itself") << "txtFileName=."
                                                        << ".<468>"
                                                        << "txtFileName";
    QTest::newRow("5 a name that is the parent folder") << "txtFileName=.."
                                                        << "..<468>"
                                                        << "txtFileName";
    // 300 characters exceed the limit of 255 that common file systems set for a single name,
    // though none of them is a forbidden character.
    const QString tooLong(300, QLatin1Char('x'));
    QTest::newRow("5 a name too long for the file system") << "txtFileName=" + tooLong << tooLong + "<468>"
                                                           << "txtFileName";
    QTest::newRow("6 replace code 0") << "chkAddReplace=1 txtReplace1=0"
                                      << "[183]"
                                      << "txtReplace1";
    // The accepted codes run from 1 to 255, so 0 and 256 are the nearest values outside the range
    // on either side.
    QTest::newRow("6 replace code 256") << "chkAddReplace=1 txtReplace1=256"
                                        << "[183]"
                                        << "txtReplace1";
    // The code is rounded before the range check: 255.5 becomes 256 and is refused. Together with
    // the next row, where 0.5 becomes 0, this shows that halves go to the even neighbour.
    QTest::newRow("6 replace rounds up past 255") << "chkAddReplace=1 txtReplace1=255.5"
                                                  << "[183]"
                                                  << "txtReplace1";
    QTest::newRow("6 replace rounds half to 0") << "chkAddReplace=1 txtReplace1=0.5"
                                                << "[183]"
                                                << "txtReplace1";
    QTest::newRow("6 replace not a number") << "chkAddReplace=1 txtReplace1=abc"
                                            << "[183]"
                                            << "txtReplace1";
    QTest::newRow("7 replacement code") << "chkAddReplace=1 txtReplace2=-4"
                                        << "[184]"
                                        << "txtReplace2";
    // The separator is checked only while both the time stamp and its separator box are on. The
    // separator boxes are on after loading, so the row switches on just the stamp.
    QTest::newRow("8 empty date separator") << "chkAddTimeStamp=1 txtDateSeparator="
                                            << "[185]"
                                            << "txtDateSeparator";
    QTest::newRow("9 empty time separator") << "chkAddTimeStamp=1 txtTimeSeparator="
                                            << "[186]"
                                            << "txtTimeSeparator";
    // Both the name and the replace code are wrong, but only the empty name is reported.
    QTest::newRow("first failure wins") << "txtFileName= chkAddReplace=1 txtReplace1=0"
                                        << "[181]"
                                        << "txtFileName";
    // The existing file and the code "x" would each be refused; the file mode check comes first.
    QTest::newRow("mode before name characters")
        << "cboFileMode=2 txtFileName=Resource.mst txtReplace1=x chkAddReplace=1"
        << "Resource.mst[182]"
        << "cboFileMode";
}

// A refused OK must show exactly one warning, set the focus, and leave both the settings and the
// disk untouched.
void TestRFReadingDialog::refusedOk()
{
    QFETCH(QString, changes);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    // The program folder is known only now, since the table was filled before init() ran.
    message.replace(QLatin1String("<dir>"), m_program->dir());
    message.replace(QLatin1String("<468>"), RT(468));
    // A copy, not a reference, so that the later comparison would notice a change made by the
    // refused OK.
    const RFReadingProperty before = rf();
    RFReadingDialog d = loaded();
    edit(d, changes);
    QVERIFY(!d.cmdOK_Click());
    QVERIFY(!d.stored());
    // Comparing the whole list also proves that checking stopped at the first failure.
    QCOMPARE(m_program->dialogs().texts(), QStringList{message});
    QCOMPARE(m_program->dialogs().shown[0].caption, QStringLiteral("[135]"));
    QCOMPARE(m_program->dialogs().shown[0].icon, Dialogs::Icon::Warning);
    QCOMPARE(d.focus, focus);
    QCOMPARE(rf().FileName, before.FileName);
    QCOMPARE(rf().Replace1, before.Replace1);
    QVERIFY(!QFile::exists(m_program->run().files().rfreadingIni));
}

void TestRFReadingDialog::forbiddenCharacters_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain name") << "data 1.txt" << true;
    // Each character is placed in the middle of an otherwise valid name, for example "a?b.txt".
    // The two rows after the loop cover the first and last positions.
    for (const char* c : {"\"", "|", ">", "<", "?", "*", ":", "/", "\\"})
        QTest::addRow("%s", c) << QStringLiteral("a%1b.txt").arg(QLatin1String(c)) << false;
    QTest::newRow("first character") << "?a.txt" << false;
    QTest::newRow("last character") << "a.txt*" << false;
}

void TestRFReadingDialog::forbiddenCharacters()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    RFReadingDialog d = loaded();
    // Set directly rather than through edit(), which would split "data 1.txt" at its blank.
    d.txtFileName = name;
    QCOMPARE(d.cmdOK_Click(), accepted);
    QCOMPARE(m_program->dialogs().texts(), accepted ? QStringList() : QStringList{"[181]"});
}

// Each row puts a value in a box that OK would refuse if its option were on, such as the code 999
// or an empty separator. With the option off, OK must succeed and put the stored value back.
void TestRFReadingDialog::unusedBoxesAreRefilled_data()
{
    QTest::addColumn<QString>("changes");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("refilled");
    QTest::newRow("replace code with replace off") << "chkAddReplace=0 txtReplace1=0"
                                                   << "txtReplace1"
                                                   << "44";
    QTest::newRow("replacement with replace off") << "chkAddReplace=0 txtReplace2=999"
                                                  << "txtReplace2"
                                                  << "59";
    // The separator box is ticked here, so the row shows that switching off the time stamp alone
    // is enough to skip the check.
    QTest::newRow("date separator, stamp off") << "chkAddTimeStamp=0 chkAddDateSeparator=1 txtDateSeparator="
                                               << "txtDateSeparator"
                                               << "/";
    QTest::newRow("date separator, separator off") << "chkAddTimeStamp=1 chkAddDateSeparator=0 txtDateSeparator="
                                                   << "txtDateSeparator"
                                                   << "/";
    QTest::newRow("time separator, stamp off") << "chkAddTimeStamp=0 txtTimeSeparator="
                                               << "txtTimeSeparator"
                                               << ":";
    QTest::newRow("time separator, separator off") << "chkAddTimeStamp=1 chkAddTimeSeparator=0 txtTimeSeparator="
                                                   << "txtTimeSeparator"
                                                   << ":";
}

void TestRFReadingDialog::unusedBoxesAreRefilled()
{
    QFETCH(QString, changes);
    QFETCH(QString, box);
    QFETCH(QString, refilled);
    RFReadingDialog d = loaded();
    edit(d, changes);
    QVERIFY(d.cmdOK_Click());
    QCOMPARE(m_program->dialogs().shown.size(), 0);
    // Built after OK, so it holds the refilled texts and not the ones edit() typed in.
    const QHash<QString, QString> boxes = {{QStringLiteral("txtReplace1"), d.txtReplace1},
                                           {QStringLiteral("txtReplace2"), d.txtReplace2},
                                           {QStringLiteral("txtDateSeparator"), d.txtDateSeparator},
                                           {QStringLiteral("txtTimeSeparator"), d.txtTimeSeparator}};
    QCOMPARE(boxes.value(box), refilled);
    // The stored codes are unchanged, so the next opening shows them again.
    const RFReadingDialog next = loaded();
    QCOMPARE(next.txtReplace1, QStringLiteral("44"));
    QCOMPARE(next.txtReplace2, QStringLiteral("59"));
    QCOMPARE(next.txtDateSeparator, QStringLiteral("/"));
    QCOMPARE(next.txtTimeSeparator, QStringLiteral(":"));
}

void TestRFReadingDialog::okStoresEveryFieldAndWritesTheFile()
{
    // OK refuses a folder that does not exist, so it has to be made first.
    QDir(m_program->dir()).mkdir(QStringLiteral("out"));
    RFReadingDialog d = loaded();
    // Some values change form on the way to the settings: ticked boxes are stored as 255 and
    // cleared ones as 0, the text "44.6" is rounded to 45, and of the separator "-x" only the
    // first character is kept, as its code.
    edit(d,
         QStringLiteral("txtDirectory=<dir>/out txtFileName=new.txt cboFileMode=1 chkAddReturn=0 chkAddLineFeed=1 "
                        "chkAddReplace=1 txtReplace1=46 txtReplace2=44.6 chkAddTimeStamp=1 cboTimeStampStyle=1 "
                        "chkAddSeparate=0 chkAddYear=1 cboYearStyle=1 chkAddMonth=0 chkAddDay=1 "
                        "chkAddDateSeparator=1 txtDateSeparator=-x cboDateStyle=2 chkAddHour=1 chkAddMinute=0 "
                        "chkAddSecond=1 chkAddTimeSeparator=0 txtTimeSeparator=."));
    QVERIFY(d.cmdOK_Click());
    QVERIFY(d.stored());
    QVERIFY(QFile::exists(m_program->run().files().rfreadingIni));

    // Used twice, once on the settings left by OK and once on those read back from the file.
    const auto expectStored = [this] {
        const RFReadingProperty& rf = this->rf();
        QCOMPARE(rf.Directory, m_program->dir() + QStringLiteral("/out"));
        QCOMPARE(rf.FileName, QStringLiteral("new.txt"));
        QCOMPARE(rf.FileMode, 1);
        QCOMPARE(rf.AddReturn, 0);
        QCOMPARE(rf.AddLineFeed, 255);
        QCOMPARE(rf.AddReplace, 255);
        QCOMPARE(rf.Replace1, 46);
        QCOMPARE(rf.Replace2, 45);
        QCOMPARE(rf.AddTimeStamp, 255);
        QCOMPARE(rf.TimeStampStyle, 1);
        QCOMPARE(rf.AddSeparate, 0);
        QCOMPARE(rf.AddYear, 255);
        QCOMPARE(rf.YearStyle, 1);
        QCOMPARE(rf.AddMonth, 0);
        QCOMPARE(rf.AddDay, 255);
        QCOMPARE(rf.AddDateSeparator, 255);
        QCOMPARE(rf.DateSeparator, int('-'));
        QCOMPARE(rf.DateStyle, 2);
        QCOMPARE(rf.AddHour, 255);
        QCOMPARE(rf.AddMinute, 0);
        QCOMPARE(rf.AddSecond, 255);
        QCOMPARE(rf.AddTimeSeparator, 0);
        QCOMPARE(rf.TimeSeparator, int('.'));
    };
    expectStored();
    // A failing QCOMPARE inside the lambda leaves only the lambda, so the test has to stop itself
    // here.
    if (QTest::currentTestFailed())
        return;

    // What was written reads back the same.
    InitialRFReadingProperty(rf(), m_program->run().files());
    QCOMPARE(rf().FileName, QString());
    ReadRFReadingIniProperty(rf(), m_program->run().files());
    expectStored();
}

// The record count belongs to the file name alone: another folder keeps it, while a name that
// differs only in case counts as a new one.
void TestRFReadingDialog::fileNameChangeResetsTheCount_data()
{
    QTest::addColumn<QString>("changes");
    QTest::addColumn<bool>("reset");
    QTest::newRow("nothing changed") << "" << false;
    QTest::newRow("only the folder") << "txtDirectory=/" << false;
    QTest::newRow("another name") << "txtFileName=other.txt" << true;
    QTest::newRow("name differs in case") << "txtFileName=Received.txt" << true;
}

// Runs the same change twice: first on the dialog alone, which may reset the count but must not
// touch the manager window, then through the command, which also updates that window.
void TestRFReadingDialog::fileNameChangeResetsTheCount()
{
    QFETCH(QString, changes);
    QFETCH(bool, reset);
    rf().RecordCount = 12;
    m_program->managerWindow().lblRecord = QStringLiteral("12[190]");
    m_program->managerWindow().txtRecord = QStringLiteral("A\r\n");
    RFReadingDialog d = loaded();
    edit(d, changes);
    QVERIFY(d.cmdOK_Click());
    QCOMPARE(d.countReset(), reset);
    QCOMPARE(rf().RecordCount, reset ? 0 : 12);
    QCOMPARE(m_program->managerWindow().lblRecord, QStringLiteral("12[190]"));

    // The command that shows the dialog empties the manager's echo.
    rf().FileName = QStringLiteral("received.txt");
    rf().RecordCount = 12;
    // The handler takes the place of the user while ShowRFReadingSettings() runs. It captures
    // locals by reference, which holds because the command is called before this test returns.
    m_program->dialogs().setDialogHandler(QStringLiteral("frmRFReading"), [&](ModalDialog& dialog) {
        auto& shown = static_cast<RFReadingDialog&>(dialog);
        edit(shown, changes);
        return shown.cmdOK_Click();
    });
    // True even in the row without changes: what matters is that OK stored the settings, not that
    // they differ.
    QVERIFY(ShowRFReadingSettings());
    QCOMPARE(m_program->managerWindow().lblRecord, reset ? QStringLiteral("0[190]") : QStringLiteral("12[190]"));
    QCOMPARE(m_program->managerWindow().txtRecord, reset ? QString() : QStringLiteral("A\r\n"));
}

// Date style 0 gives year, month, day; 1 gives month, day, year; 2 gives day, month, year. Year
// style 1 replaces [172] by [173]. The separator stands only between parts that are shown, so with
// the month off the sample is [172]/[175], with a single slash.
void TestRFReadingDialog::dateSample_data()
{
    QTest::addColumn<QString>("changes");
    QTest::addColumn<QString>("sample");
    QTest::newRow("year, month, day") << ""
                                      << "[149][172]/[174]/[175]";
    QTest::newRow("day first with hyphens") << "cboDateStyle=2 txtDateSeparator=-"
                                            << "[149][175]-[174]-[172]";
    QTest::newRow("month first, two-digit year") << "cboDateStyle=1 cboYearStyle=1"
                                                 << "[149][174]/[175]/[173]";
    QTest::newRow("month off, one separator") << "chkAddMonth=0"
                                              << "[149][172]/[175]";
    QTest::newRow("year off in front") << "chkAddYear=0"
                                       << "[149][174]/[175]";
    // The sample uses the full separator text, although OK stores only its first character.
    QTest::newRow("whole separator text") << "txtDateSeparator=--"
                                          << "[149][172]--[174]--[175]";
    QTest::newRow("separator off") << "chkAddDateSeparator=0"
                                   << "[149][172][174][175]";
    QTest::newRow("all parts off") << "chkAddYear=0 chkAddMonth=0 chkAddDay=0"
                                   << "[149]";
    QTest::newRow("no date style") << "cboDateStyle=-1"
                                   << "[149]...";
}

void TestRFReadingDialog::dateSample()
{
    QFETCH(QString, changes);
    QFETCH(QString, sample);
    RFReadingDialog d = loaded();
    edit(d, changes);
    // Needed because edit() writes the fields without triggering an update; the sample would still
    // be the one made on loading.
    d.UpdateDateFormat();
    QCOMPARE(d.lblfrmDate, sample);
}

// As with the date, separators appear only between visible parts: with the hour off the sample
// starts at [177] without a leading colon, and the second alone has none.
void TestRFReadingDialog::timeSample_data()
{
    QTest::addColumn<QString>("changes");
    QTest::addColumn<QString>("sample");
    QTest::newRow("all parts") << ""
                               << "[155][176]:[177]:[178]";
    QTest::newRow("hour off") << "chkAddHour=0"
                              << "[155][177]:[178]";
    QTest::newRow("minute off") << "chkAddMinute=0"
                                << "[155][176]:[178]";
    QTest::newRow("second only") << "chkAddHour=0 chkAddMinute=0"
                                 << "[155][178]";
    QTest::newRow("separator text") << "txtTimeSeparator=h"
                                    << "[155][176]h[177]h[178]";
    QTest::newRow("separator off") << "chkAddTimeSeparator=0"
                                   << "[155][176][177][178]";
}

void TestRFReadingDialog::timeSample()
{
    QFETCH(QString, changes);
    QFETCH(QString, sample);
    RFReadingDialog d = loaded();
    edit(d, changes);
    d.UpdateTimeFormat();
    QCOMPARE(d.lblfrmTime, sample);
}

// One button serves both directions, and its caption changes along with the width. The second
// click must restore the exact state found after loading.
void TestRFReadingDialog::toggleWidensAndNarrows()
{
    RFReadingDialog d = loaded();
    d.cmdTimeStamp_Click();
    QCOMPARE(d.width, RFReadingDialog::WideWidth);
    QCOMPARE(d.cmdTimeStampCaption, QStringLiteral("[146]"));
    d.cmdTimeStamp_Click();
    QCOMPARE(d.width, RFReadingDialog::NarrowWidth);
    QCOMPARE(d.cmdTimeStampCaption, QStringLiteral("[145]"));
}

// An empty path stands for a cancelled file dialog and must leave both boxes as they were loaded.
// The folder "out" is never created, so splitting the path does not depend on it existing.
void TestRFReadingDialog::browseSplitsThePickedPath_data()
{
    QTest::addColumn<QString>("picked");
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("picked file") << "<dir>/out/picked.txt"
                                 << "<dir>/out"
                                 << "picked.txt";
    QTest::newRow("split at the first match") << "<dir>/a.txt/a.txt"
                                              << "<dir>"
                                              << "a.txt";
    QTest::newRow("cancelled") << ""
                               << "<dir>"
                               << "received.txt";
}

void TestRFReadingDialog::browseSplitsThePickedPath()
{
    QFETCH(QString, picked);
    QFETCH(QString, directory);
    QFETCH(QString, fileName);
    picked.replace(QLatin1String("<dir>"), m_program->dir());
    directory.replace(QLatin1String("<dir>"), m_program->dir());
    // The answer has to be queued before the click, because cmdDirectory_Click() asks for the file
    // name at once.
    m_program->dialogs().fileNames.enqueue(picked);
    RFReadingDialog d = loaded();
    d.cmdDirectory_Click();
    // One request, of the save kind, so a file that does not exist yet can be chosen.
    QCOMPARE(m_program->dialogs().filesAsked.size(), 1);
    QVERIFY(m_program->dialogs().filesAsked[0].save);
    QCOMPARE(m_program->dialogs().filesAsked[0].title, QStringLiteral("[135]"));
    QCOMPARE(m_program->dialogs().filesAsked[0].filter, QStringLiteral("Text Files(.TXT)|*.TXT"));
    QCOMPARE(d.txtDirectory, directory);
    QCOMPARE(d.txtFileName, fileName);
}

// Walks through three ways of closing the dialog in one program, so the checks at the end see the
// combined effect. The first two must store nothing and show no message, or the later comparison
// of texts would fail.
void TestRFReadingDialog::showReturnsTrueOnlyWhenStored()
{
    ScriptedDialogs& seam = m_program->dialogs();
    const QString name = QStringLiteral("frmRFReading");

    // No handler: the dialog is cancelled and nothing changes.
    QVERIFY(!ShowRFReadingSettings());
    QCOMPARE(seam.dialogsShown, QStringList{name});
    QCOMPARE(rf().FileName, QStringLiteral("received.txt"));

    // A handler that closes without a successful OK.
    seam.setDialogHandler(name, [](ModalDialog&) { return true; });
    QVERIFY(!ShowRFReadingSettings());

    // A handler that keeps trying until OK is accepted.
    seam.setDialogHandler(name, [](ModalDialog& dialog) {
        auto& d = static_cast<RFReadingDialog&>(dialog);
        d.txtFileName.clear();
        // An accepted OK with an empty name would be wrong, so the handler gives up with false,
        // which makes the check after it fail.
        if (d.cmdOK_Click())
            return false;
        d.txtFileName = QStringLiteral("shift.txt");
        return d.cmdOK_Click();
    });
    QVERIFY(ShowRFReadingSettings());
    // Exactly one message: the first OK was refused for the empty name, and the second went
    // through silently on the same dialog.
    QCOMPARE(seam.texts(), QStringList{"[181]"});
    QCOMPARE(rf().FileName, QStringLiteral("shift.txt"));
    QVERIFY(QFile::exists(m_program->run().files().rfreadingIni));
}

// Runs with a plain core application and no GUI, which is enough because the dialogs are driven as
// objects. The moc file is included below because the Q_OBJECT class is defined in this source
// file, not in a header.
QTEST_GUILESS_MAIN(TestRFReadingDialog)
#include "TestRFReadingDialog.moc"
