#pragma once

#include "shell/Dialogs.h"
#include "shell/FileIO.h"

#include <QString>
#include <QStringList>

struct Records;

// How Save As writes a table as text; kept for the run only, set to 0 at start.
struct TextExportSettings
{
    int TextExportDelimiter = 0; // character code between values; 0 fixed-width layout
    int TextExportAlignment = 0; // fixed width: 0 blanks after, 1 blanks before, 2 zeros after, 3 zeros before
    int TextExportTrimSpaces = 0; // delimited: non-zero removes trailing blanks

    void reset() { *this = TextExportSettings(); }
};

// The dialog frmTextFieldProperties without its widgets: the layout of a text export. Form_Load
// proposes the lookups' own layout; OK checks the entries and stores them in the settings.
class TextFieldProperties : public ModalDialog
{
public:
    enum class Focus { None, cboFixed, cboDelimiter };

    TextFieldProperties(const Records& records, Dialogs& dialogs, TextExportSettings& settings)
        : m_records(records)
        , m_dialogs(dialogs)
        , m_settings(settings)
    {}

    QString dialogName() const override { return QStringLiteral("frmTextFieldProperties"); }

    QString caption = QStringLiteral("Save Database As xxx.TXT");
    QString lblFrame1;
    QString lblDelimiter;
    Accelerated optFieldCaption[2];
    Accelerated chkDelSpaceCaption;
    Accelerated cmdOKCaption;
    Accelerated cmdCancelCaption;

    // optField: 0 fixed width, 1 delimited.
    int optField = 0;

    // cboFixed: the four alignments; cboFixedIndex is -1 when the text typed is none of them.
    QStringList cboFixed;
    int cboFixedIndex = -1;
    QString cboFixedText;
    bool cboFixedEnabled = true;

    // cboDelimiter: delimiters as decimal character codes; the text is what OK reads.
    QStringList cboDelimiter;
    QString cboDelimiterText;
    bool cboDelimiterEnabled = true;
    bool lblDelimiterEnabled = true;

    bool chkDelSpace = false;
    bool chkDelSpaceEnabled = true;

    Focus focus = Focus::None;
    bool closed = false;
    bool accepted = false;

    void Form_Load();
    void InitialCaption();
    void optField_Click(int index);
    // True when the entries were stored and the dialog closed; false leaves it open after a warning.
    bool cmdOK_Click();
    void cmdCancel_Click();

    // What a window does when the user picks an entry or types into a combo box.
    void selectFixed(int index);
    void typeFixed(const QString& text);
    void typeDelimiter(const QString& text);

private:
    const Records& m_records;
    Dialogs& m_dialogs;
    TextExportSettings& m_settings;
};
