/*
 * Passes sync jobs to a worker thread through one mutex-guarded slot, which flush fills and run
 * empties before doing the disk work unlocked.
 */
#include "requests/LogSyncer.h"

#include "database/RecordSet.h"

#include <utility>

LogSyncer::LogSyncer() : m_thread([this] { run(); }) {}

LogSyncer::~LogSyncer()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void LogSyncer::flush(const QStringList& files, RFReadingSync readings, Done done)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // A job the worker has not taken yet is overwritten here, and its done never runs.
        m_files = files;
        m_readings = std::move(readings);
        m_done = std::move(done);
        m_work = true;
    }
    m_wake.notify_one();
}

void LogSyncer::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return m_work || m_stop; });
        // Stop wins over a waiting job, which is dropped without its done; a job already running
        // finishes first.
        if (m_stop)
            return;
        const QStringList files = std::exchange(m_files, {});
        RFReadingSync readings = std::move(m_readings);
        const Done done = std::exchange(m_done, {});
        m_work = false;
        lock.unlock();
        bool ok = true;
        // The sync call stands before ok, so after a failed first file the second is still synced.
        for (const QString& file : files)
            ok = RecordSet::syncLogFile(file) && ok;
        const bool readingsOk = readings.run();
        done(ok, readingsOk);
        // After the replies are let go: the next sync may wait on it, the replies do not.
        if (ok) {
            for (const QString& file : files)
                RecordSet::checkpointLog(file);
        }
        lock.lock();
    }
}
