#pragma once

#include <QtGlobal>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>

// A latency histogram with fixed upper bounds, in the shape a metrics scrape reports: a count per
// bucket, the total count and the sum. Observed from any thread (the disk syncs run beside the
// event loop) without a lock; a reader may see one observation half counted, which a scrape
// tolerates.
class Histogram
{
public:
    // Upper bounds in seconds, from half a millisecond (a lookup in memory) to ten seconds (a
    // stuck disk or a database server gone).
    static constexpr std::array<double, 14> Bounds{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                   0.1,    0.25,  0.5,    1.0,   2.5,  5.0,   10.0};

    void observe(std::chrono::nanoseconds elapsed)
    {
        const double seconds = std::chrono::duration<double>(elapsed).count();
        std::size_t i = 0;
        while (i < Bounds.size() && seconds > Bounds[i])
            ++i;
        m_buckets[i].fetch_add(1, std::memory_order_relaxed);
        m_count.fetch_add(1, std::memory_order_relaxed);
        m_nanoseconds.fetch_add(quint64(elapsed.count() < 0 ? 0 : elapsed.count()), std::memory_order_relaxed);
    }

    // Observations at or below Bounds[i] (i == Bounds.size(): all of them).
    quint64 cumulative(std::size_t i) const
    {
        quint64 total = 0;
        for (std::size_t b = 0; b <= i && b < m_buckets.size(); ++b)
            total += m_buckets[b].load(std::memory_order_relaxed);
        return total;
    }
    quint64 count() const { return m_count.load(std::memory_order_relaxed); }
    double sumSeconds() const { return double(m_nanoseconds.load(std::memory_order_relaxed)) / 1e9; }

private:
    std::array<std::atomic<quint64>, Bounds.size() + 1> m_buckets{};
    std::atomic<quint64> m_count{0};
    std::atomic<quint64> m_nanoseconds{0};
};

// Observes the time from its making to its end into a histogram.
class HistogramTimer
{
public:
    explicit HistogramTimer(Histogram& histogram) : m_histogram(histogram), m_start(std::chrono::steady_clock::now()) {}
    ~HistogramTimer() { m_histogram.observe(std::chrono::steady_clock::now() - m_start); }
    HistogramTimer(const HistogramTimer&) = delete;
    HistogramTimer& operator=(const HistogramTimer&) = delete;

private:
    Histogram& m_histogram;
    std::chrono::steady_clock::time_point m_start;
};
