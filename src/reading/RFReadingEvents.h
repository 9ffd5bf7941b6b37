#pragma once

#include <QObject>
#include <QString>

// Whether readings are taken, and what the received-data side tells those who show it: the
// toolbar's Start and Stop buttons and the manager window's reading tab follow these signals rather
// than being written by the reading code.
class RFReadingEvents : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Terminals' readings are refused while reading is stopped ("Start" offered) and taken
    // otherwise.
    bool stopped() const { return m_stopped; }
    void setStopped(bool stopped);

Q_SIGNALS:
    void stoppedChanged(bool stopped);
    // The received-data file was renamed: its count starts again from 0 and the echo is emptied.
    void countReset();
    // A terminal's reading was written to the file as line, the count of readings now count.
    void readingWritten(const QString& line, int count);

private:
    bool m_stopped = false;
};
