#pragma once

#include "shell/Dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

struct LookupProperty;
struct Records;
class TaskProgress;

// The tables of a linked database as the mapping dialog sees them. The database layer supplies the
// real one; the mapping itself needs nothing else of the database.
class MappingSource
{
public:
    struct Column
    {
        QString name;
        int type = 0; // ADO data type code
    };

    virtual ~MappingSource() = default;
    // The names of the plain tables, in the order the database lists them.
    virtual QStringList tables() = 0;
    // The columns of a table, in column order.
    virtual QList<Column> columns(const QString& table) = 0;
    // The character the database puts around a name that cannot stand bare (doubled inside).
    virtual QChar nameQuote() { return QLatin1Char('"'); }
};

// The dialog frmMapLookupFile without its widgets: ties every lookup of the template to a table of
// a linked database and every lookup column to a column of that table. A window draws and clicks
// this model; the setup command and the tests drive it the same way.
class MapLookupFile : public ModalDialog
{
public:
    static constexpr int MaxRows = 10;

    // The controls to put the focus on after a warning.
    enum class Focus { None, cboLookup, cboMappingField };

    // One row of the two sides: lookup column on the left, table column on the right.
    struct Row
    {
        QString lblFields;
        QString txtPrompt;
        QString txtLookupType;
        bool lookupEnabled = false; // txtPrompt and txtLookupType white
        QStringList cboMappingField;
        int mappingIndex = -1; // selected entry of cboMappingField, -1 none
        bool mappingEnabled = false;
        QString txtTableType;
        QString txtTableTypeTip;
        bool tableTypeEnabled = false;
    };

    MapLookupFile(Records& records, Dialogs& dialogs, MappingSource& source, TaskProgress& progress);

    QString dialogName() const override { return QStringLiteral("frmMapLookupFile"); }

    // Captions, empty until Form_Load sets them (the window keeps its design texts then).
    QString caption;
    QString lblLookup, lblPrompt, lblLookupType, lblField, lblTable, lblMappingField, lblTableType;
    QString lblReferTo;
    QString cmdOK, cmdCancel;
    QChar lblLookupKey, lblTableKey, cmdOKKey, cmdCancelKey;

    QStringList cboLookup;
    int lookupIndex = -1;
    QStringList cboTable;
    int tableIndex = -1;
    std::array<Row, MaxRows + 1> rows; // rows 1..10

    // Where the focus went after the last warning; focusRow names the cboMappingField.
    Focus focus = Focus::None;
    int focusRow = 0;

    // Closed by OK (mapping stored) or by Cancel.
    bool closed = false;
    bool accepted = false;

    // The window's events.
    void Form_Load();
    void cboLookup_Click(int index);
    void cboTable_Click(int index);
    void cboMappingField_Click(int row, int index);
    // True when every lookup was mapped and the window closed; false leaves it open after a warning.
    bool cmdOK_Click();
    void cmdCancel_Click();
    void Form_Unload();

    // The rows of lookup n, the number the lookup side shows.
    int rowCount(int n) const;

    // The choices of the open window: the 1-based position in cboTable per lookup, and the 1-based
    // column of the chosen table per lookup and row (0 none).
    int chosenTable(int n) const { return m_table[n]; }
    int chosenColumn(int n, int row) const { return m_column[n][row]; }

    // Selection helpers for callers that know names: false when there is no such entry.
    bool selectTable(const QString& name);
    bool selectColumn(int row, const QString& name);

private:
    void FillLookupProperties(int n);
    void FillTableProperties(int n);
    void ShowProgressBar();
    void ShowTableFieldType(int row, int columnType);
    void openTable(int index);
    void advanceProgress();
    int selectedLookup() const { return lookupIndex + 1; }

    Records& m_records;
    Dialogs& m_dialogs;
    MappingSource& m_source;
    TaskProgress& m_progress;
    QList<MappingSource::Column> m_open; // the columns of the table open in adoLookup
    std::array<int, 4> m_table{};
    std::array<std::array<int, MaxRows + 1>, 4> m_column{};
    bool m_busy = false;
    bool m_okRunning = false;
};

// What a row of a lookup stands for, in the column order of the lookup's records.
struct LookupColumnRole
{
    enum Kind { Date, Time, Field } kind;
    int field; // 1..FieldNo for a field
};
QList<LookupColumnRole> lookupColumnRoles(const LookupProperty& lookup);

// The ADO type codes in the order of their display names (position k shows resource text
// 232 + 2k, tooltip 233 + 2k); every other code has position 39.
int adoTypePosition(int adoType);

// True when a table column of adoType may hold a lookup column of lookupType; otherwise warns,
// titled caption, and returns false.
bool CheckMappingFieldType(Dialogs& dialogs, const QString& caption, const QString& lookupName, int lookupType,
                           const QString& tableName, int adoType);

// Every lookup without a table again: TableNo 0, TableName and SelectList empty.
void InitialProperty(Records& records);
