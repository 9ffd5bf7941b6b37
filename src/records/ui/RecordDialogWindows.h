#pragma once

#include <QDialog>

#include <array>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class RecordDialog;
class frmFindAdoDB;
class frmSortAdoDB;
class frmPrintAdoDB;

// The add, edit and delete windows: ten rows of a label and a box over a RecordDialog model.
class RecordDialogWindow : public QDialog
{
    Q_OBJECT
public:
    RecordDialogWindow(RecordDialog& model, QWidget* parent = nullptr);

private:
    void InitialCaption();
    void cmdUpdate_Click();
    void cmdOK_Click();
    void focusControl(const QString& name);

    RecordDialog& m_model;
    QGroupBox* m_frame = nullptr;
    std::array<QLabel*, 11> m_lblField{};
    std::array<QLineEdit*, 11> m_txtField{};
    QPushButton* m_cmdUpdate = nullptr; // cmdUpdate, or cmdOK of the delete window
    QPushButton* m_cmdCancel = nullptr;
};

// The find window over frmFindAdoDB; it stays open after each search.
class FindWindow : public QDialog
{
    Q_OBJECT
public:
    FindWindow(frmFindAdoDB& model, QWidget* parent = nullptr);

private:
    void search(bool next);
    void showState();

    frmFindAdoDB& m_model;
    QComboBox* m_cboField = nullptr;
    QLineEdit* m_txtData = nullptr;
    QPushButton* m_cmdPrevious = nullptr;
    QPushButton* m_cmdNext = nullptr;
};

// The sort window over frmSortAdoDB.
class SortWindow : public QDialog
{
    Q_OBJECT
public:
    SortWindow(frmSortAdoDB& model, QWidget* parent = nullptr);

private:
    frmSortAdoDB& m_model;
    QComboBox* m_cboField = nullptr;
    QRadioButton* m_optAscending = nullptr;
};

// The print window over frmPrintAdoDB. Preview, Print and Save as PDF hide it, run the report and
// close it.
class PrintWindow : public QDialog
{
    Q_OBJECT
public:
    PrintWindow(frmPrintAdoDB& model, QWidget* parent = nullptr);

private:
    void readBoxes();
    void run(bool accepted);

    frmPrintAdoDB& m_model;
    QLineEdit* m_txtTitle = nullptr;
    QLineEdit* m_txtPerson = nullptr;
    QLineEdit* m_txtField = nullptr;
    QLineEdit* m_txtLine = nullptr;
    QLineEdit* m_txtWidth = nullptr;
    QLineEdit* m_txtHeight = nullptr;
    QLineEdit* m_txtTop = nullptr;
    QLineEdit* m_txtBottom = nullptr;
    QLineEdit* m_txtLeft = nullptr;
    QLineEdit* m_txtRight = nullptr;
};
