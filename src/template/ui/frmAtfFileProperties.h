/*
 * Declares a dialog that holds a reference to its model and keeps pointers to the widgets it draws
 * on. The controls of a repeated row are grouped in a small struct, with nine slots for lines and
 * nine for fields, while single controls are plain members.
 */
#pragma once

#include <QDialog>

#include <array>

class AtfFileProperties;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

// The template viewer: draws an AtfFileProperties model and passes the user's clicks to it.
class frmAtfFileProperties : public QDialog
{
    Q_OBJECT
public:
    frmAtfFileProperties(AtfFileProperties& model, QWidget* parent = nullptr);

private:
    struct LineControls
    {
        QLabel* lblLines;
        QLineEdit *txtFormType, *txtPrompt, *txtInputSource, *txtMinLen, *txtMaxLen, *txtLookupField;
        QPushButton* cmdMore;
    };
    struct FieldControls
    {
        QLabel* lblFields;
        QLineEdit *txtLookupType, *txtFieldName, *txtLength;
        QRadioButton* optKeyField;
    };

    QWidget* makeFormsTab();
    QWidget* makeLookupsTab();
    void InitialCaption();
    // Draws what the model shows now.
    void refresh();
    void focusAfterTabChange();

    // Held by reference, not copied, so the caller must keep the model alive for as long as the
    // dialog exists.
    AtfFileProperties& m_model;
    bool m_drawing = false;

    // These pointers have no initializer and hold garbage until assigned, so each must be set
    // before anything reads it.
    QLabel *m_lblfamATF, *m_lblATFname, *m_lblATFversion;
    QLineEdit *m_txtATFname, *m_txtATFversion;
    QPushButton* m_cmdOK;
    QTabWidget* m_sstATF;

    QLabel *m_lblFormID, *m_lblFont, *m_lblEsc, *m_lblNext, *m_lblLookupFile, *m_lblNoMatch;
    QLabel *m_lblLine, *m_lblFormType, *m_lblPrompt, *m_lblInput, *m_lblMinLen, *m_lblMaxLen, *m_lblLookupField,
        *m_lblProperties;
    QComboBox* m_cboFormID;
    QLineEdit *m_txtFont, *m_txtEsc, *m_txtNext, *m_txtLookupFile, *m_txtNoMatch;
    // The braces make the pointers in all nine slots start as null; valid indexes are 0 to 8.
    std::array<LineControls, 9> m_lines{};

    QLabel *m_lblLookupID, *m_lblLookupName, *m_lblFieldNo, *m_lblfamField, *m_lblDelimiter, *m_lblDate, *m_lblTime;
    QLabel *m_lblField, *m_lblLookupType, *m_lblFieldName, *m_lblLength, *m_lblKeyField;
    QComboBox* m_cboLookupID;
    QLineEdit *m_txtLookupName, *m_txtFieldNo, *m_txtDelimiter, *m_txtDate, *m_txtTime;
    std::array<QRadioButton*, 2> m_optField{};
    std::array<FieldControls, 9> m_fields{};
};
