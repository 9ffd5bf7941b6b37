/*
 * Puts a PasswordDialog model on screen. The constructor builds a masked entry with OK and Cancel
 * and fills them from the model. OK writes the entry back and asks the model, and the window
 * closes as accepted once the model agrees. Cancel rejects the dialog and leaves the model's
 * password as it was.
 */
#include "template/ui/frmPassword.h"

#include "shell/ui/DialogControls.h"
#include "template/PasswordDialog.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

frmPassword::frmPassword(PasswordDialog& model, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
    , m_model(model)
    , m_txtPassword(new QLineEdit(this))
{
    setObjectName(model.dialogName());
    auto* cmdOK = new QPushButton(this);
    auto* cmdCancel = new QPushButton(this);
    m_txtPassword->setObjectName(QStringLiteral("txtPassword"));
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    m_txtPassword->setEchoMode(QLineEdit::Password);
    cmdOK->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_txtPassword);
    layout->addLayout(buttons);

    setWindowTitle(model.caption);
    // The box has no label: the window's caption names it.
    nameAfter(m_txtPassword, model.caption);
    putCaption(cmdOK, model.captions.value(QStringLiteral("cmdOK")));
    putCaption(cmdCancel, model.captions.value(QStringLiteral("cmdCancel")));
    m_txtPassword->setText(model.txtPassword);

    connect(cmdOK, &QPushButton::clicked, this, &frmPassword::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    setMinimumWidth(twipsToPixels(4000, this));
    adjustSize();
    // Fixed last, after adjustSize() has fitted the window to its captions and the minimum width.
    setFixedSize(size());
}

void frmPassword::cmdOK_Click()
{
    // Stored first: the model's cmdOK_Click() takes no argument and gets the entry through this
    // field.
    m_model.txtPassword = m_txtPassword->text();
    if (m_model.cmdOK_Click()) {
        accept();
    } else {
        focusChild(this, m_model.focus);
    }
}
