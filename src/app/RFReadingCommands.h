#pragma once

// The received-data commands of the main window.

class Program;
class RFReadingFile;

// Opens the received-data file in its mode; what keeps it from opening goes to the error log,
// which ends the run.
void CreateRFReadingFile(RFReadingFile& file);
// "Start": opens the existing file for appending; what keeps it from opening goes to the error log
// as an error of the button.
void OpenRFReadingFileForAppend(RFReadingFile& file);

// Shows the RF reading settings dialog frmRFReading modally through the seam; true when it was
// closed with OK (the settings are then stored and Rfreading.ini written). Cancel is offered once
// the settings have been confirmed for the template (the "Setting" button shows).
bool ShowRFReadingSettings(Program& program);
