#pragma once

#include "app/MainWindowKeys.h"
#include "shell/Dialogs.h"

#include <QString>

class MainWindowState;
class Program;

// What the main window's menu entries and toolbar buttons run. The window only forwards a click by
// its key; everything the click decides (password, tab, refresh timer, the command) is here,
// so the tests run it without a window.

// The About window frmAbout, shown modally through the dialog seam.
class AboutDialog : public ModalDialog
{
public:
    QString dialogName() const override { return QStringLiteral("frmAbout"); }
};

// A button of the command toolbar tlbCmdBtn; a separator does nothing.
void tlbCmdBtn_ButtonClick(Program& program, Button key);
// A drop-down entry of a toolbar button.
void tlbCmdBtn_ButtonMenuClick(Program& program, ButtonEntry key);
// A menu entry; a menu title does nothing.
void menuClick(Program& program, Menu name);

// The Help menu's About entry.
void mnuHelpAbout_Click(Program& program);

// Exit from the menu, the toolbar or the window's close: mnuFileExit_Click runs once, then the
// window is told to end the run (MainWindowState::exitRequested).
void endProgram(Program& program);

// The lookup (1..3) the "Convert" button converts: the lowest whose Convert Data entry is enabled;
// 0 when none is.
int lowestConvertibleLookup(const MainWindowState& window);
