#pragma once

#include <QObject>

// How far a long task is (a conversion, the mapping dialog's loading, Save As). The task moves it;
// the progress bar prgProcess at the bottom of the main window shows it.
class TaskProgress : public QObject
{
    Q_OBJECT
public:
    int maximum() const { return m_maximum; }
    int value() const { return m_value; }
    bool isVisible() const { return m_visible; }

    // A new range from 0 to maximum (at least 1), the value back at 0.
    void start(int maximum);
    // Kept within the range.
    void setValue(int value);
    void advance(int step = 1) { setValue(m_value + step); }
    void finish() { setValue(m_maximum); }
    void setVisible(bool visible);
    void reset();

Q_SIGNALS:
    void changed();

private:
    int m_maximum = 100;
    int m_value = 0;
    bool m_visible = false;
};
