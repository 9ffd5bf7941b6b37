#pragma once

#include "database/KeyedTable.h"

// The keyed road over a PostgreSQL server ("Provider=PostgreSQL;..."), through libpq's asynchronous
// interface: a few connections in pipeline mode, each turn's statements sent together, each
// connection's results taken when its socket becomes readable. Null when the server cannot be
// reached now.
std::unique_ptr<KeyedTable> openPgKeyedTable(const QString& connectionString, QString* error = nullptr);

namespace PgKeyedLimits {
// Connections of one keyed table: a write waiting on a row lock holds only its own.
constexpr int PoolSize = 4;
// Statements sent on one connection at once.
constexpr int BatchCap = 256;
// A deadlock or serialization failure is tried again at once, this many times; then it counts as
// a busy row.
constexpr int ConflictRetries = 10;
// A lookup that met an aborted or conflicting statement is tried again, this many times at most.
constexpr int LookupRetries = 50;
// A connection's start that has not finished after this long is begun again.
constexpr int ConnectTimeoutMs = 5000;
// How often connections that broke are opened again.
constexpr int ReconnectIntervalMs = 1000;
// A row locked by someone else is waited for this long before the write counts as busy.
constexpr int LockTimeoutMs = 1000;
} // namespace PgKeyedLimits
