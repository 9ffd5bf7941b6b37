/*
 * Passes the command line to runProgram, with runDesktop as callback.
 */
#include "app/ProgramCommands.h"

int main(int argc, char** argv)
{
    return runProgram(argc, argv, &runDesktop);
}
