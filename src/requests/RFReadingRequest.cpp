#include "requests/Handlers.h"

#include "link/Link.h"
#include "reading/RFReadingEvents.h"
#include "reading/RFReadingFile.h"
#include "requests/RequestEvents.h"
#include "requests/RequestGate.h"
#include "requests/RequestWarnings.h"
#include "shell/Failure.h"
#include "template/Records.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcReadingRequest, "ferrolink.requests", QtInfoMsg)

void RFReading(int slot, const QString& body)
{
    if (rfReadingEvents().stopped())
        return;

    Q_EMIT requestEvents().readingRequested();

    const int F = digitAt(body, 1);
    const QString reading = body.mid(2);
    if (F < 1 || F > 5 || formProperty(F).LookupFile != 4) {
        warnAboutRequest(slot, 437, 438);
        return;
    }
    if (rfReading().FileName.isEmpty() || !atf().RFReadingForm) {
        warnAboutRequest(slot, 437, 439);
        return;
    }

    QString line;
    try {
        line = WriteRFReading(reading);
    } catch (const Failure& failure) {
        // Nothing of the line is in the file (a full disk, a file that cannot be made again): the
        // terminal hears so, and the next reading starts a line of its own.
        qCWarning(lcReadingRequest, "a reading of form %d was not written, answered NG: %s", F,
                  qPrintable(failure.description()));
        terminalLink().SendCommand(slot, replyText(QLatin1Char('I'), 4, F, QStringLiteral("NG")));
        return;
    }
    Q_EMIT rfReadingEvents().readingWritten(line, rfReading().RecordCount);
    // Confirmed once the line is on the disk: with the other readings of the turn when a terminal
    // waits through the gate, else at once.
    const QString reply = replyText(QLatin1Char('I'), 4, F, QStringLiteral("OK"));
    RequestGate& gate = requestGate();
    if (gate.answering()) {
        gate.replyAfterSync(F, reply);
        return;
    }
    if (!SyncRFReadingFile())
        throw Failure(ErrorNumber::DeviceIOError, QStringLiteral("The received-data file cannot be synced"));
    terminalLink().SendCommand(slot, reply);
}
