#pragma once

#include <QString>
#include <QStringList>

// The command line of the program; the usage texts below say what it takes.
using DesktopRunner = int (*)(int argc, char** argv, const QString& programDir, const QStringList& args);
int runProgram(int argc, char** argv, DesktopRunner desktop);

// What --help prints: the whole program, serve and setup. The README and docs/command-line.md show
// the same texts, so they are kept here and nowhere else.
const char* programUsage();
const char* serveUsage();
const char* setupUsage();

// The program folder: --dir DIR when given (removed from args), else the executable's folder.
QString takeProgramDir(QStringList& args);

// The headless commands, each with its own arguments (the command word removed).
int runServe(const QStringList& args);
int runSetup(const QStringList& args);

// The desktop program; provided by the window library.
int runDesktop(int argc, char** argv, const QString& programDir, const QStringList& args);

constexpr int NoDisplayExitCode = 1;
