#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <functional>

class Dialogs;
struct Records;

// Dates and times written as text (module mdlDateTime): the date and time columns of the tables,
// in the format their style codes give, and the stamps of the received-data lines. Always the
// local clock and the 24-hour clock; no locale setting changes a format.

// The clock every date and time here comes from; an empty function restores the system clock.
// Tests fix it to a known instant.
void setClock(std::function<QDateTime()> clock);
QDateTime currentDateTime();
// The local date and time of an instant (milliseconds since 1970 UTC), as the system's zone gives
// it; the zone is asked once per second of UTC, not at every call.
QDateTime localDateTimeAt(qint64 msecsSinceEpoch);

// "Month", "Day", "Hour", "Minute" or "Second" of now as two digits; any other name gives "00".
QString DateTimeStampAddZero(QStringView part);

// Today in the format of date style code 1..12 (time style code 1..8); empty for another code.
QString GetSystemDate(int dateStyleCode);
QString GetSystemTime(int timeStyleCode);

// True when text fits the format of the code. Otherwise a warning titled title names the field
// (the current lookup's column of records on a linked database) and the expected format, shown
// through dialogs, and the result is false. Code 0 fails silently; a code past the last
// format (12 for dates, 8 for times) passes any text. The warning puts where (" (line 12)") after
// the field's name.
bool CheckDateProperty(const Records& records, Dialogs& dialogs, const QString& title, int dateStyleCode,
                       const QString& text, const QString& where = QString());
bool CheckTimeProperty(const Records& records, Dialogs& dialogs, const QString& title, int timeStyleCode,
                       const QString& text, const QString& where = QString());
// The warning those checks show, without showing it; empty when text fits or the code is 0.
QString DateFormatWarning(const Records& records, const QString& title, int dateStyleCode, const QString& text,
                          const QString& where = QString());
QString TimeFormatWarning(const Records& records, const QString& title, int timeStyleCode, const QString& text,
                          const QString& where = QString());
// The same checks without a warning.
bool DateFits(int dateStyleCode, QStringView text);
bool TimeFits(int timeStyleCode, QStringView text);

// text followed by the date stamp (or the time stamp) that the RF reading settings of records
// describe. The overloads taking now let one line use one instant for both stamps.
QString SaveDateStamp(const Records& records, const QString& text);
QString SaveDateStamp(const Records& records, const QString& text, const QDateTime& now);
QString SaveTimeStamp(const Records& records, const QString& text);
QString SaveTimeStamp(const Records& records, const QString& text, const QDateTime& now);
