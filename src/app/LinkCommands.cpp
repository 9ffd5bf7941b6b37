#include "app/LinkCommands.h"

#include "app/Program.h"

// LinkConnected follows the link's own state (see Program), so a link that goes off by itself
// after an accept error is stored as off too.

bool ConnectAccessPoint(Program& program, const Link::LoadingProgress& progress)
{
    return program.link().start(progress);
}

void mnuRFLinkDisconnect_Click(Program& program)
{
    program.link().stop();
}
