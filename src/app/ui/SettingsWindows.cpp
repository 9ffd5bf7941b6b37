#include "app/ui/DialogWindows.h"

#include "app/DatabaseConnection.h"
#include "app/ui/DataLinkWindow.h"
#include "link/ClientPropertiesDialog.h"
#include "link/WinsockPropertiesDialog.h"
#include "link/ui/frmClientProperties.h"
#include "link/ui/frmWinsockProperties.h"
#include "reading/RFReadingDialog.h"
#include "reading/ui/frmRFReading.h"
#include "shell/ui/WidgetDialogs.h"
#include "template/PasswordDialog.h"
#include "template/PreferencesDialog.h"
#include "template/ui/frmPassword.h"
#include "template/ui/frmPreferences.h"

namespace {

// Shows the window W over its model M, by the model's dialog name, modally; true when it closed with
// OK. The name is given: a model takes what it works on in its constructor.
template <typename W, typename M>
void registerModal(WidgetDialogs& dialogs, const QString& name)
{
    dialogs.registerWindow(name, [](QWidget* owner, ModalDialog& dialog) {
        W window(static_cast<M&>(dialog), owner);
        return window.exec() == QDialog::Accepted;
    });
}

} // namespace

void registerLinkWindows(WidgetDialogs& dialogs)
{
    registerModal<frmWinsockProperties, WinsockPropertiesDialog>(dialogs, WinsockPropertiesDialog::Name);
    registerModal<frmClientProperties, ClientPropertiesDialog>(dialogs, QStringLiteral("frmClientProperties"));
}

void registerPreferenceWindows(WidgetDialogs& dialogs)
{
    registerModal<frmPreferences, PreferencesDialog>(dialogs, QStringLiteral("frmPreferences"));
    registerModal<frmPassword, PasswordDialog>(dialogs, QStringLiteral("frmPassword"));
}

void registerReadingWindows(WidgetDialogs& dialogs)
{
    registerModal<frmRFReading, RFReadingDialog>(dialogs, QStringLiteral("frmRFReading"));
}

void registerDataLinkWindows(WidgetDialogs& dialogs)
{
    registerModal<DataLinkWindow, DataLinkDialog>(dialogs, QStringLiteral("DataLinkDialog"));
    registerModal<DataLinkPasswordWindow, DataLinkPasswordDialog>(dialogs, QStringLiteral("DataLinkPasswordDialog"));
}
