/*
 * Puts the program's questions to the user through Qt message boxes, file dialogs and registered
 * windows. A dialog model is matched to its window by name: registerWindow stores a function under
 * the name, and exec looks it up and calls it with the owner and the model. The owner is a guarded
 * pointer, so it is null before one is set and after the owner is destroyed; the boxes then open
 * without a parent.
 */
#include "shell/ui/WidgetDialogs.h"

#include <QFileDialog>
#include <QMessageBox>

Dialogs::Answer WidgetDialogs::message(Icon icon, Buttons buttons, const QString& caption, const QString& text)
{
    QMessageBox box(m_owner);
    box.setWindowTitle(caption);
    box.setText(text);
    switch (icon) {
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    switch (buttons) {
    case Buttons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Buttons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case Buttons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Cancel:
        return Answer::Cancel;
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    default:
        // OK ends here, as does a box closed without a listed result. An OK/Cancel box with no
        // button clicked counts as Cancel; a box with OK alone gives Ok however it was closed.
        return buttons == Buttons::OkCancel && box.clickedButton() == nullptr ? Answer::Cancel : Answer::Ok;
    }
}

QString WidgetDialogs::toQtFilter(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList result;
    // Parts are taken in pairs, and a last part without a partner is dropped. "Text (.txt)|*.txt"
    // becomes "Text (.txt) (*.txt)", as Qt reads the patterns from the final parentheses.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        result.append(parts[i] + QStringLiteral(" (") + parts[i + 1] + QLatin1Char(')'));
    return result.join(QStringLiteral(";;"));
}

QString WidgetDialogs::openFileName(const QString& title, const QString& filter, const QString& folder)
{
    return QFileDialog::getOpenFileName(m_owner, title, folder, toQtFilter(filter));
}

QString WidgetDialogs::saveFileName(const QString& title, const QString& filter, const QString& folder)
{
    return QFileDialog::getSaveFileName(m_owner, title, folder, toQtFilter(filter));
}

bool WidgetDialogs::exec(ModalDialog& dialog)
{
    const auto it = m_windows.constFind(dialog.dialogName());
    // A dialog with no registered window gives false and nothing is shown; the end test must come
    // first, since the end iterator cannot be dereferenced.
    return it != m_windows.constEnd() && (*it)(m_owner, dialog);
}

bool WidgetDialogs::canAskAgain(const ModalDialog& dialog) const
{
    // A person is there to answer any window that can be drawn.
    return m_windows.contains(dialog.dialogName());
}

void WidgetDialogs::registerWindow(const QString& name, std::function<bool(QWidget*, ModalDialog&)> show)
{
    // Registering a name again replaces its earlier function.
    m_windows.insert(name, std::move(show));
}
