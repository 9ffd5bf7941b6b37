#pragma once

#include "reading/RFReadingFile.h"

#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Flushes log files and the received-data file to the disk on a thread of its own, one job at a
// time, so that the event loop takes the next turn's requests while the disk works: the commits and
// readings made meanwhile then share the next flush.
class LogSyncer
{
public:
    // Whether the log files and the received-data file went to the disk.
    using Done = std::function<void(bool logs, bool readings)>;

    LogSyncer();
    ~LogSyncer();

    // Hands the thread its next job; done runs on that thread when it is over.
    void flush(const QStringList& files, RFReadingSync readings, Done done);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    QStringList m_files;
    RFReadingSync m_readings;
    Done m_done;
    bool m_work = false;
    bool m_stop = false;
    std::thread m_thread; // last: starts when the rest is ready
};
