#pragma once

#include "shell/Dialogs.h"
#include "shell/FileIO.h"
#include "template/AtfFilePropertiesMore.h"

#include <QString>
#include <QStringList>

#include <array>

struct AtfProperty;
struct Records;

// The window frmAtfFileProperties without its widgets: a read-only view of the loaded template,
// its forms line by line on tab 0 and its lookups field by field on tab 1. Every rule of what is
// shown or greyed lives here; a window only draws it.
class AtfFileProperties : public ModalDialog
{
public:
    static constexpr int Lines = 8;
    static constexpr int Fields = 8;

    enum class Focus { None, cboFormID, cboLookupID };

    struct FormLine
    {
        QString lblLines;
        ViewerBox txtFormType, txtPrompt, txtInputSource, txtMinLen, txtMaxLen, txtLookupField;
        bool cmdMoreEnabled = true;
    };

    struct LookupField
    {
        QString lblFields;
        ViewerBox txtLookupType, txtFieldName, txtLength;
        bool optKeyField = false;
        bool optKeyFieldEnabled = true;
    };

    AtfFileProperties(const Records& records, Dialogs& dialogs) : m_records(records), m_dialogs(dialogs) {}

    QString dialogName() const override { return QStringLiteral("frmAtfFileProperties"); }

    // Captions, set by Form_Load.
    QString caption;
    QString lblfamATF, lblATFname, lblATFversion;
    Accelerated cmdOK;
    ViewerBox txtATFname, txtATFversion;

    // The tab control: hidden until filled; tab 0 forms, tab 1 lookups.
    bool sstATFVisible = false;
    int tab = 0;
    std::array<QString, 2> tabCaption;
    std::array<bool, 2> tabVisible{};
    std::array<QString, 2> lblFormTitle, lblLookupTitle;

    // Forms tab.
    Accelerated lblFormID;
    QString lblFont, lblEsc, lblNext, lblLookupFile, lblNoMatch;
    QString lblLine, lblFormType, lblPrompt, lblInput, lblMinLen, lblMaxLen, lblLookupField, lblProperties;
    QString cmdMoreCaption;
    QStringList cboFormID;
    int formIndex = -1;
    int currentForm = 1;
    ViewerBox txtFont, txtEsc, txtNext, txtLookupFile, txtNoMatch;
    std::array<FormLine, Lines + 1> lines; // 1..8

    // Lookups tab.
    Accelerated lblLookupID;
    QString lblLookupName, lblFieldNo, lblfamField, lblDelimiter, lblDate, lblTime;
    QString lblField, lblLookupType, lblFieldName, lblLength, lblKeyField;
    std::array<QString, 2> optFieldCaption;
    QStringList cboLookupID;
    int lookupIndex = -1;
    int currentLookup = 1;
    ViewerBox txtLookupName, txtFieldNo, txtDelimiter, txtDate, txtTime;
    std::array<bool, 2> optField{};
    std::array<bool, 2> optFieldEnabled{true, true};
    bool lblDelimiterEnabled = true;
    std::array<LookupField, Fields + 1> fields; // 1..8

    Focus focus = Focus::None;
    bool closed = false;

    // The window's events.
    void Form_Load();
    void cboFormID_Click(int index);
    void cboLookupID_Click(int index);
    // Shows the further properties of line i of the current form through the dialog seam.
    void cmdMore_Click(int i);
    void cmdOK_Click() { closed = true; }
    void lblFormTitle_Click(int index) { selectTab(index); }
    void lblLookupTitle_Click(int index) { selectTab(index); }
    // A tab chosen on the tab control itself or through a header label.
    void selectTab(int index);

    // What cmdMore_Click(i) shows, without showing it.
    AtfFilePropertiesMore more(int i) const;

private:
    void ShowFormProperties();
    void ShowLookupProperties();

    const Records& m_records;
    Dialogs& m_dialogs;
};

// The viewer may open: a template with a form, a lookup or an RF reading form is loaded, and its
// lookups are numbered 1..LookupQuantity without a gap.
bool templateViewable(const AtfProperty& atf);
