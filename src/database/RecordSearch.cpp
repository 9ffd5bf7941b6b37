#include "database/RecordSearch.h"

SearchResult InDatabasetoFindData(int mode, RecordSet& recordset, const QString& fieldName, int kind,
                                  const QString& value, qint64 startPosition)
{
    try {
        if (mode < 1 || mode > 3)
            return {true, {}};
        if (recordset.isBOF() || recordset.isEOF())
            return {false, {}};
        const RecordSet::Compare compare =
            (kind == 1 || kind == 2) ? RecordSet::Compare::Number : RecordSet::Compare::Text;
        try {
            switch (mode) {
            case 1:
                recordset.moveFirst();
                if (recordset.find(fieldName, value, compare, 0, RecordSet::SearchDirection::Forward))
                    return {true, {}};
                recordset.moveLast();
                return {false, {}};
            case 2:
                if (recordset.find(fieldName, value, compare, 1, RecordSet::SearchDirection::Forward))
                    return {true, {}};
                recordset.move(startPosition - 1, RecordSet::Start::First);
                return {false, {}};
            default:
                if (recordset.find(fieldName, value, compare, 1, RecordSet::SearchDirection::Backward))
                    return {true, {}};
                recordset.move(startPosition - 1, RecordSet::Start::First);
                return {false, {}};
            }
        } catch (const DbError& e) {
            // A value the field cannot be compared with (not a number for a numeric field) finds nothing.
            if (e.number() == DbError::BadCriteria)
                return {false, {}};
            throw;
        }
    } catch (const Failure& e) {
        // A server gone away is waited out by whoever searches (a terminal request is refused).
        // The PostgreSQL driver may say so only through its connection's state.
        if (e.number() == DbError::ConnectionLost || recordset.connectionBroken())
            throw;
        return {false,
                ProcedureFailure(QStringLiteral("FileIO"), QStringLiteral("InDatabasetoFindData (%1)").arg(mode),
                                 e.number(), e.description())};
    }
}
