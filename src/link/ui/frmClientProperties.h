#pragma once

#include <QDialog>

class ClientPropertiesDialog;

// The address and port of one connected terminal, for display only.
class frmClientProperties : public QDialog
{
    Q_OBJECT
public:
    frmClientProperties(ClientPropertiesDialog& model, QWidget* parent = nullptr);
};
