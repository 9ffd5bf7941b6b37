#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// An error that a procedure catches and hands on, carrying the number and the description that
// the error log records. Lower layers throw it; the procedure that owns the error decides whether
// it goes to LogError, answers a terminal with "NG" or is dropped.
class Failure : public std::exception
{
public:
    Failure(qint64 number, const QString& description)
        : m_number(number)
        , m_description(description)
        , m_what(description.toUtf8())
    {}

    qint64 number() const { return m_number; }
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    qint64 m_number;
    QString m_description;
    QByteArray m_what;
};

// A failure with the module and procedure the error log names it by: what an engine hands up
// instead of ending the program, for the procedure running it to log under those names.
class ProcedureFailure : public Failure
{
public:
    ProcedureFailure(const QString& module, const QString& procedure, qint64 number, const QString& description)
        : Failure(number, description)
        , m_module(module)
        , m_procedure(procedure)
    {}

    const QString& module() const { return m_module; }
    const QString& procedure() const { return m_procedure; }

private:
    QString m_module;
    QString m_procedure;
};

// Runs one procedure of an engine: a failure inside is thrown again as a ProcedureFailure under
// the module and procedure's names (one that names its own keeps them), for the command above to
// end the program with. Otherwise returns what the body returns.
template <typename F>
auto named(const QString& module, const QString& procedure, F&& body) -> decltype(body());

// Error numbers the program raises itself, with the meaning the log gives them.
namespace ErrorNumber {
constexpr qint64 InputPastEndOfFile = 62;
constexpr qint64 FileNotFound = 53;
constexpr qint64 PermissionDenied = 70;
constexpr qint64 PathNotFound = 76;
constexpr qint64 TypeMismatch = 13;
constexpr qint64 Overflow = 6;
constexpr qint64 InvalidProcedureCall = 5;
constexpr qint64 DeviceIOError = 57;
}

template <typename F>
auto named(const QString& module, const QString& procedure, F&& body) -> decltype(body())
{
    try {
        return body();
    } catch (const ProcedureFailure&) {
        throw;
    } catch (const Failure& failure) {
        throw ProcedureFailure(module, procedure, failure.number(), failure.description());
    } catch (const std::exception& e) {
        throw ProcedureFailure(module, procedure, ErrorNumber::DeviceIOError, QString::fromLocal8Bit(e.what()));
    }
}
