/*
 * Prepares a connection for one pass over a large table and turns UTF-16 text into the UTF-8 bytes
 * that SQLite takes. The two functions share no state. appendUtf8() only adds behind what the
 * string already holds, so one buffer can collect many values.
 */
#include "database/ConvertTextEngine.h"

#include "database/DatabaseInternal.h"

#include <QSqlQuery>

namespace ConvertTextEngine {

void tuneForOnePass(Connection& connection)
{
    if (connection.engine() != DbEngine::SQLite)
        return;
    QSqlQuery pragma(connection.session()->db());
    // Zero turns the mapping off. A negative cache size counts KiB, so -2048 means 2 MiB whatever
    // the page size.
    pragma.exec(QStringLiteral("PRAGMA mmap_size=0"));
    pragma.exec(QStringLiteral("PRAGMA cache_size=-2048"));
}

void appendUtf8(std::string& out, QStringView text)
{
    const char16_t* p = text.utf16();
    const char16_t* end = p + text.size();
    // The common case, a run of ASCII, is copied without growing the string byte by byte.
    const size_t start = out.size();
    out.resize(start + size_t(text.size()));
    char* ascii = out.data() + start;
    while (p < end && *p < 0x80)
        *ascii++ = char(*p++);
    out.resize(size_t(ascii - out.data()));
    for (; p < end; ++p) {
        char32_t c = *p;
        if (c < 0x80) {
            out.push_back(char(c));
            continue;
        }
        // A surrogate pair makes one character: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600, written as F0 9F 98 80. A surrogate without its partner becomes U+FFFD below.
        if (c >= 0xD800 && c < 0xDC00 && p + 1 < end && p[1] >= 0xDC00 && p[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        }
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

} // namespace ConvertTextEngine
