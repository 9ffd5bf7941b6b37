/*
 * Writes the shown table to a file the user picks. mnuFileSaveAs_Click brings the table to the
 * front and shows the progress bar; SaveDatabaseAs then loops over file dialog, target check and
 * export until one pass succeeds or the user cancels. The ending of the path picks the database or
 * the text export, and both use a connection opened just for the copy.
 */
#include "app/SaveDatabaseAsCommand.h"

#include "app/ManagerWindowState.h"
#include "app/Program.h"
#include "database/Database.h"
#include "database/RFManager.h"
#include "database/SaveDatabaseAs.h"
#include "database/TextFieldProperties.h"
#include "shell/Dialogs.h"
#include "shell/ErrorLog.h"
#include "shell/FileIO.h"
#include "shell/TaskProgress.h"
#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"
#include "template/Records.h"

#include <QFile>

namespace {

// Deletes what is at path and makes sure a new file can be created there; error 70 otherwise.
void clearTarget(const QString& path)
{
    if (QFile::exists(path) && !QFile::remove(path))
        throw Failure(ErrorNumber::PermissionDenied, QStringLiteral("Permission denied: ") + path);
    // Creating and removing an empty file finds a read-only folder or a bad name now, while
    // SaveDatabaseAs can still ask for another file.
    QFile probe(path);
    if (!probe.open(QIODevice::WriteOnly))
        throw Failure(ErrorNumber::PermissionDenied, probe.errorString() + QStringLiteral(": ") + path);
    probe.close();
    probe.remove();
}

// The copy of the shown table into a new database file at path.
void saveAsDatabase(Connection& connection, const QString& path)
{
    try {
        SaveDatabaseAsxxxMDB(Program::running().manager(), connection, path);
    } catch (const Failure& e) {
        LogError(QStringLiteral("FileIO"), QStringLiteral("SaveDatabaseAsxxxMDB"), e.number(), e.description());
    }
}

} // namespace

void SaveDatabaseAsText(Connection& connection, const QString& path, const QString& fileTitle)
{
    try {
        TextExportSettings& settings = Program::running().textExport();
        TextFieldProperties dialog(Program::running().records(), Program::running().dialogs(), settings);
        // Form_Load comes before the caption is set and the dialog is run; the result of exec is
        // not looked at, since the export follows either way.
        dialog.Form_Load();
        dialog.caption = RT(316) + fileTitle;
        dialogs().exec(dialog);
        SaveDatabaseAsxxxTXT(Program::running().manager(), connection, path, settings);
    } catch (const Failure& e) {
        LogError(QStringLiteral("FileIO"), QStringLiteral("SaveDatabaseAsxxxTXT"), e.number(), e.description());
    }
}

void SaveDatabaseAs()
{
    while (true) {
        // Goes in as the filter list of the dialog and is read afterwards as the title of the
        // chosen file.
        QString fileTitle =
            QStringLiteral("Access (.MDB)|*.MDB") + QStringLiteral("|") + QStringLiteral("Text Files(.TXT)|*.TXT");
        const QString path = SaveAsDialog(dialogs(), runtimeFiles(), RT(316), fileTitle);
        if (path.isEmpty())
            return;
        if (fileTitle.toUpper() == QLatin1String("DBF.MDB")) {
            dialogs().warning(RT(316), fileTitle + RT(317));
            continue;
        }
        // Decided by the last three characters: "parts.txt" gives TXT, while "parts.csv" gives CSV
        // and brings the dialog back without a message.
        const QString kind = path.right(3).toUpper();
        if (kind != QLatin1String("TXT") && kind != QLatin1String("MDB"))
            continue;
        try {
            clearTarget(path);
            Connection connection;
            connection.open(atf().ConnectionString);
            RFManager& manager = Program::running().manager();
            // Kept because the loop below clears the selection and the row has to be selected
            // again at the end.
            const int row = manager.listIndex;
            if (kind == QLatin1String("MDB"))
                saveAsDatabase(connection, path);
            else
                SaveDatabaseAsText(connection, path, fileTitle);
            connection.close();

            TaskProgress& progress = Program::running().taskProgress();
            // At least 1, so that an empty list still gives the progress bar a range.
            progress.start(int(qMax<qsizetype>(manager.listDB.size(), 1)));
            for (int c = 0; c < manager.listDB.size(); ++c) {
                if (manager.listIndex == c)
                    manager.selectRow(-1);
                progress.setValue(c);
            }
            // Rows count from 0 and CurrentLookup from 1: row 2 is stored as 3.
            records().CurrentLookup = row + 1;
            manager.selectRow(row);
            progress.finish();
            return;
        } catch (const Failure& e) {
            // A target that cannot be written is the user's to change, so the dialog comes back;
            // other failures go to the error log.
            if (e.number() == ErrorNumber::PermissionDenied) {
                dialogs().warning(RT(316), fileTitle + RT(317));
                continue;
            }
            LogError(QStringLiteral("FileIO"), QStringLiteral("SaveDatabaseAs"), e.number(), e.description());
        }
    }
}

void mnuFileSaveAs_Click()
{
    try {
        Program::running().managerWindow().StartSSTable(0);
        TaskProgress& progress = Program::running().taskProgress();
        progress.setValue(0);
        progress.setVisible(true);
        SaveDatabaseAs();
        progress.setVisible(false);
    } catch (const Failure& e) {
        LogError(QStringLiteral("mdiMain"), QStringLiteral("mnuFileSaveAs_Click"), e.number(), e.description());
    }
}
