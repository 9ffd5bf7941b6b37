/*
 * Runs the find and sort dialogs over the manager's record set, with what the widgets show held in
 * plain members. Form_Load has to come first: it remembers the current lookup and takes hold of
 * the record set, and a click without that record set just returns false. A click checks the
 * choices, has the dialog's own table shown again, then searches from the current record or sets
 * the sort order. A server outage leaves the dialog open for another try, while other failures are
 * stored through kept and read from failure().
 */
#include "records/FindSortDialogs.h"

#include "database/Database.h"

#include "database/ConvertText.h"
#include "database/RFManager.h"
#include "database/RecordSearch.h"
#include "database/RecordSet.h"
#include "reading/DateTimeStamps.h"
#include "records/RecordDialogs.h"
#include "records/ServerOutage.h"
#include "shell/ResourceText.h"
#include "template/Records.h"

namespace {

// The names stand in field order, so a position in the combo box is also the field's index in the
// record set.
QStringList fieldNames(const RecordSet& rs)
{
    QStringList names;
    for (int i = 0; i < rs.fieldCount(); ++i)
        names << rs.field(i).name;
    return names;
}

} // namespace

// The direction is written out even when ascending. With brackets on, a field Name sorted
// descending gives "[Name] DESC".
QString SortText(const AtfProperty& atf, const QString& fieldName, bool descending)
{
    const QString direction = descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    return Sql::specName(atf, fieldName) + direction;
}

// Find.

bool frmFindAdoDB::Form_Load()
{
    return kept(dialogName(), QStringLiteral("Form_Load"), false, [this] {
        // The lookup is fixed here, so later clicks stay with this table even if another becomes
        // current. The range check also guards the later indexing of m_records.lookup.
        m_lookup = m_records.CurrentLookup;
        if (m_lookup < 1 || m_lookup > 3)
            throw Failure(9, QStringLiteral("Subscript out of range: no table is current."));
        m_recordset = &m_manager.recordset();
        cboFieldItems = fieldNames(*m_recordset);
        // Built from the same list as the combo box, because CheckFormComponents uses cboField as
        // the index into both.
        m_rows = RecordFields::describe(m_records, m_lookup, cboFieldItems);
        caption = RT(353);
        famCaption.clear();
        captions[QStringLiteral("lblField")] = GetAccelerator(RT(367));
        captions[QStringLiteral("lblData")] = GetAccelerator(RT(368));
        captions[QStringLiteral("cmdPrevious")] = GetAccelerator(RT(369));
        captions[QStringLiteral("cmdNext")] = GetAccelerator(RT(370));
        captions[QStringLiteral("cmdCancel")] = GetAccelerator(RT(356));
        cboField = cboFieldItems.isEmpty() ? -1 : 0;
        txtData.clear();
        cmdPreviousEnabled = cmdNextEnabled = false;
        focus.clear();
        return true;
    });
}

void frmFindAdoDB::Form_Unload()
{
    // Just the pointer is dropped, as the record set belongs to the manager. A click after this
    // returns false.
    m_recordset = nullptr;
}

void frmFindAdoDB::txtData_Change(const QString& text)
{
    txtData = text;
    // Any change enables the buttons, even one that empties the box; CheckFormComponents then
    // refuses the empty value with a warning.
    cmdPreviousEnabled = cmdNextEnabled = true;
}

// Sets kind only once the field and the value have passed the first checks: 0 for a date or time
// row, the row's own type for a data row. On a refusal focus names the box to return to.
bool frmFindAdoDB::CheckFormComponents(int& kind)
{
    focus.clear();
    if (cboField < 0 || cboField >= cboFieldItems.size() || cboField >= m_rows.size()) {
        focus = QStringLiteral("cboField");
        return false;
    }
    const RecordFields::Row& row = m_rows[cboField];
    if (txtData.isEmpty()) {
        m_dialogs.warning(caption, row.name + RT(371));
        focus = QStringLiteral("txtData");
        return false;
    }
    const LookupProperty& lp = m_records.lookup[size_t(m_lookup)];
    bool passed = false;
    switch (row.kind) {
    case RecordFields::Kind::Date:
        passed = CheckDateProperty(m_records, m_dialogs, caption, lp.Date, txtData);
        kind = 0;
        break;
    case RecordFields::Kind::Time:
        passed = CheckTimeProperty(m_records, m_dialogs, caption, lp.Time, txtData);
        kind = 0;
        break;
    case RecordFields::Kind::Data:
        kind = row.type;
        passed = CheckFieldDataProperty(m_records, m_dialogs, caption, kind, row.name, txtData);
        break;
    }
    if (!passed)
        focus = QStringLiteral("txtData");
    return passed;
}

bool frmFindAdoDB::search(int mode, const QString& procedure)
{
    if (!m_recordset)
        return false;
    return kept(dialogName(), procedure, false, [this, mode] {
        int kind = 0;
        if (!CheckFormComponents(kind))
            return false;
        RecordSet& rs = *m_recordset;
        SearchResult search;
        try {
            // Must run before absolutePosition is read, so that the search starts from a position
            // in the dialog's table.
            ShowLookupTableAgain(m_records, m_manager, m_lookup);
            search = InDatabasetoFindData(mode, rs, cboFieldItems[cboField], kind, txtData, rs.absolutePosition());
        } catch (const Failure& failure) {
            // Told; the dialog stays open for a search once the server is back.
            if (!ServerOutage::met(m_dialogs, m_manager, caption, failure))
                throw;
            return false;
        }
        // The search can also hand back a failure in its result. It is thrown outside the try
        // above, so it goes to kept without passing through ServerOutage::met.
        if (search.failure)
            throw *search.failure;
        const bool found = search.found;
        if (!found)
            m_dialogs.warning(caption, RT(372));
        return found;
    });
}

bool frmFindAdoDB::cmdNext_Click()
{
    // Mode 2 searches forwards; cmdPrevious_Click passes 3 for backwards.
    return search(2, QStringLiteral("cmdNext_Click"));
}

bool frmFindAdoDB::cmdPrevious_Click()
{
    return search(3, QStringLiteral("cmdPrerious_Click"));
}

// Sort.

bool frmSortAdoDB::Form_Load()
{
    return kept(dialogName(), QStringLiteral("Form_Load"), false, [this] {
        m_lookup = m_records.CurrentLookup;
        if (m_lookup < 1 || m_lookup > 3)
            throw Failure(9, QStringLiteral("Subscript out of range: no table is current."));
        m_recordset = &m_manager.recordset();
        cboFieldItems = fieldNames(*m_recordset);
        caption = RT(354);
        famCaption.clear();
        captions[QStringLiteral("lblField")] = GetAccelerator(RT(373));
        captions[QStringLiteral("optSort(1)")] = GetAccelerator(RT(374));
        captions[QStringLiteral("optSort(2)")] = GetAccelerator(RT(375));
        captions[QStringLiteral("cmdStart")] = GetAccelerator(RT(376));
        captions[QStringLiteral("cmdCancel")] = GetAccelerator(RT(356));
        cboField = cboFieldItems.isEmpty() ? -1 : 0;
        // cmdStart_Click reads 1 as ascending and every other value as descending.
        optSort = 1;
        focus.clear();
        return true;
    });
}

void frmSortAdoDB::Form_Unload()
{
    m_recordset = nullptr;
}

bool frmSortAdoDB::cmdStart_Click()
{
    if (!m_recordset)
        return false;
    return kept(dialogName(), QStringLiteral("cmdStart_Click"), false, [this] {
        focus.clear();
        if (cboField < 0 || cboField >= cboFieldItems.size()) {
            focus = QStringLiteral("cboField");
            return false;
        }
        // The order names a field of the record set, chosen from its list: never text typed in.
        const QString order = SortText(m_records.atf, cboFieldItems[cboField], optSort != 1);
        RecordSet& rs = *m_recordset;
        try {
            // The table shown first, so the order lands on the dialog's table.
            ShowLookupTableAgain(m_records, m_manager, m_lookup);
            rs.setSort(order);
        } catch (const Failure& failure) {
            // Not sorted, so not kept either; the dialog stays open for another try.
            if (!ServerOutage::met(m_dialogs, m_manager, caption, failure))
                throw;
            return false;
        }
        // Stored only after setSort has succeeded. The report adds this same text after "Order
        // By", so it prints in the order shown.
        m_records.lookup[size_t(m_lookup)].SortOrder = order;
        RFManager& manager = m_manager;
        // Sent once the record set and SortOrder both hold the new order, so whatever answers the
        // signal finds them in agreement.
        Q_EMIT manager.tableReset();
        manager.adocDB_MoveComplete();
        return true;
    });
}
