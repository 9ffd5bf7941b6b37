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
bool report(Program& program, int n, const ConvertText::Result& result)
{
    const QString title = ConvertText::title(n);
    if (result.converted()) {
        try {
            EnableRFManagerComponents(program.manager(), n);
        } catch (const Failure& e) {
            LogError(QStringLiteral("FileIO"), QStringLiteral("ConvertTexttoDatabase(%1)").arg(n), e.number(),
                     e.description());
        }
    }
    for (const QString& warning : result.warnings)
        program.dialogs().warning(title, warning);
    if (result.fault)
        LogError(QStringLiteral("FileIO"), result.fault->procedure, result.fault->number, result.fault->description);
    return result.converted();
}

// The menu entry's work around the conversion that convert runs.
bool convertLookup(Program& program, int index, const std::function<bool()>& convert)
{
    try {
        Records& records = program.records();
        records.CurrentLookup = index;
        program.managerWindow().StartSSTable(0);
        MainWindowState& w = program.mainWindow();
        const Menu item = convertMenu(index);
        if (w.menu(item).checked)
            return true;
        TaskProgress& progress = program.taskProgress();
        progress.setValue(0);
        progress.setVisible(true);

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

            const int quantity = qMin(records.atf.LookupQuantity, 3);
            bool all = true;
            for (int i = 1; i <= quantity; ++i)
                all = all && w.menu(convertMenu(i)).checked;
            if (all) {
                w.menu(Menu::mnuFileConvertData).enabled = false;
                w.menu(Menu::mnuHelpAboutATF).enabled = true;
                w.button(Button::Convert).visible = false;
                w.button(Button::Bar3).visible = false;
                records.atf.DatabaseType = 1;
                w.menu(Menu::mnuFilePreferences).enabled = true;
                w.tmrRFManager.setInterval(ViewRefresh::IntervalMs);
                w.tmrRFManager.start();
                bool reordered = false;
                for (int i = 1; i <= quantity; ++i)
                    reordered = reordered || records.lookup[i].TableNo != i;
                if (reordered) {
                    records.atf.DataLink = false;
                    InitialRFManagerComponents(program.manager());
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

bool mnuFileConvertDB_Click(Program& program, int index)
{
    return convertLookup(program, index, [&program, index] { return ConvertTexttoDatabase(program, index); });
}

bool ConvertLookupFile(Program& program, int index, const QString& path)
{
    return convertLookup(program, index,
                         [&program, index, &path] { return ConvertTexttoDatabase(program, index, path); });
}

bool ConvertTexttoDatabase(Program& program, int n)
{
    QString path = QStringLiteral("Text Files(.TXT)|*.TXT");
    try {
        const QString fileTitle =
            OpenDialog(program.dialogs(), program.files(), RT(194) + QString::number(n) + RT(195), path);
        if (fileTitle.isEmpty() || path.isEmpty())
            return false;
    } catch (const Failure& e) {
        LogError(QStringLiteral("FileIO"), QStringLiteral("ConvertTexttoDatabase(%1)").arg(n), e.number(),
                 e.description());
    }
    return ConvertTexttoDatabase(program, n, path);
}

bool ConvertTexttoDatabase(Program& program, int n, const QString& path)
{
    const QString title = ConvertText::title(n);
    ConvertText::Options options;
    options.stampRecords = [&program, &title] {
        const QString crlf = QStringLiteral("\r\n");
        return program.dialogs().askYesNo(title, RT(196) + crlf + crlf + RT(197) + crlf);
    };
    return report(
        program, n,
        ConvertText::convertFile(program.records(), program.files(), n, path, options, program.taskProgress()));
}
