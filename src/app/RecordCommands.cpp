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
void showRecordDialog()
{
    Program& program = Program::running();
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

bool CheckAdoDBPointer(const QString& title)
{
    return guarded(QStringLiteral("mdiMain"), QStringLiteral("CheckAdoDBPointer"), [&title] {
        RecordSet& rs = Program::running().manager().recordset();
        if (!rs.isOpen() || rs.isBOF()) {
            dialogs().warning(title, RT(361));
            return false;
        }
        if (rs.isEOF()) {
            dialogs().warning(title, RT(362));
            return false;
        }
        return true;
    });
}

// While the manager waits for the database server the shown table is closed: a command says so
// rather than open its dialog on nothing.
void tlbCmdBtn_Add()
{
    if (!ServerOutage::waiting(Program::running().dialogs(), Program::running().manager(), RT(350)))
        showRecordDialog<frmAddAdoDB>();
}

void tlbCmdBtn_Edit()
{
    if (!ServerOutage::waiting(Program::running().dialogs(), Program::running().manager(), RT(351))
        && CheckAdoDBPointer(RT(351)))
        showRecordDialog<frmEditAdoDB>();
}

void tlbCmdBtn_Delete()
{
    if (!ServerOutage::waiting(Program::running().dialogs(), Program::running().manager(), RT(352))
        && CheckAdoDBPointer(RT(352)))
        showRecordDialog<frmDeleteAdoDB>();
}

void tlbCmdBtn_Find()
{
    if (!ServerOutage::waiting(Program::running().dialogs(), Program::running().manager(), RT(353))
        && CheckAdoDBPointer(RT(353)))
        showRecordDialog<frmFindAdoDB>();
}

void tlbCmdBtn_Sort()
{
    if (!ServerOutage::waiting(Program::running().dialogs(), Program::running().manager(), RT(354)))
        showRecordDialog<frmSortAdoDB>();
}

void mnuFilePrint_Click()
{
    if (ServerOutage::waiting(Program::running().dialogs(), Program::running().manager(), RT(332)))
        return;
    Program::running().managerWindow().showTab(0);
    Program& program = Program::running();
    frmPrintAdoDB dialog(program.manager(), program.records(), program.printProperty(), program.dialogs());
    dialog.Form_Load();
    dialogs().exec(dialog);
}

bool openReport(rptReportAdoDB& report)
{
    try {
        if (report.DataReport_Initialize())
            return true;
    } catch (const ProcedureFailure& failure) {
        LogError(failure);
    }
    if (report.serverLost())
        ServerOutage::tell(dialogs(), RT(332));
    return false;
}

void closeReport(rptReportAdoDB& report, RFManager& manager)
{
    // Told once, after the pages: a page is drawn while the window paints, where nothing may ask.
    if (const std::optional<QString> lost = report.DataReport_QueryClose())
        ServerOutage::met(dialogs(), manager, RT(332), DbError(DbError::ConnectionLost, *lost));
}
