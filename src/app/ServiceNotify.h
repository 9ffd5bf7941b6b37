#pragma once

#include <QString>

class QObject;

// Tells the service manager how the headless server stands, when it runs as a systemd service of
// Type=notify (NOTIFY_SOCKET set); does nothing otherwise.
namespace ServiceNotify {

// The link listens: the service is up.
void ready(const QString& status);
// A line for `systemctl status`.
void status(const QString& status);
void stopping();
// When the service has a watchdog (WATCHDOG_USEC), pings it from the event loop at half its
// interval: a loop that stops turning stops the pings, and systemd restarts the service.
void startWatchdog(QObject* context);

} // namespace ServiceNotify
