#pragma once

// The five settings files of the program folder (Atf.ini, Form.ini, Dbf.ini, Rfreading.ini,
// Winsock.ini): read, save and reset operations over the shared records. A missing file gives the
// warning the callers expect; a damaged one goes to LogError.

bool ReadAtfIniProperty();
void SaveAtfIniProperty();
bool ReadFormIniProperty();
void SaveFormIniProperty();
bool ReadDatabaseIniProperty();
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
