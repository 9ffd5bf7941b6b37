#include "database/RecordSetImpl.h"

#include <algorithm>
#include <cmath>

// Find: the nearest record whose field equals a value, from the table as it is now.

using DbInternal::raise;
using namespace RecordSetDetail;

namespace {

// Times a find reads the identities again when the database keeps answering with rows the record
// set does not know (others writing the same rows all the while).
constexpr int RefreshAttempts = 3;

}

// After a find moved to position p: the row read with the match becomes the page.
void RecordSet::Impl::takeFoundRow(qint64 p) const
{
    const qint64 id = ids[size_t(p)];
    for (auto& [foundId, row] : foundRows) {
        if (foundId != id)
            continue;
        page.clear();
        page.push_back(std::move(row));
        pageStart = p;
        lastRead = p;
        break;
    }
    foundRows.clear();
}

// Whether a value held in memory (IdKind::Memory) equals the value a find looks for.
bool RecordSet::Impl::memoryEquals(const QVariant& v, int field, const QVariant& wanted) const
{
    return !v.isNull() && (AdoType::isNumeric(fields[field].type) ? v.toDouble() == wanted.toDouble() : v == wanted);
}

// The position nearest to start (in the direction) of a row whose field equals the value; -1
// when none. unknown: the database holds a matching row that the record set does not.
qint64 RecordSet::Impl::search(int field, const QVariant& wanted, bool forward, qint64 start, bool* unknown)
{
    qint64 best = -1;
    const auto consider = [&](qint64 id) {
        const qint64 p = positionOf(id);
        if (p < 0)
            *unknown = true;
        else if (forward ? (p >= start && (best < 0 || p < best)) : (p <= start && (best < 0 || p > best)))
            best = p;
    };
    if (idKind == IdKind::Memory) {
        const qint64 step = forward ? 1 : -1;
        for (qint64 p = start; p >= 0 && p < count(); p += step) {
            if (memoryEquals(memRows[size_t(ids[size_t(p)])][field], field, wanted))
                return p;
        }
        return -1;
    }
    if (std::vector<qint64> matches; directFind(field, wanted, matches)) {
        for (const qint64 id : matches)
            consider(id);
        return best;
    }
    Connection::Session& ss = s();
    std::shared_ptr<QSqlQuery>& q = findQueries[field];
    if (!q)
        q = std::make_shared<QSqlQuery>(ss.prepare(QStringLiteral("SELECT ") + idSelect() + QStringLiteral(" FROM ")
                                                   + qTable() + QStringLiteral(" WHERE ") + fieldSql[field]
                                                   + QStringLiteral(" = ?")));
    q->bindValue(0, wanted);
    if (!q->exec())
        throw criteriaError(q->lastError());
    while (q->next())
        consider(q->value(0).toLongLong());
    q->finish();
    return best;
}

DbError RecordSet::Impl::criteriaError(const QSqlError& error) const
{
    const DbError e = DbInternal::error(error, s().engine);
    return DbError(e.number() == DbError::CannotConvert ? DbError::BadCriteria : e.number(), e.description());
}

// IdKind::Memory: whether the rows held whose field equals the value are the rows the database
// holds now, neither more nor fewer nor older.
bool RecordSet::Impl::memoryCurrent(int field, const QVariant& wanted) const
{
    Connection::Session& ss = s();
    QSqlQuery q = ss.prepare(QStringLiteral("SELECT ") + columnsSql() + QStringLiteral(" FROM ") + qTable()
                             + QStringLiteral(" WHERE ") + fieldSql[field] + QStringLiteral(" = ?"));
    q.bindValue(0, wanted);
    if (!q.exec())
        throw criteriaError(q.lastError());
    std::vector<QVector<QVariant>> stored;
    while (q.next()) {
        QVector<QVariant> row(fields.size());
        for (int i = 0; i < fields.size(); ++i)
            row[i] = DbInternal::valueOfType(q.value(i), fields[i].type);
        stored.push_back(std::move(row));
    }
    q.finish();
    for (const QVector<QVariant>& row : memRows) {
        if (!memoryEquals(row[field], field, wanted))
            continue;
        const auto same = std::find(stored.begin(), stored.end(), row);
        if (same == stored.end())
            return false;
        stored.erase(same);
    }
    return stored.empty();
}

bool RecordSet::find(const QString& fieldName, const QString& value, Compare compare, int skip,
                     SearchDirection direction)
{
    d->s();
    flushPending(*this);
    if (isBOF() || isEOF())
        raise(DbError::NoCurrentRecord, noCurrentText());
    const int f = d->indexOf(fieldName);
    if (f < 0)
        raise(DbError::ItemNotFound, QStringLiteral("The field '%1' is not in the record set.").arg(fieldName));
    const FieldInfo& info = d->fields[f];

    // The value as the field's type holds it; what cannot be compared is an error of the criteria.
    QVariant wanted;
    bool ok = true;
    if (compare == Compare::Number) {
        if (!DbInternal::isPlainNumber(QStringView(value).trimmed(), false))
            raise(DbError::BadCriteria, QStringLiteral("'%1' is not a number.").arg(value));
    }
    bool impossible = false;
    if (AdoType::isNumeric(info.type)) {
        wanted = DbInternal::convertForColumn(value, AdoType::adDouble, 0, &ok);
        if (!ok)
            raise(DbError::BadCriteria, QStringLiteral("'%1' does not fit the field '%2'.").arg(value, info.name));
        if (AdoType::isWholeNumber(info.type)) {
            const double v = wanted.toDouble();
            if (v != std::floor(v) || std::fabs(v) > 9.0e18)
                impossible = true; // no whole number equals it
            else
                wanted = QVariant(qlonglong(v));
        }
    } else if (info.type == AdoType::adBoolean) {
        wanted = DbInternal::convertForColumn(value, info.type, 0, &ok);
        if (!ok)
            raise(DbError::BadCriteria, QStringLiteral("'%1' does not fit the field '%2'.").arg(value, info.name));
    } else {
        wanted = QVariant(compare == Compare::Number ? value.trimmed() : value);
    }

    const bool forward = direction == SearchDirection::Forward;
    // The table is shared: others add rows and, where the ctid identifies them, move rows with
    // every update. A match the record set does not know means its identities are out of date.
    if (d->idKind == Impl::IdKind::Memory && !impossible && !d->memoryCurrent(f, wanted))
        d->refreshIdentities();
    qint64 best = -1;
    for (int attempt = 0;; ++attempt) {
        bool unknown = false;
        const qint64 start = forward ? d->cur + skip : d->cur - skip;
        if (!impossible && start >= 0 && start < d->count())
            best = d->search(f, wanted, forward, start, &unknown);
        if (best >= 0 || !unknown || attempt == RefreshAttempts)
            break;
        d->refreshIdentities();
    }
    d->currentDeleted = false;
    d->dropPage();
    if (best >= 0) {
        d->cur = best;
        d->takeFoundRow(best);
        d->moved();
        return true;
    }
    d->foundRows.clear();
    d->cur = forward ? d->count() : -1;
    d->moved();
    return false;
}
