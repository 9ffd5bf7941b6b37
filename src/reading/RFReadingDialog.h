#pragma once

// Shows the RF reading settings dialog frmRFReading modally through the seam; true when it was
// closed with OK (the settings are then stored and Rfreading.ini written).
bool ShowRFReadingSettings();
