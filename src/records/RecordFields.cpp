/*
 * Works out what each column of a shown table holds and which width and type its text is checked
 * against. Date and time columns are recognised by name; the others get their data field number
 * from their position, corrected for date and time columns standing in front.
 */
#include "records/RecordFields.h"

#include "database/ConvertText.h"
#include "shell/Dialogs.h"
#include "shell/Failure.h"
#include "shell/ResourceText.h"
#include "template/Records.h"

namespace RecordFields {

QString dateFieldName(const Records& records, int lookup)
{
    return records.atf.DataLink ? records.lookup[size_t(lookup)].DateField : RT(1);
}

QString timeFieldName(const Records& records, int lookup)
{
    return records.atf.DataLink ? records.lookup[size_t(lookup)].TimeField : RT(2);
}

// With date code 7 and time code 5 both columns come first, so column 3 is data field 1. With
// codes 1 and 1 column 3 stays data field 3.
int dataFieldNumber(int n, int dateCode, int timeCode)
{
    int j = n;
    if (timeCode >= 5 && timeCode <= 8)
        --j;
    if (dateCode >= 7 && dateCode <= 12)
        --j;
    return j;
}

QVector<Row> describe(const Records& records, int lookup, const QStringList& fieldNames)
{
    if (fieldNames.size() > MaxFields)
        throw Failure(
            ErrorNumber::InvalidProcedureCall,
            QStringLiteral("The table has %1 fields; at most %2 can be shown.").arg(fieldNames.size()).arg(MaxFields));
    const LookupProperty& lp = records.lookup[size_t(lookup)];
    const QString dateName = dateFieldName(records, lookup);
    const QString timeName = timeFieldName(records, lookup);
    QVector<Row> rows;
    rows.reserve(fieldNames.size());
    for (int n = 1; n <= fieldNames.size(); ++n) {
        Row row;
        row.name = fieldNames[n - 1];
        // Names are compared before positions are used, so these two columns never reach the data
        // field numbering.
        if (row.name == dateName) {
            row.kind = Kind::Date;
            row.width = lp.DateLength;
        } else if (row.name == timeName) {
            row.kind = Kind::Time;
            row.width = lp.TimeLength;
        } else {
            const int j = dataFieldNumber(n, lp.Date, lp.Time);
            // Guards the index into Length and LookupType. With date code 7, a first column not
            // named as the date gives 0 and is refused.
            if (j < 1 || j > MaxDataFields)
                throw Failure(9,
                              QStringLiteral("Subscript out of range: field %1 (%2) is data field %3.")
                                  .arg(n)
                                  .arg(row.name)
                                  .arg(j));
            row.field = j;
            row.width = lp.Length[j];
            row.type = lp.LookupType[j];
        }
        rows.append(row);
    }
    return rows;
}

} // namespace RecordFields

bool CheckFieldDataProperty(const Records& records, Dialogs& dialogs, const QString& title, int kind,
                            const QString& fieldName, const QString& value)
{
    // An empty warning text means the value is accepted.
    const QString warning = FieldDataWarning(records, title, kind, fieldName, value);
    if (warning.isEmpty())
        return true;
    dialogs.warning(title, warning);
    return false;
}
