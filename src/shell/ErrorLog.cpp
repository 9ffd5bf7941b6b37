/*
 * Writes failures to the error log file and, for LogError, goes on to show a message and end the
 * process. Both LogError and LogNotice mask the description before it reaches appendEntry. The
 * sink has to be installed before the first failure, since an empty one skips the file and the
 * message but not the end.
 */
#include "shell/ErrorLog.h"

#include "shell/Dialogs.h"
#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"
#include "shell/Secrets.h"
#include "shell/TextCodec.h"

#include <QDateTime>
#include <QFile>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

// Process-wide, as the error log's sink: LogError must work from any depth, even without a program.
namespace {
FatalHandler s_fatalHandler;
ErrorLogSink s_sink;
std::atomic<quint64> s_entriesWritten{0};
}

ErrorLogSink setErrorLogSink(const ErrorLogSink& sink)
{
    return std::exchange(s_sink, sink);
}

quint64 errorLogEntriesWritten()
{
    return s_entriesWritten.load(std::memory_order_relaxed);
}

void setFatalHandler(FatalHandler handler)
{
    s_fatalHandler = std::move(handler);
}

namespace {

void appendEntry(const QString& module, const QString& procedure, qint64 number, const QString& description)
{
    const QString crlf = QStringLiteral("\r\n");
    // The labels are resource texts, so an entry written before those are loaded carries its
    // values without labels.
    const QString entry = QStringLiteral("***") + RT(65)
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral("***") + crlf
        + RT(66) + QString::number(number) + crlf + RT(69) + description + crlf + RT(68) + procedure + crlf + RT(67)
        + module + crlf + crlf;
    if (s_sink.files && !s_sink.files->errorLst.isEmpty()) {
        QFile log(s_sink.files->errorLst);
        // A file that cannot be opened or written is passed over and not counted. The log closes
        // with this block, which matters because _Exit runs no destructors that would do it later.
        if (log.open(QIODevice::Append) && log.write(TextCodec::encode(entry)) > 0)
            s_entriesWritten.fetch_add(1, std::memory_order_relaxed);
    }
}

} // namespace

void LogNotice(const QString& module, const QString& procedure, qint64 number, const QString& description)
{
    appendEntry(module, procedure, number, Secrets::masked(description));
}

void LogError(const QString& module, const QString& procedure, qint64 number, const QString& rawDescription)
{
    // A database error may quote its connection string; its password never reaches the log.
    const QString description = Secrets::masked(rawDescription);
    // Each step stands alone: a log that cannot be written never stops the message and the end.
    const QString crlf = QStringLiteral("\r\n");
    appendEntry(module, procedure, number, description);

    // The error number stands only in the file entry, not in this message.
    const QString message = RT(66) + description + crlf + crlf + RT(67) + module + crlf + RT(68) + procedure + crlf
        + crlf + RT(70) + crlf + crlf + RT(71) + crlf + RT(72) + crlf + RT(73);
    const QString caption = RT(74) + ProgramVersion();
    if (s_sink.dialogs)
        s_sink.dialogs->critical(caption, message);

    // _Exit need not flush the standard streams, so buffered output is pushed out here.
    std::fflush(stdout);
    std::fflush(stderr);
    if (s_fatalHandler)
        s_fatalHandler(LogErrorExitCode);
    // Reached without a handler, or when the handler returns; only a handler that throws or ends
    // the process itself gets past it.
    std::_Exit(LogErrorExitCode);
}

void LogError(const ProcedureFailure& failure)
{
    LogError(failure.module(), failure.procedure(), failure.number(), failure.description());
}

void LogErrorIf(const std::optional<ProcedureFailure>& failure)
{
    if (failure)
        LogError(*failure);
}
