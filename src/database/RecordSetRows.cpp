#include "database/RecordSetImpl.h"

#include <algorithm>
#include <numeric>

// The row identities of a record set, their order and positions, and the page of rows read.

using DbInternal::raise;
using namespace RecordSetDetail;

namespace {

constexpr int PageSize = 64;

}

void RecordSet::Impl::dropPage() const
{
    pageStart = -1;
    page.clear();
}

// SQL of the identity as read (a whole number) and of the identity as matched.
QString RecordSet::Impl::idSelect() const
{
    switch (idKind) {
    case IdKind::RowId:
        return idColumn;
    case IdKind::Key:
        return s().q(idColumn);
    case IdKind::Ctid:
        return QStringLiteral("(((ctid::text::point)[0])::bigint * 65536 + ((ctid::text::point)[1])::bigint)");
    case IdKind::Memory:
        return {};
    }
    return {};
}

QString RecordSet::Impl::idMatch() const
{
    switch (idKind) {
    case IdKind::RowId:
        return idColumn;
    case IdKind::Key:
        return s().q(idColumn);
    case IdKind::Ctid:
        return QStringLiteral("ctid");
    case IdKind::Memory:
        return {};
    }
    return {};
}

QVariant RecordSet::Impl::idParam(qint64 id) const
{
    if (idKind == IdKind::Ctid)
        return QStringLiteral("(%1,%2)").arg(id >> 16).arg(id & 0xffff);
    return QVariant(id);
}

void RecordSet::Impl::chooseIdentity()
{
    Connection::Session& ss = s();
    switch (ss.engine) {
    case DbEngine::SQLite: {
        idKind = IdKind::RowId;
        idColumn = QStringLiteral("rowid");
        for (const char* alias : {"rowid", "_rowid_", "oid"}) {
            bool taken = false;
            for (const FieldInfo& f : fields)
                taken = taken || f.name.compare(QLatin1String(alias), Qt::CaseInsensitive) == 0;
            if (!taken) {
                idColumn = QString::fromLatin1(alias);
                break;
            }
        }
        break;
    }
    case DbEngine::PostgreSQL: {
        const QString key = DbInternal::wholeNumberPrimaryKey(ss, table);
        if (!key.isEmpty()) {
            idKind = IdKind::Key;
            idColumn = key;
        } else {
            idKind = IdKind::Ctid;
        }
        break;
    }
    case DbEngine::Odbc: {
        const QString key = DbInternal::wholeNumberPrimaryKey(ss, table);
        if (!key.isEmpty()) {
            idKind = IdKind::Key;
            idColumn = key;
            break;
        }
        QSqlQuery probe(ss.db());
        if (probe.exec(QStringLiteral("SELECT rowid FROM ") + qTable() + QStringLiteral(" WHERE 1 = 0"))) {
            idKind = IdKind::RowId;
            idColumn = QStringLiteral("rowid");
        } else {
            idKind = IdKind::Memory;
        }
        break;
    }
    case DbEngine::None:
        break;
    }
}

// Reads the ordered identities (or, without identities, the rows themselves).
void RecordSet::Impl::readIds()
{
    dropPage();
    indexValid = false;
    indexIds.clear();
    indexIds.shrink_to_fit();
    indexPos.clear();
    indexPos.shrink_to_fit();
    Connection::Session& ss = s();
    if (idKind == IdKind::Memory) {
        QString sql = QStringLiteral("SELECT ") + columnsSql() + QStringLiteral(" FROM ") + qTable();
        if (!orderSql.isEmpty())
            sql += QStringLiteral(" ORDER BY ") + orderSql;
        QSqlQuery q = ss.prepare(sql);
        ss.exec(q);
        memRows.clear();
        while (q.next()) {
            QVector<QVariant> row(fields.size());
            for (int i = 0; i < fields.size(); ++i)
                row[i] = DbInternal::valueOfType(q.value(i), fields[i].type);
            memRows.push_back(std::move(row));
        }
        q.finish();
        ids.resize(memRows.size());
        std::iota(ids.begin(), ids.end(), qint64(0));
        ascending = true;
    } else {
        const QString sql = QStringLiteral("SELECT ") + idSelect() + QStringLiteral(" FROM ") + qTable()
            + QStringLiteral(" ORDER BY ") + orderSql;
        std::vector<qint64> fresh;
        fresh.reserve(ids.empty() ? 1024 : ids.size() + 64);
        if (!unmappedIds(sql, fresh)) {
            QSqlQuery q = ss.prepare(sql);
            ss.exec(q);
            while (q.next())
                fresh.push_back(q.value(0).toLongLong());
            q.finish();
        }
        // A copy to give back a few percent is not worth holding the rows twice for a moment.
        if (fresh.capacity() - fresh.size() > fresh.size() / 8)
            fresh.shrink_to_fit();
        ids.swap(fresh);
        ascending = sortText.isEmpty() && baseOrder.isEmpty();
        if (!ascending)
            ascending = std::is_sorted(ids.begin(), ids.end());
    }
    mark = ss.changeMark();
    ++generation;
}

// The position of an identity; -1 when the record set does not hold it.
qint64 RecordSet::Impl::positionOf(qint64 id) const
{
    if (ascending) {
        // Unique identities in order that span no more than their count are consecutive (a
        // converted table): the position is a subtraction, not a search through the vector.
        if (!ids.empty() && ids.back() - ids.front() == count() - 1)
            return (id >= ids.front() && id <= ids.back()) ? id - ids.front() : -1;
        const auto it = std::lower_bound(ids.begin(), ids.end(), id);
        return (it != ids.end() && *it == id) ? qint64(it - ids.begin()) : -1;
    }
    if (!indexValid) {
        const size_t n = ids.size();
        std::vector<quint32> order(n);
        std::iota(order.begin(), order.end(), quint32(0));
        std::sort(order.begin(), order.end(), [this](quint32 a, quint32 b) { return ids[a] < ids[b]; });
        indexIds.resize(n);
        for (size_t i = 0; i < n; ++i)
            indexIds[i] = ids[order[i]];
        indexPos.swap(order);
        indexValid = true;
    }
    const auto it = std::lower_bound(indexIds.begin(), indexIds.end(), id);
    if (it == indexIds.end() || *it != id)
        return -1;
    return indexPos[size_t(it - indexIds.begin())];
}

// Reads the rows of some identities; a vanished row reads as Nulls.
std::vector<QVector<QVariant>> RecordSet::Impl::fetch(const std::vector<qint64>& wanted) const
{
    std::vector<QVector<QVariant>> rows(wanted.size(), QVector<QVariant>(fields.size()));
    if (wanted.empty())
        return rows;
    if (idKind == IdKind::Memory) {
        for (size_t i = 0; i < wanted.size(); ++i)
            rows[i] = memRows[size_t(wanted[i])];
        return rows;
    }
    if (fetchDirect(wanted, rows))
        return rows;
    Connection::Session& ss = s();
    const bool single = wanted.size() == 1;
    std::unique_ptr<QSqlQuery>& q = single ? readOne : readPage;
    if (!q) {
        QStringList marks;
        for (int i = 0; i < (single ? 1 : PageSize); ++i)
            marks << idMark();
        q = std::make_unique<QSqlQuery>(ss.prepare(QStringLiteral("SELECT ") + idSelect() + QStringLiteral(", ")
                                                   + columnsSql() + QStringLiteral(" FROM ") + qTable()
                                                   + QStringLiteral(" WHERE ") + idMatch() + QStringLiteral(" IN (")
                                                   + marks.join(QStringLiteral(", ")) + QLatin1Char(')')));
    }
    const int places = single ? 1 : PageSize;
    for (int i = 0; i < places; ++i)
        q->bindValue(i, idParam(wanted[std::min<size_t>(size_t(i), wanted.size() - 1)]));
    if (!q->exec())
        throw DbInternal::error(q->lastError(), ss.engine);
    QHash<qint64, int> where;
    for (size_t i = 0; i < wanted.size(); ++i)
        where.insert(wanted[i], int(i));
    while (q->next()) {
        const auto it = where.constFind(q->value(0).toLongLong());
        if (it == where.constEnd())
            continue;
        QVector<QVariant>& row = rows[size_t(it.value())];
        for (int c = 0; c < fields.size(); ++c)
            row[c] = DbInternal::valueOfType(q->value(c + 1), fields[c].type);
    }
    q->finish();
    return rows;
}

// Reads the identities again and stays on the current row when it is still there (on the
// first record when it stood there, so that a search from the first still sees every row).
void RecordSet::Impl::refreshIdentities()
{
    const qint64 at = cur;
    const qint64 id = (idKind != IdKind::Memory && at > 0 && at < count()) ? ids[size_t(at)] : -1;
    readIds();
    qint64 p = id >= 0 ? positionOf(id) : -1;
    if (p < 0)
        p = std::min(at, count());
    cur = ids.empty() ? -1 : p;
    currentDeleted = false;
}

const QVector<QVariant>& RecordSet::Impl::rowAtPosition(qint64 p) const
{
    if (pageStart >= 0 && p >= pageStart && p < pageStart + qint64(page.size())) {
        lastRead = p;
        return page[size_t(p - pageStart)];
    }
    // A walk through the rows reads a page at a time; a jump reads the one row.
    const bool sequential = (p == lastRead + 1) || (p == lastRead - 1);
    qint64 from = p;
    qint64 to = p + 1;
    if (sequential) {
        if (p == lastRead - 1)
            from = std::max<qint64>(0, p - PageSize + 1), to = p + 1;
        else
            to = std::min<qint64>(count(), p + PageSize);
    }
    std::vector<qint64> wanted(ids.begin() + from, ids.begin() + to);
    page = fetch(wanted);
    pageStart = from;
    lastRead = p;
    return page[size_t(p - from)];
}

void RecordSet::Impl::requireCurrent() const
{
    if (mode == EditMode::Add)
        return;
    if (!session)
        raise(DbError::ConnectionClosed, closedText());
    if (currentDeleted || cur < 0 || cur >= count())
        raise(DbError::NoCurrentRecord, noCurrentText());
}

QVector<QVariant> RecordSet::Impl::currentRow() const
{
    requireCurrent();
    if (mode == EditMode::Add)
        return QVector<QVariant>(fields.size());
    return rowAtPosition(cur);
}

// The rows as the database holds them after a rollback of writes made through this record set.
void RecordSet::Impl::readAgain()
{
    readIds();
    cur = ids.empty() ? -1 : std::min(cur, count() - 1);
    moved();
}
