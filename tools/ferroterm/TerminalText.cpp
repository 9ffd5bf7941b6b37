#include "TerminalText.h"

#include "shell/TextCodec.h"

#include <QString>

#include <cstdio>

namespace {

bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

std::string escaped(unsigned code)
{
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", code & 0xFFu);
    return text;
}

} // namespace

TerminalText::TerminalText(Encoding encoding) : m_encoding(encoding)
{
    // The project's codec holds the one switch between the two code pages.
    TextCodec::setJapanese(encoding == Encoding::ShiftJis);
}

std::string TerminalText::encode(std::string_view utf8) const
{
    if (m_encoding == Encoding::Raw)
        return std::string(utf8);
    const QByteArray bytes = TextCodec::encode(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
    return bytes.toStdString();
}

std::string TerminalText::show(std::string_view bytes) const
{
    std::string out;
    if (m_encoding == Encoding::Raw) {
        for (const char c : bytes) {
            if (isControl(char32_t(uchar(c))) && uchar(c) < 0x80)
                out += escaped(uchar(c));
            else
                out += c;
        }
        return out;
    }
    // Control characters are shown by their byte, so they are picked out before decoding; a
    // Japanese text has no control byte inside a double-byte character (trail bytes are 0x40+).
    size_t from = 0;
    const auto flush = [&](size_t to) {
        if (to > from) {
            const QString text = TextCodec::decode(QByteArrayView(bytes.data() + from, qsizetype(to - from)));
            QString shown;
            for (const QChar c : text) {
                if (isControl(c.unicode()))
                    shown += QString::fromStdString(escaped(c.unicode()));
                else
                    shown += c;
            }
            out += shown.toUtf8().toStdString();
        }
    };
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (uchar(bytes[i]) < 0x20 || uchar(bytes[i]) == 0x7F) {
            flush(i);
            out += escaped(uchar(bytes[i]));
            from = i + 1;
        }
    }
    flush(bytes.size());
    return out;
}
