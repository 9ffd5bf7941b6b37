#include "records/ui/ReportWriter.h"

#include "app/DesktopCommands.h"
#include "reading/DateTimeStamps.h"
#include "records/PrintReport.h"

#include <QLocale>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QFileInfo>

namespace {

constexpr double TwipsPerInch = 1440.0;

// The layout's margins are in twips, so 720 becomes half an inch. With full page off, the
// painter's origin lies at the corner inside the margins, which is why renderReport can start at
// 0, 0.
void prepare(rptReportAdoDB& report, QPrinter& printer)
{
    const ReportLayout& layout = report.layout();
    printer.setFullPage(false);
    printer.setPageMargins(QMarginsF(layout.leftMargin, layout.topMargin, layout.rightMargin, layout.bottomMargin)
                               / TwipsPerInch,
                           QPageLayout::Inch);
    printer.setDocName(layout.lblReport);
}

void drawLine(QPainter& painter, int y, int width)
{
    painter.drawLine(0, y, width, y);
}

} // namespace

void renderReport(rptReportAdoDB& report, QPrinter& printer)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return;
    // Everything below is drawn in twips.
    const double scale = printer.resolution() / TwipsPerInch;
    // At 1200 dots per inch the scale is 1200 / 1440, about 0.83, so 1440 units cover 1200 dots,
    // one inch.
    painter.scale(scale, scale);
    const QRectF area = printer.pageLayout().paintRectPixels(printer.resolution());
    const int width = int(area.width() / scale);
    const int height = int(area.height() / scale);
    const ReportLayout& layout = report.layout();
    // This runs before pageCount() and pageRows() are asked, so that they fit this printer's
    // paper. The height passed is that of the whole sheet, margins included, while height above is
    // the printable part.
    report.paginate(int(printer.pageLayout().fullRectPixels(printer.resolution()).height() / scale));

    const QString date = QLocale::system().toString(currentDateTime().date(), QLocale::ShortFormat);
    const int pages = report.pageCount();
    // A page number of 0 means that no range was chosen, and the whole report is drawn. Pages 2 to
    // 9 of a report of 5 become 2 to 5; a range that starts past the last page draws nothing.
    int from = printer.fromPage() > 0 ? printer.fromPage() : 1;
    int to = printer.toPage() > 0 ? qMin(printer.toPage(), pages) : pages;
    QFont valueFont = painter.font();
    valueFont.setPointSizeF(9);
    QFont titleFont = valueFont;
    titleFont.setPointSizeF(16);
    titleFont.setBold(true);
    QFont headerFont = valueFont;
    headerFont.setBold(true);
    // Fonts are given in points; the painter is scaled, so convert to twips (20 a point).
    const auto inTwips = [](QFont font) {
        // 9 points become 180 units and 16 points 320. Setting a pixel size discards the point
        // size, so the font is taken by value: the originals keep theirs for the next page.
        font.setPixelSize(qMax(1, int(font.pointSizeF() * 20)));
        return font;
    };

    for (int page = from; page <= to; ++page) {
        // begin() has already opened the first sheet. Comparing with from, not with 1, keeps a
        // range such as 3 to 5 from starting with a blank page.
        if (page > from)
            printer.newPage();
        int y = 0;
        if (page == 1) {
            painter.setFont(inTwips(titleFont));
            painter.drawText(QRect(0, y, width, 500), Qt::AlignLeft | Qt::AlignVCenter, layout.lblReport);
            y += 500;
            if (layout.lblPersonVisible) {
                painter.setFont(inTwips(valueFont));
                painter.drawText(QRect(0, y, width, 400), Qt::AlignLeft | Qt::AlignVCenter, layout.lblPerson);
            }
            // The header takes its fixed height whether or not the person line is shown, so the
            // rows below do not shift.
            y = rptReportAdoDB::ReportHeaderHeight;
        }
        // Page header: the field names between two lines.
        painter.setFont(inTwips(headerFont));
        drawLine(painter, y + 20, width);
        for (int n = 1; n <= ReportLayout::Slots; ++n) {
            const ReportLayout::Slot& slot = layout.field[size_t(n)];
            if (slot.visible)
                painter.drawText(QRect(slot.left, y + 40, slot.width, 340), Qt::AlignLeft | Qt::AlignVCenter,
                                 slot.caption);
        }
        drawLine(painter, y + rptReportAdoDB::PageHeaderHeight - 20, width);
        y += rptReportAdoDB::PageHeaderHeight;

        // The record lines of this page only.
        painter.setFont(inTwips(valueFont));
        const auto [first, count] = report.pageRows(page);
        for (qint64 r = first; r < first + count; ++r) {
            const QStringList texts = report.rowTexts(r);
            // Texts are counted apart from slots, because a hidden slot uses up no text: with slot
            // 2 hidden, slot 3 takes the text at index 1. value() gives an empty string when the
            // list is shorter than the visible slots.
            int column = 0;
            for (int n = 1; n <= ReportLayout::Slots; ++n) {
                const ReportLayout::Slot& slot = layout.field[size_t(n)];
                if (!slot.visible)
                    continue;
                painter.drawText(QRect(slot.left, y, slot.width, layout.fieldHeight), Qt::AlignLeft | Qt::AlignVCenter,
                                 texts.value(column++));
            }
            y += layout.fieldHeight + layout.lineHeight;
        }

        // Page footer at the bottom: lines, the date, and "page / pages" right-aligned.
        const int footer = height - rptReportAdoDB::PageFooterHeight;
        drawLine(painter, footer + 20, width);
        painter.drawText(QRect(0, footer + 40, width / 2, 340), Qt::AlignLeft | Qt::AlignVCenter, date);
        painter.drawText(QRect(width / 2, footer + 40, width - width / 2, 340), Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("%1 / %2").arg(page).arg(pages));
        drawLine(painter, footer + rptReportAdoDB::PageFooterHeight - 20, width);
    }
    painter.end();
}

void previewReport(RFManager& manager, const Records& records, Dialogs& dialogs, QWidget* owner,
                   const PrintProperty& settings)
{
    rptReportAdoDB report(manager, records, settings);
    if (!openReport(dialogs, report))
        return;
    QPrinter printer(QPrinter::HighResolution);
    prepare(report, printer);
    QPrintPreviewDialog preview(&printer, owner);
    preview.setObjectName(QStringLiteral("rptReportAdoDB"));
    preview.setWindowTitle(report.layout().lblReport);
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&report](QPrinter* p) { renderReport(report, *p); });
    preview.exec();
    closeReport(dialogs, report, manager);
}

void printReport(RFManager& manager, const Records& records, Dialogs& dialogs, QWidget* owner,
                 const PrintProperty& settings)
{
    rptReportAdoDB report(manager, records, settings);
    if (!openReport(dialogs, report))
        return;
    QPrinter printer(QPrinter::HighResolution);
    prepare(report, printer);
    QPrintDialog dialog(&printer, owner);
    dialog.setObjectName(QStringLiteral("dlgPrint"));
    if (dialog.exec() == QDialog::Accepted)
        renderReport(report, printer);
    closeReport(dialogs, report, manager);
}

bool saveReportPdf(RFManager& manager, const Records& records, Dialogs& dialogs, const QString& fileName,
                   const PrintProperty& settings)
{
    rptReportAdoDB report(manager, records, settings);
    if (!openReport(dialogs, report))
        return false;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(fileName);
    prepare(report, printer);
    renderReport(report, printer);
    const bool whole = !report.rowsLost();
    closeReport(dialogs, report, manager);
    return whole && QFileInfo::exists(fileName);
}
