#pragma once

#include <QObject>

// What the received-data side tells those who show it: the manager window's reading tab follows
// these signals rather than being written by the reading code.
class RFReadingEvents : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // The received-data file was renamed: its count starts again from 0 and the echo is emptied.
    void countReset();
};

RFReadingEvents& rfReadingEvents();
