/*
 * Derives the path of each runtime file from one folder and formats the version. The paths are
 * stored, so setProgramDir must run before they are read.
 */
#include "shell/RuntimeFiles.h"

#include "shell/Version.h"

#include <QDir>

void RuntimeFiles::setProgramDir(const QString& dir)
{
    // A relative dir is resolved against the working directory now, so changing that later does
    // not move the files.
    programDir = QDir::cleanPath(QDir(dir).absolutePath());
    atfIni = path(QStringLiteral("Atf.ini"));
    formIni = path(QStringLiteral("Form.ini"));
    dbfIni = path(QStringLiteral("Dbf.ini"));
    dbfMdb = path(QStringLiteral("Dbf.mdb"));
    rfreadingIni = path(QStringLiteral("Rfreading.ini"));
    winsockIni = path(QStringLiteral("Winsock.ini"));
    errorLst = path(QStringLiteral("Error.lst"));
    resourceMst = path(QStringLiteral("Resource.mst"));
}

QString RuntimeFiles::path(const QString& fileName) const
{
    return programDir + QLatin1Char('/') + fileName;
}

QString formatVersion(int major, int minor, int revision)
{
    // Two digits is a minimum: 2, 5, 107 gives 2.05.107.
    return QStringLiteral("%1.%2.%3")
        .arg(major)
        .arg(minor, 2, 10, QLatin1Char('0'))
        .arg(revision, 2, 10, QLatin1Char('0'));
}

QString ProgramVersion()
{
    return formatVersion(FERRO_VERSION_MAJOR, FERRO_VERSION_MINOR, FERRO_VERSION_PATCH);
}
