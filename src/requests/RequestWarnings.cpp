#include "requests/RequestWarnings.h"

#include "link/Link.h"
#include "requests/RequestEvents.h"
#include "shell/ResourceText.h"

#include <QList>

#include <limits>

namespace {

// How long the same warning from one slot is counted instead of shown.
constexpr int RepeatWindowMs = 1000;

} // namespace

RequestWarnings::RequestWarnings(Link& link, RequestEvents& events) : m_link(link), m_events(events)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { endWindows(0); });
    connect(&link, &Link::terminalConnected, this, [this](int slot) { endWindows(slot); });
}

void RequestWarnings::warn(int slot, int caption, int text)
{
    const quint64 key = keyOf(slot, caption, text);
    const auto it = m_windows.find(key);
    if (it != m_windows.end()) {
        ++it->repeats;
        return;
    }
    m_windows.insert(key, {slot, caption, text, QDeadlineTimer(RepeatWindowMs), 0});
    schedule();
    // Shown, it runs a message box's own event loop: nothing of the windows is held across it.
    Q_EMIT m_events.warning(RT(caption), RT(text));
}

void RequestWarnings::reset()
{
    m_windows.clear();
    m_timer.stop();
}

quint64 RequestWarnings::keyOf(int slot, int caption, int text)
{
    return (quint64(quint32(slot)) << 32) | (quint64(quint16(caption)) << 16) | quint16(text);
}

// Ends the windows whose second is over, or every window of a slot that has a new terminal.
// A window that counted repeats shows their count; one that runs on by time counts the next
// second in turn.
void RequestWarnings::endWindows(int newTerminalSlot)
{
    QList<Window> counted;
    for (auto it = m_windows.begin(); it != m_windows.end();) {
        const bool due = newTerminalSlot > 0 ? it->slot == newTerminalSlot : it->ends.hasExpired();
        if (!due) {
            ++it;
            continue;
        }
        if (it->repeats > 0)
            counted.append(*it);
        if (it->repeats == 0 || newTerminalSlot > 0) {
            it = m_windows.erase(it);
            continue;
        }
        it->repeats = 0;
        it->ends = QDeadlineTimer(RepeatWindowMs);
        ++it;
    }
    schedule();
    for (const Window& w : counted) {
        Q_EMIT m_events.warning(
            RT(w.caption),
            RT(w.text) + QStringLiteral(" (%1 more from %2)").arg(w.repeats).arg(m_link.buttonKey(w.slot)));
    }
}

void RequestWarnings::schedule()
{
    qint64 soonest = std::numeric_limits<qint64>::max();
    for (const Window& w : std::as_const(m_windows))
        soonest = qMin(soonest, w.ends.remainingTime());
    if (m_windows.isEmpty())
        m_timer.stop();
    else
        m_timer.start(int(qMax<qint64>(soonest, 0)));
}
