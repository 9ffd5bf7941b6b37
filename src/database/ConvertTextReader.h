#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Reads a lookup text file line by line in the system code page, holding only one block of the
// file at a time. A line ends at CR LF, at a lone CR or at a lone LF; the end of the file ends the
// last line, and a final line end adds no empty line. A UTF-8 byte-order mark at the start is not
// part of the first line. The file is read up to the length it had when it was opened: what a
// writer adds meanwhile is not read.
class ConvertTextReader
{
public:
    static constexpr qint64 BlockSize = 256 * 1024;
    // A line keeps at most this many bytes and the rest of it is skipped (lineTooLong() tells): far
    // more than eight fields with a date and a time can use, and a file without line ends (a disk
    // image, a file of zeros) cannot fill the memory.
    static constexpr qsizetype LineCap = 1024 * 1024;

    bool open(const QString& path, QString* error = nullptr);
    void close();
    // The file's length in bytes when it was opened.
    qint64 size() const { return m_size; }
    bool atEnd();
    // The next line, without its end; false when the file has no more lines or cannot be read.
    bool readLine(QString* line);
    // The number of the line readLine() gave last, counted from 1 with the empty lines.
    qint64 lineNumber() const { return m_lineNumber; }
    // Whether that line was longer than LineCap bytes and was cut there.
    bool lineTooLong() const { return m_lineTooLong; }

private:
    bool fill();
    void skipRestOfLine();

    QFile m_file;
    QByteArray m_block;
    qsizetype m_pos = 0;
    qint64 m_size = 0;
    qint64 m_unread = 0; // bytes of the file not yet read into the block
    qint64 m_lineNumber = 0;
    bool m_lineTooLong = false;
    bool m_started = false; // the first block has been read
    bool m_eof = false;
    bool m_skipLineFeed = false; // the last line ended with a CR at the end of a block
};
