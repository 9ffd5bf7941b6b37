/*
 * Run-wide histograms, each built on first call and then shared.
 */
#include "database/DatabaseTimings.h"

Histogram& commitDurations()
{
    static Histogram histogram;
    return histogram;
}

Histogram& logSyncDurations()
{
    static Histogram histogram;
    return histogram;
}
