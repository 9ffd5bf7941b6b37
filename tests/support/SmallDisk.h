#pragma once

#include <QString>

// A small file system of the test's own (tmpfs) mounted over a folder, so that a test can fill its
// disk, free it again or make it read-only. Needs the right to mount (root); without it mount()
// says why and the test skips.
class SmallDisk
{
public:
    SmallDisk() = default;
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    // Unmounts: what the disk held is gone, and the folder shows what it held before.
    ~SmallDisk();

    // Mounts a disk of sizeKiB over the folder, with copies of the files the folder held (not its
    // subfolders). False, with the reason, when it cannot be mounted.
    bool mount(const QString& folder, int sizeKiB = 2048);
    // Why mount() failed: the skip line of a test that needs a disk of its own.
    QString reason() const { return m_reason; }
    QString folder() const { return m_folder; }

    // Takes every byte left, with a filler file, until a write of one byte more fails.
    bool fill();
    // Gives back what fill() took.
    void free();
    // Makes the disk read-only, or writable again.
    bool setReadOnly(bool readOnly);

private:
    QString m_folder;
    QString m_reason;
    bool m_mounted = false;
};
