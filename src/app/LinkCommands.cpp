#include "app/LinkCommands.h"

#include "app/Program.h"

// LinkConnected follows the link's own state (see Program), so a link that goes off by itself
// after an accept error is stored as off too.

bool ConnectAccessPoint(const Link::LoadingProgress& progress)
{
    return Program::running().link().start(progress);
}

void mnuRFLinkDisconnect_Click()
{
    Program::running().link().stop();
}
