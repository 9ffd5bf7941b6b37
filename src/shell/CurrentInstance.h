#pragma once

#include <utility>

// The object of a kind that the running program owns (see app/Program), reached through one
// accessor; with no program running (a tool, a benchmark) one object serves the whole process and
// is never destroyed, so that nothing it holds outlives the event loop's end in the wrong order.
template <typename T>
class CurrentInstance
{
public:
    T& get()
    {
        if (m_current)
            return *m_current;
        static T* const standalone = new T;
        return *standalone;
    }
    // Makes object the current one (null: none); returns the one it replaces.
    T* set(T* object) { return std::exchange(m_current, object); }

private:
    T* m_current = nullptr;
};
