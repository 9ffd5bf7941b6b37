#pragma once

#include <QString>

class RFReadingEvents;
class RFReadingFile;
class RequestEvents;
class RequestTurn;
class RequestWarnings;
struct RequestProcedures;

// What the gate hands the handler of a request: the slot it came from, the gate's turn it works
// in, where its warnings and what it tells go, whether readings are taken and the file they go
// to, and the procedures behind the parser.
struct RequestContext
{
    int slot;
    RequestTurn& turn;
    RequestWarnings& warnings;
    RequestEvents& events;
    const RFReadingEvents& reading;
    RFReadingFile& readingFile;
    const RequestProcedures& procedures;
};

// The request procedures behind the parser: the database work of a lookup, an update and an
// insert, and the writing of an RF reading. Each takes the lookup number L (1..3), the form number
// F (1..5) and the data after the two digits. Failures come back as a thrown Failure, which drops
// the request.

// The reply to a request: its letter, the lookup and form digits, the result and the carriage
// return ("D11" + values, "U12OK", "I41OK").
inline QString replyText(QChar letter, int L, int F, const QString& result)
{
    return letter + QString::number(L) + QString::number(F) + result + QLatin1Char('\r');
}

// The number the character at a position stands for; anything but a digit (or nothing) counts as 0.
inline int digitAt(const QString& text, qsizetype at)
{
    if (at >= text.size())
        return 0;
    const QChar c = text.at(at);
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ? c.unicode() - '0' : 0;
}

// What became of a request: its result to be answered now, or nothing now because the gate answers
// later (after the commit of the turn, after the sync of the readings, or after an update's
// recovery wait).
class RequestResult
{
public:
    // Answered now with this result.
    RequestResult(const QString& result) : m_result(result) {}
    static RequestResult later() { return RequestResult(); }

    bool answeredNow() const { return m_now; }
    const QString& result() const { return m_result; }

private:
    RequestResult() : m_now(false) {}
    QString m_result;
    bool m_now = true;
};

// The values of the record whose key is key, as form F shows them; empty when none is found.
RequestResult InDatabasetoQuery(RequestContext& context, int L, int F, const QString& key);
// "OK" or "NG".
RequestResult InDatabasetoUpdate(RequestContext& context, int L, int F, const QString& data);
RequestResult InDatabasetoInsert(RequestContext& context, int L, int F, const QString& data);

// An RF reading request (body: the digit 4, F, the reading); its reply to send now, or nothing
// when there is none or the gate sends it later.
QString RFReading(RequestContext& context, const QString& body);
