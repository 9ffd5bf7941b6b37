#pragma once

#include <QString>
#include <QStringList>

// The value formats of the settings files: numbers, booleans, characters and list lines. Readers
// throw Failure (type mismatch, overflow, invalid argument) for a value that does not convert; the
// settings operations hand it to LogError.
namespace SettingsLines {

// Decimal number within [min, max].
int toNumber(const QString& value, int min, int max);
constexpr int ByteMax = 255;
constexpr int Int16Min = -32768;
constexpr int Int16Max = 32767;

// "True"/"False" in any letter case, or a decimal number (0 false, anything else true).
bool toBoolean(const QString& value);
QString fromBoolean(bool value);

// The code (1 byte of the system code page) of the line's first character; an empty line fails.
int toCharacter(const QString& line);
QString fromCharacter(int code);

// A text in double quotes: its own quotes doubled, and its line breaks, which would end the line
// in the file, written as a quote and a letter: CR as "r, LF as "n. Every other character stays
// as it is.
QString quoted(const QString& text);

// A list line: every value followed by ",", the last one included. A text that contains "," or a
// line break (or starts with a double quote) is written quoted, so that lines of ordinary texts
// keep the plain layout.
QString joinList(const QStringList& values);
// The first count values of a list line; the final comma may be missing, and values missing at
// the end are empty.
QStringList splitList(const QString& line, int count);

// A text that stands alone on its line: written as it is, or quoted when it holds a line break or
// starts with a double quote. A line that is not one whole quoted text reads as it stands.
QString fromText(const QString& text);
QString toText(const QString& line);

} // namespace SettingsLines
