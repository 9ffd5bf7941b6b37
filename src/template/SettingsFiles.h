#pragma once

#include "shell/Failure.h"

#include <QString>

#include <optional>

struct AtfProperty;
struct LinkSettings;
struct Records;
struct RFReadingProperty;
struct RuntimeFiles;

// The five settings files of the program folder (Atf.ini, Form.ini, Dbf.ini, Rfreading.ini,
// Winsock.ini): read, save and reset operations over the records. A missing file is returned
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

SettingsRead ReadAtfIniProperty(AtfProperty& atf, const RuntimeFiles& files);
std::optional<ProcedureFailure> SaveAtfIniProperty(const AtfProperty& atf, const RuntimeFiles& files);
SettingsRead ReadFormIniProperty(Records& records, const RuntimeFiles& files);
std::optional<ProcedureFailure> SaveFormIniProperty(const Records& records, const RuntimeFiles& files);
// Dbf.ini, and Dbf.mdb unless the template is linked through the Data Link.
SettingsRead ReadDatabaseIniProperty(Records& records, const RuntimeFiles& files);
std::optional<ProcedureFailure> SaveDatabaseIniProperty(const Records& records, const RuntimeFiles& files);
std::optional<ProcedureFailure> ReadRFReadingIniProperty(RFReadingProperty& rf, const RuntimeFiles& files);
std::optional<ProcedureFailure> SaveRFReadingIniProperty(const RFReadingProperty& rf, const RuntimeFiles& files);
std::optional<ProcedureFailure> ReadWinsockIniProperty(LinkSettings& link, const RuntimeFiles& files);
std::optional<ProcedureFailure> SaveWinsockIniProperty(const LinkSettings& link, const RuntimeFiles& files);

// The resets of the records. InitialAtfProperty keeps the preferences while Atf.ini exists.
void InitialAtfProperty(AtfProperty& atf, const RuntimeFiles& files);
void InitialFormProperty(Records& records);
void InitialDatabasePropery(Records& records);
void InitialRFReadingProperty(RFReadingProperty& rf, const RuntimeFiles& files);
void InitialWinsockProperty(LinkSettings& link);
