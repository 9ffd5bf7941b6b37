#include "database/RFManager.h"

RFManager& rfManager()
{
    static RFManager manager;
    return manager;
}

void RFManager::load()
{
    blnActive = true;
}

void RFManager::unload()
{
    blnActive = false;
}

void RFManager::StartSSTable(int newTab)
{
    tab = newTab;
}
