#pragma once

#include <QString>

class Program;
class QObject;

// What lets a site watch the headless server once its link listens: the HTTP endpoint of metrics,
// status page and health checks when httpAddress is given ("ADDRESS:PORT"), and the service
// manager's readiness, status lines and watchdog. *message says where the endpoint listens. False
// with *error set when the endpoint cannot listen.
bool startServeWatch(Program& program, const QString& httpAddress, QObject* context, QString* message, QString* error);

// Whether text is an address the endpoint can listen on.
bool validHttpAddress(const QString& text);
