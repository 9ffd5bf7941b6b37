#include "app/DesktopCommands.h"

void mnuHelpAboutATF_Click() {}
