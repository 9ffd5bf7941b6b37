#pragma once

#include "template/Records.h"

#include <QString>
#include <QStringView>

#include <array>

// The conversion of a template's lookup text files into tables of the program's database Dbf.mdb.

// Asks for lookup n's text file and converts it into a new table; true when the table was made and
// holds at least one record. A failed conversion stores nothing of the file.
bool ConvertTexttoDatabase(int n);
// Creates lookup n's table in Dbf.mdb (the file first, while no database is open). An existing
// table of that name is kept: the conversion then adds to it.
void InDatabasetoCreateTable(int n, const QString& tableName);
// True when value fits the field kind; otherwise warns, titled title, and returns false.
bool CheckFieldDataProperty(const QString& title, int kind, const QString& fieldName, const QString& value);

namespace ConvertText {

// Lines are read, checked and stored this many at a time.
constexpr int BatchLines = 100;
// The progress count stops here.
constexpr qint64 ProgressCap = 2147483646;

// The title of lookup n's conversion messages.
QString title(int n);
// The table a file title gives: the title up to its first "." (the first character without one).
QString tableNameOf(const QString& fileTitle);

// Why a value does not fit its field kind: 0 it fits, -1 it is empty, otherwise the resource text
// that names the kind's characters.
int fieldValueFault(int kind, QStringView value);

// The values of one line, viewing into the line (or into the stamps when the records are stamped).
struct LineValues
{
    QStringView date;
    QStringView time;
    std::array<QStringView, 9> field; // 1..FieldNo
    // The key as the line holds it when it was longer than its field and was cut; null otherwise.
    QStringView keyBeforeCut;
};

// What a message about line n of a lookup file puts after its subject: " (line n)".
QString lineMark(qint64 n);

enum class LineCheck { Ok, MissingValue, RefusedValue };

// Whether a refused value is warned about at once.
enum class Warning { Shown, Held };

// Takes the values of one line in the lookup's layout and checks them; a refused value has been
// warned about unless the warning was held (the same call with it shown then warns). With stamps
// (the answer Yes) the date and time come from dateStamp and timeStamp instead of the line. A
// lineNumber above 0 is named in the warning.
LineCheck takeLineValues(const LookupProperty& lookup, const QString& title, const QString& line,
                         bool stamped, const QString& dateStamp, const QString& timeStamp, LineValues* values,
                         Warning warning = Warning::Shown, qint64 lineNumber = 0);

// A key that was cut to its field's width and so equals another key of the table: a lookup finds
// only one of the records.
struct CutKey
{
    qint64 line = 0;
    QString whole; // as the line holds it
    QString stored;
};

// How the lines of a file went into the table.
enum class Outcome { Done, MissingValue, RefusedValue, EmptyFile, LineTooLong };
struct Result
{
    Outcome outcome = Outcome::Done;
    qint64 recordCount = 0; // records of the table afterwards
    qint64 line = 0;        // the line that stopped the conversion
    QList<CutKey> equalKeys;
    // Keys cut beyond the ones kept for the check above (a layout whose key field is too narrow
    // for the whole file); not checked.
    qint64 uncheckedCuts = 0;
};

// At most this many cut keys are kept and checked for equal keys in one conversion.
constexpr int CutKeysChecked = 10000;
// The warning about keys made equal lists at most this many lines; the rest are counted.
constexpr int CutKeysShown = 20;

// Reads, checks and stores the lines of the file at path into lookup n's existing table, inside one
// transaction that only a complete file commits; the progress bar follows the three passes and the
// stamp question is asked. Throws Failure for what is not the file's fault.
Result convertLookupFile(int n, const QString& path);

} // namespace ConvertText
