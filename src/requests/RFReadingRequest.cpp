#include "requests/Handlers.h"

#include "database/RFManager.h"
#include "link/Link.h"
#include "reading/RFReadingEvents.h"
#include "reading/RFReadingFile.h"
#include "requests/RequestGate.h"
#include "requests/RequestWarnings.h"
#include "shell/Failure.h"
#include "template/Records.h"


void RFReading(int slot, const QString& body)
{
    if (rfReadingEvents().stopped())
        return;

    RFManager& manager = rfManager();
    if (manager.tab != 1)
        manager.StartSSTable(1);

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

    // Throws when the line cannot be written: no reply then.
    const QString line = WriteRFReading(reading);
    rfManager().echoReading(line, rfReading().RecordCount);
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
