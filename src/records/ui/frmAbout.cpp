/*
 * Builds the About box from its form, fills it with resource texts and centres it on the primary
 * screen's available area. The texts have to be in place before adjustSize(), because the size
 * found there is then fixed and a longer caption set later could not widen the window.
 */
#include "records/ui/frmAbout.h"

#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"
#include "shell/ui/Accelerator.h"

#include "ui_frmAbout.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

frmAbout::frmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
    , m_ui(std::make_unique<Ui::frmAbout>())
{
    m_ui->setupUi(this);
    const int side = style()->pixelMetric(QStyle::PM_LargeIconSize) * 2;
    m_ui->Image1->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(side, side));
    InitializeCaption();
    connect(m_ui->cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    adjustSize();
    setFixedSize(size());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Defined here, where Ui::frmAbout is a complete type, as unique_ptr needs to delete it.
frmAbout::~frmAbout() = default;

void frmAbout::InitializeCaption()
{
    setWindowTitle(RT(75));
    m_ui->lblProgram->setText(RT(76));
    m_ui->lblVersion->setText(RT(77) + ProgramVersion());
    m_ui->lblCompany->setText(RT(78));
    GetAccelerator(RT(79), m_ui->cmdOK);
}

void mnuHelpAbout_Click(QWidget* owner)
{
    frmAbout about(owner);
    about.exec();
}
