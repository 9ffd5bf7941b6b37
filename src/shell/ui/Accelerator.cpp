/*
 * Writes a caption and its access-key position in the "&" notation Qt reads, and puts it on a
 * control according to the control's kind. The two-argument GetAccelerator takes the key from the
 * one-argument form and the marked text from mnemonicText. A widget of another kind gets the bare
 * caption as its window title; a null control is ignored.
 */
#include "shell/ui/Accelerator.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>

QString plainText(const QString& caption)
{
    QString text = caption;
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

QString mnemonicText(const Accelerated& accelerated)
{
    const QString& caption = accelerated.caption;
    if (accelerated.keyIndex < 0 || accelerated.keyIndex >= caption.size())
        return plainText(caption);
    // Each half is escaped on its own, so the marker is not doubled: "R&D Save" with keyIndex 4
    // becomes "R&&D &Save".
    return plainText(caption.left(accelerated.keyIndex)) + QLatin1Char('&')
        + plainText(caption.mid(accelerated.keyIndex));
}

void GetAccelerator(const QString& caption, QWidget* control)
{
    const Accelerated accelerated = GetAccelerator(caption);
    const QString text = mnemonicText(accelerated);
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(control))
        // A label reads "&" as a key marker only when it has a buddy to hand the focus to.
        label->setText(label->buddy() ? text : accelerated.caption);
    else if (auto* frame = qobject_cast<QGroupBox*>(control))
        frame->setTitle(text);
    else if (control)
        control->setWindowTitle(accelerated.caption);
}
