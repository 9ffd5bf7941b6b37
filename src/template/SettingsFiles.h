#pragma once

#include "shell/Failure.h"

#include <QString>

#include <optional>

// The five settings files of the program folder (Atf.ini, Form.ini, Dbf.ini, Rfreading.ini,
// Winsock.ini): read, save and reset operations over the shared records. A missing file is returned
// for the caller to tell; a damaged one, or a save that fails, comes back as the failure of the
// operation, which the command ends the program with. The resets cannot fail.

// What a read came to: true when the file was read and agrees with itself; missing names the file
// that was not there; failure, a file that could not be read.
struct SettingsRead
{
    bool read = false;
    QString missing;
    std::optional<ProcedureFailure> failure;

    explicit operator bool() const { return read; }
};

SettingsRead ReadAtfIniProperty();
std::optional<ProcedureFailure> SaveAtfIniProperty();
SettingsRead ReadFormIniProperty();
std::optional<ProcedureFailure> SaveFormIniProperty();
SettingsRead ReadDatabaseIniProperty();
std::optional<ProcedureFailure> SaveDatabaseIniProperty();
std::optional<ProcedureFailure> ReadRFReadingIniProperty();
std::optional<ProcedureFailure> SaveRFReadingIniProperty();
std::optional<ProcedureFailure> ReadWinsockIniProperty();
std::optional<ProcedureFailure> SaveWinsockIniProperty();

// The resets of the records. InitialAtfProperty keeps the preferences while Atf.ini exists.
void InitialAtfProperty();
void InitialFormProperty();
void InitialDatabasePropery();
void InitialRFReadingProperty();
void InitialWinsockProperty();
