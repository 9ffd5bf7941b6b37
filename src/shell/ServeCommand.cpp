/*
 * Answers the serve command with a line on stderr and status 2.
 */
#include "shell/ProgramCommands.h"

#include <cstdio>

int runServe(const QStringList& args)
{
    std::fprintf(stderr, "serve: not built yet\n");
    return 2;
}
