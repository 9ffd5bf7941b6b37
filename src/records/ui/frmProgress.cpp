/*
 * Runs a modeless window with a bar from 0 to 100, which the caller moves through setProgress and
 * ends through unload.
 */
#include "records/ui/frmProgress.h"

#include "shell/ResourceText.h"

#include "ui_frmProgress.h"

#include <QGuiApplication>
#include <QScreen>

frmProgress::frmProgress(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_ui(std::make_unique<Ui::frmProgress>())
{
    m_ui->setupUi(this);
    setModal(false);
    InitializeCaption();
    m_ui->prgProgress->setMaximum(100);
    m_ui->prgProgress->setValue(0);
    centre();
}

frmProgress::~frmProgress() = default;

void frmProgress::InitializeCaption()
{
    setWindowTitle(RT(465));
    m_ui->lblProgress->setText(RT(466));
}

void frmProgress::centre()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

int frmProgress::progress() const
{
    return m_ui->prgProgress->value();
}

void frmProgress::setProgress(int value)
{
    // The value is clamped first, because QProgressBar ignores one outside its range: a step of 30
    // from 90 gives 100 instead of leaving the bar at 90.
    m_ui->prgProgress->setValue(qBound(m_ui->prgProgress->minimum(), value, m_ui->prgProgress->maximum()));
}

void frmProgress::unload()
{
    m_ui->prgProgress->setValue(m_ui->prgProgress->maximum());
    // done() closes the window directly, since reject() is overridden to do nothing.
    done(QDialog::Accepted);
}
