/*
 * Stores the state before signalling it, so slots reading stopped() agree.
 */
#include "reading/RFReadingEvents.h"

void RFReadingEvents::setStopped(bool stopped)
{
    m_stopped = stopped;
    Q_EMIT stoppedChanged(stopped);
}
