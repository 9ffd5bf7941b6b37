#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QTimer>

class Link;
class RequestEvents;

// The warnings about terminals' bad requests. A terminal that repeats a bad request at full speed
// would put the same warning in the log thousands of times a second: the first is shown at once,
// the same warning from the same slot within the next second is only counted, and the count is
// shown when that second is over, so at most once a second while the repeats go on. A new
// terminal in the slot starts afresh, after the count of the one before it.
class RequestWarnings : public QObject
{
public:
    // Follows link's terminals for as long as both exist; the warnings go out through events.
    RequestWarnings(Link& link, RequestEvents& events);

    // Tells, or counts, the warning of resource texts caption and text about a request of slot.
    void warn(int slot, int caption, int text);
    // Forgets every count without showing it.
    void reset();

private:
    struct Window
    {
        int slot;
        int caption;
        int text;
        QDeadlineTimer ends;
        quint64 repeats;
    };

    static quint64 keyOf(int slot, int caption, int text);
    void endWindows(int newTerminalSlot);
    void schedule();

    Link& m_link;
    RequestEvents& m_events;
    QHash<quint64, Window> m_windows;
    QTimer m_timer;
};
