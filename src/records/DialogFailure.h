#pragma once

#include "shell/Failure.h"

#include <optional>
#include <utility>

// What a record dialog's handler met that ends the program (a database failure other than the
// server gone): the dialog keeps it under the window's and the handler's names and does nothing
// more, the window closes, and the command that runs the dialog ends the program with it.
class DialogFailure
{
public:
    const std::optional<ProcedureFailure>& failure() const { return m_failure; }
    bool failed() const { return m_failure.has_value(); }

protected:
    // Runs one handler: what it returns, or fallback once it failed.
    template <typename R, typename F>
    R kept(const QString& module, const QString& procedure, R fallback, F&& body)
    {
        try {
            return named(module, procedure, std::forward<F>(body));
        } catch (const ProcedureFailure& failure) {
            m_failure = failure;
            return fallback;
        }
    }

private:
    std::optional<ProcedureFailure> m_failure;
};
