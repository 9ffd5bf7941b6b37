#pragma once

#include <QString>

// The five settings files of the program folder (Atf.ini, Form.ini, Dbf.ini, Rfreading.ini,
// Winsock.ini): read, save and reset operations over the shared records. A missing file is returned
// for the caller to tell; a damaged one goes to LogError.

// What a read came to: true when the file was read and agrees with itself; missing names the file
// that was not there.
struct SettingsRead
{
    bool read = false;
    QString missing;

    explicit operator bool() const { return read; }
};

SettingsRead ReadAtfIniProperty();
void SaveAtfIniProperty();
SettingsRead ReadFormIniProperty();
void SaveFormIniProperty();
SettingsRead ReadDatabaseIniProperty();
void SaveDatabaseIniProperty();
void ReadRFReadingIniProperty();
void SaveRFReadingIniProperty();
void ReadWinsockIniProperty();
void SaveWinsockIniProperty();

// The resets of the records. InitialAtfProperty keeps the preferences while Atf.ini exists.
void InitialAtfProperty();
void InitialFormProperty();
void InitialDatabasePropery();
void InitialRFReadingProperty();
void InitialWinsockProperty();
