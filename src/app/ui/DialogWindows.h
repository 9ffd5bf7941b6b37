#pragma once

class WidgetDialogs;

// Registers every dialog window of the system with the desktop's seam, so a dialog model shown
// through the seam's exec() is drawn by its window.
void registerDialogWindows(WidgetDialogs& dialogs);

// Each group of windows registers its own.
void registerLinkWindows(WidgetDialogs& dialogs); // frmWinsockProperties, frmClientProperties
void registerPreferenceWindows(WidgetDialogs& dialogs); // frmPreferences, frmPassword
void registerReadingWindows(WidgetDialogs& dialogs); // frmRFReading
void registerDataLinkWindows(WidgetDialogs& dialogs); // the Data Link dialog and its password
void registerRecordWindows(WidgetDialogs& dialogs); // add, edit, delete, find, sort, print
void registerTemplateWindows(WidgetDialogs& dialogs); // frmAtfFileProperties, frmMapLookupFile
void registerExportWindows(WidgetDialogs& dialogs); // frmTextFieldProperties
