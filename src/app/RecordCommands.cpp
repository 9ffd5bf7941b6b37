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

#include <type_traits>

namespace {

template <typename Dialog>
void showRecordDialog()
{
    Dialog dialog(Program::running().manager());
    // A record dialog that could not read its record (the server gone) has told the user already.
    if constexpr (std::is_same_v<decltype(dialog.Form_Load()), bool>) {
        if (!dialog.Form_Load())
            return;
    } else {
        dialog.Form_Load();
    }
    dialogs().exec(dialog);
    dialog.Form_Unload();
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
    if (!ServerOutage::waiting(Program::running().manager(), RT(350)))
        showRecordDialog<frmAddAdoDB>();
}

void tlbCmdBtn_Edit()
{
    if (!ServerOutage::waiting(Program::running().manager(), RT(351)) && CheckAdoDBPointer(RT(351)))
        showRecordDialog<frmEditAdoDB>();
}

void tlbCmdBtn_Delete()
{
    if (!ServerOutage::waiting(Program::running().manager(), RT(352)) && CheckAdoDBPointer(RT(352)))
        showRecordDialog<frmDeleteAdoDB>();
}

void tlbCmdBtn_Find()
{
    if (!ServerOutage::waiting(Program::running().manager(), RT(353)) && CheckAdoDBPointer(RT(353)))
        showRecordDialog<frmFindAdoDB>();
}

void tlbCmdBtn_Sort()
{
    if (!ServerOutage::waiting(Program::running().manager(), RT(354)))
        showRecordDialog<frmSortAdoDB>();
}

void mnuFilePrint_Click()
{
    if (ServerOutage::waiting(Program::running().manager(), RT(332)))
        return;
    Program::running().managerWindow().showTab(0);
    Program& program = Program::running();
    frmPrintAdoDB dialog(program.manager(), program.printProperty());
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
        ServerOutage::tell(RT(332));
    return false;
}

void closeReport(rptReportAdoDB& report, RFManager& manager)
{
    // Told once, after the pages: a page is drawn while the window paints, where nothing may ask.
    if (const std::optional<QString> lost = report.DataReport_QueryClose())
        ServerOutage::met(manager, RT(332), DbError(DbError::ConnectionLost, *lost));
}
