/*
 * Runs a dialog that pairs up to MaxRows lookup fields on the left with mapping fields chosen from
 * combo boxes on the right. A choice in a combo box goes to the model as an index, and refresh
 * then redraws the whole dialog from the model, since one choice may alter other rows. Redrawing
 * itself changes combo boxes, so m_drawing is set meanwhile and the handlers ignore those signals.
 * OK closes the dialog only if the model agrees; otherwise the focus goes to the control the model
 * names.
 */
#include "template/ui/frmMapLookupFile.h"

#include "shell/ResourceText.h"
#include "shell/ui/Accelerator.h"
#include "template/MapLookupFile.h"
#include "template/ui/WindowControls.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using namespace WindowControls;

namespace {

// Rebuilds the list only when its texts differ from the wanted ones, so a redraw with the same
// items merely moves the selection; an index of -1 leaves nothing selected. Clearing, adding and
// selecting can each emit currentIndexChanged, so the caller must have set m_drawing once the
// handlers are connected.
void fill(QComboBox* combo, const QStringList& items, int index)
{
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i)
        shown << combo->itemText(i);
    if (shown != items) {
        combo->clear();
        combo->addItems(items);
    }
    combo->setCurrentIndex(index);
}

// A caption of the model, or the control's design text while the model has set none.
QString orDesign(const QString& caption, const QString& design)
{
    return caption.isEmpty() ? design : caption;
}

} // namespace

frmMapLookupFile::frmMapLookupFile(MapLookupFile& model, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
    , m_model(model)
{
    // The object name must be set before InitialCaption, which shows it as the window title when
    // the model has no caption.
    setObjectName(QStringLiteral("frmMapLookupFile"));

    auto* famLookup = named(new QGroupBox(this), QStringLiteral("famLookup"));
    m_lblLookup = label(QStringLiteral("lblLookup"), famLookup);
    m_cboLookup = named(new QComboBox(famLookup), QStringLiteral("cboLookup"));
    m_lblLookup->setBuddy(m_cboLookup);
    m_lblField = label(QStringLiteral("lblField"), famLookup);
    m_lblPrompt = label(QStringLiteral("lblPrompt"), famLookup);
    m_lblLookupType = label(QStringLiteral("lblLookupType"), famLookup);
    auto* left = new QGridLayout(famLookup);
    left->addWidget(m_lblLookup, 0, 0);
    left->addWidget(m_cboLookup, 0, 1, 1, 2);
    left->addWidget(m_lblField, 1, 0);
    left->addWidget(m_lblPrompt, 1, 1);
    left->addWidget(m_lblLookupType, 1, 2);

    auto* famTable = named(new QGroupBox(this), QStringLiteral("famTable"));
    m_lblTable = label(QStringLiteral("lblTable"), famTable);
    m_cboTable = named(new QComboBox(famTable), QStringLiteral("cboTable"));
    m_lblTable->setBuddy(m_cboTable);
    m_lblMappingField = label(QStringLiteral("lblMappingField"), famTable);
    m_lblTableType = label(QStringLiteral("lblTableType"), famTable);
    auto* right = new QGridLayout(famTable);
    right->addWidget(m_lblTable, 0, 0);
    right->addWidget(m_cboTable, 0, 1);
    right->addWidget(m_lblMappingField, 1, 0);
    right->addWidget(m_lblTableType, 1, 1);

    // Rows count from 1 to match the model, so m_rows needs at least MaxRows + 1 slots and slot 0
    // is left alone here. Grid rows 0 and 1 hold the combo box and the column headings, which is
    // why row 1 goes to grid row 2 in both group boxes.
    for (int i = 1; i <= MapLookupFile::MaxRows; ++i) {
        RowControls& row = m_rows[size_t(i)];
        row.lblFields = label(indexed("lblFields", i), famLookup);
        row.txtPrompt = readOnlyBox(indexed("txtPrompt", i), famLookup);
        row.txtLookupType = readOnlyBox(indexed("txtLookupType", i), famLookup);
        row.cboMappingField = named(new QComboBox(famTable), indexed("cboMappingField", i));
        row.txtTableType = readOnlyBox(indexed("txtTableType", i), famTable);
        left->addWidget(row.lblFields, i + 1, 0);
        left->addWidget(row.txtPrompt, i + 1, 1);
        left->addWidget(row.txtLookupType, i + 1, 2);
        right->addWidget(row.cboMappingField, i + 1, 0);
        right->addWidget(row.txtTableType, i + 1, 1);
    }

    // The type boxes get room for the longest name they can show.
    const QFontMetrics metrics = fontMetrics();
    // The widest of the date, time and lookup type names decides, because the same box can show a
    // name from any of the three lists.
    int lookupType = 0;
    const DisplayNames names;
    for (const QString& name : names.DateName)
        lookupType = qMax(lookupType, metrics.horizontalAdvance(name));
    for (const QString& name : names.TimeName)
        lookupType = qMax(lookupType, metrics.horizontalAdvance(name));
    for (const QString& name : names.LookupTypeName)
        lookupType = qMax(lookupType, metrics.horizontalAdvance(name));
    int tableType = 0;
    // Measures 40 resource texts with even ids: k = 0 gives 232, k = 1 gives 234 and k = 39 gives
    // 310.
    for (int k = 0; k <= 39; ++k)
        tableType = qMax(tableType, metrics.horizontalAdvance(RT(232 + 2 * k)));
    for (int i = 1; i <= MapLookupFile::MaxRows; ++i) {
        // Room for 14 letters plus a margin in pixels. If an x is 7 pixels wide, the text box gets
        // at least 98 + 16 = 114 and the combo box 98 + 32 = 130.
        m_rows[size_t(i)].txtPrompt->setMinimumWidth(metrics.horizontalAdvance(QString(14, QLatin1Char('x'))) + 16);
        m_rows[size_t(i)].cboMappingField->setMinimumWidth(metrics.horizontalAdvance(QString(14, QLatin1Char('x')))
                                                           + 32);
        m_rows[size_t(i)].txtLookupType->setMinimumWidth(lookupType + 16);
        m_rows[size_t(i)].txtTableType->setMinimumWidth(tableType + 16);
    }

    m_lblReferTo = label(QStringLiteral("lblReferTo"), this);
    m_cmdOK = named(new QPushButton(this), QStringLiteral("cmdOK"));
    m_cmdOK->setDefault(true);
    m_cmdCancel = named(new QPushButton(this), QStringLiteral("cmdCancel"));
    auto* sides = new QHBoxLayout;
    sides->addWidget(famLookup);
    sides->addWidget(m_lblReferTo);
    sides->addWidget(famTable);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cmdOK);
    buttons->addWidget(m_cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(sides);
    layout->addLayout(buttons);

    // Both calls come before the connections below, so the first filling of the combo boxes cannot
    // reach the model as if the user had chosen something.
    InitialCaption();
    refresh();

    // The signal also fires when refresh changes the selection. Without the guard, a redraw would
    // be reported to the model as a choice and would start another redraw inside the first.
    connect(m_cboLookup, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_drawing)
            return;
        m_model.cboLookup_Click(index);
        refresh();
    });
    connect(m_cboTable, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_drawing)
            return;
        m_model.cboTable_Click(index);
        refresh();
    });
    for (int i = 1; i <= MapLookupFile::MaxRows; ++i) {
        // The row number is captured by value, so each handler keeps its own i after the loop has
        // ended.
        connect(m_rows[size_t(i)].cboMappingField, &QComboBox::currentIndexChanged, this, [this, i](int index) {
            if (m_drawing)
                return;
            m_model.cboMappingField_Click(i, index);
            refresh();
        });
    }
    connect(m_cmdOK, &QPushButton::clicked, this, &frmMapLookupFile::cmdOK_Click);
    // Unlike OK, cancelling does not depend on an answer from the model: it is told, and the
    // dialog closes as rejected.
    connect(m_cmdCancel, &QPushButton::clicked, this, [this] {
        m_model.cmdCancel_Click();
        reject();
    });
}

// Writes the captions and accessible names, with the object name or row number standing in
// wherever the model's text is empty. It reads those object names from the widgets, so it must run
// after they have been created and named.
void frmMapLookupFile::InitialCaption()
{
    const MapLookupFile& m = m_model;
    setWindowTitle(orDesign(m.caption, objectName()));
    const auto accelerated = [](QWidget* control, const QString& text, QChar key, const QString& design) {
        // The position is where the key first occurs in the text, matching case: "Lookup" with key
        // k gives 3. It is -1 when there is no key or the text does not contain it.
        const Accelerated a{text, key, key.isNull() ? -1 : text.indexOf(key)};
        // An empty text shows the design name as it is, without going through mnemonicText.
        const QString shown = text.isEmpty() ? design : mnemonicText(a);
        if (auto* button = qobject_cast<QPushButton*>(control))
            button->setText(shown);
        else if (auto* l = qobject_cast<QLabel*>(control))
            l->setText(shown);
        control->setAccessibleName(orDesign(text, design));
    };
    accelerated(m_lblLookup, m.lblLookup, m.lblLookupKey, m_lblLookup->objectName());
    accelerated(m_lblTable, m.lblTable, m.lblTableKey, m_lblTable->objectName());
    accelerated(m_cmdOK, m.cmdOK, m.cmdOKKey, m_cmdOK->objectName());
    accelerated(m_cmdCancel, m.cmdCancel, m.cmdCancelKey, m_cmdCancel->objectName());
    m_lblLookup->setTextFormat(Qt::AutoText);
    m_lblTable->setTextFormat(Qt::AutoText);
    m_cboLookup->setAccessibleName(orDesign(m.lblLookup, m_cboLookup->objectName()));
    m_cboTable->setAccessibleName(orDesign(m.lblTable, m_cboTable->objectName()));
    const std::pair<QLabel*, QString> captions[] = {
        {m_lblField, m.lblField},           {m_lblPrompt, m.lblPrompt},
        {m_lblLookupType, m.lblLookupType}, {m_lblMappingField, m.lblMappingField},
        {m_lblTableType, m.lblTableType},   {m_lblReferTo, m.lblReferTo}};
    for (const auto& [l, text] : captions)
        caption(l, orDesign(text, l->objectName()));
    for (int i = 1; i <= MapLookupFile::MaxRows; ++i) {
        const RowControls& row = m_rows[size_t(i)];
        // The row number goes after the column caption so that a screen reader can tell the rows
        // apart. With the caption "Prompt" and no row label in the model, row 3 is announced as
        // "Prompt 3".
        const QString number = orDesign(m.rows[size_t(i)].lblFields, QString::number(i));
        caption(row.lblFields, number);
        const QString suffix = QLatin1Char(' ') + number;
        row.txtPrompt->setAccessibleName(orDesign(m.lblPrompt, row.txtPrompt->objectName()) + suffix);
        row.txtLookupType->setAccessibleName(orDesign(m.lblLookupType, row.txtLookupType->objectName()) + suffix);
        row.cboMappingField->setAccessibleName(orDesign(m.lblMappingField, row.cboMappingField->objectName()) + suffix);
        row.txtTableType->setAccessibleName(orDesign(m.lblTableType, row.txtTableType->objectName()) + suffix);
    }
}

// Redraws everything that can change from the model. The flag is a plain bool that is cleared at
// the end, so a return added in between would leave it set and make the combo boxes ignore the
// user.
void frmMapLookupFile::refresh()
{
    const MapLookupFile& m = m_model;
    m_drawing = true;
    fill(m_cboLookup, m.cboLookup, m.lookupIndex);
    fill(m_cboTable, m.cboTable, m.tableIndex);
    for (int i = 1; i <= MapLookupFile::MaxRows; ++i) {
        const RowControls& w = m_rows[size_t(i)];
        const MapLookupFile::Row& row = m.rows[size_t(i)];
        w.txtPrompt->setText(row.txtPrompt);
        w.txtPrompt->setEnabled(row.lookupEnabled);
        w.txtLookupType->setText(row.txtLookupType);
        w.txtLookupType->setEnabled(row.lookupEnabled);
        // Each row has its own item list and selection in the model, so the lists may differ from
        // row to row.
        fill(w.cboMappingField, row.cboMappingField, row.mappingIndex);
        w.cboMappingField->setEnabled(row.mappingEnabled);
        w.txtTableType->setText(row.txtTableType);
        w.txtTableType->setToolTip(row.txtTableTypeTip);
        w.txtTableType->setEnabled(row.tableTypeEnabled);
    }
    m_drawing = false;
}

// Asks the model to finish and closes the dialog only on true. On false the dialog stays open and
// the model's focus fields say where the user should continue.
void frmMapLookupFile::cmdOK_Click()
{
    const bool done = m_model.cmdOK_Click();
    // The redraw comes before the focus is set because it updates the enabled states, and Qt does
    // not give the focus to a disabled widget.
    refresh();
    if (done) {
        accept();
        return;
    }
    // The row is checked against 1 to MaxRows before it is used as an index. With a row outside
    // that range, or another focus value, the focus stays where it is.
    if (m_model.focus == MapLookupFile::Focus::cboLookup)
        m_cboLookup->setFocus();
    else if (m_model.focus == MapLookupFile::Focus::cboMappingField && m_model.focusRow >= 1
             && m_model.focusRow <= MapLookupFile::MaxRows)
        m_rows[size_t(m_model.focusRow)].cboMappingField->setFocus();
}
