/*
 * Checks how the start of a text is read as a number, how dates and times are written and
 * validated by format code, how stamps are appended to a reading, and how an instant becomes local
 * time. A test with a _data partner runs once per row, and init and cleanup run around each row,
 * so neither settings nor recorded dialogs pass from one row to the next. Most expected texts rest
 * on the clock that init fixes at 09:07:03 on 5 March 2024. Format codes come in two halves with
 * the same layouts: 1 to 6 and 7 to 12 for dates, 1 to 4 and 5 to 8 for times.
 */
#include "ReadingTestSupport.h"
#include "support/TestSupport.h"

#include "app/Program.h"
#include "reading/DateTimeStamps.h"
#include "reading/LeadingNumber.h"
#include "shell/ResourceText.h"
#include "template/Records.h"

#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <limits>
#include <memory>

// Qt Test finds the rows of a test by name, so a test and its _data slot must be renamed together.
class TestDateTimeStamps : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void leadingNumberReadsThePrefix_data();
    void leadingNumberReadsThePrefix();
    void wholeNumberRoundsHalvesToEven_data();
    void wholeNumberRoundsHalvesToEven();

    void twoDigitParts_data();
    void twoDigitParts();
    void systemDate_data();
    void systemDate();
    void systemTime_data();
    void systemTime();

    void checkDate_data();
    void checkDate();
    void checkTime_data();
    void checkTime();
    void warningNamesFieldAndFormat_data();
    void warningNamesFieldAndFormat();

    void dateStamp_data();
    void dateStamp();
    void timeStamp_data();
    void timeStamp();
    void defaultStampsJoinDateAndTime();
    void localTimeFollowsTheZone_data();
    void localTimeFollowsTheZone();

private:
    // Made anew by init and released by cleanup, so its records start from their defaults and its
    // dialog list starts empty.
    std::unique_ptr<TestProgram> m_program;
};

void TestDateTimeStamps::init()
{
    m_program = std::make_unique<TestProgram>();
    // Without a fixed clock the expected dates and times would hold only at one moment.
    setClock([] { return fixedInstant(); });
    // Texts 1 and 2 name the field in a warning. Text 194 ends in a blank because the lookup
    // number follows it to make a window title such as "Lookup 2".
    resourceText().set(1, QStringLiteral("Date"));
    resourceText().set(2, QStringLiteral("Time"));
    resourceText().set(194, QStringLiteral("Lookup "));
    // The warnings are built from these texts. As markers they show which numbers were picked,
    // whatever the wording in the interface language.
    setMarkerTexts(198, 211);
}

void TestDateTimeStamps::cleanup()
{
    // Takes the test's clock out again, including one that twoDigitParts put in place of init's.
    setClock({});
    m_program.reset();
}

void TestDateTimeStamps::leadingNumberReadsThePrefix_data()
{
    // The type of a value in a row must match its column, hence 12.0 and not 12 below. Plain
    // literals are accepted for a QString column.
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("number");
    QTest::newRow("digits") << "12" << 12.0;
    QTest::newRow("blank then digit") << " 5" << 5.0;
    QTest::newRow("digit then blank") << "5 " << 5.0;
    QTest::newRow("tab and blanks first") << "\t  7" << 7.0;
    QTest::newRow("letters read as zero") << "ab" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("stops at a letter") << "12abc" << 12.0;
    // Blanks are skipped only before the number: " 5" gives 5, but in "1 2" the reading ends at
    // the inner blank and gives 1.
    QTest::newRow("stops at an inner blank") << "1 2" << 1.0;
    QTest::newRow("stops at a slash") << "03/" << 3.0;
    QTest::newRow("signs") << "-3" << -3.0;
    QTest::newRow("plus sign") << "+7" << 7.0;
    QTest::newRow("fraction") << "1.5" << 1.5;
    QTest::newRow("fraction without whole part") << ".5" << 0.5;
    // A point or a sign with no digit is no number and gives 0, the same as an empty text, so a
    // caller cannot tell these from a real "0".
    QTest::newRow("lone point") << "." << 0.0;
    QTest::newRow("lone sign") << "-" << 0.0;
    QTest::newRow("exponent") << "4.4e1" << 44.0;
    // An exponent counts only when digits follow it. Otherwise the number before the marker
    // stands: "1e" gives 1 and "2e+x" gives 2.
    QTest::newRow("exponent marker without digits") << "1e" << 1.0;
    QTest::newRow("exponent sign without digits") << "2e+x" << 2.0;
}

void TestDateTimeStamps::leadingNumberReadsThePrefix()
{
    QFETCH(QString, text);
    QFETCH(double, number);
    // QCOMPARE on doubles allows a tiny relative difference, which leaves room for the rounding in
    // "4.4e1". Where 0 is expected the result must be exactly 0.
    QCOMPARE(leadingNumber(text), number);
}

void TestDateTimeStamps::wholeNumberRoundsHalvesToEven_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("number");
    // A tie goes to the even neighbour: 2.5 lies between 2 and 3 and gives 2, while 3.5 gives 4.
    // Rounding halves upwards would give 3 for the first.
    QTest::newRow("half down to even") << "2.5" << qint64(2);
    QTest::newRow("half up to even") << "3.5" << qint64(4);
    QTest::newRow("half to zero") << "0.5" << qint64(0);
    QTest::newRow("negative half") << "-2.5" << qint64(-2);
    QTest::newRow("above half") << "255.6" << qint64(256);
    QTest::newRow("below half") << "255.4" << qint64(255);
    // 1e30 is far outside 64 bits, where a plain conversion from double is undefined, so the
    // nearest limit is expected.
    QTest::newRow("too large saturates") << "1e30" << std::numeric_limits<qint64>::max();
    QTest::newRow("too small saturates") << "-1e30" << std::numeric_limits<qint64>::min();
}

void TestDateTimeStamps::wholeNumberRoundsHalvesToEven()
{
    QFETCH(QString, text);
    QFETCH(qint64, number);
    QCOMPARE(leadingWholeNumber(text), number);
}

void TestDateTimeStamps::twoDigitParts_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("text");
    // Every part except the year differs from fixedInstant and has two digits already, so a zero
    // added without need would show.
    const QDateTime late(QDate(2024, 12, 31), QTime(23, 59, 58));
    QTest::newRow("month gets a zero") << fixedInstant() << "Month"
                                       << "03";
    QTest::newRow("day gets a zero") << fixedInstant() << "Day"
                                     << "05";
    QTest::newRow("hour gets a zero") << fixedInstant() << "Hour"
                                      << "09";
    QTest::newRow("minute gets a zero") << fixedInstant() << "Minute"
                                        << "07";
    QTest::newRow("second gets a zero") << fixedInstant() << "Second"
                                        << "03";
    QTest::newRow("two-digit month") << late << "Month"
                                     << "12";
    QTest::newRow("two-digit day") << late << "Day"
                                   << "31";
    QTest::newRow("24-hour clock") << late << "Hour"
                                   << "23";
    QTest::newRow("two-digit second") << late << "Second"
                                      << "58";
    QTest::newRow("midnight") << QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0)) << "Hour"
                              << "00";
    // A name that is not one of the five parts gives "00" and no failure. The match is exact, so
    // "month" falls through in the same way as "Year".
    QTest::newRow("unknown part") << late << "Year"
                                  << "00";
    QTest::newRow("names are case-sensitive") << late << "month"
                                              << "00";
}

void TestDateTimeStamps::twoDigitParts()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, part);
    QFETCH(QString, text);
    // Replaces the clock from init for this row. The instant is captured by value because the
    // clock stays installed until cleanup, after this function's locals are gone.
    setClock([now] { return now; });
    QCOMPARE(DateTimeStampAddZero(part), text);
}

void TestDateTimeStamps::systemDate_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("date");
    QTest::newRow("0: no date field") << 0 << "";
    // In code order: year, month, day; month, day, year; day, month, year; first with slashes,
    // then without.
    const char* formats[] = {"2024/03/05", "03/05/2024", "05/03/2024", "20240305", "03052024", "05032024"};
    for (int i = 0; i < 6; ++i) {
        // One layout serves two codes: i = 2 expects "05/03/2024" from code 3 and from code 9.
        // Whether the field comes first makes no difference to the text.
        QTest::addRow("code %d", i + 1) << i + 1 << formats[i];
        QTest::addRow("code %d (field first)", i + 7) << i + 7 << formats[i];
    }
    // Codes outside 1 to 12 give an empty text, as 0 does.
    QTest::newRow("13: unknown") << 13 << "";
    QTest::newRow("negative") << -1 << "";
}

void TestDateTimeStamps::systemDate()
{
    QFETCH(int, code);
    QFETCH(QString, date);
    QCOMPARE(GetSystemDate(code), date);
}

void TestDateTimeStamps::systemTime_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("time");
    QTest::newRow("0: no time field") << 0 << "";
    // Times have four layouts, so the second half starts at 5: i = 1 expects "09:07" from codes 2
    // and 6.
    const char* formats[] = {"09:07:03", "09:07", "090703", "0907"};
    for (int i = 0; i < 4; ++i) {
        QTest::addRow("code %d", i + 1) << i + 1 << formats[i];
        QTest::addRow("code %d (field first)", i + 5) << i + 5 << formats[i];
    }
    QTest::newRow("9: unknown") << 9 << "";
}

void TestDateTimeStamps::systemTime()
{
    QFETCH(int, code);
    QFETCH(QString, time);
    QCOMPARE(GetSystemTime(code), time);
}

void TestDateTimeStamps::checkDate_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fits");
    // Kept apart from fits because code 0 refuses the text without showing a dialog.
    QTest::addColumn<bool>("warned");
    // The day is held to 1 to 31 whatever the month, so 31 February passes.
    QTest::newRow("1: day not compared with month") << 1 << "2024/02/31" << true << false;
    // Only the year's place in the layout matters, not what stands there: "0000" and "abcd" both
    // pass.
    QTest::newRow("1: year never read") << 1 << "0000/12/01" << true << false;
    QTest::newRow("1: letters as year") << 1 << "abcd/12/01" << true << false;
    // The length must match the layout: "2024/2/05" is one character short, although its parts
    // would be in range.
    QTest::newRow("1: short month") << 1 << "2024/2/05" << false << true;
    QTest::newRow("1: hyphens") << 1 << "2024-02-05" << false << true;
    QTest::newRow("1: month 13") << 1 << "2024/13/05" << false << true;
    QTest::newRow("1: month 00") << 1 << "2024/00/05" << false << true;
    QTest::newRow("1: day 32") << 1 << "2024/03/32" << false << true;
    QTest::newRow("1: day 00") << 1 << "2024/03/00" << false << true;
    // The two characters of a part are read as a leading number, so " 5" and "5 " are both month
    // 5. Letters read as 0, which is below the lowest month and fails.
    QTest::newRow("1: blank then digit") << 1 << "2024/ 5/05" << true << false;
    QTest::newRow("1: digit then blank") << 1 << "2024/5 /05" << true << false;
    QTest::newRow("1: letters read as 0") << 1 << "2024/ab/05" << false << true;
    QTest::newRow("7: same format as 1") << 7 << "2024/03/05" << true << false;
    QTest::newRow("2: month first") << 2 << "12/31/2024" << true << false;
    // Order decides here: under code 2 the first part of "31/12/2024" is month 31, while code 9
    // reads it as day 31 and accepts it.
    QTest::newRow("2: day first fails") << 2 << "31/12/2024" << false << true;
    QTest::newRow("9: day first") << 9 << "31/12/2024" << true << false;
    QTest::newRow("4: slashes too long") << 4 << "2024/02/05" << false << true;
    QTest::newRow("4: digits only") << 4 << "20240205" << true << false;
    QTest::newRow("10: digits only") << 10 << "20241231" << true << false;
    QTest::newRow("5: month, day, year") << 5 << "02052024" << true << false;
    QTest::newRow("11: month 13") << 11 << "13052024" << false << true;
    QTest::newRow("6: day, month, year") << 6 << "31122024" << true << false;
    QTest::newRow("12: day 32") << 12 << "32122024" << false << true;
    QTest::newRow("0: fails silently") << 0 << "2024/03/05" << false << false;
    // A code above the known ones sets no layout to compare with, so even an empty text passes.
    // This is the opposite of code 0, which refuses a well-formed date.
    QTest::newRow("13: passes anything") << 13 << "nonsense" << true << false;
    QTest::newRow("13: passes empty") << 13 << "" << true << false;
}

void TestDateTimeStamps::checkDate()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(bool, fits);
    QFETCH(bool, warned);
    // The fourth argument is the caption that a warning must carry, checked below.
    QCOMPARE(CheckDateProperty(m_program->run().records(), m_program->dialogs(), QStringLiteral("Edit"), code, text),
             fits);
    QCOMPARE(m_program->dialogs().shown.size(), warned ? 1 : 0);
    // The first dialog is read only when one is expected. The size check above returns on a
    // mismatch, so the element exists by then.
    if (warned) {
        QCOMPARE(m_program->dialogs().shown[0].icon, Dialogs::Icon::Warning);
        QCOMPARE(m_program->dialogs().shown[0].caption, QStringLiteral("Edit"));
    }
}

void TestDateTimeStamps::checkTime_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<bool>("warned");
    QTest::newRow("1: full time") << 1 << "23:59:59" << true << false;
    // Hours run from 0 to 23, minutes and seconds from 0 to 59, so there is no room for a leap
    // second.
    QTest::newRow("1: second 60") << 1 << "23:59:60" << false << true;
    QTest::newRow("1: hyphen") << 1 << "23:59-59" << false << true;
    QTest::newRow("5: midnight") << 5 << "00:00:00" << true << false;
    QTest::newRow("2: last minute") << 2 << "23:59" << true << false;
    QTest::newRow("2: hour 24") << 2 << "24:00" << false << true;
    QTest::newRow("2: hyphen") << 2 << "23-59" << false << true;
    QTest::newRow("2: too long") << 2 << "23:59:00" << false << true;
    QTest::newRow("6: minute 60") << 6 << "12:60" << false << true;
    QTest::newRow("3: zeros") << 3 << "000000" << true << false;
    QTest::newRow("7: colons too long") << 7 << "12:00:00" << false << true;
    QTest::newRow("4: four digits") << 4 << "2359" << true << false;
    // Split as " 5" and " 7", which read as 5 and 7, so this counts as 05:07.
    QTest::newRow("8: blank then digit") << 8 << " 5 7" << true << false;
    // Letters read as 0 here as in a date, but 0 is a valid hour, so the text passes where "ab" as
    // a month does not.
    QTest::newRow("8: letters as hour") << 8 << "xx00" << true << false;
    QTest::newRow("0: fails silently") << 0 << "12:00" << false << false;
    // As with dates, code 0 refuses silently and a code past the last layout accepts anything.
    QTest::newRow("9: passes anything") << 9 << "nonsense" << true << false;
}

void TestDateTimeStamps::checkTime()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(bool, fits);
    QFETCH(bool, warned);
    QCOMPARE(CheckTimeProperty(m_program->run().records(), m_program->dialogs(), QStringLiteral("Edit"), code, text),
             fits);
    QCOMPARE(m_program->dialogs().shown.size(), warned ? 1 : 0);
}

// The expected text is the field's name and three markers. The first is 198 if the title is that
// of the current lookup's window, otherwise 199; the second is 200 for a date and 201 for a time.
// The third names the layout: date codes 1 to 6 give 202 to 207, time codes 1 to 4 give 208 to
// 211, and the second half of the codes repeats them. Date code 12 counts as 6 and gives 207; time
// code 8 counts as 4 and gives 211.
void TestDateTimeStamps::warningNamesFieldAndFormat_data()
{
    QTest::addColumn<bool>("date");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("dataLink");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("date in another window") << true << 1 << false << "Find"
                                            << "Date[199][200][202]";
    QTest::newRow("date in the lookup's window") << true << 7 << false << "Lookup 2"
                                                 << "Date[198][200][202]";
    // A lookup title alone is not enough: the current lookup is 2, so "Lookup 1" is treated as
    // another window and gets 199.
    QTest::newRow("other lookup's title") << true << 3 << false << "Lookup 1"
                                          << "Date[199][200][204]";
    // With a linked table the field goes by its column name in place of text 1, so the user sees
    // the name from their own table.
    QTest::newRow("date field of a linked table") << true << 12 << true << "Find"
                                                  << "OrderDate[199][200][207]";
    QTest::newRow("time") << false << 2 << false << "Find"
                          << "Time[199][201][209]";
    QTest::newRow("time in the lookup's window") << false << 8 << false << "Lookup 2"
                                                 << "Time[198][201][211]";
    QTest::newRow("time field of a linked table") << false << 5 << true << "Find"
                                                  << "OrderTime[199][201][208]";
}

void TestDateTimeStamps::warningNamesFieldAndFormat()
{
    QFETCH(bool, date);
    QFETCH(int, code);
    QFETCH(bool, dataLink);
    QFETCH(QString, title);
    QFETCH(QString, text);
    Records& records = m_program->run().records();
    ScriptedDialogs& dialogs = m_program->dialogs();
    // Selects both the title that counts as the lookup's own window and the record the linked
    // field names are taken from.
    records.CurrentLookup = 2;
    records.atf.DataLink = dataLink;
    records.lookup[2].DateField = QStringLiteral("OrderDate");
    records.lookup[2].TimeField = QStringLiteral("OrderTime");
    // "x" has the wrong length for every layout used in the rows, so a warning is certain whatever
    // the code.
    const bool fits = date ? CheckDateProperty(records, dialogs, title, code, QStringLiteral("x"))
                           : CheckTimeProperty(records, dialogs, title, code, QStringLiteral("x"));
    QVERIFY(!fits);
    // Comparing the whole list also proves that exactly one dialog was shown, which the index on
    // the next line needs.
    QCOMPARE(m_program->dialogs().texts(), QStringList{text});
    QCOMPARE(m_program->dialogs().shown[0].caption, title);
}

void TestDateTimeStamps::dateStamp_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stamped");
    // An empty settings string changes nothing, so this row pins the defaults of a new Records.
    QTest::newRow("defaults") << ""
                              << ""
                              << "2024/03/05";
    QTest::newRow("after a text") << ""
                                  << "A"
                                  << "A,2024/03/05";
    // The setting is an index, not a character: 2 stands for the semicolon, and the default gives
    // a comma.
    QTest::newRow("template delimiter") << "Delimiter=2"
                                        << "A"
                                        << "A;2024/03/05";
    QTest::newRow("year off") << "AddYear=0"
                              << ""
                              << "03/05";
    // Separators go between the parts that are present, so leaving out the middle one must not
    // give "2024//05".
    QTest::newRow("month off leaves one separator") << "AddMonth=0"
                                                    << ""
                                                    << "2024/05";
    QTest::newRow("day off") << "AddDay=0"
                             << ""
                             << "2024/03";
    QTest::newRow("year only") << "AddMonth=0 AddDay=0"
                               << ""
                               << "2024";
    QTest::newRow("two-digit year, day first") << "YearStyle=1 DateStyle=2"
                                               << ""
                                               << "05/03/24";
    QTest::newRow("month first") << "DateStyle=1"
                                 << ""
                                 << "03/05/2024";
    QTest::newRow("month first, year off") << "DateStyle=1 AddYear=0"
                                           << ""
                                           << "03/05";
    QTest::newRow("day first, month off") << "DateStyle=2 AddMonth=0"
                                          << ""
                                          << "05/2024";
    // Only styles 1 and 2 change the order; 7 is neither and falls back to year first.
    QTest::newRow("other style is year first") << "DateStyle=7"
                                               << ""
                                               << "2024/03/05";
    QTest::newRow("no separator") << "AddDateSeparator=0"
                                  << ""
                                  << "20240305";
    // The separator is given as a character code: 45 is the hyphen.
    QTest::newRow("hyphen") << "DateSeparator=45"
                            << ""
                            << "2024-03-05";
    // Flags count as on when they are not 0, so a comparison with 1 would break this row.
    QTest::newRow("flag 255 is on") << "AddYear=255 AddDateSeparator=255"
                                    << ""
                                    << "2024/03/05";
    QTest::newRow("all parts off, empty text") << "AddYear=0 AddMonth=0 AddDay=0"
                                               << ""
                                               << "";
    // The delimiter depends on the text before it, not on the stamp after it, so it stays even
    // when no part follows.
    QTest::newRow("all parts off keep the delimiter") << "AddYear=0 AddMonth=0 AddDay=0"
                                                      << "A"
                                                      << "A,";
}

void TestDateTimeStamps::dateStamp()
{
    QFETCH(QString, settings);
    QFETCH(QString, text);
    QFETCH(QString, stamped);
    // A bad settings string fails the test inside the helper but does not leave this function, so
    // a second failure may follow from the comparison.
    applyReadingSettings(m_program->run().records(), settings);
    QCOMPARE(SaveDateStamp(m_program->run().records(), text), stamped);
}

void TestDateTimeStamps::timeStamp_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stamped");
    QTest::newRow("defaults") << ""
                              << ""
                              << "09:07:03";
    // The delimiter needs both the flag and a text to follow. With nothing before the stamp,
    // AddSeparate=1 adds nothing.
    QTest::newRow("empty text never starts with the delimiter") << "AddSeparate=1"
                                                                << ""
                                                                << "09:07:03";
    QTest::newRow("after a text") << ""
                                  << "X"
                                  << "X,09:07:03";
    // With the flag off the stamp is joined directly to the text: "2024/03/05" and "09:07:03" run
    // together.
    QTest::newRow("without the delimiter") << "AddSeparate=0"
                                           << "2024/03/05"
                                           << "2024/03/0509:07:03";
    // Index 4 is the backslash, written twice in the literal but only one character in the text.
    QTest::newRow("template delimiter") << "Delimiter=4"
                                        << "X"
                                        << "X\\09:07:03";
    QTest::newRow("hour off") << "AddHour=0"
                              << ""
                              << "07:03";
    QTest::newRow("minute off") << "AddMinute=0"
                                << ""
                                << "09:03";
    QTest::newRow("second off") << "AddSecond=0"
                                << ""
                                << "09:07";
    QTest::newRow("second only") << "AddHour=0 AddMinute=0"
                                 << ""
                                 << "03";
    QTest::newRow("no separator") << "AddTimeSeparator=0"
                                  << ""
                                  << "090703";
    // Character code 46 is the dot.
    QTest::newRow("dot") << "TimeSeparator=46"
                         << ""
                         << "09.07.03";
    // The same rule as for dates: "X" keeps its comma with no time after it. Only AddSeparate=0,
    // in the next row, leaves the text unchanged.
    QTest::newRow("all off keep the delimiter") << "AddHour=0 AddMinute=0 AddSecond=0"
                                                << "X"
                                                << "X,";
    QTest::newRow("all off without the delimiter") << "AddHour=0 AddMinute=0 AddSecond=0 AddSeparate=0"
                                                   << "X"
                                                   << "X";
}

void TestDateTimeStamps::timeStamp()
{
    QFETCH(QString, settings);
    QFETCH(QString, text);
    QFETCH(QString, stamped);
    applyReadingSettings(m_program->run().records(), settings);
    QCOMPARE(SaveTimeStamp(m_program->run().records(), text), stamped);
}

void TestDateTimeStamps::defaultStampsJoinDateAndTime()
{
    const Records& records = m_program->run().records();
    // The date stamp gets an empty text and so starts without a delimiter. Its result is then the
    // text before the time, which brings in the comma.
    QCOMPARE(SaveTimeStamp(records, SaveDateStamp(records, QString())), QStringLiteral("2024/03/05,09:07:03"));
}

// The local time of the clock, the zone asked once a second, is the zone's at every instant:
// instants in the order a clock gives them, across the changes to and from summer time and within
// one second, in zones ahead of and behind UTC.
void TestDateTimeStamps::localTimeFollowsTheZone_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("change"); // a change of the zone's offset, in ms since 1970 UTC
    // Takes the hour in UTC, so an instant is unambiguous even where the local hour is skipped or
    // repeated.
    const auto at = [](int y, int m, int d, int h) {
        return QDateTime(QDate(y, m, d), QTime(h, 0), Qt::UTC).toMSecsSinceEpoch();
    };
    // At 01:00 UTC Berlin's clocks go from 02:00 to 03:00, so the millisecond after 01:59:59.999
    // is 03:00:00.000.
    QTest::newRow("Berlin, to summer time") << QByteArray("Europe/Berlin") << at(2024, 3, 31, 1);
    // Clocks go back from 03:00 to 02:00, so the hour before the change is repeated in local time.
    QTest::newRow("Berlin, from summer time") << QByteArray("Europe/Berlin") << at(2024, 10, 27, 1);
    QTest::newRow("New York, to summer time") << QByteArray("America/New_York") << at(2024, 3, 10, 7);
    QTest::newRow("New York, from summer time") << QByteArray("America/New_York") << at(2024, 11, 3, 6);
    // A change of 30 minutes, from UTC+11 to UTC+10:30: local time goes back from 02:00 to 01:30
    // on 7 April. It catches code that assumes whole hours.
    QTest::newRow("Lord Howe, half an hour back") << QByteArray("Australia/Lord_Howe") << at(2024, 4, 6, 15);
}

void TestDateTimeStamps::localTimeFollowsTheZone()
{
    QFETCH(QByteArray, zone);
    QFETCH(qint64, change);
    // Without the zone's file the TZ setting could not give the zone's rules. The skip comes
    // before the environment is touched, so there is nothing to undo.
    if (!QFile::exists(QStringLiteral("/usr/share/zoneinfo/") + QString::fromLatin1(zone)))
        QSKIP("the zone is not installed");
    const QByteArray before = qgetenv("TZ");
    // qgetenv returns an empty value both for an unset and for an empty variable, so this is asked
    // separately to restore the right one.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    // TZ sets the local zone of the whole process, not just of this test.
    qputenv("TZ", zone);
    // A failing QCOMPARE returns from the middle of the loop. The guard puts TZ back on that path
    // too, so the next row does not inherit this zone.
    const auto restore = qScopeGuard([&] {
        if (hadZone)
            qputenv("TZ", before);
        else
            qunsetenv("TZ");
    });
    const QString format = QStringLiteral("yyyy/MM/dd HH:mm:ss.zzz");
    int offsets = 0;
    int lastOffset = 0;
    // The steps sit on both sides of the change and of the whole seconds next to it. An offset
    // kept one millisecond too long would show at step 0, and -999, -500 and -1 fall within one
    // second, where a kept offset is still right.
    for (const qint64 step : {-3600000LL, -1001LL, -1000LL, -999LL, -500LL, -1LL, 0LL, 1LL, 500LL, 999LL, 1000LL,
                              1001LL, 59999LL, 3600000LL}) {
        const qint64 ms = change + step;
        // Qt's own conversion is the reference for the quick one.
        const QDateTime zoned = QDateTime::fromMSecsSinceEpoch(ms);
        const QDateTime quick = localDateTimeAt(ms);
        QCOMPARE(quick.toString(format), zoned.toString(format));
        // The text alone is not enough: when clocks go back, two instants an hour apart can read
        // the same. This checks that the result still stands for the instant given.
        QCOMPARE(quick.toMSecsSinceEpoch(), ms);
        // Counts runs of equal offsets; the test for 0 makes the first instant open a run whatever
        // its offset. Berlin in March gives 3600 seconds before the change and 7200 from it on, so
        // 2.
        if (offsets == 0 || zoned.offsetFromUtc() != lastOffset)
            ++offsets;
        lastOffset = zoned.offsetFromUtc();
    }
    QCOMPARE(offsets, 2); // the instants do cross the change
}

QTEST_GUILESS_MAIN(TestDateTimeStamps)
#include "TestDateTimeStamps.moc"
