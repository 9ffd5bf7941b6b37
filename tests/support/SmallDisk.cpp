/*
 * Covers an existing folder with a tmpfs of limited size, so that a test can meet a full or
 * read-only disk. mount() must come first, since it sets the folder the other methods work on.
 * fill() and free() take and return the space through one filler file, and the destructor detaches
 * the disk, which uncovers the original folder.
 */
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

const char kFiller[] = ".filler";

QString filler(const QString& folder)
{
    return folder + QLatin1Char('/') + QLatin1String(kFiller);
}

// Writes until the disk refuses; true when it did refuse (and not for another reason).
bool writeUntilFull(int fd, qsizetype chunk)
{
    const QByteArray block(chunk, 'F');
    while (true) {
        // A short write is still progress, so the loop goes on until a call returns -1.
        const ssize_t written = ::write(fd, block.constData(), size_t(block.size()));
        if (written < 0)
            return errno == ENOSPC;
    }
}

} // namespace

SmallDisk::~SmallDisk()
{
    if (m_mounted) {
        ::sync();
        // Lazily: a file a killed child held open must not keep the disk mounted.
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
}

bool SmallDisk::mount(const QString& folder, int sizeKiB)
{
    m_folder = QFileInfo(folder).canonicalFilePath();
    QHash<QString, QByteArray> files;
    const QDir dir(m_folder);
    // Read into memory before mounting, because the mount hides them. Only files directly in the
    // folder are taken, not subfolders.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            files.insert(name, file.readAll());
    }
    // A sizeKiB of 512 gives "size=512k,mode=0755".
    const QByteArray options = "size=" + QByteArray::number(sizeKiB) + "k,mode=0755";
    if (::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", 0, options.constData()) != 0) {
        m_reason = QStringLiteral("this test needs to mount a small file system (tmpfs), which is not allowed here: ")
            + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Set before the copying, so that the destructor detaches the disk even when a copy fails.
    m_mounted = true;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QFile file(dir.filePath(it.key()));
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size()) {
            m_reason = QStringLiteral("cannot copy ") + it.key() + QStringLiteral(" onto the small disk");
            return false;
        }
    }
    return true;
}

bool SmallDisk::fill()
{
    // O_APPEND lets a repeated fill() continue at the end of an existing filler.
    const int fd = ::open(QFile::encodeName(filler(m_folder)).constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0)
        return false;
    // Whole pages first, then the bytes left in the filler's own last page.
    const bool full = writeUntilFull(fd, 64 * 1024) && writeUntilFull(fd, 4096) && writeUntilFull(fd, 1);
    ::close(fd);
    return full;
}

void SmallDisk::free()
{
    // The space comes back at once because fill() has closed its descriptor.
    QFile::remove(filler(m_folder));
}

bool SmallDisk::setReadOnly(bool readOnly)
{
    // MS_REMOUNT changes the existing mount instead of stacking a new one, so the files stay.
    const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    return ::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", flags, nullptr) == 0;
}
