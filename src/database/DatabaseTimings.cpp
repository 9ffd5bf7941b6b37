/*
 * Keeps the installed timings in one atomic pointer, exchanged whole, with a static fallback so
 * that callers need no null check.
 */
#include "database/DatabaseTimings.h"

#include <atomic>

namespace {

std::atomic<DatabaseTimings*> g_timings{nullptr};

} // namespace

DatabaseTimings* setDatabaseTimings(DatabaseTimings* timings)
{
    return g_timings.exchange(timings);
}

DatabaseTimings& DbInternal::timings()
{
    if (DatabaseTimings* timings = g_timings.load(std::memory_order_acquire))
        return *timings;
    static DatabaseTimings unread;
    return unread;
}
