/*
 * Sends readiness, status text, stopping and watchdog pings to systemd as sd_notify assignments,
 * several in one message being parted by newlines.
 */
#include "app/ServiceNotify.h"

#include <QTimer>

#include <systemd/sd-daemon.h>

namespace ServiceNotify {

void ready(const QString& status)
{
    sd_notify(0, QByteArray(QByteArrayLiteral("READY=1\nSTATUS=") + status.toUtf8()).constData());
}

void status(const QString& status)
{
    sd_notify(0, QByteArray(QByteArrayLiteral("STATUS=") + status.toUtf8()).constData());
}

void stopping()
{
    sd_notify(0, "STOPPING=1");
}

void startWatchdog(QObject* context)
{
    uint64_t usec = 0;
    // unset_environment 0: a child the server starts would not inherit it, but it starts none.
    if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0)
        return;
    auto* timer = new QTimer(context);
    // Microseconds divided by 2000 are milliseconds at half the interval: 30000000 gives 15000.
    // The bounds keep the timer between 1 ms and one hour.
    timer->setInterval(int(qBound<uint64_t>(1, usec / 2000, 3600 * 1000)));
    QObject::connect(timer, &QTimer::timeout, timer, [] { sd_notify(0, "WATCHDOG=1"); });
    timer->start();
    sd_notify(0, "WATCHDOG=1");
}

} // namespace ServiceNotify
