#include "app/ConvertTextCommand.h"

#include "app/ManagerWindowState.h"
#include "app/Program.h"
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
        Program::running().managerWindow().StartSSTable(0);
        MainWindowState& w = mainWindow();
        const Menu item = convertMenu(index);
        if (w.menu(item).checked)
            return true;
        TaskProgress& progress = taskProgress();
        progress.setValue(0);
        progress.setVisible(true);

        const bool converted = ConvertTexttoDatabase(index);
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
                bool reordered = false;
                for (int i = 1; i <= quantity; ++i)
                    reordered = reordered || lookupProperty(i).TableNo != i;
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
