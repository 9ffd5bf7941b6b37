#pragma once

#include <QString>

// Passwords inside connection strings ("Password=..." or "PWD=..."; keys in any case). A database
// password lives in memory for the run only: it is never written to a settings file, the error
// log or a message.
namespace Secrets {

// The text with every connection-string password value replaced by "****". Works on any text a
// connection string may be part of (an error description, a log line), not only on whole strings.
QString masked(const QString& text);

// A connection string without its password items; *password receives the (last) value dropped.
QString withoutPassword(const QString& connectionString, QString* password = nullptr);

} // namespace Secrets
