#include "app/ui/DialogWindows.h"

#include "records/FindSortDialogs.h"
#include "records/PrintReport.h"
#include "records/RecordDialogs.h"
#include "records/ui/RecordDialogWindows.h"
#include "shell/ui/WidgetDialogs.h"

namespace {

template <typename Model, typename Window>
void registerModel(WidgetDialogs& dialogs, const QString& name)
{
    dialogs.registerWindow(name, [](QWidget* owner, ModalDialog& dialog) {
        auto* model = dynamic_cast<Model*>(&dialog);
        if (!model)
            return false;
        // The window keeps a reference to the model and lives on the stack until exec() returns.
        Window window(*model, owner);
        return window.exec() == QDialog::Accepted;
    });
}

} // namespace

void registerRecordWindows(WidgetDialogs& dialogs)
{
    registerModel<RecordDialog, RecordDialogWindow>(dialogs, QStringLiteral("frmAddAdoDB"));
    registerModel<RecordDialog, RecordDialogWindow>(dialogs, QStringLiteral("frmEditAdoDB"));
    registerModel<RecordDialog, RecordDialogWindow>(dialogs, QStringLiteral("frmDeleteAdoDB"));
    registerModel<frmFindAdoDB, FindWindow>(dialogs, QStringLiteral("frmFindAdoDB"));
    registerModel<frmSortAdoDB, SortWindow>(dialogs, QStringLiteral("frmSortAdoDB"));
    registerModel<frmPrintAdoDB, PrintWindow>(dialogs, QStringLiteral("frmPrintAdoDB"));
}
