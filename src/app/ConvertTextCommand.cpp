/*
 * Converts one lookup's text file into a database table and moves the main window's state along
 * with it. Each success marks that lookup's menu entry as checked, and these marks are the only
 * record here of which lookups are done. When the last one is checked, the program switches to the
 * converted database and starts the refresh timer.
 */
#include "app/ConvertTextCommand.h"

#include "database/ConvertText.h"
#include "database/RFManager.h"
#include "shell/ErrorLog.h"
#include "shell/Failure.h"
#include "app/MainWindowState.h"
#include "shell/TaskProgress.h"
#include "template/Records.h"

bool mnuFileConvertDB_Click(int index)
{
    try {
        records().CurrentLookup = index;
        rfManager().StartSSTable(0);
        MainWindowState& w = mainWindow();
        const QString item = QStringLiteral("mnuFileConvertDB%1").arg(index);
        // An entry converted earlier counts as success and is not converted again; the current
        // lookup has already been switched to it by then.
        if (w.menu(item).checked)
            return true;
        TaskProgress& progress = taskProgress();
        progress.setValue(0);
        progress.setVisible(true);

        const bool converted = ConvertTexttoDatabase(index);
        if (converted) {
            w.menu(item).checked = true;
            w.menu(item).enabled = false;
            w.menu(QStringLiteral("mnuFileDataLink")).enabled = false;
            w.menu(QStringLiteral("mnuFileSaveAs")).enabled = true;
            w.menu(QStringLiteral("mnuFilePrint")).enabled = true;
            w.buttonMenu(QStringLiteral("Convert"), QStringLiteral("ConvertDB%1").arg(index)).enabled = false;

            w.button(QStringLiteral("DataLink")).visible = false;
            for (const QString& key : MainWindowState::TableButtons)
                w.button(key).visible = true;

            // At most three lookups have a convert entry. With a quantity of 2, only entries 1 and
            // 2 must be checked.
            const int quantity = qMin(atf().LookupQuantity, 3);
            bool all = true;
            for (int i = 1; i <= quantity; ++i)
                all = all && w.menu(QStringLiteral("mnuFileConvertDB%1").arg(i)).checked;
            if (all) {
                w.menu(QStringLiteral("mnuFileConvertData")).enabled = false;
                w.menu(QStringLiteral("mnuHelpAboutATF")).enabled = true;
                w.button(QStringLiteral("Convert")).visible = false;
                w.button(QStringLiteral("Bar3")).visible = false;
                atf().DatabaseType = 1;
                w.menu(QStringLiteral("mnuFilePreferences")).enabled = true;
                w.tmrRFManager.setInterval(ViewRefresh::IntervalMs);
                w.tmrRFManager.start();
                bool reordered = false;
                for (int i = 1; i <= quantity; ++i)
                    reordered = reordered || lookupProperty(i).TableNo != i;
                // Table numbers that differ from the lookup order, such as 2 and 1 for lookups 1
                // and 2, need the table view set up again.
                if (reordered) {
                    atf().DataLink = false;
                    InitialRFManagerComponents();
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
