// Measures, on a converted table (SQLite file, index on the key column) of 1,000,000 rows and of
// 10,000 rows: find by key (mode 1), opening and requerying ManagerRecordset, the memory the record
// set holds per row, and RefreshDataBase of an unchanged table.
// Usage: bench_database [rows]   (default 1000000; the 10,000-row table is always measured too)

#include "database/Database.h"
#include "database/RFManager.h"
#include "database/RecordSearch.h"
#include "database/RecordSet.h"
#include "template/Records.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Takes the samples by value, so sorting leaves the caller's order alone. An even count gives the
// upper of the two middle values: 200 samples yield index 100 of the sorted list. No samples give
// 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Picks an existing sample and does not interpolate: 20,000 samples at p = 0.99 give index 19,800.
// The min keeps p = 1 on the last element, where the index would otherwise equal the size.
double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Builds the file in two stages: DatabaseFile lays down the empty table and its index and is
// closed, then a Connection fills the rows. The returned connection string is what measure opens
// the table with.
QString makeTable(const QString& path, int rows)
{
    DatabaseFile file;
    file.create(path);
    file.appendTable(QStringLiteral("items"),
                     {{QStringLiteral("Code"), ColumnDef::Kind::Integer32, 9},
                      {QStringLiteral("Name"), ColumnDef::Kind::Text, 30},
                      {QStringLiteral("Qty"), ColumnDef::Kind::Integer32, 5},
                      {QStringLiteral("Price"), ColumnDef::Kind::Double, 8}});
    file.createIndex(QStringLiteral("items"), QStringLiteral("Code"));
    file.close();
    const QString cs = defaultConnectionString(path);
    Connection c;
    c.open(cs);
    // The recursive query counts x from 1 up to the bound row number, so Code holds each whole
    // number from 1 to rows without gaps; the random keys in measure rely on that. The INSERT
    // names no columns, so the SELECT must keep the order given to appendTable. Row 1500 becomes
    // 1500, 'Item 1500', 500, 750.
    c.execute(
        QStringLiteral("INSERT INTO [items] SELECT x, 'Item ' || x, x % 1000, x * 0.5 FROM "
                       "(WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < ?) SELECT x FROM n)"),
        {rows});
    return cs;
}

// The suffix of a field is its unit, Us for microseconds and Ms for milliseconds; the printing in
// main does no conversion.
struct Figures
{
    double findMedianUs = 0;
    double findP99Us = 0;
    double openMs = 0;
    double requeryMs = 0;
    double bytesPerRow = 0;
    double refreshUnchangedUs = 0;
    double refreshChangedMs = 0;
    double sortMs = 0;
    double sortedFindMedianUs = 0;
    double sortedBytesPerRow = 0;
};

// The order of the steps matters: opening, finds and unchanged refreshes run before the table is
// altered, and the sort comes last because it changes the record set that the earlier figures
// describe. Failed checks go to stderr and the run carries on, so the figures count only when
// stderr stays empty.
Figures measure(Records& records, const QString& cs, int rows)
{
    Figures f;
    records.atf.ConnectionString = cs;
    records.atf.LookupQuantity = 1;
    records.atf.SpecChar = 1;
    LookupProperty& lookup = records.lookup[1];
    lookup.TableName = QStringLiteral("items");
    lookup.SelectList = QStringLiteral("Select *");
    lookup.TableNo = 1;
    lookup.SortOrder.clear();

    RFManager manager(records);
    RFManager& m = manager;
    // The list is filled by hand with the one table, which makes row 0 the row that selectRow
    // opens below.
    m.listDB = QStringList{QStringLiteral("items")};

    // Opening ManagerRecordset: selecting the list row (statement, open, requery).
    std::vector<double> opens;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        m.selectRow(0);
        opens.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    f.openMs = median(opens);
    RecordSet& rs = m.recordset();
    if (rs.recordCount() != rows)
        std::fprintf(stderr, "unexpected record count %lld\n", rs.recordCount());
    // Read before any sort, so it can be set against sortedBytesPerRow.
    f.bytesPerRow = double(rs.memoryUsed()) / rows;

    // Find by key, mode 1, random keys; the value read as a terminal lookup reads it.
    auto* rng = QRandomGenerator::global();
    std::vector<double> finds;
    const int probes = 20000;
    finds.reserve(probes);
    for (int i = 0; i < probes; ++i) {
        // bounded(rows) yields 0 to rows - 1, so adding 1 gives a key that exists in the table.
        const QString key = QString::number(1 + rng->bounded(rows));
        QElapsedTimer t;
        t.start();
        const bool found = InDatabasetoFindData(1, rs, QStringLiteral("Code"), 1, key, rs.absolutePosition()).found;
        // The sample is taken before the value is read back and compared, which keeps that check
        // out of the figure.
        finds.push_back(double(t.nsecsElapsed()) / 1e3);
        if (!found || rs.value(QStringLiteral("Code")).toString() != key)
            std::fprintf(stderr, "find failed for %s\n", qPrintable(key));
    }
    f.findMedianUs = median(finds);
    f.findP99Us = percentile(finds, 0.99);

    // RefreshDataBase of an unchanged table, standing on a record in the middle.
    rs.setAbsolutePosition(rows / 2);
    std::vector<double> refreshes;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer t;
        t.start();
        RefreshDataBase(m);
        refreshes.push_back(double(t.nsecsElapsed()) / 1e3);
    }
    f.refreshUnchangedUs = median(refreshes);
    if (rs.absolutePosition() != rows / 2)
        std::fprintf(stderr, "refresh lost the position\n");

    // Requery and refresh after a change by another connection (the rows are read again).
    std::vector<double> requeries, changed;
    Connection other;
    other.open(cs);
    for (int i = 0; i < 5; ++i) {
        // The update runs before the timer starts, so only the requery is measured. It touches
        // Code 1 to 5, one row per round.
        other.execute(QStringLiteral("UPDATE [items] SET [Qty] = [Qty] + 1 WHERE [Code] = ?"), {1 + i});
        QElapsedTimer t;
        t.start();
        rs.requery();
        requeries.push_back(double(t.nsecsElapsed()) / 1e6);
        // A second change is needed because the requery has just read the first one; without it
        // RefreshDataBase would meet an unchanged table. Over both updates the row with Code 1
        // goes from Qty 1 to 3.
        other.execute(QStringLiteral("UPDATE [items] SET [Qty] = [Qty] + 1 WHERE [Code] = ?"), {1 + i});
        t.restart();
        RefreshDataBase(m);
        changed.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    f.requeryMs = median(requeries);
    f.refreshChangedMs = median(changed);

    // Sorted by another column: finding a key needs the identity-to-position index.
    QElapsedTimer sortTimer;
    sortTimer.start();
    // Qty was filled with x % 1000, so its order differs from that of Code and many rows share a
    // value.
    rs.setSort(QStringLiteral("[Qty] DESC"));
    f.sortMs = double(sortTimer.nsecsElapsed()) / 1e6;
    std::vector<double> sortedFinds;
    // A one-off cost in the first find would land in a single sample out of 5,000 and leave the
    // median as it is.
    for (int i = 0; i < 5000; ++i) {
        const QString key = QString::number(1 + rng->bounded(rows));
        QElapsedTimer t;
        t.start();
        const bool found = InDatabasetoFindData(1, rs, QStringLiteral("Code"), 1, key, rs.absolutePosition()).found;
        sortedFinds.push_back(double(t.nsecsElapsed()) / 1e3);
        if (!found)
            std::fprintf(stderr, "sorted find failed for %s\n", qPrintable(key));
    }
    f.sortedFindMedianUs = median(sortedFinds);
    // Taken after the finds, so it includes what the sort and the searches have added to the
    // record set.
    f.sortedBytesPerRow = double(rs.memoryUsed()) / rows;
    // rs refers to the manager's own record set, so its last use has to come before this reset.
    m.reset();
    return f;
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int big = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000000;
    const int small = 10000;
    // Declared ahead of the tables because its destructor removes the folder and both database
    // files when main ends.
    QTemporaryDir tmp;
    std::printf("making tables of %d and %d rows...\n", big, small);
    const QString bigCs = makeTable(tmp.filePath(QStringLiteral("big.mdb")), big);
    const QString smallCs = makeTable(tmp.filePath(QStringLiteral("small.mdb")), small);

    Records records;
    // Both runs share one Records; measure sets the connection, table name and sort order anew
    // each time, so the second run does not inherit the first table.
    const Figures s = measure(records, smallCs, small);
    const Figures b = measure(records, bigCs, big);
    // The first heading is fixed text and has to be changed by hand together with small; the
    // second follows the argument.
    std::printf("%-44s %14s %14s\n", "", "10,000 rows", qPrintable(QStringLiteral("%1 rows").arg(big)));
    std::printf("%-44s %14.1f %14.1f\n", "find by key, mode 1, median (us)", s.findMedianUs, b.findMedianUs);
    std::printf("%-44s %14.1f %14.1f\n", "find by key, mode 1, 99th percentile (us)", s.findP99Us, b.findP99Us);
    std::printf("%-44s %14.1f %14.1f\n", "open ManagerRecordset (listDB_Click), ms", s.openMs, b.openMs);
    std::printf("%-44s %14.1f %14.1f\n", "requery after a change, ms", s.requeryMs, b.requeryMs);
    std::printf("%-44s %14.1f %14.1f\n", "record set memory, bytes per row", s.bytesPerRow, b.bytesPerRow);
    std::printf("%-44s %14.1f %14.1f\n", "RefreshDataBase, unchanged table, us", s.refreshUnchangedUs,
                b.refreshUnchangedUs);
    std::printf("%-44s %14.1f %14.1f\n", "RefreshDataBase after a change, ms", s.refreshChangedMs, b.refreshChangedMs);
    std::printf("%-44s %14.1f %14.1f\n", "sort by another column ([Qty] DESC), ms", s.sortMs, b.sortMs);
    std::printf("%-44s %14.1f %14.1f\n", "find by key on the sorted set, median (us)", s.sortedFindMedianUs,
                b.sortedFindMedianUs);
    std::printf("%-44s %14.1f %14.1f\n", "sorted record set memory, bytes per row", s.sortedBytesPerRow,
                b.sortedBytesPerRow);
    // A value near 1 means the time to find a key hardly grows with the table: 12 us against 8 us
    // prints 1.50. The numerator comes from the large table at whatever size was asked for.
    std::printf("find 1M / 10k ratio: %.2f\n", b.findMedianUs / s.findMedianUs);
    return 0;
}
