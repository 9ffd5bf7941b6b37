#pragma once

#include <QString>
#include <QStringList>

// Plain 8-bit text files in the system code page, read and written whole, one value per line.
namespace TextFile {

// The lines of a file; CR LF, a lone CR or a lone LF ends a line, and a final line end adds no
// empty line. False (with the reason) when the file cannot be read.
bool readLines(const QString& path, QStringList* lines, QString* error = nullptr);

// Writes the lines, each ended by CR LF, so that the file is either the old one or the complete
// new one: a temporary file beside it is written, flushed to disk and renamed over it. False (with
// the reason) when the disk does not take the whole file: the old one then stays as it was.
bool writeLines(const QString& path, const QStringList& lines, QString* error = nullptr);

} // namespace TextFile
