/*
 * Shows one terminal's address and port from a model that must be filled beforehand. The
 * constructor builds and arranges the widgets, then copies the model's captions and values once,
 * so later changes to the model do not appear. OK only closes the dialog and hands nothing back.
 */
#include "link/ui/frmClientProperties.h"

#include "link/ClientPropertiesDialog.h"
#include "shell/ui/DialogControls.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

frmClientProperties::frmClientProperties(ClientPropertiesDialog& model, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(model.dialogName());
    auto* lblIP = new QLabel(this);
    auto* txtIP = new QLineEdit(this);
    auto* lblPort = new QLabel(this);
    auto* txtPort = new QLineEdit(this);
    auto* cmdOK = new QPushButton(this);
    lblIP->setObjectName(QStringLiteral("lblIP"));
    txtIP->setObjectName(QStringLiteral("txtIP"));
    lblPort->setObjectName(QStringLiteral("lblPort"));
    txtPort->setObjectName(QStringLiteral("txtPort"));
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    // Shown to be read or copied; nothing reads the boxes back.
    txtIP->setReadOnly(true);
    txtPort->setReadOnly(true);
    // Enter presses the default button, so it closes the window too.
    cmdOK->setDefault(true);

    auto* fields = new QFormLayout;
    fields->addRow(lblIP, txtIP);
    fields->addRow(lblPort, txtPort);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    // Built with the dialog as parent, this layout is installed on it; addLayout then takes
    // ownership of the two nested layouts.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    setWindowTitle(model.caption);
    putPlainCaption(lblIP, model.lblIP);
    putPlainCaption(lblPort, model.lblPort);
    putCaption(cmdOK, model.cmdOK);
    nameAfter(txtIP, model.lblIP);
    nameAfter(txtPort, model.lblPort);
    txtIP->setText(model.txtIP);
    txtPort->setText(model.txtPort);

    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    // The size is frozen only after the captions and texts are in, because adjustSize works from
    // what the widgets hold at that moment.
    adjustSize();
    setFixedSize(size());
}
