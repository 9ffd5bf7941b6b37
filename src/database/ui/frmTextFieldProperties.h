#pragma once

#include <QDialog>

#include <array>

class TextFieldProperties;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

// The layout of a text export: draws a TextFieldProperties model, which checks the entries on OK.
class frmTextFieldProperties : public QDialog
{
    Q_OBJECT
public:
    frmTextFieldProperties(TextFieldProperties& model, QWidget* parent = nullptr);

private:
    void InitialCaption();
    void refresh();
    void cmdOK_Click();

    TextFieldProperties& m_model;
    bool m_drawing = false;
    QLabel *m_lblFrame1, *m_lblDelimiter;
    std::array<QRadioButton*, 2> m_optField{};
    QComboBox *m_cboFixed, *m_cboDelimiter;
    QCheckBox* m_chkDelSpace;
    QPushButton *m_cmdOK, *m_cmdCancel;
};
