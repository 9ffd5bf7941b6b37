#pragma once

// The warnings about terminals' bad requests. A terminal that repeats a bad request at full speed
// would put the same warning in the log thousands of times a second: the first is shown at once,
// the same warning from the same slot within the next second is only counted, and the count is
// shown when that second is over, so at most once a second while the repeats go on. A new
// terminal in the slot starts afresh, after the count of the one before it.

// Shows, or counts, the warning of resource texts caption and text about a request of slot.
void warnAboutRequest(int slot, int caption, int text);

// Forgets every count without showing it (tests).
void resetRequestWarnings();
