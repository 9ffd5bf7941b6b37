#include "requests/Handlers.h"

#include "reading/RFReadingEvents.h"
#include "reading/RFReadingFile.h"
#include "requests/RequestEvents.h"
#include "requests/RequestTurn.h"
#include "requests/RequestWarnings.h"
#include "shell/Failure.h"
#include "template/Records.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcReadingRequest, "ferrolink.requests", QtInfoMsg)

RequestResult RFReading(RequestContext& context, const QString& body)
{
    if (context.reading.stopped())
        return RequestResult::none();

    Q_EMIT context.events.readingRequested();

    const Records& records = context.turn.records();
    const int F = digitAt(body, 1);
    const QString reading = body.mid(2);
    if (F < 1 || F > 5 || records.form[F].LookupFile != 4) {
        context.warnings.warn(context.slot, 437, 438);
        return RequestResult::none();
    }
    if (records.rf.FileName.isEmpty() || !records.atf.RFReadingForm) {
        context.warnings.warn(context.slot, 437, 439);
        return RequestResult::none();
    }

    QString line;
    try {
        line = context.readingFile.write(reading);
    } catch (const Failure& failure) {
        // Nothing of the line is in the file (a full disk, a file that cannot be made again): the
        // terminal hears so, and the next reading starts a line of its own.
        qCWarning(lcReadingRequest, "a reading of form %d was not written, answered NG: %s", F,
                  qPrintable(failure.description()));
        return QStringLiteral("NG");
    }
    Q_EMIT context.reading.readingWritten(line, records.rf.RecordCount);
    // Confirmed once the line is on the disk: with the other readings of the turn when a terminal
    // waits through the gate, else at once.
    if (context.turn.answering())
        return RequestResult::afterSync(QStringLiteral("OK"));
    if (!context.readingFile.sync())
        throw Failure(ErrorNumber::DeviceIOError, QStringLiteral("The received-data file cannot be synced"));
    return QStringLiteral("OK");
}
