/*
 * Builds one RequestEvents on the first call and hands every caller that same object.
 */
#include "requests/RequestEvents.h"

RequestEvents& requestEvents()
{
    static RequestEvents events;
    return events;
}
