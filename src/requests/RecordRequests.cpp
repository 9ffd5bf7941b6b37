#include "requests/RecordRequests.h"

#include "database/Database.h"
#include "database/DatabaseInternal.h"
#include "database/KeyedTable.h"
#include "database/RFManager.h"
#include "database/RecordSearch.h"
#include "reading/DateTimeStamps.h"
#include "reading/LeadingNumber.h"
#include "requests/Handlers.h"
#include "requests/RequestEvents.h"
#include "requests/RequestTurn.h"
#include "shell/FileIO.h"
#include "shell/ResourceText.h"
#include "template/Records.h"

#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace {

constexpr qint64 InvalidPropertyValue = 380;

// The values of a request, one per form line (1..8), and whether the checks let it through.
using LineValues = std::array<QString, 9>;

bool carriesValue(int formType)
{
    return formType >= 1 && formType <= 6;
}

QString procedureName(const char* procedure, int L)
{
    return QLatin1String(procedure) + QString::number(L) + QLatin1Char(')');
}

// The manager window shows lookup L's table on its Database tab. Reopening the record set would
// drop the writes that wait for their commit, so those are committed and answered first; no other
// request runs meanwhile, not even in the middle of an update's retry.
void showLookupTable(RequestTurn& turn, int L)
{
    RFManager& manager = turn.manager();
    // While the server is away nothing is read or written; the reconnection runs on its own.
    if (manager.databaseLost())
        throw DbError(DbError::ConnectionLost, QStringLiteral("The database server is not reachable."));
    Q_EMIT turn.events().lookupRequested();
    const int row = turn.records().lookup[L].TableNo - 1;
    if (manager.listIndex == row && manager.recordset().isOpen())
        return;
    turn.commit();
    if (row < 0 || row >= manager.listDB.size())
        throw Failure(InvalidPropertyValue,
                      QStringLiteral("Invalid property value: the table list has no row %1").arg(row + 1));
    manager.selectRow(row);
    if (manager.databaseLost())
        throw DbError(DbError::ConnectionLost, QStringLiteral("The database server is not reachable."));
}

// The database server went away in the middle of a request: the request is refused (nothing of it
// is stored), the manager reconnects by itself, and the program goes on.
bool serverGone(RFManager& manager, const Failure& failure)
{
    if (failure.number() != DbError::ConnectionLost && !manager.recordset().connectionBroken())
        return false;
    if (!manager.databaseLost())
        manager.connectionLost(failure.description());
    return true;
}

// Mode 1 of the record search. A record set standing outside its records is first put on its
// first record, as the lookup does: a search never starts from nowhere, so an insert cannot add a
// key that exists and an update cannot miss one. A search that fails goes out as the failure of
// the search itself.
bool findKey(RequestTurn& turn, RecordSet& rs, int L, int n, const QString& value)
{
    if (rs.recordCount() == 0)
        return false;
    if (rs.isBOF() || rs.isEOF())
        rs.moveFirst();
    const Records& records = turn.records();
    const SearchResult result = InDatabasetoFindData(1, rs, fieldColumnName(records, L, n),
                                                     records.lookup[L].LookupType[n], value, rs.absolutePosition());
    if (result.failure)
        Q_EMIT turn.events().failed(result.failure->module(), result.failure->procedure(), result.failure->number(),
                                    result.failure->description());
    return result.found;
}

// The number a stored value stands for in an addition; Null and empty count as 0.
double numberOf(const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return 0;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::Bool:
        return value.toBool() ? -1 : 0;
    default:
        return leadingNumber(value.toString());
    }
}

// A whole text read as one number (blanks around it allowed); false when it is not one.
bool strictNumber(const QString& text, double* number)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString t = text.trimmed();
    if (!pattern.match(t).hasMatch())
        return false;
    bool ok = false;
    *number = QLocale::c().toDouble(t, &ok);
    return ok && std::isfinite(*number);
}

[[noreturn]] void refuse(const QString& why)
{
    throw DbError(DbError::CannotConvert, why);
}

// The current date and time into the columns the lookup's table settings name.
void writeStamps(const Records& records, RecordSet& rs, int L)
{
    const LookupProperty& lookup = records.lookup[L];
    const bool linked = records.atf.DataLink;
    if (lookup.Date >= 1 && lookup.Date <= 12) {
        const int column = columnOf(rs, linked ? lookup.DateField : DisplayNames::dateCaption());
        if (column >= 0)
            rs.setValue(column, GetSystemDate(lookup.Date));
    }
    if (lookup.Time >= 1 && lookup.Time <= 8) {
        const int column = columnOf(rs, linked ? lookup.TimeField : DisplayNames::timeCaption());
        if (column >= 0)
            rs.setValue(column, GetSystemTime(lookup.Time));
    }
}

// What updates and inserts share: the table shown, the values taken from the data, their lengths
// checked, and the key found (update) or not found (insert). False: refused.
bool takeValues(RequestTurn& turn, bool insert, int L, int F, const QString& data, LineValues& values)
{
    Records& records = turn.records();
    records.CurrentLookup = L;
    showLookupTable(turn, L);
    turn.beginRead();

    const FormProperty& form = records.form[F];
    const LookupProperty& lookup = records.lookup[L];
    const uchar delimiter = uchar(records.atf.delimiterText().at(0).toLatin1());
    RecordSet& rs = turn.manager().recordset();

    int found = 0;
    int start = 1;
    int length = 0;
    int lastLine = 0;
    for (int i = 1; i <= form.DataLines && i <= 8; ++i) {
        const int type = form.FormType[i];
        if (carriesValue(type)) {
            const QString value = InStrDelimiter(found, start, length, data, delimiter);
            const int n = form.LookupField[i];
            const int width = (n >= 1 && n <= 8) ? lookup.Length[n] : 0;
            if (value.size() > width)
                return false;
            if (n == lookup.KeyField) {
                if (value.isEmpty())
                    return false;
                if (findKey(turn, rs, L, n, value) == insert)
                    return false;
            }
            values[i] = value;
        } else {
            values[i].clear();
        }
        if (carriesValue(type) || type == 9)
            lastLine = i;
    }
    return lastLine == form.DataLines;
}

// Runs a write; a value its column cannot take refuses the request, a busy database or a row
// changed meanwhile asks for the recovery. Either way nothing of the request is left behind.
template <typename Write>
WriteOutcome guardedWrite(RequestTurn& turn, RecordSet& rs, Write write)
{
    try {
        write();
        return WriteOutcome::Stored;
    } catch (const DbError& error) {
        if (rs.isOpen() && rs.editing())
            rs.cancelUpdate();
        turn.writeFailed(error);
        // The server went away: no recovery wait, the request is refused as the others are.
        if (error.number() == DbError::ConnectionLost || rs.connectionBroken())
            throw;
        switch (error.number()) {
        case DbError::CannotConvert:
        case DbError::NoCurrentRecord:
            return WriteOutcome::Refused;
        case DbError::Unspecified:
        case DbError::RowNotLocated:
            return WriteOutcome::Busy;
        default:
            throw;
        }
    }
}

// The table read again before an update is tried once more (the recovery).
void refreshManager(RFManager& manager)
{
    manager.adocDB.Refresh();
    if (manager.recordset().isOpen())
        manager.recordset().requery();
    Q_EMIT manager.tableReset();
}

QString retryUpdate(RequestTurn turn, RequestEvents& events, int L, int F, const QString& data)
{
    try {
        refreshManager(turn.manager());
        return UpdateRecord(turn, L, F, data) == WriteOutcome::Stored ? QStringLiteral("OK") : QStringLiteral("NG");
    } catch (const Failure& failure) {
        if (!serverGone(turn.manager(), failure))
            Q_EMIT events.failed(QStringLiteral("DataArrival"), procedureName("InDatabasetoUpdate(", L),
                                 failure.number(), failure.description());
    }
    return QStringLiteral("NG");
}

// The keyed road ------------------------------------------------------------------------------
// On a linked database server a terminal's request is one statement by key, answered once the
// server has answered (a write: once it has committed): the event loop never waits, and the
// manager window follows at its own pace.

using Fields = QVector<RecordSet::FieldInfo>;

int fieldIndex(const Fields& fields, const QString& name)
{
    if (name.isEmpty())
        return -1;
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].name == name)
            return i;
    }
    return -1;
}

// The keyed road when a terminal's request is in hand on a linked server; null: the record set's.
KeyedTable* keyedRoad(const RequestTurn& turn)
{
    if (!turn.answering())
        return nullptr;
    return turn.manager().keyedTable();
}

// What a keyed write sends, or why it goes another way.
enum class Road { Keyed, Refused, RecordSet };

struct KeyedWrite
{
    QString table;
    QString keyColumn;
    QString key;
    QVector<KeyedTable::Change> changes;
    QVector<QPair<QString, QVariant>> values; // an update's stamps; an insert's columns
};

// The request's values by form line, their lengths checked, and its key; as takeValues, without
// finding anything.
Road keyedValues(const Records& records, int L, int F, const QString& data, LineValues& values, QString* key)
{
    const FormProperty& form = records.form[F];
    const LookupProperty& lookup = records.lookup[L];
    const uchar delimiter = uchar(records.atf.delimiterText().at(0).toLatin1());
    int found = 0;
    int start = 1;
    int length = 0;
    int lastLine = 0;
    bool keyLine = false;
    for (int i = 1; i <= form.DataLines && i <= 8; ++i) {
        const int type = form.FormType[i];
        if (carriesValue(type)) {
            const QString value = InStrDelimiter(found, start, length, data, delimiter);
            const int n = form.LookupField[i];
            const int width = (n >= 1 && n <= 8) ? lookup.Length[n] : 0;
            if (value.size() > width)
                return Road::Refused;
            if (n == lookup.KeyField) {
                if (value.isEmpty())
                    return Road::Refused;
                keyLine = true;
                *key = value;
            }
            values[i] = value;
        } else {
            values[i].clear();
        }
        if (carriesValue(type) || type == 9)
            lastLine = i;
    }
    if (lastLine != form.DataLines)
        return Road::Refused;
    // A form without a key line writes to the record the grid stands on: the record set's road.
    return keyLine ? Road::Keyed : Road::RecordSet;
}

// The date and time stamps of lookup L, for the columns the table has.
QVector<QPair<QString, QVariant>> keyedStamps(const Records& records, int L, const Fields& fields)
{
    QVector<QPair<QString, QVariant>> stamps;
    const LookupProperty& lookup = records.lookup[L];
    const bool linked = records.atf.DataLink;
    if (lookup.Date >= 1 && lookup.Date <= 12) {
        const int column = fieldIndex(fields, linked ? lookup.DateField : DisplayNames::dateCaption());
        if (column >= 0)
            stamps.append({fields[column].name, GetSystemDate(lookup.Date)});
    }
    if (lookup.Time >= 1 && lookup.Time <= 8) {
        const int column = fieldIndex(fields, linked ? lookup.TimeField : DisplayNames::timeCaption());
        if (column >= 0)
            stamps.append({fields[column].name, GetSystemTime(lookup.Time)});
    }
    return stamps;
}

// The key as the record search compares it; false when it can match nothing.
bool keyedKey(const LookupProperty& lookup, QString* key)
{
    const int kind = lookup.LookupType[lookup.KeyField];
    if (kind != 1 && kind != 2)
        return true;
    *key = key->trimmed();
    return DbInternal::isPlainNumber(*key, false);
}

bool columnTwice(const QStringList& columns)
{
    return QSet<QString>(columns.begin(), columns.end()).size() != columns.size();
}

// What updates and inserts share on the keyed road: the values taken from the data, and the table
// with its key column. Road::Keyed when the write can go that way.
Road keyedTarget(const Records& records, RFManager& manager, int L, int F, const QString& data, LineValues& values,
                 KeyedWrite& w)
{
    const Road road = keyedValues(records, L, F, data, values, &w.key);
    if (road != Road::Keyed)
        return road;
    const LookupProperty& lookup = records.lookup[L];
    const Fields& fields = manager.lookupFields(L);
    w.table = lookup.TableName;
    const int keyIndex = fieldIndex(fields, fieldColumnName(records, L, lookup.KeyField));
    if (keyIndex < 0)
        return Road::RecordSet;
    w.keyColumn = fields[keyIndex].name;
    return Road::Keyed;
}

Road keyedUpdate(const Records& records, RFManager& manager, int L, int F, const QString& data, KeyedWrite& w)
{
    LineValues values;
    const Road road = keyedTarget(records, manager, L, F, data, values, w);
    if (road != Road::Keyed)
        return road;
    const LookupProperty& lookup = records.lookup[L];
    const FormProperty& form = records.form[F];
    const Fields& fields = manager.lookupFields(L);
    if (!keyedKey(lookup, &w.key))
        return Road::Refused;
    QStringList written;
    for (int i = 1; i <= form.DataLines && i <= 8; ++i) {
        const int type = form.FormType[i];
        if (type < 1 || type > 5 || values[i].isEmpty())
            continue;
        const int n = form.LookupField[i];
        const int column = fieldIndex(fields, fieldColumnName(records, L, n));
        if (column < 0)
            continue;
        const RecordSet::FieldInfo& field = fields[column];
        KeyedTable::Change change;
        change.column = field.name;
        const int action = form.LookupAction[i];
        if (action == 2 || action == 3) {
            // Text read as its leading number stays with the record set.
            if (!AdoType::isNumeric(field.type))
                return Road::RecordSet;
            change.op = action == 2 ? KeyedTable::Change::Op::Add : KeyedTable::Change::Op::Subtract;
            change.value = leadingNumber(values[i]);
            change.limit = additionLimit(lookup.Length[n]);
        } else {
            QString value = values[i];
            if (field.type == AdoType::adInteger && leadingNumber(value) > double(RequestLimits::LargestInteger))
                value = QString::number(RequestLimits::LargestInteger);
            change.value = value;
        }
        w.changes.append(change);
        written << field.name;
    }
    w.values = keyedStamps(records, L, fields);
    for (const auto& stamp : std::as_const(w.values))
        written << stamp.first;
    // A column written twice in one request takes each value in turn: the record set's road.
    return columnTwice(written) ? Road::RecordSet : Road::Keyed;
}

Road keyedInsert(const Records& records, RFManager& manager, int L, int F, const QString& data, KeyedWrite& w)
{
    LineValues values;
    const Road road = keyedTarget(records, manager, L, F, data, values, w);
    if (road != Road::Keyed)
        return road;
    const LookupProperty& lookup = records.lookup[L];
    const FormProperty& form = records.form[F];
    const Fields& fields = manager.lookupFields(L);
    for (int i = 1; i <= form.DataLines && i <= 8; ++i) {
        if (!carriesValue(form.FormType[i]))
            continue;
        const int n = form.LookupField[i];
        const int column = fieldIndex(fields, fieldColumnName(records, L, n));
        if (column < 0)
            continue;
        const RecordSet::FieldInfo& field = fields[column];
        const int kind = lookup.LookupType[n];
        const QString& value = values[i];
        if (value.isEmpty()) {
            if (kind == 1 || kind == 2 || kind == 4)
                w.values.append({field.name, 0});
            continue;
        }
        if (kind != 1 && kind != 2) {
            w.values.append({field.name, value});
            continue;
        }
        if (form.LookupAction[i] == 3) {
            w.values.append({field.name, 0});
            continue;
        }
        double number = 0;
        if (!strictNumber(value, &number))
            return Road::Refused;
        if (kind == 2) {
            w.values.append({field.name, number});
            continue;
        }
        if (field.type == AdoType::adInteger && number > double(RequestLimits::LargestInteger))
            number = double(RequestLimits::LargestInteger);
        const double whole = std::nearbyint(number); // halves to the even neighbour
        if (whole < -2147483648.0 || whole > 2147483647.0)
            return Road::Refused;
        w.values.append({field.name, qint32(whole)});
    }
    w.values += keyedStamps(records, L, fields);
    return Road::Keyed;
}

// The manager shows the Database tab at once; its grid follows the request later.
void keyedShow(RequestTurn& turn, int L)
{
    turn.records().CurrentLookup = L;
    Q_EMIT turn.events().lookupRequested();
}

std::optional<RequestResult> keyedQuery(RequestTurn& turn, KeyedTable& keyed, int L, int F, const QString& sent)
{
    keyedShow(turn, L);
    RFManager& manager = turn.manager();
    // While the server is away every request is refused at once.
    if (manager.databaseLost())
        return RequestResult(QString());
    const Records& records = turn.records();
    const LookupProperty& lookup = records.lookup[L];
    const int k = lookup.KeyField;
    if (k < 1 || k > 8 || sent.size() > lookup.Length[k])
        return RequestResult(QString());
    const Fields& fields = manager.lookupFields(L);
    const int keyIndex = fieldIndex(fields, fieldColumnName(records, L, k));
    if (keyIndex < 0)
        return std::nullopt;
    QString key = sent;
    if (!keyedKey(lookup, &key)) {
        manager.followTouched(lookup.TableName, key, false);
        return RequestResult(QString());
    }
    const FormProperty& form = records.form[F];
    QStringList columns;
    QVector<int> lines;
    for (int i = 1; i <= form.DataLines && i <= 8; ++i) {
        if (!carriesValue(form.FormType[i]))
            continue;
        // A line bound to no field (type 6 allows it) shows nothing.
        const int column = fieldIndex(fields, fieldColumnName(records, L, form.LookupField[i]));
        if (column < 0)
            continue;
        columns << fields[column].name;
        lines << i;
    }
    const int dataLines = form.DataLines;
    const QString delimiter = records.atf.delimiterText();
    const HeldReply held = turn.holdReply();
    keyed.lookup(lookup.TableName, fields[keyIndex].name, key, columns, [=](const KeyedTable::Result& r) {
        QString result;
        if (r.outcome == KeyedTable::Outcome::Done) {
            for (int j = 0; j < lines.size(); ++j) {
                result += valueText(r.values.value(j));
                if (lines[j] < dataLines)
                    result += delimiter;
            }
        }
        held.send(replyText(QLatin1Char('D'), L, F, result));
    });
    return RequestResult::none();
}

void sendWrite(KeyedTable& keyed, bool insert, const KeyedWrite& w, KeyedTable::Done done)
{
    if (insert)
        keyed.insert(w.table, w.keyColumn, w.values, std::move(done));
    else
        keyed.update(w.table, w.keyColumn, w.key, w.changes, w.values, std::move(done));
}

std::optional<RequestResult> keyedWrite(RequestTurn& turn, KeyedTable& keyed, bool insert, int L, int F,
                                        const QString& data)
{
    keyedShow(turn, L);
    RFManager* manager = &turn.manager();
    if (manager->databaseLost())
        return RequestResult(QStringLiteral("NG"));
    KeyedWrite w;
    const Road road = insert ? keyedInsert(turn.records(), *manager, L, F, data, w)
                             : keyedUpdate(turn.records(), *manager, L, F, data, w);
    if (road == Road::RecordSet)
        return std::nullopt;
    if (road == Road::Refused)
        return RequestResult(QStringLiteral("NG"));
    const QChar letter = QLatin1Char(insert ? 'I' : 'U');
    const HeldReply held = turn.holdReply();
    const auto answer = [=](const KeyedTable::Result& r) {
        held.send(replyText(letter, L, F,
                            r.outcome == KeyedTable::Outcome::Done ? QStringLiteral("OK") : QStringLiteral("NG")));
    };
    sendWrite(keyed, insert, w, [=](const KeyedTable::Result& r) {
        if (r.outcome != KeyedTable::Outcome::Busy || !held.gate) {
            answer(r);
            return;
        }
        // A row someone else keeps locked: wait, then try once more, on the row as stored then.
        held.recoveryBegan();
        QTimer::singleShot(RequestLimits::RecoveryWaitMs, held.gate, [=] {
            KeyedTable* again = manager->databaseLost() ? nullptr : manager->keyedTable();
            if (!again) {
                answer({KeyedTable::Outcome::ServerGone, {}, {}});
                return;
            }
            sendWrite(*again, insert, w, answer);
        });
    });
    return RequestResult::none();
}

} // namespace

int columnOf(const RecordSet& recordset, const QString& name)
{
    if (name.isEmpty())
        return -1;
    const int count = recordset.fieldCount();
    for (int i = 0; i < count; ++i) {
        if (recordset.field(i).name == name)
            return i;
    }
    return -1;
}

QString fieldColumnName(const Records& records, int L, int n)
{
    if (n < 1 || n > 8)
        return QString();
    const LookupProperty& lookup = records.lookup[L];
    return records.atf.DataLink ? lookup.MappingField[n] : lookup.FieldName[n];
}

double additionLimit(int length)
{
    if (length < RequestLimits::NinesBelowLength)
        return std::pow(10.0, qMax(length, 0)) - 1;
    return double(RequestLimits::LargestInteger);
}

QString numberText(double value)
{
    return fifteenDigitText(value);
}

QString QueryRecord(RequestTurn& turn, int L, int F, const QString& key)
{
    Records& records = turn.records();
    records.CurrentLookup = L;
    showLookupTable(turn, L);
    turn.beginRead();

    const LookupProperty& lookup = records.lookup[L];
    const int k = lookup.KeyField;
    if (k < 1 || k > 8 || key.size() > lookup.Length[k])
        return QString();

    RecordSet& rs = turn.manager().recordset();
    if (!findKey(turn, rs, L, k, key)) {
        // Nothing found: the grid stands after the last record.
        if (rs.recordCount() > 0) {
            rs.moveLast();
            rs.moveNext();
        }
        return QString();
    }

    const FormProperty& form = records.form[F];
    const QString delimiter = records.atf.delimiterText();
    QString result;
    for (int i = 1; i <= form.DataLines && i <= 8; ++i) {
        if (!carriesValue(form.FormType[i]))
            continue;
        // A line bound to no field (type 6 allows it) shows nothing.
        const int column = columnOf(rs, fieldColumnName(records, L, form.LookupField[i]));
        if (column < 0)
            continue;
        result += valueText(rs.value(column));
        if (i < form.DataLines)
            result += delimiter;
    }
    return result;
}

WriteOutcome UpdateRecord(RequestTurn& turn, int L, int F, const QString& data)
{
    LineValues values;
    if (!takeValues(turn, false, L, F, data, values))
        return WriteOutcome::Refused;

    const Records& records = turn.records();
    const FormProperty& form = records.form[F];
    const LookupProperty& lookup = records.lookup[L];
    RecordSet& rs = turn.manager().recordset();
    return guardedWrite(turn, rs, [&] {
        for (int i = 1; i <= form.DataLines && i <= 8; ++i) {
            const int type = form.FormType[i];
            if (type < 1 || type > 5 || values[i].isEmpty())
                continue;
            const int n = form.LookupField[i];
            const int column = columnOf(rs, fieldColumnName(records, L, n));
            if (column < 0)
                continue;
            const QVariant current = rs.value(column);
            QString value = values[i];
            switch (form.LookupAction[i]) {
            // A negative value turns an add into a subtract and back: both results stay within
            // 0 and the addition limit whatever the sign sent.
            case 2:
                value = numberText(
                    std::clamp(numberOf(current) + leadingNumber(value), 0.0, additionLimit(lookup.Length[n])));
                break;
            case 3:
                value = numberText(
                    std::clamp(numberOf(current) - leadingNumber(value), 0.0, additionLimit(lookup.Length[n])));
                break;
            default:
                if (rs.field(column).type == AdoType::adInteger
                    && leadingNumber(value) > double(RequestLimits::LargestInteger))
                    value = QString::number(RequestLimits::LargestInteger);
                break;
            }
            if (current.isNull() || valueText(current) != value)
                rs.setValue(column, value);
        }
        writeStamps(records, rs, L);
        if (rs.editing()) {
            turn.beginWrite();
            rs.update();
        }
    });
}

WriteOutcome InsertRecord(RequestTurn& turn, int L, int F, const QString& data)
{
    LineValues values;
    if (!takeValues(turn, true, L, F, data, values))
        return WriteOutcome::Refused;

    const Records& records = turn.records();
    const FormProperty& form = records.form[F];
    const LookupProperty& lookup = records.lookup[L];
    RecordSet& rs = turn.manager().recordset();
    const WriteOutcome outcome = guardedWrite(turn, rs, [&] {
        rs.addNew();
        for (int i = 1; i <= form.DataLines && i <= 8; ++i) {
            if (!carriesValue(form.FormType[i]))
                continue;
            const int n = form.LookupField[i];
            const int column = columnOf(rs, fieldColumnName(records, L, n));
            if (column < 0)
                continue;
            const int kind = lookup.LookupType[n];
            const QString& value = values[i];
            if (value.isEmpty()) {
                if (kind == 1 || kind == 2 || kind == 4)
                    rs.setValue(column, 0);
                continue;
            }
            if (kind != 1 && kind != 2) {
                rs.setValue(column, value);
                continue;
            }
            if (form.LookupAction[i] == 3) {
                rs.setValue(column, 0);
                continue;
            }
            double number = 0;
            if (!strictNumber(value, &number))
                refuse(QStringLiteral("Type mismatch: '%1' is not a number").arg(value.left(40)));
            if (kind == 2) {
                rs.setValue(column, number);
                continue;
            }
            if (rs.field(column).type == AdoType::adInteger && number > double(RequestLimits::LargestInteger))
                number = double(RequestLimits::LargestInteger);
            const double whole = std::nearbyint(number); // halves to the even neighbour
            if (whole < -2147483648.0 || whole > 2147483647.0)
                refuse(QStringLiteral("Overflow: '%1' is not a 32-bit integer").arg(value.left(40)));
            rs.setValue(column, qint32(whole));
        }
        writeStamps(records, rs, L);
        turn.beginWrite();
        rs.update();
    });
    if (outcome != WriteOutcome::Stored || lookup.SortOrder.isEmpty())
        return outcome;

    // The table keeps its order: sort again and step as far from the first record as the new one
    // stood.
    const qint64 position = rs.absolutePosition() - 1;
    rs.setSort(lookup.SortOrder);
    rs.move(position);
    return outcome;
}

RequestResult InDatabasetoQuery(RequestContext& context, int L, int F, const QString& key)
{
    RequestTurn& turn = context.turn;
    QString result;
    try {
        if (KeyedTable* keyed = keyedRoad(turn)) {
            if (std::optional<RequestResult> keyedResult = keyedQuery(turn, *keyed, L, F, key))
                return *keyedResult;
        }
        result = QueryRecord(turn, L, F, key);
    } catch (const Failure& failure) {
        if (!serverGone(turn.manager(), failure))
            Q_EMIT context.events.failed(QStringLiteral("DataArrival"), procedureName("InDatabasetoQuery(", L),
                                         failure.number(), failure.description());
    }
    // It waits when writes of this turn are not committed yet: no terminal hears of what may still
    // be undone.
    return RequestResult::afterCommit(result);
}

RequestResult InDatabasetoUpdate(RequestContext& context, int L, int F, const QString& data)
{
    RequestTurn& turn = context.turn;
    WriteOutcome outcome = WriteOutcome::Refused;
    try {
        if (KeyedTable* keyed = keyedRoad(turn)) {
            if (std::optional<RequestResult> keyedResult = keyedWrite(turn, *keyed, false, L, F, data))
                return *keyedResult;
        }
        outcome = UpdateRecord(turn, L, F, data);
    } catch (const Failure& failure) {
        if (!serverGone(turn.manager(), failure))
            Q_EMIT context.events.failed(QStringLiteral("DataArrival"), procedureName("InDatabasetoUpdate(", L),
                                         failure.number(), failure.description());
    }
    if (outcome == WriteOutcome::Busy) {
        // Wait, read the table again and apply the same update once more to what is stored then.
        if (turn.answering()) {
            RequestEvents& events = context.events;
            return RequestResult::afterWait(
                [turn, &events, L, F, data] { return retryUpdate(turn, events, L, F, data); });
        }
        // Called with no terminal to answer later: the wait happens in place.
        QThread::msleep(RequestLimits::RecoveryWaitMs);
        return retryUpdate(turn, context.events, L, F, data);
    }
    return RequestResult::afterCommit(outcome == WriteOutcome::Stored ? QStringLiteral("OK") : QStringLiteral("NG"));
}

RequestResult InDatabasetoInsert(RequestContext& context, int L, int F, const QString& data)
{
    RequestTurn& turn = context.turn;
    WriteOutcome outcome = WriteOutcome::Refused;
    try {
        if (KeyedTable* keyed = keyedRoad(turn)) {
            if (std::optional<RequestResult> keyedResult = keyedWrite(turn, *keyed, true, L, F, data))
                return *keyedResult;
        }
        outcome = InsertRecord(turn, L, F, data);
    } catch (const Failure& failure) {
        if (!serverGone(turn.manager(), failure))
            Q_EMIT context.events.failed(QStringLiteral("DataArrival"), procedureName("InDatabasetoInsert(", L),
                                         failure.number(), failure.description());
    }
    return RequestResult::afterCommit(outcome == WriteOutcome::Stored ? QStringLiteral("OK") : QStringLiteral("NG"));
}
