#pragma once

#include "template/Records.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <functional>
#include <optional>

struct RuntimeFiles;
class TaskProgress;

// The conversion of a template's lookup text files into tables of the program's database Dbf.mdb.
// It asks and shows nothing: it is given the file and the answers, and returns what happened.

// Creates lookup n's table in Dbf.mdb (the file first, while no database is open). An existing
// table of that name is kept: the conversion then adds to it. Throws Failure.
void InDatabasetoCreateTable(Records& records, const RuntimeFiles& files, int n, const QString& tableName);
// The warning of a value that does not fit the field kind, titled title (its wording tells a
// conversion from a dialog); empty when it fits.
QString FieldDataWarning(const Records& records, const QString& title, int kind, const QString& fieldName,
                         const QString& value);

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

// Takes the values of one line in the lookup's layout and checks them; given warning, a refused
// value's warning is put there (the pass over many lines goes without, and asks again for the
// line it stopped at). With stamps (the answer Yes) the date and time come from dateStamp and
// timeStamp instead of the line. A lineNumber above 0 is named in the warning. The records' current
// lookup decides whether a warning is worded as the conversion's or as a dialog's.
LineCheck takeLineValues(const Records& records, const LookupProperty& lookup, const QString& title,
                         const QString& line, bool stamped, const QString& dateStamp, const QString& timeStamp,
                         LineValues* values, QString* warning = nullptr, qint64 lineNumber = 0);

// A key that was cut to its field's width and so equals another key of the table: a lookup finds
// only one of the records.
struct CutKey
{
    qint64 line = 0;
    QString whole; // as the line holds it
    QString stored;
};

// How the lines of a file went into the table. Skipped: the file cannot be lookup n's (a
// template's own file, or a table name another lookup has); nothing is done and nothing said.
enum class Outcome { Done, MissingValue, RefusedValue, EmptyFile, LineTooLong, Skipped };

// What is not the file's fault (the database refused, the file cannot be read): the procedure it
// happened in, as the error log names it, and the failure. The program then ends.
struct Fault
{
    QString procedure;
    qint64 number = 0;
    QString description;
};

struct Result
{
    Outcome outcome = Outcome::Done;
    qint64 recordCount = 0; // records of the table afterwards
    qint64 line = 0; // the line that stopped the conversion
    QList<CutKey> equalKeys;
    // Keys cut beyond the ones kept for the check above (a layout whose key field is too narrow
    // for the whole file); not checked.
    qint64 uncheckedCuts = 0;
    // The warnings for the user, in order, all titled title(n).
    QStringList warnings;
    std::optional<Fault> fault;
    // Lookup n has its table with at least one record.
    bool converted() const { return !fault && outcome == Outcome::Done && recordCount >= 1; }
};

// What the conversion is told. stampRecords is asked, only of a lookup with a date or a time and
// once the file is known to hold something, whether the records take the date and time of now
// instead of the file's.
struct Options
{
    std::function<bool()> stampRecords;
};

// At most this many cut keys are kept and checked for equal keys in one conversion.
constexpr int CutKeysChecked = 10000;
// The warning about keys made equal lists at most this many lines; the rest are counted.
constexpr int CutKeysShown = 20;

// Reads, checks and stores the lines of the file at path into lookup n's existing table, inside one
// transaction that only a complete file commits; progress follows the three passes. Throws Failure
// for what is not the file's fault.
Result convertLookupFile(const Records& records, int n, const QString& path, const Options& options,
                         TaskProgress& progress);

// Converts the text file at path into a new table of lookup n: the table named after the file is
// made, the lines stored, and lookup n's table set (cleared again when it fails). A failed
// conversion stores nothing of the file.
Result convertFile(Records& records, const RuntimeFiles& files, int n, const QString& path, const Options& options,
                   TaskProgress& progress);

} // namespace ConvertText
