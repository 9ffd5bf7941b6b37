#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>

// Small helpers the dialog windows share to make their controls: every control carries the
// system's name as its object name and a name a screen reader can say.
namespace WindowControls {

// "txtPrompt(3)", the name of element i of a control array.
inline QString indexed(const char* name, int i)
{
    return QString::fromLatin1(name) + QLatin1Char('(') + QString::number(i) + QLatin1Char(')');
}

template <typename W>
W* named(W* widget, const QString& objectName)
{
    widget->setObjectName(objectName);
    return widget;
}

// A text box the user reads but never changes.
inline QLineEdit* readOnlyBox(const QString& objectName, QWidget* parent)
{
    auto* box = named(new QLineEdit(parent), objectName);
    box->setReadOnly(true);
    return box;
}

inline QLabel* label(const QString& objectName, QWidget* parent)
{
    auto* l = named(new QLabel(parent), objectName);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Sets a caption on a label shown as it is, and names the label after it.
inline void caption(QLabel* label, const QString& text)
{
    label->setText(text);
    label->setAccessibleName(text);
}

} // namespace WindowControls
