#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class frmProgress;
}

// The progress window shown while the last working state is reopened at start: the caller raises
// the bar as its work goes on and unloads the window when done.
class frmProgress : public QDialog
{
    Q_OBJECT
public:
    explicit frmProgress(QWidget* parent = nullptr);
    ~frmProgress() override;

    int progress() const;
    void setProgress(int value);
    void addProgress(int step) { setProgress(progress() + step); }

    // Fills the bar, so that it is seen full as the window goes, and closes the window.
    void unload();

protected:
    // Only the caller ends the window; Esc and the window's close do not.
    void reject() override {}

private:
    void InitializeCaption();
    void centre();

    std::unique_ptr<Ui::frmProgress> m_ui;
};
