/*
 * Edits the link settings model through two text boxes. The model must be loaded before
 * construction, since its captions and values are copied into the widgets once, there. On OK the
 * typed text goes back to the model, which alone decides whether it is acceptable: the window then
 * closes, or stays open with the focus sent to the box the model names. The model is held by
 * reference and must outlive the window.
 */
#include "link/ui/frmWinsockProperties.h"

#include "link/WinsockPropertiesDialog.h"
#include "shell/ui/DialogControls.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

frmWinsockProperties::frmWinsockProperties(WinsockPropertiesDialog& model, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
    , m_model(model)
    , m_lblLocalPort(new QLabel(this))
    , m_txtLocalPort(new QLineEdit(this))
    , m_lblClientQty(new QLabel(this))
    , m_txtClientQty(new QLineEdit(this))
    , m_cmdOK(new QPushButton(this))
{
    setObjectName(model.dialogName());
    m_lblLocalPort->setObjectName(QStringLiteral("lblLocalPort"));
    m_txtLocalPort->setObjectName(QStringLiteral("txtLocalPort"));
    m_lblClientQty->setObjectName(QStringLiteral("lblClientQty"));
    m_txtClientQty->setObjectName(QStringLiteral("txtClientQty"));
    m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
    // The length limits do not replace the range check: 99999 can be typed as a port, but the
    // model refuses it on OK.
    m_txtLocalPort->setMaxLength(WinsockPropertiesDialog::PortMaxLength);
    m_txtClientQty->setMaxLength(WinsockPropertiesDialog::QuantityMaxLength);
    // A shortcut key in a label moves the focus to its buddy, as a label cannot take input itself.
    m_lblLocalPort->setBuddy(m_txtLocalPort);
    m_lblClientQty->setBuddy(m_txtClientQty);
    m_cmdOK->setDefault(true);

    auto* fields = new QFormLayout;
    fields->addRow(m_lblLocalPort, m_txtLocalPort);
    fields->addRow(m_lblClientQty, m_txtClientQty);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cmdOK);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    setWindowTitle(model.caption);
    putCaption(m_lblLocalPort, model.captions.value(QStringLiteral("lblLocalPort")));
    putCaption(m_lblClientQty, model.captions.value(QStringLiteral("lblClientQty")));
    putCaption(m_cmdOK, model.captions.value(QStringLiteral("cmdOK")));
    nameAfter(m_txtLocalPort, model.captions.value(QStringLiteral("lblLocalPort")).caption);
    nameAfter(m_txtClientQty, model.captions.value(QStringLiteral("lblClientQty")).caption);
    m_txtLocalPort->setText(model.txtLocalPort);
    m_txtClientQty->setText(model.txtClientQty);

    connect(m_cmdOK, &QPushButton::clicked, this, &frmWinsockProperties::cmdOK_Click);
    // Fixed last, so that the captions and values already set count towards the size.
    adjustSize();
    setFixedSize(size());
}

void frmWinsockProperties::cmdOK_Click()
{
    // Both texts are handed over before the check, because the model tests its own strings and not
    // the widgets.
    m_model.txtLocalPort = m_txtLocalPort->text();
    m_model.txtClientQty = m_txtClientQty->text();
    if (m_model.cmdOK_Click())
        accept();
    else
        focusChild(this, m_model.focus);
}
