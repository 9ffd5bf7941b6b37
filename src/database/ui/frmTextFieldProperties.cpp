/*
 * Edits a TextFieldProperties model through a fixed-size dialog: widgets pass each choice or typed
 * text to the model, and the model's state decides what they show and which are enabled. Clicks on
 * an option button and picks from the first combo box redraw everything, while typing only updates
 * the model. OK closes the dialog only when the model accepts the entries. The model is held by
 * reference and must outlive the dialog.
 */
#include "database/ui/frmTextFieldProperties.h"

#include "database/TextFieldProperties.h"
#include "shell/ui/Accelerator.h"
#include "template/ui/WindowControls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

using namespace WindowControls;

frmTextFieldProperties::frmTextFieldProperties(TextFieldProperties& model, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
    , m_model(model)
{
    setObjectName(QStringLiteral("frmTextFieldProperties"));
    auto* frame = named(new QGroupBox(this), QStringLiteral("Frame1"));
    m_lblFrame1 = label(QStringLiteral("lblFrame1"), frame);
    m_optField[0] = named(new QRadioButton(frame), indexed("optField", 0));
    m_optField[1] = named(new QRadioButton(frame), indexed("optField", 1));
    // The ids 0 and 1 are what idClicked delivers, and they match the indexes of the model's
    // optField and optFieldCaption.
    auto* group = new QButtonGroup(this);
    group->addButton(m_optField[0], 0);
    group->addButton(m_optField[1], 1);
    m_cboFixed = named(new QComboBox(frame), QStringLiteral("cboFixed"));
    m_cboFixed->setEditable(true);
    // Pressing Enter on typed text must not add it as an item, since refresh compares the item
    // count with the model's list.
    m_cboFixed->setInsertPolicy(QComboBox::NoInsert);
    m_lblDelimiter = label(QStringLiteral("lblDelimiter"), frame);
    m_cboDelimiter = named(new QComboBox(frame), QStringLiteral("cboDelimiter"));
    m_cboDelimiter->setEditable(true);
    m_cboDelimiter->setInsertPolicy(QComboBox::NoInsert);
    m_lblDelimiter->setBuddy(m_cboDelimiter);
    m_chkDelSpace = named(new QCheckBox(frame), QStringLiteral("chkDelSpace"));
    auto* grid = new QGridLayout(frame);
    grid->addWidget(m_lblFrame1, 0, 0, 1, 2);
    grid->addWidget(m_optField[0], 1, 0);
    grid->addWidget(m_cboFixed, 1, 1);
    grid->addWidget(m_optField[1], 2, 0);
    grid->addWidget(m_lblDelimiter, 3, 0);
    grid->addWidget(m_cboDelimiter, 3, 1);
    grid->addWidget(m_chkDelSpace, 4, 0, 1, 2);

    m_cmdOK = named(new QPushButton(this), QStringLiteral("cmdOK"));
    m_cmdOK->setDefault(true);
    m_cmdCancel = named(new QPushButton(this), QStringLiteral("cmdCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cmdOK);
    buttons->addWidget(m_cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addLayout(buttons);

    // Both calls use the widget pointers, so every widget must exist by now. They run before the
    // connections below, so the first fill cannot reach the model as user input.
    InitialCaption();
    refresh();

    // idClicked comes from user clicks, not from setChecked, so the redraw does not trigger this
    // handler again.
    connect(group, &QButtonGroup::idClicked, this, [this](int index) {
        m_model.optField_Click(index);
        refresh();
    });
    connect(m_cboFixed, &QComboBox::activated, this, [this](int index) {
        m_model.selectFixed(index);
        refresh();
    });
    // No redraw here: writing the text back during typing would move the cursor.
    connect(m_cboFixed, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (!m_drawing)
            m_model.typeFixed(text);
    });
    connect(m_cboDelimiter, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (!m_drawing)
            m_model.typeDelimiter(text);
    });
    // Needs no m_drawing test, because refresh sets the box from this same value and writing it
    // back changes nothing.
    connect(m_chkDelSpace, &QCheckBox::toggled, this, [this](bool on) { m_model.chkDelSpace = on; });
    connect(m_cmdOK, &QPushButton::clicked, this, &frmTextFieldProperties::cmdOK_Click);
    connect(m_cmdCancel, &QPushButton::clicked, this, [this] {
        m_model.cmdCancel_Click();
        reject();
    });

    // The size must be settled before centring. With an available area of 1920 by 1040 at 0,0 and
    // a dialog of 400 by 300, the centres 959,519 and 199,149 place it at 760,370.
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void frmTextFieldProperties::InitialCaption()
{
    const TextFieldProperties& m = m_model;
    setWindowTitle(m.caption);
    caption(m_lblFrame1, m.lblFrame1);
    caption(m_lblDelimiter, m.lblDelimiter);
    m_cboDelimiter->setAccessibleName(m.lblDelimiter);
    // This combo box has no label of its own, so it is announced by the caption of the option
    // button beside it.
    m_cboFixed->setAccessibleName(m.optFieldCaption[0].caption);
    const std::pair<QAbstractButton*, const Accelerated*> buttons[] = {{m_optField[0], &m.optFieldCaption[0]},
                                                                       {m_optField[1], &m.optFieldCaption[1]},
                                                                       {m_chkDelSpace, &m.chkDelSpaceCaption},
                                                                       {m_cmdOK, &m.cmdOKCaption},
                                                                       {m_cmdCancel, &m.cmdCancelCaption}};
    for (const auto& [button, text] : buttons) {
        button->setText(mnemonicText(*text));
        button->setAccessibleName(text->caption);
    }
}

// Setting combo box texts emits editTextChanged, so m_drawing stays set throughout to keep
// half-drawn values out of the model.
void frmTextFieldProperties::refresh()
{
    const TextFieldProperties& m = m_model;
    m_drawing = true;
    // The model's optField must be 0 or 1, as the array access is unchecked.
    m_optField[size_t(m.optField)]->setChecked(true);
    if (m_cboFixed->count() != m.cboFixed.size()) {
        m_cboFixed->clear();
        m_cboFixed->addItems(m.cboFixed);
    }
    m_cboFixed->setCurrentIndex(m.cboFixedIndex);
    // Must follow setCurrentIndex, which overwrites the edit text with the item's text.
    m_cboFixed->setEditText(m.cboFixedText);
    m_cboFixed->setEnabled(m.cboFixedEnabled);
    QStringList shown;
    for (int i = 0; i < m_cboDelimiter->count(); ++i)
        shown << m_cboDelimiter->itemText(i);
    if (shown != m.cboDelimiter) {
        m_cboDelimiter->clear();
        m_cboDelimiter->addItems(m.cboDelimiter);
    }
    // Typed text that is not in the list gives index -1, which empties the edit field until the
    // next line restores it.
    m_cboDelimiter->setCurrentIndex(int(m.cboDelimiter.indexOf(m.cboDelimiterText)));
    m_cboDelimiter->setEditText(m.cboDelimiterText);
    m_cboDelimiter->setEnabled(m.cboDelimiterEnabled);
    m_lblDelimiter->setEnabled(m.lblDelimiterEnabled);
    m_chkDelSpace->setChecked(m.chkDelSpace);
    m_chkDelSpace->setEnabled(m.chkDelSpaceEnabled);
    m_drawing = false;
}

// On a refusal the dialog stays open and the focus goes to the combo box the model names; with
// another focus value it stays where it was.
void frmTextFieldProperties::cmdOK_Click()
{
    if (m_model.cmdOK_Click()) {
        accept();
        return;
    }
    if (m_model.focus == TextFieldProperties::Focus::cboFixed)
        m_cboFixed->setFocus();
    else if (m_model.focus == TextFieldProperties::Focus::cboDelimiter)
        m_cboDelimiter->setFocus();
}
