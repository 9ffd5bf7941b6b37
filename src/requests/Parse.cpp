#include "requests/Parse.h"

#include "database/RFManager.h"
#include "link/Link.h"
#include "requests/Handlers.h"
#include "requests/RequestEvents.h"
#include "requests/RequestGate.h"
#include "requests/RequestWarnings.h"
#include "shell/Failure.h"
#include "template/Records.h"

#include <exception>

namespace {

const QString kCarriageReturn = QStringLiteral("\r");

RequestProcedures defaultProcedures()
{
    return {&InDatabasetoQuery, &InDatabasetoUpdate, &InDatabasetoInsert, &RFReading};
}

RequestProcedures& procedures()
{
    static RequestProcedures p = defaultProcedures();
    return p;
}


struct RequestKind
{
    QChar replyLetter;
    int caption; // resource text of the warnings' title
};

// What the lookup, update and insert requests have in common: the lookup and form numbers are
// checked, the lookup must have a table, and there must be data after the two digits.
void handleRecordRequest(const RequestKind& kind, int slot, const QString& body,
                         const std::function<RequestResult(int, int, const QString&)>& procedure)
{
    const int L = digitAt(body, 0);
    const int F = digitAt(body, 1);
    if (L == 4)
        return;
    if (L < 1 || L > 3 || F < 1 || F > 5) {
        warnAboutRequest(slot, kind.caption, 438);
        return;
    }
    if (!atf().LookupExists[L] || lookupProperty(L).TableName.isEmpty()) {
        warnAboutRequest(slot, kind.caption, 439);
        return;
    }
    const QString data = body.mid(2);
    if (data.isEmpty()) {
        warnAboutRequest(slot, kind.caption, 440);
        return;
    }
    const RequestResult outcome = procedure(L, F, data);
    if (outcome.answeredNow())
        terminalLink().SendCommand(slot, replyText(kind.replyLetter, L, F, outcome.result()));
}

void armRefreshTimer()
{
    Q_EMIT requestEvents().tablesTouched();
}

} // namespace

void Parse(int slot, const QString& request)
{
    if (!requestGate().manager().blnActive) {
        // Nothing can be looked up or changed: answer for the database at once.
        if (request.startsWith(QLatin1Char('Q')))
            terminalLink().SendCommand(slot, QLatin1Char('D') + request.mid(1, 2) + kCarriageReturn);
        else
            terminalLink().SendCommand(slot, request.left(3) + QLatin1String("NG") + kCarriageReturn);
        return;
    }

    Q_EMIT requestEvents().requestTaken(request);
    try {
        const QChar command = request.isEmpty() ? QChar() : request.at(0);
        const QString body = request.mid(1);
        if (command == QLatin1Char('Q')) {
            Querty(slot, body);
            armRefreshTimer();
        } else if (command == QLatin1Char('U')) {
            Update(slot, body);
            armRefreshTimer();
        } else if (command == QLatin1Char('I')) {
            const int lookup = digitAt(request, 1);
            if (lookup == 4) {
                procedures().reading(slot, body);
            } else {
                Insert(slot, body);
                if (lookup <= 3)
                    armRefreshTimer();
            }
        }
    } catch (const Failure&) {
        // A failing request is dropped: the terminal gets no reply and asks again.
    } catch (const std::exception&) {
    }
}

void Querty(int slot, const QString& body)
{
    handleRecordRequest({QLatin1Char('D'), 434}, slot, body, procedures().query);
}

void Update(int slot, const QString& body)
{
    handleRecordRequest({QLatin1Char('U'), 435}, slot, body, procedures().update);
}

void Insert(int slot, const QString& body)
{
    handleRecordRequest({QLatin1Char('I'), 436}, slot, body, procedures().insert);
}

void installRequestParser()
{
    terminalLink().setRequestHandler(&Parse);
}

RequestProcedures& requestProcedures()
{
    return procedures();
}

void resetRequestProcedures()
{
    procedures() = defaultProcedures();
}
