#pragma once

#include "requests/RequestGate.h"

#include <QPointer>

// A reply the gate holds for a terminal until whoever has this ticket sends it (the keyed road's
// callback, once the server has answered).
struct HeldReply
{
    QPointer<RequestGate> gate;
    RequestGate::Held held;

    // Nothing when the gate or the terminal has gone.
    void send(const QString& reply) const
    {
        if (gate)
            gate->sendHeld(held, reply);
    }
    void recoveryBegan() const
    {
        if (gate)
            gate->recoveryBegan(held);
    }
};

// The gate's side of the request in hand, as its handler is handed it: the transaction the request
// reads and writes in, and the ticket of a reply someone else sends later. Outside a terminal's
// request (answering() false) reads and writes commit on their own.
class RequestTurn
{
public:
    explicit RequestTurn(RequestGate& gate) : m_gate(&gate) {}

    bool answering() const { return m_gate->answering(); }
    // The manager's table the request works on, and where what it does is told.
    RFManager& manager() const { return m_gate->manager(); }
    // The template records the request reads (and whose current lookup it sets).
    Records& records() const { return m_gate->records(); }
    RequestEvents& events() const { return m_gate->events(); }
    void beginRead() { m_gate->beginRead(); }
    void beginWrite() { m_gate->beginWrite(); }
    void writeFailed(const DbError& error) { m_gate->writeFailed(error); }
    // Before the manager's record set shows another table.
    void commit() { m_gate->commit(); }
    HeldReply holdReply() { return {m_gate, m_gate->holdReply()}; }

private:
    RequestGate* m_gate;
};
