#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QVector>

class RFManager;

// The rows of the manager's record set for the grid dgrdDB. The record set holds only the row
// identities; a row's values are read when the view first asks for it and kept in a small cache,
// so a table of a million rows opens and scrolls at once.
class ManagerTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit ManagerTableModel(RFManager& manager, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Takes the record set's rows and columns again (the record set was reopened or requeried).
    void reload();

    // Rows read from the database since the model was made.
    qint64 rowsRead() const { return m_rowsRead; }

private:
    const QVector<QVariant>* row(int position) const;

    // Rows kept: a few screens of the grid.
    static constexpr int CacheRows = 512;

    RFManager& m_manager;
    int m_rows = 0;
    int m_columns = 0;
    QStringList m_headers;
    mutable QHash<int, QVector<QVariant>> m_cache;
    mutable QList<int> m_cacheOrder;
    mutable quint64 m_generation = 0;
    mutable qint64 m_rowsRead = 0;
};
