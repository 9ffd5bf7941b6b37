#pragma once

#include "shell/Dialogs.h"
#include "shell/FileIO.h"

#include <QMap>
#include <QString>
#include <QStringList>

struct RFReadingProperty;
struct RuntimeFiles;

// The RF reading settings dialog frmRFReading without its widgets: the values of its controls,
// its captions and its handlers. The window (or a script) edits the control values and calls the
// handlers; only a successful cmdOK_Click changes RFReadingProperty and writes Rfreading.ini.
class RFReadingDialog : public ModalDialog
{
public:
    // Window widths in twips: the first frame only, and with the stamp settings shown.
    static constexpr int NarrowWidth = 6530;
    static constexpr int WideWidth = 11450;

    // The dialog of the settings rf, kept in the settings file of files; what it shows or asks goes
    // to dialogs.
    RFReadingDialog(RFReadingProperty& rf, const RuntimeFiles& files, Dialogs& dialogs)
        : m_rf(rf)
        , m_files(files)
        , m_dialogs(dialogs)
    {}

    QString dialogName() const override { return QStringLiteral("frmRFReading"); }

    // The first frame.
    QString txtDirectory;
    QString txtFileName;
    QStringList cboFileModeItems;
    int cboFileMode = -1; // selected item; -1 none
    bool chkAddReturn = false;
    bool chkAddLineFeed = false;
    bool chkAddReplace = false;
    QString txtReplace1;
    QString txtReplace2;
    bool chkAddTimeStamp = false;

    // The stamp settings of the widened window.
    QStringList cboTimeStampStyleItems;
    int cboTimeStampStyle = -1;
    bool chkAddSeparate = false;
    bool chkAddYear = false;
    QStringList cboYearStyleItems;
    int cboYearStyle = -1;
    bool chkAddMonth = false;
    bool chkAddDay = false;
    bool chkAddDateSeparator = false;
    QString txtDateSeparator;
    QStringList cboDateStyleItems;
    int cboDateStyle = -1;
    bool chkAddHour = false;
    bool chkAddMinute = false;
    bool chkAddSecond = false;
    bool chkAddTimeSeparator = false;
    QString txtTimeSeparator;

    // Window caption, control captions by control name (with their access keys), the samples.
    QString caption;
    QMap<QString, Accelerated> captions;
    QString lblfrmDate;
    QString lblfrmTime;
    QString cmdTimeStampCaption;
    int width = NarrowWidth;

    // cmdCancel is disabled (and closing from the title bar refused) until the settings have been
    // confirmed once for this template.
    bool cancelEnabled = true;
    bool canClose() const { return cancelEnabled; }

    // The control that has the focus after a refused OK.
    QString focus;

    // True once cmdOK_Click has stored the settings.
    bool stored() const { return m_stored; }
    // True once the stored settings name another file: its count started again from 0.
    bool countReset() const { return m_countReset; }

    // Fills the controls from RFReadingProperty and sets the captions (Form_Load). Until the
    // settings have been confirmed once for the template, Cancel is not offered.
    void Form_Load(bool settingsConfirmed = true);
    // Runs the checks; on success stores the settings, writes Rfreading.ini and returns true (the
    // dialog closes). On the first failing check shows its warning and returns false. A file that
    // cannot be written is thrown (a ProcedureFailure) for the window to end the program with.
    bool cmdOK_Click();
    // Widens or narrows the window.
    void cmdTimeStamp_Click();
    // Lets the user pick the file through the save dialog.
    void cmdDirectory_Click();
    // Redraw the samples; the window calls them after any change to the date or time controls.
    void UpdateDateFormat();
    void UpdateTimeFormat();

private:
    void InitialProperty();
    void InitializeCaption();
    void refuse(int text, const QString& control);
    void refuse(const QString& text, const QString& control);

    RFReadingProperty& m_rf;
    const RuntimeFiles& m_files;
    Dialogs& m_dialogs;
    bool m_stored = false;
    bool m_countReset = false;
};
