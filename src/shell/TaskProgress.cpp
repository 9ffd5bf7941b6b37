/*
 * Keeps the value between 0 and the maximum and emits changed() on every call, even when nothing
 * moved, so a listener simply reads the state again.
 */
#include "shell/TaskProgress.h"

void TaskProgress::start(int maximum)
{
    m_maximum = qMax(1, maximum);
    m_value = 0;
    Q_EMIT changed();
}

void TaskProgress::setValue(int value)
{
    m_value = qBound(0, value, m_maximum);
    Q_EMIT changed();
}

void TaskProgress::setVisible(bool visible)
{
    m_visible = visible;
    Q_EMIT changed();
}

void TaskProgress::reset()
{
    m_maximum = 100;
    m_value = 0;
    m_visible = false;
    Q_EMIT changed();
}
