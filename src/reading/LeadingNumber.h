#pragma once

#include <QStringView>

// Reads the number a text starts with, the way the system reads numbers typed into boxes and sent
// by terminals: leading blanks are skipped, reading stops at the first character that cannot
// continue a number, and a text that does not start a number reads as 0. Sign, decimal point and
// exponent ("1.5e2") are understood.
double leadingNumber(QStringView text);

// The same number rounded to a whole one, halves to even (2.5 gives 2, 3.5 gives 4). Values beyond
// the 64-bit range saturate, so callers can range-check without overflow.
qint64 leadingWholeNumber(QStringView text);
