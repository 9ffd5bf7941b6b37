#pragma once

#include "shell/Dialogs.h"

#include <QMap>
#include <QPointer>
#include <QWidget>

#include <functional>

// The seam drawn with real message boxes and file dialogs, owned by the main window.
class WidgetDialogs : public Dialogs
{
public:
    explicit WidgetDialogs(QWidget* owner = nullptr) : m_owner(owner) {}

    void setOwner(QWidget* owner) { m_owner = owner; }

    Answer message(Icon icon, Buttons buttons, const QString& caption, const QString& text) override;
    QString openFileName(const QString& title, const QString& filter, const QString& folder) override;
    QString saveFileName(const QString& title, const QString& filter, const QString& folder) override;
    bool exec(ModalDialog& dialog) override;
    bool canAskAgain(const ModalDialog& dialog) const override;

    // Windows register how to show the dialog models they draw.
    void registerWindow(const QString& name, std::function<bool(QWidget* owner, ModalDialog&)> show);

    // Converts the system's "Name (.ext)|*.ext|..." filter into the form of the file dialog.
    static QString toQtFilter(const QString& filter);

private:
    QPointer<QWidget> m_owner;
    QMap<QString, std::function<bool(QWidget*, ModalDialog&)>> m_windows;
};
