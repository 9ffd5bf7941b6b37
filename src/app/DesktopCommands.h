#pragma once

#include <QString>

class Dialogs;
class Program;
class RFManager;
class rptReportAdoDB;

// The commands of the main window's menus and command toolbar that open the system's own dialog
// windows. Each runs through the dialog seam, so the headless server and the tests answer them as
// the windows do.

// The password prompt frmPassword, asked only when condition holds; true when the command may go
// on (the condition does not hold, or the right password was typed).
bool passwordPrompt(Program& program, bool condition);

// File menu: the preferences (frmPreferences), behind the password when one is set.
void mnuFilePreferences_Click(Program& program);

// RF Link menu: Connect and the link settings (frmWinsockProperties, frmClientProperties).
void mnuRFLinkConnect_Click(Program& program);
void mnuRFLinkProperties_Click(Program& program);

// The record commands on the shown table. CheckAdoDBPointer warns with title and returns false when
// the manager's record set stands before its first or after its last record.
bool CheckAdoDBPointer(Program& program, const QString& title);
void tlbCmdBtn_Add(Program& program);
void tlbCmdBtn_Edit(Program& program);
void tlbCmdBtn_Delete(Program& program);
void tlbCmdBtn_Find(Program& program);
void tlbCmdBtn_Sort(Program& program);
void mnuFilePrint_Click(Program& program);
// Opens and closes the report as the print, preview and PDF commands do: a database server that
// cannot be reached, or that went away while the pages were drawn, is told under the print
// dialog's title.
bool openReport(Dialogs& dialogs, rptReportAdoDB& report);
void closeReport(Dialogs& dialogs, rptReportAdoDB& report, RFManager& manager);

// Help menu: the template viewer frmAtfFileProperties and the About window.
void mnuHelpAboutATF_Click(Program& program);
