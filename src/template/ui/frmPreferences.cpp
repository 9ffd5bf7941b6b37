/*
 * Shows the values of a preferences model in a window of fixed size and carries the user's input
 * back to it. The constructor fills the controls from the model once. After that, a click on one
 * of three boxes or on OK first copies the controls into the model and then lets the model decide.
 * Its answer comes back as the text and state of the password box, as acceptance, or as the
 * control to focus. Cancel copies nothing, but earlier clicks on those three boxes have already
 * written to the model.
 */
#include "template/ui/frmPreferences.h"

#include "shell/ui/DialogControls.h"
#include "template/PreferencesDialog.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

frmPreferences::frmPreferences(PreferencesDialog& model, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
    , m_model(model)
    , m_chkStartup(new QCheckBox(this))
    , m_chkClient(new QCheckBox(this))
    , m_chkDataEditing(new QCheckBox(this))
    , m_chkRFReading(new QCheckBox(this))
    , m_chkSpecChar(new QCheckBox(this))
    , m_txtPassword(new QLineEdit(this))
{
    setObjectName(model.dialogName());
    auto* lblPassword = new QLabel(this);
    auto* cmdOK = new QPushButton(this);
    auto* cmdCancel = new QPushButton(this);
    // The object names are also the keys of the model's captions, so this table serves both loops
    // below. A name changed here no longer finds its caption.
    const std::pair<QWidget*, const char*> named[] = {
        {m_chkStartup, "chkStartup"},
        {m_chkClient, "chkClient"},
        {m_chkDataEditing, "chkDataEditing"},
        {m_chkRFReading, "chkRFReading"},
        {m_chkSpecChar, "chkSpecChar"},
        {m_txtPassword, "txtPassword"},
        {lblPassword, "lblPassword"},
        {cmdOK, "cmdOK"},
        {cmdCancel, "cmdCancel"},
    };
    for (const auto& [widget, name] : named)
        widget->setObjectName(QLatin1String(name));
    m_txtPassword->setEchoMode(QLineEdit::Password);
    lblPassword->setBuddy(m_txtPassword);
    cmdOK->setDefault(true);

    auto* password = new QFormLayout;
    password->addRow(lblPassword, m_txtPassword);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    for (QCheckBox* box : {m_chkStartup, m_chkClient, m_chkDataEditing, m_chkRFReading, m_chkSpecChar})
        layout->addWidget(box);
    layout->addLayout(password);
    layout->addLayout(buttons);

    setWindowTitle(model.caption);
    for (const auto& [widget, name] : named) {
        const auto caption = model.captions.constFind(QLatin1String(name));
        if (caption != model.captions.constEnd())
            putCaption(widget, *caption);
    }
    nameAfter(m_txtPassword, model.captions.value(QStringLiteral("lblPassword")).caption);
    m_chkStartup->setChecked(model.chkStartup);
    m_chkClient->setChecked(model.chkClient);
    m_chkDataEditing->setChecked(model.chkDataEditing);
    m_chkDataEditing->setEnabled(model.chkDataEditingEnabled);
    m_chkRFReading->setChecked(model.chkRFReading);
    m_chkRFReading->setEnabled(model.chkRFReadingEnabled);
    m_chkSpecChar->setChecked(model.chkSpecChar);
    m_txtPassword->setText(model.txtPassword);
    m_txtPassword->setEnabled(model.txtPasswordEnabled);

    // These three can change whether a password may be typed. The clicked signal comes from the
    // user's action and not from setChecked, so filling the controls above does not set it off.
    for (QCheckBox* box : {m_chkClient, m_chkDataEditing, m_chkRFReading})
        connect(box, &QCheckBox::clicked, this, &frmPreferences::EnablePassword);
    connect(cmdOK, &QPushButton::clicked, this, &frmPreferences::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The size is frozen after the captions are set, because their length decides how much room
    // the layout needs.
    adjustSize();
    setFixedSize(size());
}

void frmPreferences::toModel()
{
    m_model.chkStartup = m_chkStartup->isChecked();
    m_model.chkClient = m_chkClient->isChecked();
    m_model.chkDataEditing = m_chkDataEditing->isChecked();
    m_model.chkRFReading = m_chkRFReading->isChecked();
    m_model.chkSpecChar = m_chkSpecChar->isChecked();
    m_model.txtPassword = m_txtPassword->text();
}

void frmPreferences::EnablePassword()
{
    // The model decides from its own fields, so they must hold the present state first. The typed
    // password goes along too, otherwise setText below would put back an older one.
    toModel();
    m_model.EnablePassword();
    // The disabled box is drawn by the style in the window's face colour.
    m_txtPassword->setEnabled(m_model.txtPasswordEnabled);
    m_txtPassword->setText(m_model.txtPassword);
}

void frmPreferences::cmdOK_Click()
{
    toModel();
    if (m_model.cmdOK_Click()) {
        // The model has its copy of the text by now. After a refusal the box keeps what was typed,
        // so that it can be corrected.
        m_txtPassword->clear();
        accept();
    } else {
        focusChild(this, m_model.focus);
    }
}
