/*
 * Registers the template and export windows under names written out here. The stored callback
 * checks the model's type, picks a parent and runs the window modally, returning true only for OK.
 */
#include "app/ui/DialogWindows.h"

#include "database/TextFieldProperties.h"
#include "database/ui/frmTextFieldProperties.h"
#include "shell/ui/WidgetDialogs.h"
#include "template/AtfFileProperties.h"
#include "template/MapLookupFile.h"
#include "template/ui/frmAtfFileProperties.h"
#include "template/ui/frmAtfFilePropertiesMore.h"
#include "template/ui/frmMapLookupFile.h"

#include <QApplication>

namespace {

// A window opened from another dialog window stays over it.
QWidget* parentFor(QWidget* owner)
{
    // Asked at the moment of opening; without an active modal window the registered owner is the
    // parent.
    QWidget* modal = QApplication::activeModalWidget();
    return modal ? modal : owner;
}

template <typename Window, typename Model>
void add(WidgetDialogs& dialogs, const QString& name)
{
    dialogs.registerWindow(name, [](QWidget* owner, ModalDialog& dialog) {
        // A model of another type shows no window and returns false, the same answer as a
        // cancelled dialog.
        auto* model = dynamic_cast<Model*>(&dialog);
        if (!model)
            return false;
        Window window(*model, parentFor(owner));
        return window.exec() == QDialog::Accepted;
    });
}

} // namespace

void registerTemplateWindows(WidgetDialogs& dialogs)
{
    add<frmAtfFileProperties, AtfFileProperties>(dialogs, QStringLiteral("frmAtfFileProperties"));
    add<frmAtfFilePropertiesMore, AtfFilePropertiesMore>(dialogs, QStringLiteral("frmAtfFilePropertiesMore"));
    add<frmMapLookupFile, MapLookupFile>(dialogs, QStringLiteral("frmMapLookupFile"));
}

void registerExportWindows(WidgetDialogs& dialogs)
{
    add<frmTextFieldProperties, TextFieldProperties>(dialogs, QStringLiteral("frmTextFieldProperties"));
}
