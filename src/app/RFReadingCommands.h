#pragma once

// The received-data commands of the main window.

// Shows the RF reading settings dialog frmRFReading modally through the seam; true when it was
// closed with OK (the settings are then stored and Rfreading.ini written). Cancel is offered once
// the settings have been confirmed for the template (the "Setting" button shows).
bool ShowRFReadingSettings();
