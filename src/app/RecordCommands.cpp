#include "app/DesktopCommands.h"

#include "app/ManagerWindowState.h"
#include "app/Program.h"
#include "database/Database.h"
#include "database/RFManager.h"
#include "records/FindSortDialogs.h"
#include "records/PrintReport.h"
#include "records/RecordDialogs.h"
#include "records/ServerOutage.h"
#include "shell/Dialogs.h"
#include "shell/ErrorLog.h"
#include "shell/ResourceText.h"

namespace {

template <typename Dialog>
void showRecordDialog(Program& program)
{
    Dialog dialog(program.manager(), program.records(), program.dialogs());
    // A dialog that could not read its record (the server gone) has told the user already; one
    // that failed otherwise ends the program, as does a failure while it was open.
    const bool loaded = dialog.Form_Load();
    LogErrorIf(dialog.failure());
    if (!loaded)
        return;
    program.dialogs().exec(dialog);
    dialog.Form_Unload();
    LogErrorIf(dialog.failure());
}

} // namespace

bool CheckAdoDBPointer(Program& program, const QString& title)
{
    return guarded(QStringLiteral("mdiMain"), QStringLiteral("CheckAdoDBPointer"), [&program, &title] {
        RecordSet& rs = program.manager().recordset();
        if (!rs.isOpen() || rs.isBOF()) {
            program.dialogs().warning(title, RT(361));
            return false;
        }
        if (rs.isEOF()) {
            program.dialogs().warning(title, RT(362));
            return false;
        }
        return true;
    });
}

// While the manager waits for the database server the shown table is closed: a command says so
// rather than open its dialog on nothing.
void tlbCmdBtn_Add(Program& program)
{
    if (!ServerOutage::waiting(program.dialogs(), program.manager(), RT(350)))
        showRecordDialog<frmAddAdoDB>(program);
}

void tlbCmdBtn_Edit(Program& program)
{
    if (!ServerOutage::waiting(program.dialogs(), program.manager(), RT(351)) && CheckAdoDBPointer(program, RT(351)))
        showRecordDialog<frmEditAdoDB>(program);
}

void tlbCmdBtn_Delete(Program& program)
{
    if (!ServerOutage::waiting(program.dialogs(), program.manager(), RT(352)) && CheckAdoDBPointer(program, RT(352)))
        showRecordDialog<frmDeleteAdoDB>(program);
}

void tlbCmdBtn_Find(Program& program)
{
    if (!ServerOutage::waiting(program.dialogs(), program.manager(), RT(353)) && CheckAdoDBPointer(program, RT(353)))
        showRecordDialog<frmFindAdoDB>(program);
}

void tlbCmdBtn_Sort(Program& program)
{
    if (!ServerOutage::waiting(program.dialogs(), program.manager(), RT(354)))
        showRecordDialog<frmSortAdoDB>(program);
}

void mnuFilePrint_Click(Program& program)
{
    if (ServerOutage::waiting(program.dialogs(), program.manager(), RT(332)))
        return;
    program.managerWindow().showTab(0);
    frmPrintAdoDB dialog(program.manager(), program.records(), program.printProperty(), program.dialogs());
    dialog.Form_Load();
    LogErrorIf(dialog.failure());
    program.dialogs().exec(dialog);
    LogErrorIf(dialog.failure());
}

bool openReport(Dialogs& dialogs, rptReportAdoDB& report)
{
    try {
        if (report.DataReport_Initialize())
            return true;
    } catch (const ProcedureFailure& failure) {
        LogError(failure);
    }
    if (report.serverLost())
        ServerOutage::tell(dialogs, RT(332));
    return false;
}

void closeReport(Dialogs& dialogs, rptReportAdoDB& report, RFManager& manager)
{
    // Told once, after the pages: a page is drawn while the window paints, where nothing may ask.
    if (const std::optional<QString> lost = report.DataReport_QueryClose())
        ServerOutage::met(dialogs, manager, RT(332), DbError(DbError::ConnectionLost, *lost));
}
