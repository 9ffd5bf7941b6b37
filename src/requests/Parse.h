#pragma once

#include "requests/Handlers.h"

#include <QString>

#include <functional>

// The terminal requests: Parse takes each complete request of a slot, answers for the database
// while the manager window is closed, and otherwise dispatches by command letter. It returns the
// reply for the gate to send. A request whose handling fails is dropped silently: no reply, no log.
Reply Parse(RequestContext& context, const QString& request);

// The lookup, update and insert requests; body is the request without its command letter.
Reply Querty(RequestContext& context, const QString& body);
Reply Update(RequestContext& context, const QString& body);
Reply Insert(RequestContext& context, const QString& body);

// The procedures the handlers call: the ones of Handlers.h, or a test's own.
struct RequestProcedures
{
    std::function<RequestResult(RequestContext& context, int L, int F, const QString& key)> query;
    std::function<RequestResult(RequestContext& context, int L, int F, const QString& data)> update;
    std::function<RequestResult(RequestContext& context, int L, int F, const QString& data)> insert;
    std::function<RequestResult(RequestContext& context, const QString& body)> reading;

    // The ones of Handlers.h.
    static RequestProcedures standard();
};
