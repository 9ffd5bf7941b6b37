#pragma once

#include <QString>
#include <QStringView>

// Characters named by their code in the system code page, as the settings store separators and
// replacement characters.

// The character with code 0..255 of the system code page.
QString characterFromCode(int code);

// The code of the first character of text in the system code page: 0..255 for a single byte, lead
// * 256 + trail for a double-byte character, 0 for an empty text. A character the code page lacks
// reads as "?".
int codeOfFirstCharacter(QStringView text);
