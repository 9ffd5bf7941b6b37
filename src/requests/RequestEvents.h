#pragma once

#include <QObject>
#include <QString>

// What the request handling tells those who show it: the main window shows the request in hand in
// its status bar and reads the shown table again a moment after the last request that may have
// touched it.
class RequestEvents : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // A request reaches its handler (the manager window is open).
    void requestTaken(const QString& request);
    // A request that may have changed a table was handled.
    void tablesTouched();
    // A request works on a lookup's table, or brings a reading: the manager window shows the
    // Database tab, or the RF Reading tab.
    void lookupRequested();
    void readingRequested();
};

RequestEvents& requestEvents();
