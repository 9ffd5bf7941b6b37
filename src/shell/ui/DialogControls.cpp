/*
 * Helpers that put captions, accessible names, sizes, positions and focus on the controls of a
 * dialog window. Captions go through putCaption, which picks the setter by the control's type.
 */
#include "shell/ui/DialogControls.h"

#include "shell/ui/Accelerator.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>

void putCaption(QWidget* control, const Accelerated& caption)
{
    const QString text = mnemonicText(caption);
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(control))
        // A label reads "&" as a key marker only when it has a buddy to hand the focus to.
        label->setText(label->buddy() ? text : caption.caption);
    else if (auto* frame = qobject_cast<QGroupBox*>(control))
        frame->setTitle(text);
    // Set for a control of any type, even one that none of the branches above gives a text.
    control->setAccessibleName(caption.caption);
}

void putPlainCaption(QWidget* control, const QString& caption)
{
    putCaption(control, Accelerated{caption, QChar(), -1});
}

void nameAfter(QWidget* box, const QString& caption)
{
    QString name = GetAccelerator(caption).caption.trimmed();
    // Trimmed first, so that a colon followed by blanks is the last character: "Name: " becomes
    // "Name".
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    box->setAccessibleName(name);
}

int twipsToPixels(int twips, const QWidget* widget)
{
    const QScreen* screen = widget && widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInchX() : 96.0;
    // 1440 twips make an inch: 1500 twips are 100 pixels at 96 dots per inch and 150 at 144.
    return qRound(twips * dpi / 1440.0);
}

void centreOnScreen(QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    // The screen's own origin is added because a second screen need not start at 0: a window 900
    // wide on a screen 1920 wide that starts at 1920 goes to 2430. The window needs its final size
    // before this call.
    window->move(area.left() + (area.width() - window->width()) / 2,
                 area.top() + (area.height() - window->height()) / 2);
}

void focusChild(QWidget* window, const QString& name)
{
    auto* control = window->findChild<QWidget*>(name);
    if (!control)
        return;
    control->setFocus(Qt::OtherFocusReason);
    if (auto* box = qobject_cast<QLineEdit*>(control))
        box->selectAll();
}
