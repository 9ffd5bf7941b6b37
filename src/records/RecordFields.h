#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

class Dialogs;
struct Records;

// What each field of a shown table is, as the record windows check it: the date column, the time
// column, or data field j of the table's lookup, with its width and kind.
namespace RecordFields {

// A shown table has at most a date, a time and eight data fields.
constexpr int MaxFields = 10;
constexpr int MaxDataFields = 8;

enum class Kind { Date, Time, Data };

struct Row
{
    QString name;
    Kind kind = Kind::Data;
    int field = 0; // j, the data field's number (1..8); 0 for the date and time columns
    int width = 0; // characters (and, for a data field, bytes of the code page)
    int type = 0; // the data field's LookupType; the date and time columns search as text (0)
};

// The names the date and time columns of lookup L carry: its own when the tables are linked,
// otherwise those the conversion gives them.
QString dateFieldName(const Records& records, int lookup);
QString timeFieldName(const Records& records, int lookup);

// The data field a column at 1-based position n stands for: date and time codes in the upper half
// of their range put those columns before the data fields.
int dataFieldNumber(int n, int dateCode, int timeCode);

// The rows of lookup L's table for the record set's field names, in that order. Throws Failure
// for more than MaxFields fields or a data field outside 1..8.
QVector<Row> describe(const Records& records, int lookup, const QStringList& fieldNames);

} // namespace RecordFields

// True when value fits the field kind; otherwise warns, titled title, and returns false.
bool CheckFieldDataProperty(const Records& records, Dialogs& dialogs, const QString& title, int kind,
                            const QString& fieldName, const QString& value);
