#pragma once

#include <QDialog>

#include <array>

class MapLookupFile;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The mapping of lookups onto a linked database's tables: draws a MapLookupFile model, which holds
// the choices, the checks of OK and what Cancel and closing undo.
class frmMapLookupFile : public QDialog
{
    Q_OBJECT
public:
    frmMapLookupFile(MapLookupFile& model, QWidget* parent = nullptr);

private:
    struct RowControls
    {
        QLabel* lblFields;
        QLineEdit *txtPrompt, *txtLookupType;
        QComboBox* cboMappingField;
        QLineEdit* txtTableType;
    };

    void InitialCaption();
    void refresh();
    void cmdOK_Click();

    MapLookupFile& m_model;
    bool m_drawing = false;

    QLabel *m_lblLookup, *m_lblField, *m_lblPrompt, *m_lblLookupType;
    QLabel *m_lblTable, *m_lblMappingField, *m_lblTableType, *m_lblReferTo;
    QComboBox *m_cboLookup, *m_cboTable;
    std::array<RowControls, 11> m_rows{}; // rows 1..10
    QPushButton *m_cmdOK, *m_cmdCancel;
};
