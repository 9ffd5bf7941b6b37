/*
 * Matches each terminal's replies to its earlier requests and keeps a count per kind and outcome,
 * plus arrival-to-reply times. An arriving request is classified, given the three-character prefix
 * its reply should start with, and queued for its slot. A reply takes requests off the front of
 * that queue until one has its prefix. Whatever ends a request, be it a reply, a terminal change
 * or a full queue, passes through settle(), which alone changes the counters and histograms.
 */
#include "requests/RequestMetrics.h"

#include "database/RFManager.h"
#include "link/Link.h"
#include "requests/Handlers.h"

namespace {

// Gives each UTF-16 unit 16 bits, the first one highest, so prefix >> 32 yields the first
// character again.
quint64 packPrefix(QChar a, QChar b, QChar c)
{
    return (quint64(a.unicode()) << 32) | (quint64(b.unicode()) << 16) | quint64(c.unicode());
}

// Text shorter than three characters is padded with null characters, so an empty one gives 0.
quint64 prefixOf(const QString& text)
{
    auto at = [&text](qsizetype i) { return i < text.size() ? text.at(i) : QChar(); };
    return packPrefix(at(0), at(1), at(2));
}

QChar digitChar(const QString& text, qsizetype at)
{
    return QChar(char16_t(u'0' + digitAt(text, at)));
}

} // namespace

RequestMetrics::RequestMetrics(Link& link, RFManager& manager, QObject* parent) : QObject(parent), m_manager(manager)
{
    connect(&link, &Link::requestReceived, this, &RequestMetrics::arrived);
    connect(&link, &Link::replySent, this, &RequestMetrics::replied);
    connect(&link, &Link::terminalConnected, this, [this](int s, const QString&) {
        if (!validSlot(s))
            return;
        // Must come before the view is replaced and new requests arrive, or the new terminal's
        // replies would be matched against its predecessor's requests.
        dropAll(s);
        m_slots[s].view = SlotView{QDateTime::currentDateTimeUtc(), 0, QString()};
    });
    // The view stays as it was, so slot() still shows the departed terminal until another
    // connects.
    connect(&link, &Link::terminalClosed, this, [this](int s) {
        if (validSlot(s))
            dropAll(s);
    });
}

// Sums settled requests only; those still pending are in inFlight().
quint64 RequestMetrics::total() const
{
    quint64 sum = 0;
    for (const auto& outcomes : m_counts) {
        for (const quint64 n : outcomes)
            sum += n;
    }
    return sum;
}

quint64 RequestMetrics::inFlight() const
{
    quint64 sum = 0;
    for (const SlotState& state : m_slots)
        sum += state.pending.size();
    return sum;
}

const RequestMetrics::SlotView& RequestMetrics::slot(int s) const
{
    // Static because the function returns a reference, which must stay valid for a slot out of
    // range too.
    static const SlotView none;
    return validSlot(s) ? m_slots[s].view : none;
}

void RequestMetrics::arrived(int s, const QString& request)
{
    if (!validSlot(s))
        return;
    SlotState& state = m_slots[s];
    ++state.view.requests;
    state.view.lastRequest = request;
    const auto now = std::chrono::steady_clock::now();
    const QChar command = request.isEmpty() ? QChar() : request.at(0);
    Pending pending{Kind::Other, 0, now};
    if (!m_manager.blnActive) {
        // Answered at once for the closed manager window: a lookup with nothing, the rest NG.
        pending.kind = Kind::ClosedManager;
        // Built from the raw characters, with nulls where the request is too short; the branches
        // below take their digits through digitAt() instead.
        pending.replyPrefix = command == QLatin1Char('Q')
            ? packPrefix(QLatin1Char('D'), request.size() > 1 ? request.at(1) : QChar(),
                         request.size() > 2 ? request.at(2) : QChar())
            : prefixOf(request);
    } else if (command == QLatin1Char('Q')) {
        pending.kind = Kind::Lookup;
        pending.replyPrefix = packPrefix(QLatin1Char('D'), digitChar(request, 1), digitChar(request, 2));
    } else if (command == QLatin1Char('U')) {
        pending.kind = Kind::Update;
        pending.replyPrefix = packPrefix(command, digitChar(request, 1), digitChar(request, 2));
    } else if (command == QLatin1Char('I')) {
        pending.kind = digitAt(request, 1) == 4 ? Kind::Reading : Kind::Insert;
        pending.replyPrefix = packPrefix(command, digitChar(request, 1), digitChar(request, 2));
    } else {
        // No command the parser knows: it is not answered.
        settle(pending, Outcome::Dropped, now);
        // Not queued, as no reply will take it off; the view has already counted it.
        return;
    }
    // Makes room before the push, so a queue never exceeds PendingCap entries.
    if (state.pending.size() >= PendingCap) {
        settle(state.pending.front(), Outcome::Dropped, now);
        state.pending.pop_front();
    }
    state.pending.push_back(pending);
}

void RequestMetrics::replied(int s, const QString& reply)
{
    if (!validSlot(s))
        return;
    SlotState& state = m_slots[s];
    const quint64 prefix = prefixOf(reply);
    const auto now = std::chrono::steady_clock::now();
    // With U12 and D34 pending, a reply starting D34 settles U12 as dropped, then D34 by its
    // result. A reply that matches nothing empties the queue and is itself not counted.
    while (!state.pending.empty()) {
        // A copy, since pop_front() destroys the element.
        const Pending pending = state.pending.front();
        state.pending.pop_front();
        if (pending.replyPrefix != prefix) {
            // Its reply never came: the gate dropped it, and the terminal asks again.
            settle(pending, Outcome::Dropped, now);
            continue;
        }
        // What follows the three characters, without the closing carriage return.
        QStringView result(reply);
        if (result.endsWith(QLatin1Char('\r')))
            result.chop(1);
        result = result.size() > 3 ? result.mid(3) : QStringView();
        // "D12\r" leaves nothing after its prefix and is NotFound; "U12NG\r" leaves "NG";
        // "U12OK\r" stays Answered.
        Outcome outcome = Outcome::Answered;
        if (result.endsWith(QLatin1String("NG")))
            outcome = Outcome::NG;
        else if (prefix >> 32 == u'D' && result.isEmpty())
            outcome = Outcome::NotFound;
        settle(pending, outcome, now);
        return;
    }
}

// Callers check the slot first; it is used as an index unchecked here.
void RequestMetrics::dropAll(int s)
{
    SlotState& state = m_slots[s];
    const auto now = std::chrono::steady_clock::now();
    for (const Pending& pending : state.pending)
        settle(pending, Outcome::Dropped, now);
    state.pending.clear();
}

void RequestMetrics::settle(const Pending& pending, Outcome outcome, std::chrono::steady_clock::time_point now)
{
    // The enumerators' values are the indexes, so a new kind or outcome needs KindCount or
    // OutcomeCount raised with it.
    ++m_counts[int(pending.kind)][int(outcome)];
    // A dropped request has no reply to time.
    if (outcome != Outcome::Dropped)
        m_latency[int(pending.kind)].observe(now - pending.arrival);
}

const char* RequestMetrics::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Lookup:
        return "lookup";
    case Kind::Update:
        return "update";
    case Kind::Insert:
        return "insert";
    case Kind::Reading:
        return "reading";
    case Kind::ClosedManager:
        return "closed-manager";
    case Kind::Other:
        return "other";
    }
    return "other";
}

const char* RequestMetrics::outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Answered:
        return "answered";
    case Outcome::NotFound:
        return "not_found";
    case Outcome::NG:
        return "NG";
    case Outcome::Dropped:
        return "dropped";
    }
    return "dropped";
}
