#pragma once

#include <QString>

class RFManager;
class rptReportAdoDB;

// The commands of the main window's menus and command toolbar that open the system's own dialog
// windows. Each runs through the dialog seam, so the headless server and the tests answer them as
// the windows do.

// The password prompt frmPassword, asked only when condition holds; true when the command may go
// on (the condition does not hold, or the right password was typed).
bool passwordPrompt(bool condition);

// File menu: the preferences (frmPreferences), behind the password when one is set.
void mnuFilePreferences_Click();

// RF Link menu: Connect and the link settings (frmWinsockProperties, frmClientProperties).
void mnuRFLinkConnect_Click();
void mnuRFLinkProperties_Click();

// The record commands on the shown table. CheckAdoDBPointer warns with title and returns false when
// the manager's record set stands before its first or after its last record.
bool CheckAdoDBPointer(const QString& title);
void tlbCmdBtn_Add();
void tlbCmdBtn_Edit();
void tlbCmdBtn_Delete();
void tlbCmdBtn_Find();
void tlbCmdBtn_Sort();
void mnuFilePrint_Click();
// Opens and closes the report as the print, preview and PDF commands do: a database server that
// cannot be reached, or that went away while the pages were drawn, is told under the print
// dialog's title.
bool openReport(rptReportAdoDB& report);
void closeReport(rptReportAdoDB& report, RFManager& manager);

// Help menu: the template viewer frmAtfFileProperties and the About window.
void mnuHelpAboutATF_Click();
