/*
 * Converts between 8-bit bytes and UTF-16, with one process-wide flag choosing the code page. When
 * the flag is set and Qt has a Shift_JIS codec, that codec does the work; otherwise the
 * Windows-1252 table does, also on a Japanese system without the codec. decodeByte,
 * decodeDoubleByte and byteWidth build on decode and encode and so follow the same choice.
 */
#include "shell/TextCodec.h"

#include <QTextCodec>

#include <array>

namespace {

bool s_japanese = false;

// 0x80..0x9F of Windows-1252; the unassigned bytes map to the control characters of the same
// value, as Windows' own conversion does.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char encodeCp1252(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return char(c);
    // The table position gives the byte: U+20AC stands at 0 and becomes 0x80, U+017E stands at 30
    // and becomes 0x9E.
    for (int i = 0; i < 32; ++i) {
        if (kCp1252High[i] == c)
            return char(0x80 + i);
    }
    return '?';
}

QTextCodec* shiftJis()
{
    static QTextCodec* codec = [] {
        // The first name Qt knows wins. The search runs once, and a failed one is remembered as
        // null, which the callers test for.
        for (const char* name : {"Windows-31J", "windows-31j", "CP932", "Shift_JIS", "SJIS"}) {
            if (QTextCodec* c = QTextCodec::codecForName(name))
                return c;
        }
        return static_cast<QTextCodec*>(nullptr);
    }();
    return codec;
}

} // namespace

namespace TextCodec {

void setJapanese(bool japanese)
{
    s_japanese = japanese;
}
bool japanese()
{
    return s_japanese;
}

QString decode(QByteArrayView bytes)
{
    if (s_japanese && shiftJis())
        return shiftJis()->toUnicode(bytes.data(), int(bytes.size()));
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes[i]);
        out[i] = (b >= 0x80 && b < 0xA0) ? QChar(kCp1252High[b - 0x80]) : QChar(b);
    }
    return text;
}

QByteArray encode(QStringView text)
{
    if (s_japanese && shiftJis())
        return shiftJis()->fromUnicode(text);
    // One byte for each UTF-16 unit, so a surrogate pair becomes two "?".
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char* out = bytes.data();
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = encodeCp1252(text[i].unicode());
    return bytes;
}

QString decodeByte(uchar byte)
{
    const char c = char(byte);
    return decode(QByteArrayView(&c, 1));
}

QString decodeDoubleByte(uchar lead, uchar trail)
{
    const char pair[2] = {char(lead), char(trail)};
    return decode(QByteArrayView(pair, 2));
}

bool isLeadByte(uchar byte)
{
    // 0xA1 to 0xDF are the single-byte katakana: 0xB1 gives false, 0x82 gives true.
    return s_japanese && byte >= 0x80 && !(byte >= 0xA1 && byte <= 0xDF);
}

int byteWidth(QStringView text)
{
    if (!s_japanese)
        return int(text.size());
    return int(encode(text).size());
}

} // namespace TextCodec
