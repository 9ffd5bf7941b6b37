/*
 * Cuts a file into lines out of one buffer, in which m_pos marks the first byte not yet handed
 * out. readLine() asks atEnd() first, then scans for a line end and calls fill() whenever the
 * buffer runs out. fill() moves the unread tail to the front and puts the next block behind it, so
 * positions found before a fill() do not hold after it.
 */
#include "database/ConvertTextReader.h"

#include "shell/TextCodec.h"

#include <cstring>

bool ConvertTextReader::open(const QString& path, QString* error)
{
    close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = m_file.errorString();
        return false;
    }
    m_size = m_file.size();
    // Counts down as blocks arrive, while m_size keeps the full length for the caller.
    m_unread = m_size;
    return true;
}

void ConvertTextReader::close()
{
    m_file.close();
    m_block.clear();
    m_pos = 0;
    m_size = 0;
    m_unread = 0;
    m_lineNumber = 0;
    m_lineTooLong = false;
    m_started = false;
    m_eof = false;
    m_skipLineFeed = false;
}

bool ConvertTextReader::fill()
{
    if (m_eof)
        return false;
    // Keep the unread tail and append the next block behind it.
    const qsizetype tail = m_block.size() - m_pos;
    if (m_pos > 0) {
        std::memmove(m_block.data(), m_block.constData() + m_pos, size_t(tail));
        m_block.resize(tail);
        m_pos = 0;
    }
    // Never past the length at the opening: a file still being written is read as it was then.
    const qint64 want = qMin<qint64>(BlockSize, m_unread);
    m_block.resize(tail + want);
    const qint64 got = want > 0 ? m_file.read(m_block.data() + tail, want) : 0;
    m_block.resize(tail + qMax<qint64>(got, 0));
    // A read error ends the lines just as the end of the file does; what was read before it is
    // still handed out.
    if (got <= 0) {
        m_eof = true;
        return false;
    }
    m_unread -= got;
    if (!m_started) {
        m_started = true;
        // A byte-order mark of a file saved as UTF-8 is no part of the first key.
        if (m_block.startsWith("\xEF\xBB\xBF"))
            m_pos = 3;
    }
    return true;
}

bool ConvertTextReader::atEnd()
{
    // A block ending in "abc\r" leaves open whether the next one starts with "\n". Without this
    // step that "\n" would come out as an empty line and shift the line numbers after it.
    if (m_skipLineFeed) {
        if (m_pos >= m_block.size())
            fill();
        if (m_pos < m_block.size() && m_block.at(m_pos) == '\n')
            ++m_pos;
        m_skipLineFeed = false;
    }
    if (m_pos < m_block.size())
        return false;
    // A block may bring nothing to read (a byte-order mark alone).
    while (fill()) {
        if (m_pos < m_block.size())
            return false;
    }
    return true;
}

bool ConvertTextReader::readLine(QString* line)
{
    m_lineTooLong = false;
    if (atEnd())
        return false;
    ++m_lineNumber;
    qsizetype scanned = m_pos;
    while (true) {
        const char* begin = m_block.constData();
        const qsizetype n = m_block.size();
        const char* p = begin + scanned;
        const char* end = begin + n;
        while (p < end && *p != '\r' && *p != '\n')
            ++p;
        if (p < end) {
            const qsizetype at = p - begin;
            *line = TextCodec::decode(QByteArrayView(begin + m_pos, at - m_pos));
            m_pos = at + 1;
            if (*p == '\r') {
                if (m_pos < n) {
                    if (begin[m_pos] == '\n')
                        ++m_pos;
                } else {
                    m_skipLineFeed = true;
                }
            }
            return true;
        }
        if (n - m_pos > LineCap) {
            *line = TextCodec::decode(QByteArrayView(begin + m_pos, LineCap));
            m_lineTooLong = true;
            // No line end was found in the buffer, so all of it belongs to this line and can be
            // dropped.
            skipRestOfLine();
            return true;
        }
        // fill() moves the tail to the front, so its length is the place where the new bytes
        // start, and no byte is scanned twice.
        scanned = n - m_pos;
        if (!fill()) {
            *line = TextCodec::decode(QByteArrayView(m_block.constData() + m_pos, m_block.size() - m_pos));
            m_pos = m_block.size();
            return true;
        }
    }
}

void ConvertTextReader::skipRestOfLine()
{
    // Emptied, not freed: the block's memory is used again for each block skipped.
    m_block.resize(0);
    m_pos = 0;
    while (fill()) {
        const char* begin = m_block.constData();
        const qsizetype n = m_block.size();
        // memchr: the skipped part may be gigabytes.
        const auto* cr = static_cast<const char*>(std::memchr(begin, '\r', size_t(n)));
        // The search for LF stops at the CR, if there is one, so an LF found here is the earlier
        // of the two.
        const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', cr ? size_t(cr - begin) : size_t(n)));
        if (const char* end = lf ? lf : cr) {
            const qsizetype at = end - begin;
            m_pos = at + 1;
            if (*end == '\r') {
                if (m_pos < n) {
                    if (begin[m_pos] == '\n')
                        ++m_pos;
                } else {
                    m_skipLineFeed = true;
                }
            }
            return;
        }
        m_block.resize(0);
    }
}
