#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The system's 8-bit code page: Windows-1252, or Shift_JIS (CP932) when the system language is
// Japanese. Terminal bytes, template texts, settings files, lookup files and the received-data
// file all pass through here, so that one switch changes every conversion at once. The switch is
// process-wide: a conversion on the terminal's path must not wait for an object handed to it.
namespace TextCodec {

void setJapanese(bool japanese);
bool japanese();

// Bytes of the system code page to text. In Windows-1252 every byte has a character, the five
// unassigned ones (0x81, 0x8D, 0x8F, 0x90, 0x9D) included, so decode and encode are exact inverses.
QString decode(QByteArrayView bytes);

// Text to bytes of the system code page; a character the code page lacks becomes "?".
QByteArray encode(QStringView text);

// One character of the code page: a single byte below 0x80 (or a single-byte katakana on a
// Japanese system), or the double-byte character lead * 256 + trail.
QString decodeByte(uchar byte);
QString decodeDoubleByte(uchar lead, uchar trail);

// Japanese only: true when the byte starts a double-byte character (not ASCII, not katakana).
bool isLeadByte(uchar byte);

// Width of a text in bytes of the system code page (a double-byte character counts two).
int byteWidth(QStringView text);

} // namespace TextCodec
