#include "reading/RFReadingEvents.h"

RFReadingEvents& rfReadingEvents()
{
    static RFReadingEvents events;
    return events;
}
