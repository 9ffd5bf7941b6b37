/*
 * Declares the dialog that shows an RFReadingDialog and hands user actions to it. The widgets hold
 * what is being typed, the model holds the values and decides; toModel and fromModel carry the
 * whole state between them, and showWidth follows the model's width.
 */
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class RFReadingDialog;

// The received-data file settings over their model: the first frame always, the stamp settings
// when widened.
class frmRFReading : public QDialog
{
    Q_OBJECT
public:
    // Keeps a reference to the model without owning it, so the model must live longer than the
    // dialog.
    frmRFReading(RFReadingDialog& model, QWidget* parent = nullptr);

    // Closing is refused until the settings have been confirmed once (the model says when).
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    template <typename T>
    T* make(const char* name);

    void buildFirstFrame();
    void buildStampSettings();
    void putCaptions();
    void fromModel();
    void toModel();
    void showWidth();
    void UpdateDateFormat();
    void UpdateTimeFormat();
    void cmdTimeStamp_Click();
    void cmdDirectory_Click();
    void cmdOK_Click();

    RFReadingDialog& m_model;
    // The two halves of the window; m_stamp is hidden in the narrow form.
    QGroupBox* m_frame = nullptr;
    QWidget* m_stamp = nullptr;

    // Set by the build methods in the constructor and owned by Qt's parent tree, so they are never
    // deleted here. Null until then, so nothing may use them earlier.
    QLineEdit* txtDirectory = nullptr;
    QLineEdit* txtFileName = nullptr;
    QComboBox* cboFileMode = nullptr;
    QCheckBox* chkAddReturn = nullptr;
    QCheckBox* chkAddLineFeed = nullptr;
    QCheckBox* chkAddReplace = nullptr;
    QLineEdit* txtReplace1 = nullptr;
    QLineEdit* txtReplace2 = nullptr;
    QCheckBox* chkAddTimeStamp = nullptr;
    QPushButton* cmdTimeStamp = nullptr;
    QComboBox* cboTimeStampStyle = nullptr;
    QCheckBox* chkAddSeparate = nullptr;
    QLabel* lblfrmDate = nullptr;
    QCheckBox* chkAddYear = nullptr;
    QComboBox* cboYearStyle = nullptr;
    QCheckBox* chkAddMonth = nullptr;
    QCheckBox* chkAddDay = nullptr;
    QCheckBox* chkAddDateSeparator = nullptr;
    QLineEdit* txtDateSeparator = nullptr;
    QComboBox* cboDateStyle = nullptr;
    QLabel* lblfrmTime = nullptr;
    QCheckBox* chkAddHour = nullptr;
    QCheckBox* chkAddMinute = nullptr;
    QCheckBox* chkAddSecond = nullptr;
    QCheckBox* chkAddTimeSeparator = nullptr;
    QLineEdit* txtTimeSeparator = nullptr;
    QPushButton* cmdCancel = nullptr;
};
