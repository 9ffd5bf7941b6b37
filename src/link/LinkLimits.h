#pragma once

#include <QtGlobal>

// The limits of the terminal link. Real requests and replies are a few hundred bytes at most;
// these caps only stop a faulty or hostile terminal from growing the server without bound.
namespace LinkLimits {

// Terminal slots 1..MaxSlots; slot 0 is the listening endpoint.
constexpr int MaxSlots = 100;

// Longest request, without its carriage return. A terminal that sends more without a carriage
// return loses its fragment and its connection.
constexpr qsizetype RequestCap = 64 * 1024;

// Replies waiting for a terminal that does not read them. Past this the terminal is disconnected
// rather than letting its queue grow.
constexpr qint64 OutputCap = 1024 * 1024;

// A load balancer sends its PROXY header as soon as it connects; a connection from one that has
// sent none by then is closed. Connections waiting for their header are capped as well.
constexpr int ProxyHeaderTimeoutMs = 3000;
constexpr int ProxyHeaderWaitingCap = 2 * MaxSlots;

} // namespace LinkLimits
