#pragma once

#include "records/DialogFailure.h"
#include "records/RecordFields.h"
#include "shell/Dialogs.h"
#include "shell/FileIO.h"

#include <QMap>
#include <QString>
#include <QVariant>
#include <QVector>

#include <array>

class Failure;
class RecordSet;
class RFManager;
struct Records;

// The add, edit and delete dialogs without their widgets: ten rows of a label and a text box, one
// per field of the shown table, and the handlers. They work on the manager's record set and
// remember the table (CurrentLookup) they were opened on: a terminal request may show another
// table meanwhile, and the dialog puts its own back before it searches or writes.
class RecordDialog : public ModalDialog, public DialogFailure
{
public:
    static constexpr int Rows = RecordFields::MaxFields;
    // Design geometry in twips: the rows' spacing, the frame's and the first box's tops, a button.
    static constexpr int RowSpacing = 550;
    static constexpr int FrameTop = 120;
    static constexpr int FirstBoxTop = 360;
    static constexpr int ButtonHeight = 375;

    QString caption;
    QString famCaption;
    // Button captions by control name, with their access keys.
    QMap<QString, Accelerated> captions;
    // Row n at index n (1..Rows); index 0 unused.
    std::array<QString, Rows + 1> lblField;
    std::array<QString, Rows + 1> txtField;
    std::array<bool, Rows + 1> rowVisible{};
    std::array<int, Rows + 1> maxLength{}; // characters; 0 without a limit
    // cmdUpdate of add and edit: enabled by any change of a box.
    bool cmdUpdateEnabled = false;
    // The control that has the focus after a refused check ("txtField(3)").
    QString focus;

    // Heights in twips as the window lays them out for the shown rows.
    int frameHeight = 0;
    int buttonTop = 0;
    int windowHeight = 0;

    // Reads the table, its description and the record set (Form_Load); false when the database
    // server went away before the record was read (the user is told, the dialog does not open),
    // and when it failed otherwise (failure()).
    bool Form_Load();
    // Drops the reference to the record set.
    void Form_Unload();
    // A box's text changed (the window calls it for every keystroke).
    void txtField_Change(int n, const QString& text);

    int lookup() const { return m_lookup; }
    int fieldCount() const { return int(m_rows.size()); }
    const QVector<RecordFields::Row>& rows() const { return m_rows; }

    static QString boxName(int n) { return QStringLiteral("txtField(%1)").arg(n); }

protected:
    RecordDialog(RFManager& manager, Records& records, Dialogs& dialogs, int captionText)
        : m_manager(manager)
        , m_records(records)
        , m_dialogs(dialogs)
        , m_captionText(captionText)
    {}

    virtual QString windowName() const { return dialogName(); }
    virtual void initialCaption() = 0;
    // Fills the boxes when loading.
    virtual void fillBoxes() = 0;

    // The checks of the rows in order; the first failing one warns, takes the focus and answers
    // false. With keyTest the key field's value must not be in the table yet.
    bool checkRows(bool keyTest);
    // Shows the dialog's table again when the manager shows another (CurrentLookup restored).
    void showOwnTable();
    // The same before a write, with terminal writes that wait for their commit committed first.
    void writeOwnTable();
    // Puts the record set back on the record the dialog was opened on; throws RowNotLocated when
    // it is gone or changed meanwhile.
    void returnToRecord();
    // After a write the provider refused as changed meanwhile: the warning, then the grid read again.
    void recover(int text);
    void warnRow(int n, const QString& text);
    // Whether row n's column takes its text: a linked table's column may be narrower, or hold
    // smaller numbers, than the field's description says. Refused with the field's name and what
    // the column takes, before anything is written.
    bool columnTakes(int n);
    // A write the database refused for a value (one whose limits only the database knows): told
    // with the database's words, the focus on the first box written; the dialog stays open.
    void valueRefused(const Failure& failure, int firstRow);
    // Edit and delete: the current record into the boxes, its position and values remembered.
    void loadCurrentRecord();

    RFManager& m_manager;
    Records& m_records;
    Dialogs& m_dialogs;
    RecordSet* m_recordset = nullptr;
    int m_lookup = 0;
    int m_captionText = 0;
    QVector<RecordFields::Row> m_rows;
    // The columns of the dialog's table as it opened: what each row's value is written into.
    QVector<int> m_columnTypes;
    QVector<int> m_columnSizes;
    // The record shown by edit and delete: its position and its values when the dialog opened.
    qint64 m_position = 0;
    QVector<QVariant> m_loaded;
};

class frmAddAdoDB : public RecordDialog
{
public:
    frmAddAdoDB(RFManager& manager, Records& records, Dialogs& dialogs) : RecordDialog(manager, records, dialogs, 350)
    {}
    QString dialogName() const override { return QStringLiteral("frmAddAdoDB"); }
    // Checks and adds; true when the dialog closes. Any error leaves it open, silently, but for the
    // database server gone, which is told, and for a failed key search (failure()).
    bool cmdUpdate_Click();

protected:
    void initialCaption() override;
    void fillBoxes() override;
};

class frmEditAdoDB : public RecordDialog
{
public:
    frmEditAdoDB(RFManager& manager, Records& records, Dialogs& dialogs) : RecordDialog(manager, records, dialogs, 351)
    {}
    QString dialogName() const override { return QStringLiteral("frmEditAdoDB"); }
    // Checks and writes the changed fields; true when the dialog closes (not when the database
    // server has gone: the user is told, and may try again; nor when it failed, failure()).
    bool cmdUpdate_Click();
    // Whether the last cmdUpdate_Click wrote anything.
    bool wrote() const { return m_wrote; }

protected:
    void initialCaption() override;
    void fillBoxes() override;

private:
    bool m_wrote = false;
};

class frmDeleteAdoDB : public RecordDialog
{
public:
    frmDeleteAdoDB(RFManager& manager, Records& records, Dialogs& dialogs)
        : RecordDialog(manager, records, dialogs, 352)
    {}
    QString dialogName() const override { return QStringLiteral("frmDeleteAdoDB"); }
    // Asks, and on Yes deletes the record; the dialog closes after either answer (true), unless the
    // database server has gone (told; the user may try again) or it failed (failure()).
    bool cmdOK_Click();

protected:
    void initialCaption() override;
    void fillBoxes() override;
};

// Puts the manager back on lookup L's table when it shows another, and makes L current.
void ShowLookupTableAgain(Records& records, RFManager& manager, int lookup);
