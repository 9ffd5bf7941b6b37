/*
 * Converts between a character and its number in the system code page, using TextCodec for the
 * bytes.
 */
#include "reading/CharacterCode.h"

#include "shell/TextCodec.h"

QString characterFromCode(int code)
{
    if (code < 0 || code > 255)
        return QString();
    return TextCodec::decodeByte(uchar(code));
}

int codeOfFirstCharacter(QStringView text)
{
    if (text.isEmpty())
        return 0;
    // A surrogate pair is encoded whole, since half of one is not a character.
    const qsizetype width = (text.size() > 1 && text[0].isHighSurrogate() && text[1].isLowSurrogate()) ? 2 : 1;
    const QByteArray bytes = TextCodec::encode(text.first(width));
    if (bytes.isEmpty())
        return 0;
    if (bytes.size() == 1)
        return uchar(bytes[0]);
    // Bytes 0x81 and 0x40 give 129 * 256 + 64 = 33088.
    return uchar(bytes[0]) * 256 + uchar(bytes[1]);
}
