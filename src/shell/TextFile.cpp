/*
 * Reads and writes whole files through TextCodec, so the code page in force at the call decides
 * the characters. Reading splits the raw bytes first and decodes each line after. Writing builds
 * the whole content in memory, then writes, flushes and syncs a temporary file before the commit
 * puts it over the target.
 */
#include "shell/TextFile.h"

#include "shell/TextCodec.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace TextFile {

bool readLines(const QString& path, QStringList* lines, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    // A failed open returns before this, leaving the caller's list untouched.
    lines->clear();
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = bytes[i];
        // A Shift_JIS trail byte is 0x40 or above, so it is not taken for a line end.
        if (c == '\r' || c == '\n') {
            lines->append(TextCodec::decode(QByteArrayView(bytes).sliced(start, i - start)));
            // CR LF counts as one end, or each such pair would add an empty line.
            if (c == '\r' && i + 1 < n && bytes[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines->append(TextCodec::decode(QByteArrayView(bytes).sliced(start)));
    return true;
}

bool writeLines(const QString& path, const QStringList& lines, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += TextCodec::encode(line);
        bytes += "\r\n";
    }
    // The toolkit's commit renames even when its buffer could not be written out, and it ignores a
    // failed sync: both are checked here first, so that a full disk keeps the old file.
    const bool written = file.write(bytes) == bytes.size() && file.flush() && file.error() == QFileDevice::NoError;
    int synced = -1;
    int syncError = 0;
    if (written) {
        // A signal can interrupt fsync, so EINTR means another try. errno is copied at once
        // because later calls may change it.
        do {
            synced = ::fsync(file.handle());
            syncError = synced == 0 ? 0 : errno;
        } while (syncError == EINTR);
    }
    if (!written || synced != 0) {
        if (error)
            *error = written ? QString::fromLocal8Bit(std::strerror(syncError)) : file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace TextFile
