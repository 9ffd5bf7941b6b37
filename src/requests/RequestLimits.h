#pragma once

#include <QtGlobal>

// The limits of the terminal requests: the number limits of updates and inserts, the recovery
// wait, and the caps on what a terminal may queue while one of its replies waits.
namespace RequestLimits {

// The largest value written into a 32-bit integer column (one less than the largest 32-bit
// integer), and the largest result of an addition into a field of 10 or more characters.
constexpr qint64 LargestInteger = 2147483646;

// An addition into a field shorter than this is capped at as many nines as the field is long.
constexpr int NinesBelowLength = 10;

// After a busy or changed row an update waits this long, reads the table again and tries once more.
constexpr int RecoveryWaitMs = 500;

// Requests a terminal sends ahead while one of its replies waits for a commit. Real terminals
// send one request and wait; past this the terminal is disconnected rather than letting its
// queue grow.
constexpr int HeldRequestCap = 1024;

// The memory those requests may take (their text, two bytes a character): eight of the longest
// requests the link lets through, thousands of real ones.
constexpr qint64 HeldBytesCap = 1024 * 1024;

} // namespace RequestLimits
