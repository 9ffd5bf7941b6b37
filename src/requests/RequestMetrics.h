#pragma once

#include "shell/Histogram.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <deque>

class Link;
class RFManager;

// Counts the terminals' requests as they pass, by kind and outcome, with the time from each
// request's arrival to its reply, for the server's metrics and status page. It only listens to what
// the link tells (a request arrived, a reply was handed over, a terminal came or went): the gate
// answers a terminal's requests in their order, so each reply belongs to the oldest request of its
// slot that its first three characters answer; the older ones it passes got no reply (dropped).
// Everything runs on the event loop and costs a few counters per request.
class RequestMetrics : public QObject
{
    Q_OBJECT
public:
    enum class Kind { Lookup, Update, Insert, Reading, ClosedManager, Other };
    enum class Outcome { Answered, NotFound, NG, Dropped };
    static constexpr int KindCount = 6;
    static constexpr int OutcomeCount = 4;
    // Requests a terminal may have waiting for their replies before the oldest are given up as
    // dropped: far above what the gate holds for one terminal.
    static constexpr std::size_t PendingCap = 4096;

    RequestMetrics(Link& link, RFManager& manager, QObject* parent = nullptr);

    quint64 count(Kind kind, Outcome outcome) const { return m_counts[int(kind)][int(outcome)]; }
    quint64 total() const;
    const Histogram& latency(Kind kind) const { return m_latency[int(kind)]; }
    // Requests that arrived and have neither a reply nor a known end yet.
    quint64 inFlight() const;

    // What the status page shows of a slot's terminal.
    struct SlotView
    {
        QDateTime connectedSince;
        quint64 requests = 0;
        QString lastRequest;
    };
    const SlotView& slot(int s) const;

    static const char* kindName(Kind kind);
    static const char* outcomeName(Outcome outcome);

private:
    struct Pending
    {
        Kind kind;
        quint64 replyPrefix; // the three characters its reply begins with
        std::chrono::steady_clock::time_point arrival;
    };
    struct SlotState
    {
        SlotView view;
        std::deque<Pending> pending;
    };

    void arrived(int slot, const QString& request);
    void replied(int slot, const QString& reply);
    void dropAll(int slot);
    void settle(const Pending& pending, Outcome outcome, std::chrono::steady_clock::time_point now);
    bool validSlot(int slot) const { return slot >= 1 && slot < int(m_slots.size()); }

    RFManager& m_manager;
    std::array<std::array<quint64, OutcomeCount>, KindCount> m_counts{};
    std::array<Histogram, KindCount> m_latency;
    std::array<SlotState, 101> m_slots;
};
