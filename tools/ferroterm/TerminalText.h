#pragma once

#include <string>
#include <string_view>

// The text a person types or a file holds (UTF-8) and the bytes that travel to the server (the
// server's code page), both ways.
enum class Encoding {
    Windows1252, // the server's code page on a non-Japanese system
    ShiftJis, // a Japanese system
    Raw, // bytes as they are, both ways
};

class TerminalText
{
public:
    explicit TerminalText(Encoding encoding);

    // UTF-8 to the bytes the server reads; a character the code page lacks becomes "?".
    std::string encode(std::string_view utf8) const;

    // Bytes from the wire as printable UTF-8: control characters (a carriage return or line feed
    // inside a request, say) appear as \xHH, so that every byte can be seen.
    std::string show(std::string_view bytes) const;

private:
    Encoding m_encoding;
};
