#include "app/DesktopCommands.h"

#include "database/RFManager.h"
#include "records/FindSortDialogs.h"
#include "records/PrintReport.h"
#include "records/RecordDialogs.h"
#include "shell/Dialogs.h"
#include "shell/ErrorLog.h"
#include "shell/ResourceText.h"

namespace {

template<typename Dialog>
void showRecordDialog()
{
    Dialog dialog;
    dialog.Form_Load();
    dialogs().exec(dialog);
    dialog.Form_Unload();
}

} // namespace

bool CheckAdoDBPointer(const QString& title)
{
    return guarded(QStringLiteral("mdiMain"), QStringLiteral("CheckAdoDBPointer"), [&title] {
        RecordSet& rs = ManagerRecordset();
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

void tlbCmdBtn_Add()
{
    showRecordDialog<frmAddAdoDB>();
}

void tlbCmdBtn_Edit()
{
    if (CheckAdoDBPointer(RT(351)))
        showRecordDialog<frmEditAdoDB>();
}

void tlbCmdBtn_Delete()
{
    if (CheckAdoDBPointer(RT(352)))
        showRecordDialog<frmDeleteAdoDB>();
}

void tlbCmdBtn_Find()
{
    if (CheckAdoDBPointer(RT(353)))
        showRecordDialog<frmFindAdoDB>();
}

void tlbCmdBtn_Sort()
{
    showRecordDialog<frmSortAdoDB>();
}

void mnuFilePrint_Click()
{
    RFManager& manager = rfManager();
    if (manager.tab != 0)
        manager.StartSSTable(0);
    frmPrintAdoDB dialog;
    dialog.Form_Load();
    dialogs().exec(dialog);
}
