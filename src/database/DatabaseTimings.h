#pragma once

#include "shell/Histogram.h"

// How long the database's commits take, and the flushes of its log to the disk, for the server's
// metrics. Kept for the whole run, whoever commits (a terminal's turn or a record window).
Histogram& commitDurations();
Histogram& logSyncDurations();
