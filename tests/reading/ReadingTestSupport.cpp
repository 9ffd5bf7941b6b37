/*
 * Helpers that put reading tests into a known state: one instant for the clock, recognisable
 * resource texts, and settings parsed from a short string into Records. Settings land in the
 * records they are given, on top of what those already hold, so a field that is not named keeps
 * its value.
 */
#include "ReadingTestSupport.h"

#include "shell/ResourceText.h"
#include "template/Records.h"

#include <QHash>
#include <QStringList>
#include <QTest>

QDateTime fixedInstant()
{
    // Month, day, hour, minute and second are all below ten, so a missing leading zero shows in
    // the expected text.
    return QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3));
}

void setMarkerTexts(int from, int to)
{
    // Both ends are included: from 198 to 211 sets fourteen texts.
    for (int n = from; n <= to; ++n)
        resourceText().set(n, QStringLiteral("[%1]").arg(n));
}

// The checks here return from this helper only. After a bad pair the test is marked as failed, but
// the caller goes on with the pairs applied so far.
void applyReadingSettings(Records& records, const QString& settings)
{
    // Maps a name to a pointer to an int member, so one assignment serves them all. A name missing
    // here fails the test instead of being ignored.
    static const QHash<QString, int RFReadingProperty::*> fields = {
        {QStringLiteral("FileMode"), &RFReadingProperty::FileMode},
        {QStringLiteral("AddReturn"), &RFReadingProperty::AddReturn},
        {QStringLiteral("AddLineFeed"), &RFReadingProperty::AddLineFeed},
        {QStringLiteral("AddReplace"), &RFReadingProperty::AddReplace},
        {QStringLiteral("Replace1"), &RFReadingProperty::Replace1},
        {QStringLiteral("Replace2"), &RFReadingProperty::Replace2},
        {QStringLiteral("AddTimeStamp"), &RFReadingProperty::AddTimeStamp},
        {QStringLiteral("TimeStampStyle"), &RFReadingProperty::TimeStampStyle},
        {QStringLiteral("AddSeparate"), &RFReadingProperty::AddSeparate},
        {QStringLiteral("AddYear"), &RFReadingProperty::AddYear},
        {QStringLiteral("YearStyle"), &RFReadingProperty::YearStyle},
        {QStringLiteral("AddMonth"), &RFReadingProperty::AddMonth},
        {QStringLiteral("AddDay"), &RFReadingProperty::AddDay},
        {QStringLiteral("AddDateSeparator"), &RFReadingProperty::AddDateSeparator},
        {QStringLiteral("DateSeparator"), &RFReadingProperty::DateSeparator},
        {QStringLiteral("DateStyle"), &RFReadingProperty::DateStyle},
        {QStringLiteral("AddHour"), &RFReadingProperty::AddHour},
        {QStringLiteral("AddMinute"), &RFReadingProperty::AddMinute},
        {QStringLiteral("AddSecond"), &RFReadingProperty::AddSecond},
        {QStringLiteral("AddTimeSeparator"), &RFReadingProperty::AddTimeSeparator},
        {QStringLiteral("TimeSeparator"), &RFReadingProperty::TimeSeparator},
        {QStringLiteral("RecordCount"), &RFReadingProperty::RecordCount},
    };
    for (const QString& pair : settings.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Above 0 refuses both a pair without "=" (-1) and one with nothing before it (0).
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        QVERIFY2(eq > 0, qPrintable(pair));
        const QString name = pair.left(eq);
        // Text that is not a number becomes 0 without a failure, since toInt is not asked whether
        // it succeeded.
        const int value = pair.mid(eq + 1).toInt();
        // The delimiter lives in atf, not in rf, so the member table cannot reach it and it is
        // taken out first.
        if (name == QLatin1String("Delimiter")) {
            records.atf.Delimiter = value;
            continue;
        }
        const auto it = fields.constFind(name);
        QVERIFY2(it != fields.constEnd(), qPrintable(name));
        records.rf.*(*it) = value;
    }
}
