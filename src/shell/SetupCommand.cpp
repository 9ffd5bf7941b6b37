/*
 * Answers the setup command with a line on stderr and status 2.
 */
#include "shell/ProgramCommands.h"

#include <cstdio>

int runSetup(const QStringList& args)
{
    std::fprintf(stderr, "setup: not built yet\n");
    return 2;
}
