/*
 * Feeds a grid from the manager's record set and reads a row only when one of its cells is asked
 * for. reload takes the counts and headers; data then goes through row, which answers from a cache
 * or reads the record set. A changed generation number of the record set empties that cache.
 */
#include "database/ui/ManagerTableModel.h"

#include "database/Database.h"
#include "database/RFManager.h"

#include <limits>

ManagerTableModel::ManagerTableModel(RFManager& manager, QObject* parent)
    : QAbstractTableModel(parent)
    , m_manager(manager)
{
    reload();
}

void ManagerTableModel::reload()
{
    beginResetModel();
    m_cache.clear();
    m_cacheOrder.clear();
    m_headers.clear();
    m_rows = 0;
    m_columns = 0;
    const RecordSet& rs = m_manager.recordset();
    // The error is caught inside the reset, so endResetModel still runs after a DbError and the
    // view is not left in the middle of a reset.
    try {
        if (rs.isOpen()) {
            m_rows = int(qMin<qint64>(rs.recordCount(), std::numeric_limits<int>::max()));
            m_columns = rs.fieldCount();
            for (int i = 0; i < m_columns; ++i)
                m_headers << rs.field(i).name;
            m_generation = rs.generation();
        }
    } catch (const DbError&) {
        // A table that cannot be read shows empty; the next refresh tries again.
        m_rows = m_columns = 0;
        m_headers.clear();
    }
    endResetModel();
}

int ManagerTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int ManagerTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

const QVector<QVariant>* ManagerTableModel::row(int position) const
{
    const RecordSet& rs = m_manager.recordset();
    // The record set may have shrunk since reload, so the position is checked against it as it is
    // now.
    if (!rs.isOpen() || position >= rs.recordCount())
        return nullptr;
    // Rows written since they were read show their new values.
    if (rs.generation() != m_generation) {
        m_cache.clear();
        m_cacheOrder.clear();
        m_generation = rs.generation();
    }
    const auto cached = m_cache.constFind(position);
    if (cached != m_cache.constEnd())
        return &*cached;
    QVector<QVariant> values;
    try {
        values = rs.rowAt(position);
    } catch (const DbError&) {
        return nullptr;
    }
    ++m_rowsRead;
    // The row read longest ago goes first, even if it was used since: with 512 rows kept, the next
    // one read pushes out the first.
    if (m_cacheOrder.size() >= CacheRows)
        m_cache.remove(m_cacheOrder.takeFirst());
    m_cacheOrder.append(position);
    // The pointer leads into the cache and has to be used before the next call, which may remove
    // or move the entry.
    return &*m_cache.insert(position, values);
}

QVariant ManagerTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows || index.column() >= m_columns)
        return {};
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role != Qt::ToolTipRole)
        return {};
    const QVector<QVariant>* values = row(index.row());
    if (!values || index.column() >= values->size())
        return {};
    return valueText(values->at(index.column()));
}

QVariant ManagerTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    if (orientation == Qt::Horizontal)
        return m_headers.value(section);
    return section + 1;
}
