#include "app/DesktopCommands.h"

bool passwordPrompt(bool condition)
{
    return !condition;
}

void mnuFilePreferences_Click() {}
void mnuRFLinkConnect_Click() {}
void mnuRFLinkProperties_Click() {}
