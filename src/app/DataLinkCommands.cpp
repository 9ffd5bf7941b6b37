/*
 * Backs two commands of the Data Link dialog: a trial connection whose outcome is told in a
 * message, and a file pick.
 */
#include "app/DataLinkCommands.h"

#include "shell/Dialogs.h"
#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"

bool testDataLink(Dialogs& dialogs, const DataLinkSource& source)
{
    QString error;
    // A failed attempt leaves its reason in error, which ends the warning below.
    if (source.testConnection(&error)) {
        dialogs.message(Dialogs::Icon::Information, Dialogs::Buttons::Ok, RT(485), RT(499));
        return true;
    }
    dialogs.warning(RT(485), RT(500) + error);
    return false;
}

QString browseDataLinkFile(Dialogs& dialogs, const RuntimeFiles& files)
{
    return dialogs.openFileName(RT(485),
                                QStringLiteral("SQLite Database Files (.db)|*.db;*.sqlite;*.sqlite3;*.mdb|All Files|*"),
                                files.programDir);
}
