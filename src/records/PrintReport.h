#pragma once

#include "database/RecordSet.h"
#include "records/DialogFailure.h"
#include "shell/Dialogs.h"
#include "shell/FileIO.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <optional>

class RFManager;
struct Records;

// The print settings, in twips (16-bit), held in memory for the run only.
struct PrintProperty
{
    QString PrintTitle;
    QString PrintPerson;
    int FieldSpace = 20;
    int LineSpace = 100;
    int TopMargin = 200;
    int BottomMargin = 450;
    int LeftMargin = 100;
    int RightMargin = 170;
    int FieldWidth = 1150;
    int FieldHeight = 345;

    void reset() { *this = PrintProperty(); }
    bool operator==(const PrintProperty&) const = default;
};

// Millimetres as the print dialog shows and takes them: 56.7 twips to the millimetre.
namespace Twips {
constexpr double PerMillimetre = 56.7;
constexpr int Max = 32767;
constexpr int Min = -32768;
// Twips as millimetres rounded to two decimals ("0.35", "3", "20.28").
QString toMillimetres(int twips);
// A box's leading number of millimetres as whole twips, halves to even; a box without a number
// reads as 0. Values outside 64 bits saturate, so the caller's range check sees them.
qint64 fromMillimetres(const QString& text);
} // namespace Twips

// How the report lays out a table: title and person lines, one column slot per field (at most
// ten), the detail line's heights, and the page geometry in twips.
struct ReportLayout
{
    static constexpr int Slots = 10;

    struct Slot
    {
        bool visible = false;
        int left = 0;
        int width = 0;
        QString caption; // the page header's label (lblField n)
        QString boundField; // the detail box's field (txtField n)
    };

    QString lblReport;
    QString lblPerson;
    bool lblPersonVisible = false;
    std::array<Slot, Slots + 1> field; // slot n at index n; index 0 unused
    int fieldHeight = 0; // the detail boxes' height
    int lineHeight = 0; // the spacer lblLine under each record line
    int topMargin = 0, bottomMargin = 0, leftMargin = 0, rightMargin = 0;

    // The slots for the record set's field names and the print settings. Throws Failure for more
    // than ten fields.
    static ReportLayout forFields(const QStringList& fieldNames, const PrintProperty& settings);
};

// The report rptReportAdoDB without its drawing: the record set it reads (a connection of its
// own), its layout and its pages. Rows are read a page at a time when a page is drawn, so a long
// table costs nothing up front.
class rptReportAdoDB
{
public:
    rptReportAdoDB(RFManager& manager, const Records& records, const PrintProperty& settings)
        : m_manager(manager)
        , m_records(records)
        , m_settings(settings)
    {}

    // Band heights in twips, fixed by the report's design.
    static constexpr int ReportHeaderHeight = 900;
    static constexpr int PageHeaderHeight = 420;
    static constexpr int PageFooterHeight = 420;

    // Opens the record set on the table selected in the manager window's list, in its sort order,
    // and lays the columns out (SetReportDataSource). False when the database server cannot be
    // reached (serverLost(), for the command to tell; there is nothing to print). Other errors are
    // thrown as a ProcedureFailure ("FileIO"), for the command to end the program with.
    bool SetReportDataSource();
    bool serverLost() const { return m_serverLost; }
    // Margins from the print settings, then the data source (DataReport_Initialize).
    bool DataReport_Initialize();
    // Closes the record set (DataReport_QueryClose). When the server went away while the pages
    // were drawn (the rows after that point were left empty), returns what the driver said, for
    // the command to tell once the pages are done.
    std::optional<QString> DataReport_QueryClose();

    const ReportLayout& layout() const { return m_layout; }
    RecordSet& recordset() { return m_recordset; }
    QString tableName() const { return m_tableName; }

    // Pagination for a page of the given height (twips): record lines per page (the first page
    // carries the report header) and the number of pages.
    void paginate(int pageHeightTwips);
    int pageCount() const { return m_pageCount; }
    // The records of page p (1-based): first 0-based row and count.
    QPair<qint64, int> pageRows(int page) const;
    // The texts of the visible slots of row r (0-based), in slot order; empty texts once the
    // database server went away under the report.
    QStringList rowTexts(qint64 row);
    bool rowsLost() const { return m_rowsLost; }

private:
    RFManager& m_manager;
    const Records& m_records;
    const PrintProperty& m_settings;
    RecordSet m_recordset;
    ReportLayout m_layout;
    QString m_tableName;
    QVector<int> m_slotColumns; // the record set's column of each visible slot
    int m_firstPageRows = 1;
    int m_pageRows = 1;
    int m_pageCount = 1;
    bool m_rowsLost = false;
    QString m_rowsLostWhy;
    bool m_serverLost = false;
};

// The print dialog frmPrintAdoDB without its widgets.
class frmPrintAdoDB : public ModalDialog, public DialogFailure
{
public:
    enum class Action { None, Preview, Print, Pdf };

    // The settings the boxes start from and OK stores into; the manager and the records are those
    // the report reads.
    frmPrintAdoDB(RFManager& manager, const Records& records, PrintProperty& settings, Dialogs& dialogs)
        : m_manager(manager)
        , m_records(records)
        , m_settings(settings)
        , m_dialogs(dialogs)
    {}

    QString dialogName() const override { return QStringLiteral("frmPrintAdoDB"); }
    RFManager& manager() const { return m_manager; }
    const Records& records() const { return m_records; }
    Dialogs& dialogs() const { return m_dialogs; }

    QString caption;
    // Frame titles shown as they are, and the labels and buttons with their access keys.
    QMap<QString, QString> plainCaptions;
    QMap<QString, Accelerated> captions;
    QString txtTitle, txtPerson;
    QString txtField, txtLine, txtWidth, txtHeight;
    QString txtTop, txtBottom, txtLeft, txtRight;
    QString focus;
    // What the user chose: the window carries it out once the dialog has closed.
    Action action = Action::None;
    // For Action::Pdf: the file chosen.
    QString pdfFile;

    void Form_Load();
    // Copies the boxes into PrintProperty. A size beyond 16-bit twips, or columns whose last left
    // edge would pass it, is refused with a warning before anything is stored (false).
    bool CheckPrintProperty();
    // Each checks, stores and chooses the action; true when the dialog closes.
    bool cmdPreview_Click();
    bool cmdPrint_Click();
    // Asks for the file first; a cancelled file dialog leaves the dialog open.
    bool cmdPdf_Click();

    const PrintProperty& settings() const { return m_settings; }

private:
    RFManager& m_manager;
    const Records& m_records;
    PrintProperty& m_settings;
    Dialogs& m_dialogs;
    int m_fieldCount = 0;
};
