#pragma once

#include <QObject>
#include <QString>

// What the request handling tells those who show it: the main window shows the request in hand in
// its status bar and reads the shown table again a moment after the last request that may have
// touched it; the warnings about bad requests are shown to the user.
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
    // A terminal's bad request, or the count of its repeats, to be shown as a warning.
    void warning(const QString& caption, const QString& text);
    // A request met an error that goes to the error log, which ends the run (the module and
    // procedure it is logged under).
    void failed(const QString& module, const QString& procedure, qint64 number, const QString& description);
    // A request works on a lookup's table, or brings a reading: the manager window shows the
    // Database tab, or the RF Reading tab.
    void lookupRequested();
    void readingRequested();
};
