#pragma once

#include "shell/Failure.h"

#include <QString>

#include <exception>
#include <functional>
#include <optional>

class Dialogs;
struct RuntimeFiles;

// The one error routine: appends a six-line entry to Error.lst, shows the critical message and
// ends the program with a non-zero exit status. No settings are saved on the way out.
[[noreturn]] void LogError(const QString& module, const QString& procedure, qint64 number, const QString& description);

// The same, under the names the failure carries.
[[noreturn]] void LogError(const ProcedureFailure& failure);
// What a command does with what an engine returned: ends the program when there was a failure.
void LogErrorIf(const std::optional<ProcedureFailure>& failure);

// Appends the same six-line entry to Error.lst and goes on: for what a start must not pass over in
// silence but that does not end the program (the caller tells the user).
void LogNotice(const QString& module, const QString& procedure, qint64 number, const QString& description);

// Where the error log goes: the program folder's Error.lst (read at each entry, as start-up sets the
// folder) and the seam that shows the fatal message. Without either, that step is left out.
struct ErrorLogSink
{
    const RuntimeFiles* files = nullptr;
    Dialogs* dialogs = nullptr;
};
// The one process-wide sink, since LogError is called from every layer at any depth with nothing
// handed to it; the program installs its own for its run. Returns the sink it replaces.
ErrorLogSink setErrorLogSink(const ErrorLogSink& sink);

// How the program ends after LogError. The default leaves the process at once with exit status 1;
// tests install a handler that throws, so that they can look at what was logged.
using FatalHandler = std::function<void(int exitCode)>;
void setFatalHandler(FatalHandler handler);

constexpr int LogErrorExitCode = 1;

// Entries LogError has written to Error.lst in this run (the server's metrics; an entry ends the
// run, so a living server shows more than zero only where a test keeps it going).
quint64 errorLogEntriesWritten();

// Runs one procedure as the system's procedures run: a failure inside goes to the error log under
// the module or window and the procedure's name (a failure that names its own, under those), which
// ends the program. Otherwise returns what the body returns.
template <typename F>
auto guarded(const QString& module, const QString& procedure, F&& body) -> decltype(body())
{
    try {
        return body();
    } catch (const ProcedureFailure& failure) {
        LogError(failure);
    } catch (const Failure& failure) {
        LogError(module, procedure, failure.number(), failure.description());
    } catch (const std::exception& e) {
        LogError(module, procedure, ErrorNumber::DeviceIOError, QString::fromLocal8Bit(e.what()));
    }
}
