/*
 * Takes print settings from the dialog's millimetre boxes to the rows of a paged report.
 * frmPrintAdoDB converts the boxes to twips, stores them only when every size passes, and leaves
 * the chosen action for its caller to carry out. rptReportAdoDB opens a record set of its own on
 * the table selected in the manager's list and lays its fields out in column slots. After that
 * paginate must run before pageRows, whose results tell which rows to ask of rowTexts.
 * DataReport_QueryClose ends the run and reports a connection lost while rows were read.
 */
#include "records/PrintReport.h"

#include "database/RFManager.h"
#include "reading/LeadingNumber.h"
#include "records/ServerOutage.h"
#include "shell/ErrorLog.h"
#include "shell/ResourceText.h"
#include "template/Records.h"

#include <cfenv>
#include <cmath>
#include <limits>
#include <utility>

namespace Twips {

// Two decimals are enough to get the same twips back: the rounding is off by at most 0.005 mm,
// about 0.28 twip. So 1150 shows as 20.28, and 20.28 * 56.7 = 1149.876 rounds to 1150 again.
QString toMillimetres(int twips)
{
    return QString::number(std::round(twips / PerMillimetre * 100.0) / 100.0);
}

qint64 fromMillimetres(const QString& text)
{
    const double twips = leadingNumber(text) * PerMillimetre;
    // The limit lies just under 2^63, about 9.223e18, so the cast at the end cannot overflow. A
    // NaN is not less than 0 and comes out as the maximum, which the dialog's range check refuses.
    if (!std::isfinite(twips) || twips >= 9.2e18)
        return twips < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    if (twips <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    // Halves to even, whatever rounding mode is set.
    const int mode = std::fegetround();
    // nearbyint follows the current rounding mode, so the mode is set for this one call and then
    // put back for the rest of the program: 2.5 gives 2 and 3.5 gives 4.
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(twips);
    std::fesetround(mode);
    return qint64(rounded);
}

} // namespace Twips

ReportLayout ReportLayout::forFields(const QStringList& fieldNames, const PrintProperty& settings)
{
    const int count = int(fieldNames.size());
    if (count > Slots)
        throw Failure(ErrorNumber::InvalidProcedureCall,
                      QStringLiteral("The table has %1 fields; a report shows at most %2.").arg(count).arg(Slots));
    ReportLayout layout;
    layout.topMargin = settings.TopMargin;
    layout.bottomMargin = settings.BottomMargin;
    layout.leftMargin = settings.LeftMargin;
    layout.rightMargin = settings.RightMargin;
    layout.fieldHeight = settings.FieldHeight;
    layout.lineHeight = settings.LineSpace;
    for (int n = 1; n <= Slots; ++n) {
        Slot& slot = layout.field[size_t(n)];
        if (n <= count) {
            slot.visible = true;
            // Positions count from 0, without the left margin. With the default space 20 and width
            // 1150, slot 1 starts at 0, slot 2 at 1170 and slot 3 at 2340.
            slot.left = (settings.FieldSpace + settings.FieldWidth) * (n - 1);
            slot.width = settings.FieldWidth;
            slot.caption = fieldNames[n - 1];
            slot.boundField = fieldNames[n - 1];
        } else if (count > 0) {
            // A hidden slot still names a field that exists: the fields again, from the first.
            slot.visible = false;
            // With 3 fields, slot 4 gives index 0, slot 5 gives 1 and slot 7 is back at 0. Without
            // any fields this branch is not entered, which also keeps the remainder from dividing
            // by zero.
            slot.boundField = fieldNames[(n - count - 1) % count];
            slot.caption = slot.boundField;
        }
    }
    return layout;
}

// The report.

bool rptReportAdoDB::SetReportDataSource()
{
    return named(QStringLiteral("FileIO"), QStringLiteral("SetReportDataSource"), [this] {
        RFManager& manager = m_manager;
        if (manager.listIndex < 0 || manager.listIndex >= manager.listDB.size())
            throw Failure(ErrorNumber::InvalidProcedureCall, QStringLiteral("No table is selected in the table list."));
        m_tableName = manager.listDB[manager.listIndex];
        // The lookup that owns the row: rows come in the database's order, not the lookups'.
        const int lookup = manager.owningLookup(manager.listIndex);
        if (lookup == 0)
            throw Failure(9, QStringLiteral("Subscript out of range: no lookup owns the selected table."));
        QString statement = RFManager::statementFor(m_records, lookup, m_tableName);
        const QString& sortOrder = m_records.lookup[size_t(lookup)].SortOrder;
        if (!sortOrder.isEmpty())
            statement += QStringLiteral(" Order By ") + sortOrder;
        // The old record set and both loss flags are cleared before opening, so a repeated call
        // does not carry over an earlier loss.
        m_recordset.close();
        m_rowsLost = false;
        // When the manager already knows the database is lost, no connection is tried.
        m_serverLost = m_manager.databaseLost();
        if (m_serverLost)
            return false;
        try {
            m_recordset.open(statement, m_records.atf.ConnectionString);
        } catch (const Failure& failure) {
            if (!ServerOutage::lost(m_manager, failure, &m_recordset))
                throw;
            // paginate and pageRows test isOpen, so a closed record set counts as no rows.
            m_recordset.close();
            m_serverLost = true;
            return false;
        }

        QStringList names;
        for (int i = 0; i < m_recordset.fieldCount(); ++i)
            names << m_recordset.field(i).name;
        const PrintProperty& settings = m_settings;
        // forFields builds a whole new layout, so the margins already in m_layout are saved first.
        // If any of the four is nonzero all four are put back, zeros included; if all are zero,
        // those from the settings stand.
        const ReportLayout margins = m_layout;
        m_layout = ReportLayout::forFields(names, settings);
        if (margins.topMargin || margins.bottomMargin || margins.leftMargin || margins.rightMargin) {
            m_layout.topMargin = margins.topMargin;
            m_layout.bottomMargin = margins.bottomMargin;
            m_layout.leftMargin = margins.leftMargin;
            m_layout.rightMargin = margins.rightMargin;
        }
        // An empty title gives the table's name, as the dialog proposed it.
        m_layout.lblReport = settings.PrintTitle.isEmpty() ? m_tableName : settings.PrintTitle;
        m_layout.lblPersonVisible = !settings.PrintPerson.isEmpty();
        m_layout.lblPerson = m_layout.lblPersonVisible
            ? GetAccelerator(RT(335)).caption + QLatin1Char(' ') + settings.PrintPerson
            : QString();
        // Each visible slot's column is looked up once, in slot order, so rowTexts can read by
        // index for every row.
        m_slotColumns.clear();
        for (int n = 1; n <= ReportLayout::Slots; ++n) {
            if (m_layout.field[size_t(n)].visible)
                m_slotColumns.append(m_recordset.fieldIndex(m_layout.field[size_t(n)].boundField));
        }
        return true;
    });
}

bool rptReportAdoDB::DataReport_Initialize()
{
    named(QStringLiteral("rptReportAdoDB"), QStringLiteral("DataReport_Initialize"), [this] {
        const PrintProperty& settings = m_settings;
        m_layout.topMargin = settings.TopMargin;
        m_layout.bottomMargin = settings.BottomMargin;
        m_layout.leftMargin = settings.LeftMargin;
        m_layout.rightMargin = settings.RightMargin;
        m_layout.lineHeight = settings.LineSpace;
    });
    // Called outside the block above, so a failure in it carries the names SetReportDataSource
    // gives, not those of this method.
    return SetReportDataSource();
}

std::optional<QString> rptReportAdoDB::DataReport_QueryClose()
{
    m_recordset.close();
    // Reading the flag also clears it, so a loss is reported once and a second close returns
    // nothing.
    if (std::exchange(m_rowsLost, false))
        return m_rowsLostWhy;
    return std::nullopt;
}

// Example with the default settings, a page height of 15000 and 100 rows: a row takes 445 twips
// and the body is 13510, so 30 rows fit on a page, but 28 on the first because of the report
// header. The other 72 rows need 3 pages, 4 in all.
void rptReportAdoDB::paginate(int pageHeightTwips)
{
    // The dialog accepts zero and negative sizes, so the height is held at 1 or more to keep it
    // usable as a divisor.
    const int rowHeight = qMax(1, m_layout.fieldHeight + m_layout.lineHeight);
    const int body = pageHeightTwips - m_layout.topMargin - m_layout.bottomMargin - PageHeaderHeight - PageFooterHeight;
    // At least one row per page, even when the margins leave no room; the page count below divides
    // by this.
    m_pageRows = qMax(1, body / rowHeight);
    m_firstPageRows = qMax(1, (body - ReportHeaderHeight) / rowHeight);
    const qint64 rows = m_recordset.isOpen() ? m_recordset.recordCount() : 0;
    const qint64 rest = qMax<qint64>(0, rows - m_firstPageRows);
    // Rounds the remaining rows up to whole pages. An empty table still gets one page.
    m_pageCount = int(1 + (rest + m_pageRows - 1) / m_pageRows);
}

// Relies on the row counts from paginate. With 28 rows on the first page, 30 on the others and 100
// in all, page 3 starts at row 58 with 30 rows and page 4 at row 88 with the last 12. A page past
// the end gets a count of 0.
QPair<qint64, int> rptReportAdoDB::pageRows(int page) const
{
    const qint64 rows = m_recordset.isOpen() ? m_recordset.recordCount() : 0;
    const qint64 first = page <= 1 ? 0 : m_firstPageRows + qint64(page - 2) * m_pageRows;
    const int wanted = page <= 1 ? m_firstPageRows : m_pageRows;
    const qint64 count = qBound(qint64(0), rows - first, qint64(wanted));
    return {first, int(count)};
}

QStringList rptReportAdoDB::rowTexts(qint64 row)
{
    QVector<QVariant> values;
    // After a loss no further read is tried. The values stay empty and the loop below still gives
    // one empty text per visible slot, so the page keeps its shape.
    if (!m_rowsLost) {
        try {
            values = m_recordset.rowAt(row);
        } catch (const Failure& failure) {
            // A loss shows either in the failure's number or in the state of the connection. Any
            // other failure goes on to the caller.
            const bool gone = failure.number() == DbError::ConnectionLost || m_recordset.connectionBroken();
            if (!gone)
                throw;
            // The rest of the report stays empty; DataReport_QueryClose tells the user.
            m_rowsLost = true;
            m_rowsLostWhy = failure.description();
        }
    }
    QStringList texts;
    for (const int column : m_slotColumns) {
        // A column outside the row's values reads as an invalid QVariant, which becomes an empty
        // text just as a null does.
        const QVariant& value = column >= 0 && column < values.size() ? values[column] : QVariant();
        texts << (value.isNull() || !value.isValid() ? QString() : value.toString());
    }
    return texts;
}

// The dialog.

namespace {

// The label named for a size box in a refusal: its caption without the access key and colon.
QString labelText(const Accelerated& label)
{
    // Trimming comes after the colons are cut, so "Width :" becomes "Width". A colon followed by a
    // space would stay.
    QString text = label.caption;
    while (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text.trimmed();
}

} // namespace

void frmPrintAdoDB::Form_Load()
{
    // The result is dropped because Form_Load returns nothing; a caller learns of a failure from
    // failed().
    kept(dialogName(), QStringLiteral("Form_Load"), false, [this] {
        caption = RT(332);
        plainCaptions[QStringLiteral("lblfamReport")] = RT(333);
        plainCaptions[QStringLiteral("lblfrmSpace")] = RT(336);
        plainCaptions[QStringLiteral("lblfrmField")] = RT(339);
        plainCaptions[QStringLiteral("lblfrmMargin")] = RT(342);
        const QList<QPair<const char*, int>> accelerated = {
            {"lblTitle", 334},   {"lblPerson", 335}, {"lblField", 337},  {"lblLine", 338}, {"lblWidth", 340},
            {"lblHeight", 341},  {"lblTop", 343},    {"lblBottom", 344}, {"lblLeft", 345}, {"lblRight", 346},
            {"cmdPreview", 347}, {"cmdPrint", 348},  {"cmdCancel", 349}, {"cmdPdf", 482}};
        for (const auto& [name, text] : accelerated)
            captions[QLatin1String(name)] = GetAccelerator(RT(text));

        const PrintProperty& p = m_settings;
        const RFManager& manager = m_manager;
        const QString table = manager.listIndex >= 0 && manager.listIndex < manager.listDB.size()
            ? manager.listDB[manager.listIndex]
            : QString();
        txtTitle = p.PrintTitle.isEmpty() ? table : p.PrintTitle;
        txtPerson = p.PrintPerson;
        txtField = Twips::toMillimetres(p.FieldSpace);
        txtLine = Twips::toMillimetres(p.LineSpace);
        txtWidth = Twips::toMillimetres(p.FieldWidth);
        txtHeight = Twips::toMillimetres(p.FieldHeight);
        txtTop = Twips::toMillimetres(p.TopMargin);
        txtBottom = Twips::toMillimetres(p.BottomMargin);
        txtLeft = Twips::toMillimetres(p.LeftMargin);
        txtRight = Twips::toMillimetres(p.RightMargin);
        RecordSet& rs = m_manager.recordset();
        // Kept for the last column check in CheckPrintProperty. A closed record set gives 0, and
        // that check then passes.
        m_fieldCount = rs.isOpen() ? rs.fieldCount() : 0;
        action = Action::None;
        focus.clear();
        return true;
    });
}

bool frmPrintAdoDB::CheckPrintProperty()
{
    return kept(dialogName(), QStringLiteral("CheckPrintProperty"), false, [this] {
        focus.clear();
        // Ties a box's text to the name focus gets, the label its warning quotes and the
        // PrintProperty member it fills, so one loop handles all the sizes.
        struct Box
        {
            const QString* text;
            const char* box;
            const char* label;
            int PrintProperty::*field;
        };
        // The loop stops at the first refusal, so this order decides which box is named when
        // several are out of range.
        const Box boxes[] = {
            {&txtField, "txtField", "lblField", &PrintProperty::FieldSpace},
            {&txtLine, "txtLine", "lblLine", &PrintProperty::LineSpace},
            {&txtWidth, "txtWidth", "lblWidth", &PrintProperty::FieldWidth},
            {&txtHeight, "txtHeight", "lblHeight", &PrintProperty::FieldHeight},
            {&txtTop, "txtTop", "lblTop", &PrintProperty::TopMargin},
            {&txtBottom, "txtBottom", "lblBottom", &PrintProperty::BottomMargin},
            {&txtLeft, "txtLeft", "lblLeft", &PrintProperty::LeftMargin},
            {&txtRight, "txtRight", "lblRight", &PrintProperty::RightMargin},
        };
        // Works on a copy, so a refusal halfway leaves the shared settings as they were.
        PrintProperty next = m_settings;
        next.PrintTitle = txtTitle;
        next.PrintPerson = txtPerson;
        for (const Box& b : boxes) {
            const qint64 twips = Twips::fromMillimetres(*b.text);
            // Compared as 64 bits before the cast to int. 577 mm gives 32716 twips and passes; 578
            // mm gives 32773 and is refused.
            if (twips < Twips::Min || twips > Twips::Max) {
                m_dialogs.warning(caption, labelText(captions.value(QLatin1String(b.label))) + RT(480));
                focus = QLatin1String(b.box);
                return false;
            }
            next.*b.field = int(twips);
        }
        // The last column's left edge is a 16-bit position too.
        const qint64 lastLeft = qint64(next.FieldSpace + next.FieldWidth) * qMax(0, m_fieldCount - 1);
        if (lastLeft < Twips::Min || lastLeft > Twips::Max) {
            m_dialogs.warning(caption, RT(481));
            focus = QStringLiteral("txtWidth");
            return false;
        }
        m_settings = next;
        return true;
    });
}

bool frmPrintAdoDB::cmdPreview_Click()
{
    if (!CheckPrintProperty())
        return false;
    // Set only after the check has stored the settings, so a chosen action goes with values that
    // passed.
    action = Action::Preview;
    return true;
}

bool frmPrintAdoDB::cmdPrint_Click()
{
    if (!CheckPrintProperty())
        return false;
    action = Action::Print;
    return true;
}

bool frmPrintAdoDB::cmdPdf_Click()
{
    if (!CheckPrintProperty())
        return false;
    const QString file = m_dialogs.saveFileName(caption, RT(483), QString());
    // The settings are already stored by now and cancelling does not undo that; action and pdfFile
    // keep their former values.
    if (file.isEmpty())
        return false;
    pdfFile = file;
    action = Action::Pdf;
    return true;
}
