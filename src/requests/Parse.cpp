#include "requests/Parse.h"

#include "database/RFManager.h"
#include "requests/Handlers.h"
#include "requests/RequestEvents.h"
#include "requests/RequestTurn.h"
#include "requests/RequestWarnings.h"
#include "shell/Failure.h"
#include "template/Records.h"

#include <exception>

namespace {

const QString kCarriageReturn = QStringLiteral("\r");

struct RequestKind
{
    QChar replyLetter;
    int caption; // resource text of the warnings' title
};

using Procedure = std::function<RequestResult(RequestContext&, int, int, const QString&)>;

// The reply of result to a request of letter, lookup L and form F.
Reply replyOf(QChar letter, int L, int F, RequestResult&& result)
{
    Reply reply{letter, L, F, QString(), result.when(), std::move(result.retry())};
    if (reply.when != RequestResult::When::AfterWait && reply.when != RequestResult::When::Never)
        reply.text = replyText(letter, L, F, result.result());
    return reply;
}

// What the lookup, update and insert requests have in common: the lookup and form numbers are
// checked, the lookup must have a table, and there must be data after the two digits.
Reply handleRecordRequest(const RequestKind& kind, RequestContext& context, const QString& body,
                          const Procedure& procedure)
{
    const int L = digitAt(body, 0);
    const int F = digitAt(body, 1);
    if (L == 4)
        return Reply();
    if (L < 1 || L > 3 || F < 1 || F > 5) {
        context.warnings.warn(context.slot, kind.caption, 438);
        return Reply();
    }
    const Records& records = context.turn.records();
    if (!records.atf.LookupExists[L] || records.lookup[L].TableName.isEmpty()) {
        context.warnings.warn(context.slot, kind.caption, 439);
        return Reply();
    }
    const QString data = body.mid(2);
    if (data.isEmpty()) {
        context.warnings.warn(context.slot, kind.caption, 440);
        return Reply();
    }
    return replyOf(kind.replyLetter, L, F, procedure(context, L, F, data));
}

// A reply that goes out now as it is.
Reply replyNow(QString text)
{
    Reply reply;
    reply.text = std::move(text);
    reply.when = RequestResult::When::Now;
    return reply;
}

} // namespace

RequestProcedures RequestProcedures::standard()
{
    return {&InDatabasetoQuery, &InDatabasetoUpdate, &InDatabasetoInsert, &RFReading};
}

Reply Parse(RequestContext& context, const QString& request)
{
    if (!context.turn.manager().blnActive) {
        // Nothing can be looked up or changed: answer for the database at once.
        if (request.startsWith(QLatin1Char('Q')))
            return replyNow(QLatin1Char('D') + request.mid(1, 2) + kCarriageReturn);
        return replyNow(request.left(3) + QLatin1String("NG") + kCarriageReturn);
    }

    Q_EMIT context.events.requestTaken(request);
    Reply reply;
    try {
        const QChar command = request.isEmpty() ? QChar() : request.at(0);
        const QString body = request.mid(1);
        if (command == QLatin1Char('Q')) {
            reply = Querty(context, body);
            Q_EMIT context.events.tablesTouched();
        } else if (command == QLatin1Char('U')) {
            reply = Update(context, body);
            Q_EMIT context.events.tablesTouched();
        } else if (command == QLatin1Char('I')) {
            const int lookup = digitAt(request, 1);
            if (lookup == 4) {
                reply = replyOf(QLatin1Char('I'), 4, digitAt(body, 1), context.procedures.reading(context, body));
            } else {
                reply = Insert(context, body);
                if (lookup <= 3)
                    Q_EMIT context.events.tablesTouched();
            }
        }
    } catch (const Failure&) {
        // A failing request is dropped: the terminal gets no reply and asks again.
        return Reply();
    } catch (const std::exception&) {
        return Reply();
    }
    return reply;
}

Reply Querty(RequestContext& context, const QString& body)
{
    return handleRecordRequest({QLatin1Char('D'), 434}, context, body, context.procedures.query);
}

Reply Update(RequestContext& context, const QString& body)
{
    return handleRecordRequest({QLatin1Char('U'), 435}, context, body, context.procedures.update);
}

Reply Insert(RequestContext& context, const QString& body)
{
    return handleRecordRequest({QLatin1Char('I'), 436}, context, body, context.procedures.insert);
}
