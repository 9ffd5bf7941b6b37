#pragma once

#include <QString>

#include <functional>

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
    RFReadingEvents& reading;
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

// What became of a request: its result, and when the gate answers with it.
class RequestResult
{
public:
    enum class When {
        Now,
        // Once the writes of the turn are committed and on the disk; at once when there are none.
        AfterCommit,
        // Once the reading's line is on the disk (only while the gate answers a terminal).
        AfterSync,
        // After the recovery wait, with what retry returns then (only while the gate answers).
        AfterWait,
        // Not by the gate: no reply, or the holder of a ticket sends it (RequestTurn::holdReply).
        Never,
    };

    // Answered now with this result.
    RequestResult(const QString& result) : m_result(result) {}
    static RequestResult afterCommit(const QString& result) { return RequestResult(When::AfterCommit, result); }
    static RequestResult afterSync(const QString& result) { return RequestResult(When::AfterSync, result); }
    static RequestResult afterWait(std::function<QString()> retry)
    {
        RequestResult waiting(When::AfterWait, QString());
        waiting.m_retry = std::move(retry);
        return waiting;
    }
    static RequestResult none() { return RequestResult(When::Never, QString()); }

    When when() const { return m_when; }
    const QString& result() const { return m_result; }
    std::function<QString()>& retry() { return m_retry; }

private:
    RequestResult(When when, const QString& result) : m_when(when), m_result(result) {}

    When m_when = When::Now;
    QString m_result;
    std::function<QString()> m_retry;
};

// A request's reply as Parse hands it to the gate: its letter and digits, its text (empty when
// there is none or it comes after a recovery wait), and when it goes out.
struct Reply
{
    QChar letter;
    int L = 0;
    int F = 0;
    QString text;
    RequestResult::When when = RequestResult::When::Never;
    std::function<QString()> retry;
};

// The values of the record whose key is key, as form F shows them; empty when none is found.
RequestResult InDatabasetoQuery(RequestContext& context, int L, int F, const QString& key);
// "OK" or "NG".
RequestResult InDatabasetoUpdate(RequestContext& context, int L, int F, const QString& data);
RequestResult InDatabasetoInsert(RequestContext& context, int L, int F, const QString& data);

// An RF reading request (body: the digit 4, F, the reading): "OK" or "NG", or nothing.
RequestResult RFReading(RequestContext& context, const QString& body);
