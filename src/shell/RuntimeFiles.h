#pragma once

#include <QString>

// The runtime files, all in the program folder: the executable's folder unless --dir names another.
struct RuntimeFiles
{
    QString programDir;
    QString atfIni;
    QString formIni;
    QString dbfIni;
    QString dbfMdb;
    QString rfreadingIni;
    QString winsockIni;
    QString errorLst;
    QString resourceMst;

    void setProgramDir(const QString& dir);
    QString path(const QString& fileName) const;
};

// The program's version: major, then minor and revision with at least two digits (1.03.01).
QString ProgramVersion();
QString formatVersion(int major, int minor, int revision);
