/*
 * Drives the add, edit and delete dialogs against the record set they share with the manager.
 * Form_Load fixes the lookup, the column limits and the row descriptions, then lets the concrete
 * dialog fill its boxes. The button handlers check the boxes where there is something to write,
 * bring the dialog's own table back, write, and signal the manager with tableReset followed by
 * adocDB_MoveComplete. Edit and delete also compare the record with the values read at opening
 * before they touch it. m_recordset is null until loading and after unloading, and the button
 * handlers then do nothing.
 */
#include "records/RecordDialogs.h"

#include "database/ConvertText.h"
#include "database/Database.h"
#include "database/RFManager.h"
#include "database/RecordSearch.h"
#include "database/RecordSet.h"
#include "reading/DateTimeStamps.h"
#include "records/ServerOutage.h"
#include "shell/ResourceText.h"
#include "shell/TextCodec.h"
#include "template/Records.h"

#include <cstdlib>

namespace {

// While the server is away the manager shows nothing; it reconnects by itself.
void refuseWhileServerLost(const RFManager& manager)
{
    // The ConnectionLost number is what ServerOutage::lost looks for, so a handler that catches
    // this error can tell the user and stay open.
    if (manager.databaseLost())
        throw DbError(DbError::ConnectionLost, QStringLiteral("The database server is not reachable."));
}

} // namespace

void ShowLookupTableAgain(Records& records, RFManager& manager, int lookup)
{
    refuseWhileServerLost(manager);
    // Worked out before CurrentLookup is overwritten: afterwards the first comparison would hold
    // for any table, and a request that changed only CurrentLookup would go unnoticed.
    const bool shown = records.CurrentLookup == lookup && manager.listIndex >= 0
        && manager.owningLookup(manager.listIndex) == lookup && manager.recordset().isOpen();
    records.CurrentLookup = lookup;
    if (shown)
        return;
    // Takes the first list row owned by the lookup; the loop ends as soon as row is no longer -1.
    int row = -1;
    for (int r = 0; r < manager.listDB.size() && row < 0; ++r) {
        if (manager.owningLookup(r) == lookup)
            row = r;
    }
    if (row < 0)
        throw Failure(
            9, QStringLiteral("Subscript out of range: the table list shows no table of lookup %1.").arg(lookup));
    // Reopening the record set commits whatever terminal writes wait on it first.
    manager.selectRow(row);
    // Asked a second time because the loss may come to light only while selectRow reopens the
    // table.
    refuseWhileServerLost(manager);
}

bool RecordDialog::Form_Load()
{
    return kept(windowName(), QStringLiteral("Form_Load"), false, [this] {
        // Copied once: a terminal request may change CurrentLookup while the dialog is open, and
        // later steps restore the table from this number.
        m_lookup = m_records.CurrentLookup;
        if (m_lookup < 1 || m_lookup > 3)
            throw Failure(9, QStringLiteral("Subscript out of range: no table is current."));
        m_recordset = &m_manager.recordset();
        QStringList names;
        // These lists run parallel to m_rows: column i belongs to row n = i + 1.
        m_columnTypes.clear();
        m_columnSizes.clear();
        for (int i = 0; i < m_recordset->fieldCount(); ++i) {
            const RecordSet::FieldInfo& column = m_recordset->field(i);
            names << column.name;
            m_columnTypes << column.type;
            m_columnSizes << column.definedSize;
        }
        m_rows = RecordFields::describe(m_records, m_lookup, names);
        initialCaption();
        famCaption.clear();
        // All ten rows are reset, not just those in use, so a second load keeps nothing of a wider
        // table. With 4 fields, rows 1 to 4 show their names and rows 5 to 10 are hidden and
        // blank.
        for (int n = 1; n <= Rows; ++n) {
            rowVisible[size_t(n)] = n <= fieldCount();
            lblField[size_t(n)] = n <= fieldCount() ? m_rows[n - 1].name : QString();
            txtField[size_t(n)].clear();
            maxLength[size_t(n)] = 0;
        }
        // Must be emptied before fillBoxes: loadCurrentRecord appends, and leftover values would
        // shift the index by which each box finds its stored value.
        m_loaded.clear();
        m_position = 0;
        try {
            fillBoxes();
        } catch (const Failure& failure) {
            // The record could not be read: the dialog does not open.
            if (!ServerOutage::met(m_dialogs, m_manager, caption, failure))
                throw;
            // With the pointer cleared, a click on a dialog that did not open returns false at
            // once.
            m_recordset = nullptr;
            return false;
        }
        // For 3 fields: the frame is 360 + 1650 + 150 = 2160 high, the buttons start at 240 + 2160
        // + 60 = 2460, and the window is 750 + 2460 + 60 = 3270 high.
        frameHeight = FirstBoxTop + RowSpacing * fieldCount() + 150;
        buttonTop = 2 * FrameTop + frameHeight + 60;
        windowHeight = 2 * ButtonHeight + buttonTop + std::abs(FrameTop - 60);
        cmdUpdateEnabled = false;
        focus.clear();
        return true;
    });
}

void RecordDialog::Form_Unload()
{
    // The record set belongs to the manager, so only the pointer is dropped here.
    m_recordset = nullptr;
}

void RecordDialog::txtField_Change(int n, const QString& text)
{
    // Box numbers outside 1..Rows are ignored, which also keeps the unused index 0 untouched.
    if (n < 1 || n > Rows)
        return;
    txtField[size_t(n)] = text;
    cmdUpdateEnabled = true;
}

// Tells the user and names the box to go back to; answering false is left to the caller.
void RecordDialog::warnRow(int n, const QString& text)
{
    m_dialogs.warning(caption, text);
    focus = boxName(n);
}

bool RecordDialog::columnTakes(int n)
{
    // The table shown may be another by now (a terminal request): the columns are those it opened on.
    const int type = m_columnTypes.value(n - 1, AdoType::adEmpty);
    const int size = m_columnSizes.value(n - 1, 0);
    const QString& text = txtField[size_t(n)];
    // The rest only chooses the wording of the refusal. The type is asked before the length, so a
    // number too large for its column is told the range and not a count of characters.
    if (AdoType::takes(type, size, text))
        return true;
    const QString& name = m_rows[n - 1].name;
    QString what;
    if (AdoType::isWholeNumber(type)) {
        const AdoType::WholeRange range = AdoType::wholeNumberRange(type);
        what = RT(199) + RT(470).arg(QString::number(range.low), QString::number(range.high));
    } else if (AdoType::isNumeric(type)) {
        what = RT(199) + RT(471);
    } else if (type == AdoType::adBoolean) {
        what = RT(199) + RT(216);
    } else if (size > 0 && text.size() > size) {
        // For the remaining types the defined size is the limit: 12 characters in a column of size
        // 10 are refused naming 10.
        what = RT(358) + QString::number(size) + RT(359);
    } else {
        what = RT(199);
    }
    warnRow(n, name + what);
    return false;
}

void RecordDialog::valueRefused(const Failure& failure, int firstRow)
{
    warnRow(firstRow, RT(469) + failure.description());
}

bool RecordDialog::checkRows(bool keyTest)
{
    const LookupProperty& lp = m_records.lookup[size_t(m_lookup)];
    for (int n = 1; n <= fieldCount(); ++n) {
        const RecordFields::Row& row = m_rows[n - 1];
        const QString& text = txtField[size_t(n)];
        const QString tooLong = row.name + RT(358) + QString::number(row.width) + RT(359);
        // An empty box is refused whatever the row's kind, in edit as well as add, so no empty
        // text reaches a write.
        if (text.isEmpty()) {
            warnRow(n, row.name + RT(357));
            return false;
        }
        if (text.size() > row.width) {
            warnRow(n, tooLong);
            return false;
        }
        switch (row.kind) {
        case RecordFields::Kind::Date:
            if (!CheckDateProperty(m_records, m_dialogs, caption, lp.Date, text)) {
                focus = boxName(n);
                return false;
            }
            if (!columnTakes(n))
                return false;
            break;
        case RecordFields::Kind::Time:
            if (!CheckTimeProperty(m_records, m_dialogs, caption, lp.Time, text)) {
                focus = boxName(n);
                return false;
            }
            if (!columnTakes(n))
                return false;
            break;
        case RecordFields::Kind::Data:
            // The character count above is not enough where characters take two bytes: six of them
            // fit a width of 10 as characters but need 12 bytes.
            if (TextCodec::byteWidth(text) > row.width) {
                warnRow(n, tooLong);
                return false;
            }
            // The check shows its own warning, so only the focus is set here; warnRow would tell
            // the user twice.
            if (!CheckFieldDataProperty(m_records, m_dialogs, caption, row.type, row.name, text)) {
                focus = boxName(n);
                return false;
            }
            if (!columnTakes(n))
                return false;
            // Only add asks for this. In edit, an unchanged key would be found in the very record
            // being edited.
            if (keyTest && row.field == lp.KeyField) {
                // The key is looked for in the dialog's own table, from its first record.
                showOwnTable();
                RecordSet& rs = *m_recordset;
                // Puts the cursor on a real record before its position is read; an empty table has
                // none to move to.
                if (rs.recordCount() > 0 && (rs.isBOF() || rs.isEOF()))
                    rs.moveFirst();
                const SearchResult search =
                    InDatabasetoFindData(1, rs, row.name, row.type, text, rs.absolutePosition());
                // The search hands its failure back as a value. It is thrown so that a broken
                // search is not taken for a key that is still free.
                if (search.failure)
                    throw *search.failure;
                if (search.found) {
                    warnRow(n, row.name + RT(360));
                    return false;
                }
            }
            break;
        }
    }
    return true;
}

void RecordDialog::showOwnTable()
{
    ShowLookupTableAgain(m_records, m_manager, m_lookup);
}

void RecordDialog::writeOwnTable()
{
    // Comes first, so that the settling concerns the dialog's own table. If that table was already
    // shown, nothing was reopened and nothing committed, which is why settleTransaction is still
    // needed.
    showOwnTable();
    // Terminal writes waiting for the end of the turn are committed and answered first: the
    // dialog's write is stored by itself before the dialog closes.
    m_recordset->settleTransaction();
}

void RecordDialog::returnToRecord()
{
    RecordSet& rs = *m_recordset;
    // Always throws, so the code after a call to it runs only when the record still matches.
    const auto gone = [] {
        throw DbError(
            DbError::RowNotLocated,
            QStringLiteral(
                "Row cannot be located for updating. Some values may have been changed since it was last read."));
    };
    // Positions count from 1. If the dialog opened on record 5 and 4 are left, there is nothing to
    // go back to.
    if (m_position < 1 || m_position > rs.recordCount())
        gone();
    if (rs.isBOF() || rs.isEOF() || rs.absolutePosition() != m_position)
        rs.setAbsolutePosition(m_position);
    // The position alone proves little: once record 3 is deleted, position 5 holds what was record
    // 6. Nulls are compared apart from the text, so a null never equals a stored value.
    for (int i = 0; i < m_loaded.size(); ++i) {
        const QVariant now = rs.value(i);
        if (now.isNull() != m_loaded[i].isNull() || valueText(now) != valueText(m_loaded[i]))
            gone();
    }
}

// The argument is a resource text number: 363 from edit, 366 from delete.
void RecordDialog::recover(int text)
{
    m_dialogs.warning(caption, RT(text));
    RFManager& manager = m_manager;
    manager.adocDB.Refresh();
    // The record set may be closed after the refresh, and only an open one can be queried again.
    if (manager.recordset().isOpen())
        manager.recordset().requery();
    Q_EMIT manager.tableReset();
    manager.adocDB_MoveComplete();
}

// Add.

void frmAddAdoDB::initialCaption()
{
    caption = RT(m_captionText);
    captions[QStringLiteral("cmdUpdate")] = GetAccelerator(RT(355));
    captions[QStringLiteral("cmdCancel")] = GetAccelerator(RT(356));
}

// Data boxes stay empty as Form_Load left them. No position or values are remembered, since adding
// never returns to an earlier record.
void frmAddAdoDB::fillBoxes()
{
    const LookupProperty& lp = m_records.lookup[size_t(m_lookup)];
    for (int n = 1; n <= fieldCount(); ++n) {
        const RecordFields::Row& row = m_rows[n - 1];
        if (row.kind == RecordFields::Kind::Date)
            txtField[size_t(n)] = GetSystemDate(lp.Date);
        else if (row.kind == RecordFields::Kind::Time)
            txtField[size_t(n)] = GetSystemTime(lp.Time);
        maxLength[size_t(n)] = row.width;
    }
}

bool frmAddAdoDB::cmdUpdate_Click()
{
    if (!m_recordset)
        return false;
    return kept(windowName(), QStringLiteral("cmdUpdate_Click"), false, [this] {
        RecordSet& rs = *m_recordset;
        try {
            if (!checkRows(true))
                return false;
            writeOwnTable();
            // From here until update succeeds the record set is in editing state, which the
            // failure path below has to cancel.
            rs.addNew();
            for (int n = 1; n <= fieldCount(); ++n)
                rs.setValue(lblField[size_t(n)], txtField[size_t(n)]);
            rs.update();
            const QString& sortOrder = m_records.lookup[size_t(m_lookup)].SortOrder;
            if (!sortOrder.isEmpty()) {
                // Sorts again with the new record included; the cursor then stands on the last
                // record in that order.
                rs.setSort(sortOrder);
                rs.moveLast();
            }
            RFManager& manager = m_manager;
            Q_EMIT manager.tableReset();
            manager.adocDB_MoveComplete();
            return true;
        } catch (const ProcedureFailure&) {
            // Passed on ahead of the next clause, which would turn it into a plain false.
            throw;
        } catch (const Failure& failure) {
            // Cancelling may fail too, for instance on a dead connection. That second failure is
            // dropped so that the first one decides what the user is told.
            try {
                if (rs.isOpen() && rs.editing())
                    rs.cancelUpdate();
            } catch (const Failure&) {}
            // The server gone, and a value the database would not take, are told, unlike the other
            // failures; the dialog stays open with its values, so the user can try again.
            if (!ServerOutage::met(m_dialogs, m_manager, caption, failure)
                && failure.number() == DbError::CannotConvert)
                valueRefused(failure, 1);
            return false;
        }
    });
}

// Edit.

void frmEditAdoDB::initialCaption()
{
    caption = RT(m_captionText);
    captions[QStringLiteral("cmdUpdate")] = GetAccelerator(RT(355));
    captions[QStringLiteral("cmdCancel")] = GetAccelerator(RT(356));
}

// Box n takes column n - 1, and the same value goes into m_loaded, so both can be compared later.
// Expects m_loaded to be empty.
void RecordDialog::loadCurrentRecord()
{
    RecordSet& rs = *m_recordset;
    m_position = rs.absolutePosition();
    for (int n = 1; n <= fieldCount(); ++n) {
        const QVariant value = rs.value(n - 1);
        m_loaded.append(value);
        txtField[size_t(n)] = valueText(value);
    }
}

void frmEditAdoDB::fillBoxes()
{
    loadCurrentRecord();
    for (int n = 1; n <= fieldCount(); ++n)
        maxLength[size_t(n)] = m_rows[n - 1].width;
}

bool frmEditAdoDB::cmdUpdate_Click()
{
    // Cleared before the first return, so wrote() speaks of this click even when nothing is
    // attempted.
    m_wrote = false;
    if (!m_recordset)
        return false;
    return kept(windowName(), QStringLiteral("cmdUpdate_Click"), false, [this] {
        if (!checkRows(false))
            return false;
        QVector<int> changed;
        for (int n = 1; n <= fieldCount(); ++n) {
            const QVariant& stored = m_loaded[n - 1];
            // A null counts as changed whatever the box holds. If only box 3 was edited and column
            // 5 was null, rows 3 and 5 are written.
            if (stored.isNull() || !stored.isValid() || valueText(stored) != txtField[size_t(n)])
                changed.append(n);
        }
        RecordSet& rs = *m_recordset;
        try {
            // Runs even with no changes, so the dialog's own table is the one shown when it
            // closes.
            writeOwnTable();
            if (!changed.isEmpty()) {
                returnToRecord();
                for (const int n : std::as_const(changed))
                    rs.setValue(lblField[size_t(n)], txtField[size_t(n)]);
                rs.update();
                // Set only after update returns, so a refused write leaves it false.
                m_wrote = true;
                RFManager& manager = m_manager;
                Q_EMIT manager.tableReset();
                manager.adocDB_MoveComplete();
            }
        } catch (const DbError& error) {
            // The pending edit is dropped before anything else, so another try starts from a clean
            // record.
            if (rs.isOpen() && rs.editing())
                rs.cancelUpdate();
            // Nothing written: the dialog stays open with its values for another try.
            if (ServerOutage::met(m_dialogs, m_manager, caption, error))
                return false;
            if (error.number() == DbError::CannotConvert) {
                // The focus goes to the first changed row, or to row 1 when the list is empty.
                valueRefused(error, changed.value(0, 1));
                return false;
            }
            if (!error.isRecoverable())
                throw;
            // Continues to the true below: the dialog closes, because its values no longer match
            // the table that was read again.
            recover(363);
        }
        return true;
    });
}

// Delete.

void frmDeleteAdoDB::initialCaption()
{
    caption = RT(m_captionText);
    captions[QStringLiteral("cmdOK")] = GetAccelerator(RT(364));
    captions[QStringLiteral("cmdCancel")] = GetAccelerator(RT(356));
}

// maxLength stays 0, without a limit, because these boxes are never written back.
void frmDeleteAdoDB::fillBoxes()
{
    loadCurrentRecord();
}

bool frmDeleteAdoDB::cmdOK_Click()
{
    if (!m_recordset)
        return false;
    return kept(windowName(), QStringLiteral("cmdOK_Click"), false, [this] {
        RecordSet& rs = *m_recordset;
        if (m_dialogs.askYesNo(caption, RT(365))) {
            try {
                writeOwnTable();
                // The question may have stood open for a while, so the record is matched again
                // before it is deleted.
                returnToRecord();
                rs.deleteCurrent();
                // The current record is gone, so the cursor is placed on the first one before the
                // manager is told.
                rs.moveFirst();
            } catch (const DbError& error) {
                // Nothing deleted: the dialog stays open for another try.
                if (ServerOutage::met(m_dialogs, m_manager, caption, error))
                    return false;
                if (!error.isRecoverable())
                    throw;
                recover(366);
                return true;
            }
            RFManager& manager = m_manager;
            Q_EMIT manager.tableReset();
            manager.adocDB_MoveComplete();
        } else {
            // Nothing is deleted on No, but another table may have been shown meanwhile, so the
            // dialog's own is brought back.
            showOwnTable();
        }
        return true;
    });
}
