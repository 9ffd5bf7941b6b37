#pragma once

#include "requests/Handlers.h"

#include <QString>

#include <functional>

// The terminal requests: Parse takes each complete request of a slot, answers for the database
// while the manager window is closed, and otherwise dispatches by command letter. A request whose
// handling fails is dropped silently: no reply, no log.
void Parse(int slot, const QString& request);

// The lookup, update and insert requests; body is the request without its command letter.
void Querty(int slot, const QString& body);
void Update(int slot, const QString& body);
void Insert(int slot, const QString& body);

// Makes Parse the terminal link's request handler.
void installRequestParser();

// The procedures the handlers call, the ones of Handlers.h unless replaced.
// Use only for testing.
struct RequestProcedures
{
    std::function<RequestResult(int L, int F, const QString& key)> query;
    std::function<RequestResult(int L, int F, const QString& data)> update;
    std::function<RequestResult(int L, int F, const QString& data)> insert;
    std::function<void(int slot, const QString& body)> reading;
};
RequestProcedures& requestProcedures();
void resetRequestProcedures();
