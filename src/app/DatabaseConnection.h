#pragma once

#include "shell/Dialogs.h"
#include "template/SettingsFiles.h"

#include <QString>

#include <functional>

struct AtfProperty;
class Program;
struct RuntimeFiles;

// The connection string of the working database and the reopening of the stored working state.

// The Data Link dialog: the user picks a data source; connectionString holds the pick (empty when
// cancelled). Its Test Connection tells through dialogs; Browse starts in the program folder.
class DataLinkDialog : public ModalDialog
{
public:
    DataLinkDialog(Dialogs& dialogs, const RuntimeFiles& files) : dialogs(dialogs), files(files) {}
    QString dialogName() const override { return QStringLiteral("DataLinkDialog"); }
    Dialogs& dialogs;
    const RuntimeFiles& files;
    QString connectionString;
};

// Asked when a PostgreSQL server wants a password the user's password file does not hold. The
// password lives in memory for the run only, never in a settings file.
class DataLinkPasswordDialog : public ModalDialog
{
public:
    QString dialogName() const override { return QStringLiteral("DataLinkPasswordDialog"); }
    QString connectionString; // what is being opened (shown to the user)
    QString user;
    QString password; // filled by the dialog
};

// The progress window frmProgress while ConnectDatabase runs with progress shown.
struct ConnectProgress
{
    bool visible = false;
    int value = 0;
    int maximum = 100;
    std::function<void(int)> onAdvance; // the window redraws
};

// Shows frmMapLookupFile modally over the database of ConnectionString: the window (or a script)
// drives the model through the dialog seam; closing it however it closes runs Form_Unload.
void ShowMapLookupFile(Program& program);
// Makes ShowMapLookupFile the program's mapping dialog of the Data Link command.
void installMapLookupFileDialog(Program& program);

// Asks for a database server's password through the DataLinkPasswordDialog; the database layer's
// password prompt while a program runs.
bool askDataLinkPassword(Dialogs& dialogs, const QString& connectionString, const QString& user, QString* password);

// A program folder that was moved or copied: its settings name the files of the folder they were
// written in. A stored database file (Atf.ini) or received-data folder (Rfreading.ini) that does not
// exist is looked for in this program folder by its last name; the one found there is used from
// now on, and the next save stores it. With tell, what was taken instead is said (a warning and an
// entry in Error.lst). FollowDatabaseFile is true when it changed the connection string.
bool FollowDatabaseFile(Program& program, bool tell);
void FollowReadingFolder(Program& program, bool tell);
// At a start: whether the stored default database file is there (followed into this folder when
// it moved); a missing one is said, as a warning and in Error.lst.
bool DatabaseFileAtStart(Program& program);

// The settings file that a read found missing told as a warning; true when the file was read.
bool tellMissingSettings(Dialogs& dialogs, const SettingsRead& read);

bool CheckConnectionString(const AtfProperty& atf);
bool CheckDatabaseFile(const AtfProperty& atf);
void EnableDatabaseSelection(Program& program);
void mnuFileOpenDatabase_Click(Program& program);
// With progress, each step advances it.
void ConnectDatabase(Program& program, ConnectProgress* progress);
void mnuFileDataLink_Click(Program& program);
int DataLinkProperties(Program& program);
