/*
 * Opens, closes and positions the record set and answers reads of its fields and rows. The state
 * sits in an Impl: the session, the ordered row identities and a 0-based index into them, where -1
 * stands before the first record and the count after the last. Moves check that the set is open,
 * save pending values, set the index and then call the move handler. Opening builds a fresh Impl
 * beside the old one and swaps it in, so the owner's handlers are carried over by hand.
 */
#include "database/RecordSet.h"
#include "database/RecordSetImpl.h"

using DbInternal::raise;
using namespace RecordSetDetail;

namespace RecordSetDetail {

const QString& closedText()
{
    static const QString text = QStringLiteral("Operation is not allowed when the object is closed.");
    return text;
}

const QString& noCurrentText()
{
    static const QString text = QStringLiteral(
        "Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current record.");
    return text;
}

// A move while changes are pending saves them first, as the cursor always did.
void flushPending(RecordSet& rs)
{
    // update() may throw; callers run this before they touch the position, so a refused save
    // leaves the record set where it stood.
    if (rs.editing())
        rs.update();
}

}

void RecordSet::Impl::dropQueries() const
{
    readOne.reset();
    readPage.reset();
    findQueries.clear();
    directFinds.clear();
    directRow.reset();
    writeQueries.clear();
    lastWrite = QSqlQuery();
}

// Doubles as the open check: moves call it as a bare statement just to have a closed record set
// raise.
Connection::Session& RecordSet::Impl::s() const
{
    if (!session)
        raise(DbError::ConnectionClosed, closedText());
    return *session;
}

void RecordSet::Impl::moved() const
{
    if (onMove)
        onMove();
}

int RecordSet::Impl::indexOf(const QString& name) const
{
    // Exact names win over the whole list before case is ignored, so with columns "code" and
    // "Code" a request for "Code" gets the second one, not the first.
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].name == name)
            return i;
    }
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int RecordSet::Impl::checkedIndex(int index) const
{
    if (index < 0 || index >= fields.size())
        raise(DbError::ItemNotFound,
              QStringLiteral("Item cannot be found in the collection corresponding to the requested name or ordinal."));
    return index;
}

RecordSet::RecordSet() : d(std::make_unique<Impl>()) {}

RecordSet::~RecordSet()
{
    close();
}

void RecordSet::open(const QString& source, Connection& connection, CommandType type)
{
    // The old record set is closed before the new statement is looked at: when anything below
    // throws, this one stays closed, but keeps its handlers.
    close();
    if (!connection.isOpen())
        raise(DbError::ConnectionClosed, closedText());
    auto session = connection.session();
    ParsedSelect parsed;
    if (type == CommandType::Table)
        parsed.table = source;
    else
        parsed = parseSelect(source);

    auto impl = std::make_unique<Impl>();
    impl->session = session;
    impl->source = source;
    impl->commandType = type;
    impl->table = parsed.table;
    for (const DbInternal::Column& c : shownColumns(*session, parsed)) {
        impl->fields.append({c.name, c.type, c.size});
        impl->fieldSql << session->q(c.name);
    }
    impl->baseOrder = parsed.orderBy;
    // This order matters: without a sort the rows come in identity order, so the identity is
    // chosen before the order is built, and the ids are read last.
    impl->chooseIdentity();
    impl->buildOrder();
    impl->readIds();
    impl->cur = impl->ids.empty() ? -1 : 0;
    impl->onMove = std::move(d->onMove);
    impl->onClose = std::move(d->onClose);
    d = std::move(impl);
    // Told only after the swap, so the handler already sees the new rows and position.
    d->moved();
}

QVector<RecordSet::FieldInfo> RecordSet::fieldsOf(const QString& source, const QString& connectionString,
                                                  CommandType type)
{
    Connection connection;
    connection.open(connectionString);
    ParsedSelect parsed;
    if (type == CommandType::Table)
        parsed.table = source;
    else
        parsed = parseSelect(source);
    QVector<FieldInfo> fields;
    for (const DbInternal::Column& c : shownColumns(*connection.session(), parsed))
        fields.append({c.name, c.type, c.size});
    return fields;
}

void RecordSet::open(const QString& source, const QString& connectionString, CommandType type)
{
    Connection connection;
    // Connects before the other open() closes anything, so a refused connection leaves the present
    // record set open. The session is shared, so it outlives this local Connection.
    connection.open(connectionString);
    open(source, connection, type);
}

void RecordSet::close()
{
    if (!d->session)
        return;
    // The owner's close handler gets its chance to commit first; only a transaction still open
    // after that is rolled back.
    settleTransaction();
    if (d->inTransaction)
        d->s().db().rollback();
    d->endUnsyncedCommit();
    auto handler = std::move(d->onMove);
    auto closeHandler = std::move(d->onClose);
    d = std::make_unique<Impl>();
    d->onMove = std::move(handler);
    d->onClose = std::move(closeHandler);
}

bool RecordSet::isOpen() const
{
    return d->session != nullptr;
}

QString RecordSet::source() const
{
    return d->source;
}

QString RecordSet::tableName() const
{
    return d->table;
}

QString RecordSet::connectionString() const
{
    return d->session ? d->session->connectionString : QString();
}

bool RecordSet::isBOF() const
{
    if (!d->session)
        raise(DbError::ConnectionClosed, closedText());
    // A new record not saved yet counts as current, even in an empty table, so neither end is
    // reported.
    if (d->mode == Impl::EditMode::Add)
        return false;
    return d->ids.empty() || d->cur < 0;
}

bool RecordSet::isEOF() const
{
    if (!d->session)
        raise(DbError::ConnectionClosed, closedText());
    if (d->mode == Impl::EditMode::Add)
        return false;
    return d->ids.empty() || d->cur >= d->count();
}

void RecordSet::moveFirst()
{
    d->s();
    flushPending(*this);
    d->currentDeleted = false;
    d->dropPage();
    d->cur = d->ids.empty() ? -1 : 0;
    d->moved();
}

void RecordSet::moveLast()
{
    d->s();
    flushPending(*this);
    d->currentDeleted = false;
    d->dropPage();
    d->cur = d->ids.empty() ? -1 : d->count() - 1;
    d->moved();
}

// Stepping keeps the cached page, unlike the jumps, which drop it. Stepping from the last record
// lands on the count (after-last); one more step raises.
void RecordSet::moveNext()
{
    d->s();
    flushPending(*this);
    if (d->currentDeleted) {
        d->currentDeleted = false; // the next record already moved into this position
    } else {
        if (isEOF())
            raise(DbError::NoCurrentRecord, noCurrentText());
        ++d->cur;
    }
    d->moved();
}

void RecordSet::movePrevious()
{
    d->s();
    flushPending(*this);
    if (isBOF())
        raise(DbError::NoCurrentRecord, noCurrentText());
    d->currentDeleted = false;
    // No correction for a deleted record is needed: if index 2 was deleted, its predecessor is
    // still at index 1.
    --d->cur;
    if (d->cur < 0)
        d->cur = -1;
    d->moved();
}

void RecordSet::move(qint64 n, Start start)
{
    d->s();
    flushPending(*this);
    qint64 base = d->cur;
    if (start == Start::First)
        base = 0;
    else if (start == Start::Last)
        base = d->count() - 1;
    else if ((n > 0 && isEOF()) || (n < 0 && isBOF()))
        raise(DbError::NoCurrentRecord, noCurrentText());
    // Example: after deleting index 4, move(1) gives base 3 and target 4, the successor. Moving
    // back needs no shift, as index 3 is still the predecessor.
    if (start == Start::Current && d->currentDeleted && n > 0)
        --base; // the deleted record's place is now held by its successor
    d->currentDeleted = false;
    d->dropPage();
    qint64 target = base + n;
    // Clamps instead of raising: with 10 records, index 8 and n = 5, the target 13 becomes 10,
    // after-last. An empty set gives -1 whatever n is.
    if (d->ids.empty() || target < 0)
        target = -1;
    else if (target >= d->count())
        target = d->count();
    d->cur = target;
    d->moved();
}

qint64 RecordSet::absolutePosition() const
{
    if (!d->session)
        raise(DbError::ConnectionClosed, closedText());
    if (d->mode == Impl::EditMode::Add)
        return adPosUnknown;
    // Tested before the end, so an empty record set reports before-first although isEOF() is true
    // as well.
    if (d->ids.empty() || d->cur < 0)
        return adPosBOF;
    if (d->cur >= d->count())
        return adPosEOF;
    return d->cur + 1;
}

void RecordSet::setAbsolutePosition(qint64 position)
{
    d->s();
    // Checked before pending values are saved, so a refused position saves nothing.
    if (position < 1 || position > d->count())
        raise(DbError::BadCriteria, QStringLiteral("The position %1 is outside the record set.").arg(position));
    flushPending(*this);
    d->currentDeleted = false;
    d->dropPage();
    d->cur = position - 1;
    d->moved();
}

qint64 RecordSet::recordCount() const
{
    if (!d->session)
        raise(DbError::ConnectionClosed, closedText());
    return d->count();
}

int RecordSet::fieldCount() const
{
    return d->fields.size();
}

const RecordSet::FieldInfo& RecordSet::field(int index) const
{
    return d->fields[d->checkedIndex(index)];
}

int RecordSet::fieldIndex(const QString& name) const
{
    return d->indexOf(name);
}

QVariant RecordSet::value(int index) const
{
    d->checkedIndex(index);
    // A value set but not yet saved hides the stored one; fields not touched by the edit still
    // come from the row.
    if (d->mode != Impl::EditMode::None && d->pendingSet.value(index))
        return d->pending[index];
    // at(): the row is shared with the page; indexing a temporary would copy it for one value.
    return d->currentRow().at(index);
}

QVariant RecordSet::value(const QString& name) const
{
    const int index = d->indexOf(name);
    if (index < 0)
        raise(DbError::ItemNotFound, QStringLiteral("Item '%1' cannot be found in the collection.").arg(name));
    return value(index);
}

QVector<QVariant> RecordSet::rowAt(qint64 position) const
{
    d->s();
    // Counts from 0, whereas absolutePosition() counts from 1: rowAt(0) is the record at position
    // 1.
    if (position < 0 || position >= d->count())
        raise(DbError::NoCurrentRecord, noCurrentText());
    return d->rowAtPosition(position);
}

void RecordSet::requery()
{
    Connection::Session& ss = d->s();
    flushPending(*this);
    // Taken after the flush, so a write just saved is compared too. A mark of 0 gives nothing to
    // compare with and forces a re-read.
    const quint64 now = ss.changeMark();
    if (now == 0 || now != d->mark) {
        d->buildOrder();
        d->readIds();
    }
    d->currentDeleted = false;
    d->dropPage();
    d->cur = d->ids.empty() ? -1 : 0;
    d->moved();
}

void RecordSet::setSort(const QString& sortText)
{
    d->s();
    flushPending(*this);
    const QString text = sortText.trimmed();
    if (text != d->sortText) {
        const QString previous = d->sortText;
        d->sortText = text;
        try {
            d->buildOrder();
        } catch (...) {
            // The ids still held are in the previous order, so the text and the order built from
            // it are put back to match them before the error goes on.
            d->sortText = previous;
            d->buildOrder();
            throw;
        }
        d->readIds();
    } else if (d->s().changeMark() == 0 || d->s().changeMark() != d->mark) {
        d->readIds();
    }
    d->currentDeleted = false;
    d->dropPage();
    d->cur = d->ids.empty() ? -1 : 0;
    d->moved();
}

QString RecordSet::sort() const
{
    return d->sortText;
}

void RecordSet::setCloseHandler(std::function<void()> handler)
{
    d->onClose = std::move(handler);
}

void RecordSet::setMoveHandler(std::function<void()> handler)
{
    d->onMove = std::move(handler);
}

qint64 RecordSet::memoryUsed() const
{
    // Capacity, not size, since reserved space is occupied too. With room for 1000 entries in all
    // three lists: 8000 + 8000 + 4000 = 20000 bytes. Cached rows add their QVariant cells, without
    // text stored outside them.
    qint64 bytes = qint64(d->ids.capacity() * sizeof(qint64));
    bytes += qint64(d->indexIds.capacity() * sizeof(qint64) + d->indexPos.capacity() * sizeof(quint32));
    for (const auto& row : d->page)
        bytes += qint64(row.size() * sizeof(QVariant));
    return bytes;
}

quint64 RecordSet::generation() const
{
    return d->generation;
}
