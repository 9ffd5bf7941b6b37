// The printed report of a large table: opening its record set and laying it out, drawing the
// first page (what a preview shows first), and drawing every page into a PDF.
//
//   build/bench/records/bench_report [rows]     (default 10000)

#include "app/Program.h"
#include "database/Database.h"
#include "database/RFManager.h"
#include "records/PrintReport.h"
#include "records/ui/ReportWriter.h"
#include "shell/ResourceText.h"
#include "template/Records.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPageLayout>
#include <QPrinter>
#include <QPrintPreviewWidget>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    // The platform plugin is chosen while QApplication is constructed, so the variable has to be
    // set before it. With offscreen the widgets below need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Text that is not a number gives 0, and the table then stays empty.
    const int rows = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Dbf.mdb"));
    {
        DatabaseFile file;
        file.create(path);
        using Kind = ColumnDef::Kind;
        file.appendTable(QStringLiteral("items"),
                         {{"Code", Kind::Text, 6},
                          {"Name", Kind::Text, 10},
                          {"Qty", Kind::Integer32, 0},
                          {"Date", Kind::Text, 10},
                          {"Time", Kind::Text, 8}});
        file.close();
        // This connection lives only inside the block, so it is gone before the report opens the
        // same file.
        Connection c;
        c.open(defaultConnectionString(path));
        // One transaction holds all the inserts; without it each INSERT would be committed on its
        // own.
        c.execute(QStringLiteral("BEGIN"));
        // Qty repeats after 997 rows: row 996 gets 996 and row 997 gets 0 again. With 10000 rows
        // each value occurs 10 or 11 times, so the sort meets many equal keys.
        for (int r = 0; r < rows; ++r)
            c.execute(QStringLiteral("INSERT INTO [items] VALUES (?, ?, ?, ?, ?)"),
                      {QString::number(100000 + r), QStringLiteral("ITEM %1").arg(r), r % 997,
                       QStringLiteral("2026/12/16"), QStringLiteral("17:20:00")});
        c.execute(QStringLiteral("COMMIT"));
    }
    // The run's records and the manager the report reads through.
    Program program;
    Records& records = program.records();
    records.atf.ConnectionString = defaultConnectionString(path);
    LookupProperty& lp = records.lookup[1];
    lp.TableName = QStringLiteral("items");
    lp.TableNo = 1;
    lp.SelectList = QStringLiteral("Select *");
    // The order differs from the order of insertion, so opening the record set includes the cost
    // of a sort.
    lp.SortOrder = QStringLiteral("[Qty] DESC");
    records.atf.LookupQuantity = 1;
    RFManager& manager = program.manager();
    manager.listDB = QStringList{QStringLiteral("items")};
    // Index 0 is the place of "items" in listDB.
    manager.listIndex = 0;

    const PrintProperty settings;
    QElapsedTimer timer;
    // Started after the table is filled, so the first figure covers opening, layout and page 1,
    // not the inserts.
    timer.start();
    rptReportAdoDB report(manager, records, settings);
    report.DataReport_Initialize();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("first.pdf")));
    printer.setFromTo(1, 1);
    renderReport(report, printer);
    const double firstPage = timer.nsecsElapsed() / 1e6;

    // The preview window: every page recorded by the preview, the first one shown.
    timer.restart();
    {
        // A second report, so the preview's time includes opening its record set again.
        rptReportAdoDB shown(manager, records, settings);
        shown.DataReport_Initialize();
        QPrinter screen(QPrinter::HighResolution);
        QPrintPreviewWidget preview(&screen);
        // The lambda holds shown by reference. That works because shown is declared before preview
        // and so is destroyed after it.
        QObject::connect(&preview, &QPrintPreviewWidget::paintRequested,
                         [&shown](QPrinter* p) { renderReport(shown, *p); });
        preview.resize(800, 600);
        preview.show();
        preview.updatePreview();
        // Handles the pending events of the shown widget before the time is taken.
        QCoreApplication::processEvents();
    }
    const double previewMs = timer.nsecsElapsed() / 1e6;
    std::printf("preview of every page %.1f ms\n", previewMs);

    timer.restart();
    // No page range is set on this printer. The report is the one already initialised above, so
    // this time leaves out opening it.
    QPrinter all(QPrinter::HighResolution);
    all.setOutputFormat(QPrinter::PdfFormat);
    all.setOutputFileName(dir.filePath(QStringLiteral("all.pdf")));
    renderReport(report, all);
    const double allPages = timer.nsecsElapsed() / 1e6;
    timer.restart();
    qint64 chars = 0;
    for (qint64 r = 0; r < report.recordset().recordCount(); ++r)
        chars += report.rowTexts(r).join(QString()).size();
    const double readRows = timer.nsecsElapsed() / 1e6;
    std::printf("read every row's texts %.1f ms (%lld characters)\n", readRows, chars);
    std::printf("rows %d, pages %d: open, lay out and draw page 1 %.1f ms; draw all pages %.1f ms\n", rows,
                report.pageCount(), firstPage, allPages);
    return 0;
}
