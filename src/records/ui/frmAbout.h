#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class frmAbout;
}

// The About box of the Help menu: the program's name, version and maker.
class frmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit frmAbout(QWidget* parent = nullptr);
    ~frmAbout() override;

private:
    void InitializeCaption();

    std::unique_ptr<Ui::frmAbout> m_ui;
};

// Shows the About box modally over owner.
void mnuHelpAbout_Click(QWidget* owner);
