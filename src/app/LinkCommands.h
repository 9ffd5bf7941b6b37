#pragma once

#include "link/Link.h"

class Program;

// The RF Link menu's commands over the terminal link engine.

// Connect: the link goes on with LocalPort and ClientQty and is marked on for the next start.
// False when the port could not be listened on; the link is then off again and
// the link's listenError() says why.
bool ConnectAccessPoint(Program& program, const Link::LoadingProgress& progress = {});

// Disconnect: every terminal closed, the link off and marked off.
void mnuRFLinkDisconnect_Click(Program& program);
