#pragma once

#include "shell/Histogram.h"

// How long the database's commits take, and the flushes of its log to the disk, for the server's
// metrics. Kept for the whole run, whoever commits (a terminal's turn or a record window).
struct DatabaseTimings
{
    Histogram commits;
    Histogram logSyncs;
};

// Makes timings those that commits and log syncs are counted in (null: none is kept); returns those
// it replaces. Installed by the program being run: record sets commit in every layer, and their
// logs are synced beside the event loop.
DatabaseTimings* setDatabaseTimings(DatabaseTimings* timings);

namespace DbInternal {
// The installed timings, or some that nobody reads.
DatabaseTimings& timings();
}
