#include "database/RecordSetImpl.h"

// The writes of a record set: new records, edits and deletes with optimistic checks.

using DbInternal::raise;
using namespace RecordSetDetail;

namespace {

// Prepared write statements kept per record set (one per set of columns written).
constexpr qsizetype WriteStatementCap = 32;

}

void RecordSet::Impl::clearEdit()
{
    mode = EditMode::None;
    pending.clear();
    pendingSet.clear();
    originals.clear();
}

// WHERE for the row of an identity (with the original values of the changed columns).
QString RecordSet::Impl::rowCondition(qint64 id, const QVector<QVariant>& orig, const QVector<bool>& check,
                                      QVariantList& params) const
{
    QStringList conds;
    if (idKind != IdKind::Memory) {
        conds << idMatch() + QStringLiteral(" = ") + idMark();
        params << idParam(id);
    }
    for (int i = 0; i < fields.size(); ++i) {
        if (!check.isEmpty() && !check[i])
            continue;
        if (orig[i].isNull()) {
            conds << fieldSql[i] + QStringLiteral(" IS NULL");
        } else {
            conds << fieldSql[i] + QStringLiteral(" = ?");
            bool ok = true;
            const QVariant v = DbInternal::convertForColumn(orig[i], fields[i].type, 0, &ok);
            params << (ok ? v : orig[i]);
        }
    }
    return conds.join(QStringLiteral(" AND "));
}

// Runs a write; an engine error becomes the provider's error. The query is the caller's to
// read what the write returns until it finishes it.
QSqlQuery& RecordSet::Impl::write(const QString& sql, const QVariantList& params, qint64* rows)
{
    Connection::Session& ss = s();
    QSqlQuery* q = &lastWrite;
    if (ss.engine == DbEngine::SQLite) {
        auto it = writeQueries.find(sql);
        if (it == writeQueries.end()) {
            auto prepared = std::make_shared<QSqlQuery>(ss.prepare(sql));
            if (writeQueries.size() >= WriteStatementCap)
                writeQueries.clear();
            it = writeQueries.insert(sql, std::move(prepared));
        }
        q = it.value().get();
    } else {
        lastWrite = ss.prepare(sql);
    }
    try {
        ss.exec(*q, params);
    } catch (const DbError&) {
        q->finish();
        noticeEndedTransaction();
        throw;
    }
    ++ss.writes;
    if (rows)
        *rows = q->numRowsAffected();
    return *q;
}

void RecordSet::addNew()
{
    d->s();
    flushPending(*this);
    d->currentDeleted = false;
    d->mode = Impl::EditMode::Add;
    d->pending = QVector<QVariant>(d->fields.size());
    d->pendingSet = QVector<bool>(d->fields.size(), false);
    d->originals.clear();
}

void RecordSet::setValue(int index, const QVariant& value)
{
    d->checkedIndex(index);
    if (d->mode == Impl::EditMode::None) {
        d->requireCurrent();
        // The values as read now are what the write checks against.
        d->originals = d->rowAtPosition(d->cur);
        d->mode = Impl::EditMode::Edit;
        d->pending = QVector<QVariant>(d->fields.size());
        d->pendingSet = QVector<bool>(d->fields.size(), false);
    }
    const FieldInfo& f = d->fields[index];
    bool ok = true;
    const QVariant converted = DbInternal::convertForColumn(value, f.type, f.definedSize, &ok);
    if (!ok)
        raise(DbError::CannotConvert,
              QStringLiteral("Multiple-step operation generated errors: the field '%1' cannot take '%2'.")
                  .arg(f.name, value.toString().left(40)));
    d->pending[index] = converted;
    d->pendingSet[index] = true;
}

void RecordSet::setValue(const QString& name, const QVariant& value)
{
    const int index = d->indexOf(name);
    if (index < 0)
        raise(DbError::ItemNotFound, QStringLiteral("Item '%1' cannot be found in the collection.").arg(name));
    setValue(index, value);
}

// Add: an insert of the values set; the new record is the last one, still current.
void RecordSet::Impl::insertPending()
{
    Connection::Session& ss = s();
    QStringList cols, marks;
    QVariantList params;
    QVector<QVariant> row(fields.size());
    for (int i = 0; i < fields.size(); ++i) {
        if (!pendingSet[i])
            continue;
        cols << fieldSql[i];
        marks << QStringLiteral("?");
        params << pending[i];
        row[i] = pending[i];
    }
    QString sql = QStringLiteral("INSERT INTO ") + qTable();
    if (cols.isEmpty())
        sql += QStringLiteral(" DEFAULT VALUES");
    else
        sql += QStringLiteral(" (") + cols.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (")
            + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    const bool returning = ss.engine == DbEngine::PostgreSQL && idKind != IdKind::Memory;
    if (returning)
        sql += QStringLiteral(" RETURNING ") + idSelect();
    QSqlQuery& q = write(sql, params);
    qint64 id = -1;
    if (idKind == IdKind::Memory) {
        memRows.push_back(row);
        id = qint64(memRows.size()) - 1;
    } else {
        id = insertedId(q, returning);
    }
    q.finish();
    clearEdit();
    if (id >= 0) {
        if (!ids.empty() && id <= ids.back())
            ascending = false;
        ids.push_back(id);
        indexValid = false;
    }
    dropPage();
    cur = count() - 1;
    currentDeleted = false;
    ++generation;
    moved();
}

// The identity of the row just inserted, -1 when the engine does not tell: PostgreSQL returns it,
// SQLite's driver knows the rowid, over ODBC it is the key given, else the engine's last rowid.
qint64 RecordSet::Impl::insertedId(QSqlQuery& q, bool returning) const
{
    if (returning)
        return q.next() ? q.value(0).toLongLong() : -1;
    Connection::Session& ss = s();
    if (ss.engine == DbEngine::SQLite)
        return q.lastInsertId().toLongLong();
    qint64 id = -1;
    if (idKind == IdKind::Key) {
        const int k = indexOf(idColumn);
        if (k >= 0 && pendingSet[k])
            id = pending[k].toLongLong();
    }
    if (id < 0) {
        QSqlQuery last(ss.db());
        if (last.exec(QStringLiteral("SELECT last_insert_rowid()")) && last.next())
            id = last.value(0).toLongLong();
    }
    return id;
}

// Edit: only the changed columns, checked against the values they had when read.
void RecordSet::Impl::editPending()
{
    Connection::Session& ss = s();
    QStringList sets;
    QVariantList params;
    for (int i = 0; i < fields.size(); ++i) {
        if (!pendingSet[i])
            continue;
        sets << fieldSql[i] + QStringLiteral(" = ?");
        params << pending[i];
    }
    if (sets.isEmpty()) {
        clearEdit();
        return;
    }
    const qint64 id = ids[size_t(cur)];
    QVector<bool> check = pendingSet;
    if (idKind == IdKind::Memory)
        check.clear(); // no identity: the whole row as read locates it
    QString sql = QStringLiteral("UPDATE ") + qTable() + QStringLiteral(" SET ") + sets.join(QStringLiteral(", "))
        + QStringLiteral(" WHERE ") + rowCondition(id, originals, check, params);
    // The identity can change with the write: a PostgreSQL row gets a new ctid at every update,
    // and a write to a key (or to SQLite's rowid alias) changes it. Ask the engine for it.
    const bool returning =
        idKind != IdKind::Memory && (ss.engine == DbEngine::PostgreSQL || ss.engine == DbEngine::SQLite);
    if (returning)
        sql += QStringLiteral(" RETURNING ") + idSelect();
    qint64 rows = 0;
    QSqlQuery& q = write(sql, params, &rows);
    qint64 replaced = -1;
    if (returning && q.next())
        replaced = q.value(0).toLongLong();
    q.finish();
    const bool located = returning ? replaced >= 0 : rows > 0;
    if (!located) {
        clearEdit();
        dropPage();
        raise(DbError::RowNotLocated,
              QStringLiteral(
                  "Row cannot be located for updating. Some values may have been changed since it was last read."));
    }
    if (idKind == IdKind::Memory) {
        for (int i = 0; i < fields.size(); ++i) {
            if (pendingSet[i])
                memRows[size_t(id)][i] = pending[i];
        }
    }
    if (!returning)
        replaced = writtenKey();
    if (replaced >= 0 && replaced != id) {
        ids[size_t(cur)] = replaced;
        ascending = false;
        indexValid = false;
    }
    clearEdit();
    dropPage();
    ++generation;
}

// Where the engine does not return the identity: the key the edit wrote, -1 when it wrote none.
qint64 RecordSet::Impl::writtenKey() const
{
    if (idKind != IdKind::Key)
        return -1;
    const int k = indexOf(idColumn);
    if (k >= 0 && pendingSet[k] && !pending[k].isNull())
        return pending[k].toLongLong();
    return -1;
}

void RecordSet::update()
{
    d->s();
    if (d->mode == Impl::EditMode::Add)
        d->insertPending();
    else if (d->mode == Impl::EditMode::Edit)
        d->editPending();
}

void RecordSet::cancelUpdate()
{
    d->clearEdit();
}

bool RecordSet::editing() const
{
    return d->mode != Impl::EditMode::None;
}

void RecordSet::deleteCurrent()
{
    d->s();
    if (d->mode == Impl::EditMode::Add) {
        d->clearEdit();
        return;
    }
    d->clearEdit();
    d->requireCurrent();
    const qint64 id = d->ids[size_t(d->cur)];
    QVariantList params;
    QString where;
    if (d->idKind == Impl::IdKind::Memory) {
        const QVector<QVariant> orig = d->memRows[size_t(id)];
        where = d->rowCondition(id, orig, {}, params);
    } else {
        where = d->rowCondition(id, {}, QVector<bool>(d->fields.size(), false), params);
    }
    qint64 rows = 0;
    d->write(QStringLiteral("DELETE FROM ") + d->qTable() + QStringLiteral(" WHERE ") + where, params, &rows).finish();
    d->dropPage();
    if (rows <= 0)
        raise(DbError::RowNotLocated,
              QStringLiteral(
                  "Row cannot be located for deleting. Some values may have been changed since it was last read."));
    d->ids.erase(d->ids.begin() + d->cur);
    d->indexValid = false;
    d->currentDeleted = true;
    ++d->generation;
}
