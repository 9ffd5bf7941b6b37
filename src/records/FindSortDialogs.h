#pragma once

#include "records/DialogFailure.h"
#include "records/RecordFields.h"
#include "shell/Dialogs.h"
#include "shell/FileIO.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

class RecordSet;
class RFManager;
struct AtfProperty;
struct Records;

// The find dialog without its widgets: a field, a value, Previous and Next over the manager's
// record set. It stays open after every search.
class frmFindAdoDB : public ModalDialog, public DialogFailure
{
public:
    frmFindAdoDB(RFManager& manager, Records& records, Dialogs& dialogs)
        : m_manager(manager)
        , m_records(records)
        , m_dialogs(dialogs)
    {}
    QString dialogName() const override { return QStringLiteral("frmFindAdoDB"); }

    QString caption;
    QString famCaption;
    QMap<QString, Accelerated> captions; // lblField, lblData, cmdPrevious, cmdNext, cmdCancel
    QStringList cboFieldItems;
    int cboField = -1;
    QString txtData;
    bool cmdPreviousEnabled = false;
    bool cmdNextEnabled = false;
    QString focus; // "cboField" or "txtData" after a refused check

    // False when it failed (failure()).
    bool Form_Load();
    void Form_Unload();
    void txtData_Change(const QString& text);
    // Search forwards or backwards from the current record; true when a record was found (the
    // record set stands on it). Nothing found warns; a failed search is kept (failure()).
    bool cmdNext_Click();
    bool cmdPrevious_Click();

    int lookup() const { return m_lookup; }

private:
    bool search(int mode, const QString& procedure);
    // The checks before a search; the kind the search compares by.
    bool CheckFormComponents(int& kind);

    RFManager& m_manager;
    Records& m_records;
    Dialogs& m_dialogs;
    RecordSet* m_recordset = nullptr;
    int m_lookup = 0;
    QVector<RecordFields::Row> m_rows;
};

// The sort dialog without its widgets: one field, ascending or descending. The order is set on
// the manager's record set and kept as the table's SortOrder.
class frmSortAdoDB : public ModalDialog, public DialogFailure
{
public:
    frmSortAdoDB(RFManager& manager, Records& records, Dialogs& dialogs)
        : m_manager(manager)
        , m_records(records)
        , m_dialogs(dialogs)
    {}
    QString dialogName() const override { return QStringLiteral("frmSortAdoDB"); }

    QString caption;
    QString famCaption;
    QMap<QString, Accelerated> captions; // lblField, optSort(1), optSort(2), cmdStart, cmdCancel
    QStringList cboFieldItems;
    int cboField = -1;
    int optSort = 1; // 1 ascending, 2 descending
    QString focus;

    // False when it failed (failure()).
    bool Form_Load();
    void Form_Unload();
    // Sorts; true when the dialog closes (not when it failed, failure()).
    bool cmdStart_Click();

    int lookup() const { return m_lookup; }

private:
    RFManager& m_manager;
    Records& m_records;
    Dialogs& m_dialogs;
    RecordSet* m_recordset = nullptr;
    int m_lookup = 0;
};

// The sort text for a field of the shown table: bracketed when SpecChar is 1.
QString SortText(const AtfProperty& atf, const QString& fieldName, bool descending);
