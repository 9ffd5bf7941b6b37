/*
 * Turns a lookup's text file into its database table and brings the main window in line with the
 * result. A menu click and a given path both go through convertLookup, which runs one of the two
 * ConvertTexttoDatabase overloads as a callback; the one without a path asks for the file and then
 * calls the other. The result passes through report, whose answer travels back to convertLookup
 * and decides whether menus and buttons change. Once every lookup in use is converted, the refresh
 * timer of the manager's view starts.
 */
#include "app/ConvertTextCommand.h"

#include "app/ManagerWindowState.h"
#include "app/Program.h"
#include "database/ConvertText.h"
#include "database/RFManager.h"
#include "shell/ErrorLog.h"
#include "shell/Failure.h"
#include "app/MainWindowState.h"
#include "shell/Dialogs.h"
#include "shell/FileIO.h"
#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"
#include "shell/TaskProgress.h"
#include "template/Records.h"

#include <functional>

namespace {

// Shows what the conversion of lookup n said; a fault ends the program. True when lookup n has
// its table.
bool report(int n, const ConvertText::Result& result)
{
    const QString title = ConvertText::title(n);
    if (result.converted()) {
        try {
            EnableRFManagerComponents(Program::running().manager(), n);
        } catch (const Failure& e) {
            LogError(QStringLiteral("FileIO"), QStringLiteral("ConvertTexttoDatabase(%1)").arg(n), e.number(),
                     e.description());
        }
    }
    // Warnings are shown with or without a table, and before the fault, since a fault ends the
    // program.
    for (const QString& warning : result.warnings)
        dialogs().warning(title, warning);
    if (result.fault)
        LogError(QStringLiteral("FileIO"), result.fault->procedure, result.fault->number, result.fault->description);
    return result.converted();
}

// The menu entry's work around the conversion that convert runs.
bool convertLookup(int index, const std::function<bool()>& convert)
{
    try {
        // Set before the check below, so an already converted lookup still becomes the current
        // one.
        records().CurrentLookup = index;
        Program::running().managerWindow().StartSSTable(0);
        MainWindowState& w = Program::running().mainWindow();
        const Menu item = convertMenu(index);
        // A checked entry marks a lookup that has its table: the answer is true and convert does
        // not run again.
        if (w.menu(item).checked)
            return true;
        TaskProgress& progress = Program::running().taskProgress();
        progress.setValue(0);
        progress.setVisible(true);

        // False, for example when no file was chosen, leaves the menus and buttons as they were;
        // only the progress is hidden again.
        const bool converted = convert();
        if (converted) {
            w.menu(item).checked = true;
            w.menu(item).enabled = false;
            w.menu(Menu::mnuFileDataLink).enabled = false;
            w.menu(Menu::mnuFileSaveAs).enabled = true;
            w.menu(Menu::mnuFilePrint).enabled = true;
            w.buttonMenu(convertEntry(index)).enabled = false;

            w.button(Button::DataLink).visible = false;
            for (Button key : MainWindowState::TableButtons)
                w.button(key).visible = true;

            // Only the lookups in use count, three at most: with a LookupQuantity of 2, entries 1
            // and 2 must be checked and entry 3 is not looked at.
            const int quantity = qMin(atf().LookupQuantity, 3);
            bool all = true;
            for (int i = 1; i <= quantity; ++i)
                all = all && w.menu(convertMenu(i)).checked;
            if (all) {
                w.menu(Menu::mnuFileConvertData).enabled = false;
                w.menu(Menu::mnuHelpAboutATF).enabled = true;
                w.button(Button::Convert).visible = false;
                w.button(Button::Bar3).visible = false;
                atf().DatabaseType = 1;
                w.menu(Menu::mnuFilePreferences).enabled = true;
                w.tmrRFManager.setInterval(ViewRefresh::IntervalMs);
                w.tmrRFManager.start();
                // True when a lookup's table number is not its own number, as with TableNo 2 for
                // lookup 1 and 1 for lookup 2. The manager is then set up again with DataLink off.
                bool reordered = false;
                for (int i = 1; i <= quantity; ++i)
                    reordered = reordered || lookupProperty(i).TableNo != i;
                if (reordered) {
                    atf().DataLink = false;
                    InitialRFManagerComponents(Program::running().manager());
                }
            }
        }
        progress.setVisible(false);
        w.notify();
        return converted;
    } catch (const Failure& e) {
        LogError(QStringLiteral("mdiMain"), QStringLiteral("mnuFileConvertDB(%1)_Click").arg(index), e.number(),
                 e.description());
    }
}

} // namespace

bool mnuFileConvertDB_Click(int index)
{
    return convertLookup(index, [index] { return ConvertTexttoDatabase(index); });
}

bool ConvertLookupFile(int index, const QString& path)
{
    // Capturing path by reference is enough, because convertLookup runs the callback before it
    // returns.
    return convertLookup(index, [index, &path] { return ConvertTexttoDatabase(index, path); });
}

bool ConvertTexttoDatabase(int n)
{
    // Goes into OpenDialog holding the file filter and is used afterwards as the path of the
    // chosen file.
    QString path = QStringLiteral("Text Files(.TXT)|*.TXT");
    try {
        const QString fileTitle = OpenDialog(dialogs(), runtimeFiles(), RT(194) + QString::number(n) + RT(195), path);
        if (fileTitle.isEmpty() || path.isEmpty())
            return false;
    } catch (const Failure& e) {
        LogError(QStringLiteral("FileIO"), QStringLiteral("ConvertTexttoDatabase(%1)").arg(n), e.number(),
                 e.description());
    }
    return ConvertTexttoDatabase(n, path);
}

bool ConvertTexttoDatabase(int n, const QString& path)
{
    const QString title = ConvertText::title(n);
    ConvertText::Options options;
    // The conversion gets the question as a callback, so the dialog stays on this side. It refers
    // to title, which lives until convertFile has returned.
    options.stampRecords = [&title] {
        const QString crlf = QStringLiteral("\r\n");
        return dialogs().askYesNo(title, RT(196) + crlf + crlf + RT(197) + crlf);
    };
    return report(n,
                  ConvertText::convertFile(Program::running().records(), Program::running().files(), n, path, options,
                                           Program::running().taskProgress()));
}
