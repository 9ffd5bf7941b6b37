#include "app/DatabaseConnection.h"
#include "app/MainWindowCommands.h"
#include "app/MainWindowState.h"
#include "app/Program.h"
#include "app/ProgramCommands.h"
#include "app/ProgramMain.h"
#include "app/ui/DialogWindows.h"
#include "app/ui/mdiMain.h"
#include "records/ui/frmProgress.h"
#include "app/StartUp.h"
#include "shell/ui/WidgetDialogs.h"

#include <QApplication>

#include <memory>

int runDesktop(int argc, char** argv, const QString& programDir, const QStringList& arguments)
{
    QApplication app(argc, argv);
    QStringList args = arguments;
    const QString dir = programDir.isEmpty() ? takeProgramDir(args) : programDir;

    WidgetDialogs widgetDialogs;
    registerDialogWindows(widgetDialogs);
    registerMainWindows(widgetDialogs);
    Program program;
    program.setDialogs(&widgetDialogs);
    if (const int refused = startUp(program, dir)) {
        program.setDialogs(nullptr);
        return refused;
    }

    mdiMain window(program);
    widgetDialogs.setOwner(&window);
    window.show();

    // The progress window while the stored working state is reopened; the events that run while
    // it is drawn are the loading's short wait.
    std::unique_ptr<frmProgress> progress;
    program.connectProgress().onAdvance = [&progress, &window](int value) {
        if (!progress) {
            progress = std::make_unique<frmProgress>(&window);
            progress->show();
        }
        progress->setProgress(value);
        QCoreApplication::processEvents();
    };
    // A template path on the command line is opened after the stored working state.
    MDIForm_Load(program, args.value(0), program.connectProgress());
    program.connectProgress().onAdvance = nullptr;
    if (progress) {
        progress->unload();
        progress.reset();
    }

    const int status = app.exec();
    // The event loop can end without the window closing (the session ends): Exit still runs.
    endProgram(program);
    program.setDialogs(nullptr);
    return status;
}
