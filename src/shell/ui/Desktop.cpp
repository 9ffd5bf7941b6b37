/*
 * Runs the desktop program from the application object to the exit status. The dialogs are
 * installed before startUp, the main window is made only once startUp has agreed, and the stored
 * state is loaded after the window is shown.
 */
#include "app/ProgramCommands.h"
#include "app/ProgramMain.h"
#include "app/Program.h"
#include "app/ui/DialogWindows.h"
#include "shell/Startup.h"
#include "shell/ui/WidgetDialogs.h"
#include "shell/ui/mdiMain.h"

#include <QApplication>

int runDesktop(int argc, char** argv, const QString& programDir, const QStringList& arguments)
{
    QApplication app(argc, argv);
    QStringList args = arguments;
    const QString dir = programDir.isEmpty() ? takeProgramDir(args) : programDir;

    WidgetDialogs widgetDialogs;
    registerDialogWindows(widgetDialogs);
    setDialogs(&widgetDialogs);
    Program program;
    // Any value but 0 is the exit code, returned before a window exists.
    if (const int refused = startUp(dir))
        return refused;

    mdiMain window;
    widgetDialogs.setOwner(&window);
    window.show();
    // A template path on the command line is opened after the stored working state.
    MDIForm_Load(args.value(0));
    QObject::connect(&app, &QApplication::aboutToQuit, [] { mnuFileExit_Click(); });
    const int status = app.exec();
    // The dialogs are a local object, so the global pointer must be cleared before they go.
    setDialogs(nullptr);
    return status;
}
