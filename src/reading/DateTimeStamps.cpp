/*
 * Writes the current date and time as text and checks typed dates and times against numbered
 * formats. The current time is read through currentDateTime, which a test clock can replace. A
 * style code is range-checked first, then folded onto its basic format, which selects a switch
 * case, a layout row or a warning text. The Check functions build on the FormatWarning functions,
 * and those on DateFits and TimeFits. The Save functions append a stamp to a line, with its parts,
 * order and separators taken from the RF reading settings.
 */
#include "reading/DateTimeStamps.h"

#include "reading/CharacterCode.h"
#include "reading/LeadingNumber.h"
#include "shell/Dialogs.h"
#include "shell/ResourceText.h"
#include "template/Records.h"

#include <limits>

namespace {

// Process-wide: a seam for tests only; a run never sets it, and a test that does puts it back.
std::function<QDateTime()> s_clock;

QString twoDigits(int value)
{
    // Pads but never cuts: 7 gives "07", 12 stays "12".
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

QString fourDigitYear(int year)
{
    return QString::number(year).rightJustified(4, QLatin1Char('0'));
}

// The number written in the two characters at a 1-based position.
qint64 numberAt(QStringView text, int position)
{
    return leadingWholeNumber(text.mid(position - 1, 2));
}

bool separatorAt(QStringView text, int position, QChar separator)
{
    // The size test comes first so that a short text is never indexed past its end.
    return text.size() >= position && text[position - 1] == separator;
}

// Folds the upper range of a style code onto the lower one (7..12 onto 1..6, 5..8 onto 1..4).
int dateFormat(int code)
{
    return code > 6 ? code - 6 : code;
}

int timeFormat(int code)
{
    return code > 4 ? code - 4 : code;
}

// On a linked database the name is the date or time column of the current lookup, 1 to 3, and any
// other lookup number gives an empty name. Without a link it is a fixed resource text.
QString fieldName(const Records& records, bool date)
{
    if (records.atf.DataLink) {
        const int lookup = records.CurrentLookup;
        if (lookup < 1 || lookup > 3)
            return QString();
        return date ? records.lookup[lookup].DateField : records.lookup[lookup].TimeField;
    }
    return RT(date ? 1 : 2);
}

// The title decides part of the sentence: when it equals text 194 followed by the current lookup
// number, text 198 is used, otherwise 199. formatText is the resource number of the expected
// format.
QString formatWarning(const Records& records, const QString& title, bool date, int formatText, const QString& where)
{
    const QString lookupTitle = RT(194) + QString::number(records.CurrentLookup);
    return fieldName(records, date) + where + RT(title == lookupTitle ? 198 : 199) + RT(date ? 200 : 201)
        + RT(formatText);
}

} // namespace

void setClock(std::function<QDateTime()> clock)
{
    s_clock = std::move(clock);
}

QDateTime localDateTimeAt(qint64 msecsSinceEpoch)
{
    // Asking the zone costs a look at its file. A zone changes its offset from UTC only at a whole
    // second, so the offset it gave within the same second of UTC still holds.
    thread_local qint64 askedSecond = std::numeric_limits<qint64>::min();
    // Each thread keeps its own second and offset, so no lock is needed. The starting second is
    // one that no instant divided by 1000 can reach, so a thread's first call always asks the
    // zone.
    thread_local int offset = 0;
    // Division truncates toward zero, so an instant before 1970 with a millisecond remainder needs
    // one less to round down: -1 gives 0 - 1 = -1, and -1000 gives -1 - 0 = -1, the same second.
    // Without this, -1 and 1 would share second 0.
    const qint64 second = msecsSinceEpoch / 1000 - (msecsSinceEpoch % 1000 < 0 ? 1 : 0);
    if (second != askedSecond) {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch);
        askedSecond = second;
        offset = local.offsetFromUtc();
        return local;
    }
    // The value carries a fixed offset instead of the local zone, but its date and time read the
    // same.
    return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::OffsetFromUTC, offset);
}

QDateTime currentDateTime()
{
    return s_clock ? s_clock() : localDateTimeAt(QDateTime::currentMSecsSinceEpoch());
}

QString DateTimeStampAddZero(QStringView part)
{
    // Every call reads the clock anew, so parts fetched by separate calls can come from different
    // instants.
    const QDateTime now = currentDateTime();
    if (part == u"Month")
        return twoDigits(now.date().month());
    if (part == u"Day")
        return twoDigits(now.date().day());
    if (part == u"Hour")
        return twoDigits(now.time().hour());
    if (part == u"Minute")
        return twoDigits(now.time().minute());
    if (part == u"Second")
        return twoDigits(now.time().second());
    return QStringLiteral("00");
}

QString GetSystemDate(int dateStyleCode)
{
    if (dateStyleCode < 1 || dateStyleCode > 12)
        return QString();
    // The clock is read once, so year, month and day belong to the same date even around midnight.
    const QDate today = currentDateTime().date();
    const QString y = fourDigitYear(today.year());
    const QString m = twoDigits(today.month());
    const QString d = twoDigits(today.day());
    const QString slash = QStringLiteral("/");
    // Codes 7 to 12 end in the same six cases; code 12 folds to 6 and takes the default.
    switch (dateFormat(dateStyleCode)) {
    case 1:
        return y + slash + m + slash + d;
    case 2:
        return m + slash + d + slash + y;
    case 3:
        return d + slash + m + slash + y;
    case 4:
        return y + m + d;
    case 5:
        return m + d + y;
    default:
        return d + m + y;
    }
}

QString GetSystemTime(int timeStyleCode)
{
    if (timeStyleCode < 1 || timeStyleCode > 8)
        return QString();
    const QTime now = currentDateTime().time();
    const QString h = twoDigits(now.hour());
    const QString m = twoDigits(now.minute());
    const QString s = twoDigits(now.second());
    const QString colon = QStringLiteral(":");
    switch (timeFormat(timeStyleCode)) {
    case 1:
        return h + colon + m + colon + s;
    case 2:
        return h + colon + m;
    case 3:
        return h + m + s;
    default:
        return h + m;
    }
}

bool DateFits(int dateStyleCode, QStringView text)
{
    // Both limits must be settled before the code is folded: 13 would become 7, one past the last
    // row of the table below.
    if (dateStyleCode <= 0)
        return false;
    if (dateStyleCode > 12)
        return true;

    struct Layout
    {
        int length;
        int slash1; // 0: no separators
        int slash2;
        int month;
        int day;
    };
    // Positions count from 1, and row 0 is a filler because formats start at 1. Format 1 fits
    // "2001/02/03": 10 characters, slashes at 5 and 8, month at 6, day at 9.
    static constexpr Layout layouts[7] = {
        {}, {10, 5, 8, 6, 9}, {10, 3, 6, 1, 4}, {10, 3, 6, 4, 1}, {8, 0, 0, 5, 7}, {8, 0, 0, 1, 3}, {8, 0, 0, 3, 1},
    };
    const int format = dateFormat(dateStyleCode);
    const Layout& l = layouts[format];
    const QChar slash = QLatin1Char('/');
    // The exact length is tested first, so every position of the row lies inside the text when the
    // parts are read.
    bool fits = text.size() == l.length;
    if (fits && l.slash1 > 0)
        fits = separatorAt(text, l.slash1, slash) && separatorAt(text, l.slash2, slash);
    if (fits) {
        const qint64 month = numberAt(text, l.month);
        const qint64 day = numberAt(text, l.day);
        // The month and day are range-checked separately, with 31 as the upper limit for every
        // month; the year characters are not read.
        fits = month >= 1 && month <= 12 && day >= 1 && day <= 31;
    }
    return fits;
}

bool CheckDateProperty(const Records& records, Dialogs& dialogs, const QString& title, int dateStyleCode,
                       const QString& text, const QString& where)
{
    // An empty warning means either that the text fits or that the code is 0 or less, so the
    // result has to come from DateFits and not from the warning.
    const QString warning = DateFormatWarning(records, title, dateStyleCode, text, where);
    if (!warning.isEmpty())
        dialogs.warning(title, warning);
    return DateFits(dateStyleCode, text);
}

QString DateFormatWarning(const Records& records, const QString& title, int dateStyleCode, const QString& text,
                          const QString& where)
{
    if (dateStyleCode <= 0 || DateFits(dateStyleCode, text))
        return QString();
    // Formats 1 to 6 use resource texts 202 to 207; code 9 folds to 3 and gives 204. Codes above
    // 12 never get here because DateFits accepts them.
    return formatWarning(records, title, true, 201 + dateFormat(dateStyleCode), where);
}

bool TimeFits(int timeStyleCode, QStringView text)
{
    if (timeStyleCode <= 0)
        return false;
    // As with dates, this keeps the folded code within the table: 9 would become 5, past its last
    // row.
    if (timeStyleCode > 8)
        return true;

    struct Layout
    {
        int length;
        int colon1; // 0: no separators
        int colon2;
        int hour;
        int minute;
        int second; // 0: no seconds
    };
    // A 0 marks what a format lacks. Format 2 fits "14:05": 5 characters, one colon at 3, hour at
    // 1, minute at 4, no second colon and no seconds.
    static constexpr Layout layouts[5] = {
        {}, {8, 3, 6, 1, 4, 7}, {5, 3, 0, 1, 4, 0}, {6, 0, 0, 1, 3, 5}, {4, 0, 0, 1, 3, 0},
    };
    const int format = timeFormat(timeStyleCode);
    const Layout& l = layouts[format];
    const QChar colon = QLatin1Char(':');
    bool fits = text.size() == l.length;
    if (fits && l.colon1 > 0)
        fits = separatorAt(text, l.colon1, colon) && (l.colon2 == 0 || separatorAt(text, l.colon2, colon));
    if (fits) {
        const qint64 hour = numberAt(text, l.hour);
        const qint64 minute = numberAt(text, l.minute);
        // A format without seconds counts them as 0, which passes the range check below.
        const qint64 second = l.second > 0 ? numberAt(text, l.second) : 0;
        fits = hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
    }
    return fits;
}

bool CheckTimeProperty(const Records& records, Dialogs& dialogs, const QString& title, int timeStyleCode,
                       const QString& text, const QString& where)
{
    const QString warning = TimeFormatWarning(records, title, timeStyleCode, text, where);
    if (!warning.isEmpty())
        dialogs.warning(title, warning);
    return TimeFits(timeStyleCode, text);
}

QString TimeFormatWarning(const Records& records, const QString& title, int timeStyleCode, const QString& text,
                          const QString& where)
{
    if (timeStyleCode <= 0 || TimeFits(timeStyleCode, text))
        return QString();
    // Formats 1 to 4 use resource texts 208 to 211, directly after those for dates.
    return formatWarning(records, title, false, 207 + timeFormat(timeStyleCode), where);
}

QString SaveDateStamp(const Records& records, const QString& text)
{
    return SaveDateStamp(records, text, currentDateTime());
}

QString SaveDateStamp(const Records& records, const QString& text, const QDateTime& now)
{
    const RFReadingProperty& rf = records.rf;
    QString result = text;
    // An empty line starts with the stamp itself, without a leading delimiter.
    if (!result.isEmpty())
        result += records.atf.delimiterText();

    const QDate today = now.date();
    QString year;
    // Year style 1 keeps the last two digits, so 2005 gives 5 and then "05"; any other style
    // writes four.
    if (rf.AddYear != 0)
        year = rf.YearStyle == 1 ? twoDigits(today.year() % 100) : fourDigitYear(today.year());
    const QString month = rf.AddMonth != 0 ? twoDigits(today.month()) : QString();
    const QString day = rf.AddDay != 0 ? twoDigits(today.day()) : QString();

    // The parts are ordered by pointer. Styles 1 and 2 put the year last; every other value puts
    // it first.
    const QString* order[3];
    switch (rf.DateStyle) {
    case 1:
        order[0] = &month;
        order[1] = &day;
        order[2] = &year;
        break;
    case 2:
        order[0] = &day;
        order[1] = &month;
        order[2] = &year;
        break;
    default:
        order[0] = &year;
        order[1] = &month;
        order[2] = &day;
        break;
    }

    // The separator stands only between two parts that are present.
    const QString separator = rf.AddDateSeparator != 0 ? characterFromCode(rf.DateSeparator) : QString();
    bool first = true;
    for (const QString* part : order) {
        // A part that is switched off is an empty string. Skipping it before the separator is
        // added means that year and day without a month are still joined by a single separator.
        if (part->isEmpty())
            continue;
        if (!first)
            result += separator;
        result += *part;
        first = false;
    }
    return result;
}

QString SaveTimeStamp(const Records& records, const QString& text)
{
    return SaveTimeStamp(records, text, currentDateTime());
}

QString SaveTimeStamp(const Records& records, const QString& text, const QDateTime& now)
{
    const RFReadingProperty& rf = records.rf;
    QString result = text;
    // Unlike the date stamp, the time stamp is set off by the delimiter only when AddSeparate is
    // on as well.
    if (!result.isEmpty() && rf.AddSeparate != 0)
        result += records.atf.delimiterText();

    const QTime time = now.time();
    const QString separator = rf.AddTimeSeparator != 0 ? characterFromCode(rf.TimeSeparator) : QString();
    bool first = true;
    // The calls share first and result by reference, so the separator goes only before a part that
    // follows another. With the hour off and ":" as separator, minute 7 and second 9 give "07:09".
    const auto append = [&](bool enabled, int value) {
        if (!enabled)
            return;
        if (!first)
            result += separator;
        result += twoDigits(value);
        first = false;
    };
    append(rf.AddHour != 0, time.hour());
    append(rf.AddMinute != 0, time.minute());
    append(rf.AddSecond != 0, time.second());
    return result;
}
