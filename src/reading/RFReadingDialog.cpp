#include "reading/RFReadingDialog.h"

// Placeholder until the dialog model lands.
bool ShowRFReadingSettings() { return false; }
