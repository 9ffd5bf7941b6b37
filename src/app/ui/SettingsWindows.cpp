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

// Shows the window W over its model M modally; true when it closed with OK.
template <typename W, typename M>
void registerModal(WidgetDialogs& dialogs, const QString& name)
{
    dialogs.registerWindow(name, [](QWidget* owner, ModalDialog& dialog) {
        W window(static_cast<M&>(dialog), owner);
        return window.exec() == QDialog::Accepted;
    });
}

template <typename W, typename M>
void registerModal(WidgetDialogs& dialogs)
{
    registerModal<W, M>(dialogs, M().dialogName());
}

} // namespace

void registerLinkWindows(WidgetDialogs& dialogs)
{
    registerModal<frmWinsockProperties, WinsockPropertiesDialog>(dialogs);
    registerModal<frmClientProperties, ClientPropertiesDialog>(dialogs);
}

void registerPreferenceWindows(WidgetDialogs& dialogs)
{
    registerModal<frmPreferences, PreferencesDialog>(dialogs, QStringLiteral("frmPreferences"));
    registerModal<frmPassword, PasswordDialog>(dialogs, QStringLiteral("frmPassword"));
}

void registerReadingWindows(WidgetDialogs& dialogs)
{
    registerModal<frmRFReading, RFReadingDialog>(dialogs);
}

void registerDataLinkWindows(WidgetDialogs& dialogs)
{
    registerModal<DataLinkWindow, DataLinkDialog>(dialogs);
    registerModal<DataLinkPasswordWindow, DataLinkPasswordDialog>(dialogs);
}
