#pragma once

#include <QString>
#include <QStringList>

// The command line of the program:
//   ferrolink [--dir DIR] [TEMPLATE.ulv]          the desktop program
//   ferrolink --version                           prints ProgramVersion
//   ferrolink serve [--dir DIR] [--port N] [--slots N]
//   ferrolink setup [--dir DIR] --template FILE.ulv ...
using DesktopRunner = int (*)(int argc, char** argv, const QString& programDir, const QStringList& args);
int runProgram(int argc, char** argv, DesktopRunner desktop);

// The program folder: --dir DIR when given (removed from args), else the executable's folder.
QString takeProgramDir(QStringList& args);

// The headless commands, each with its own arguments (the command word removed).
int runServe(const QStringList& args);
int runSetup(const QStringList& args);

// The desktop program; provided by the window library.
int runDesktop(int argc, char** argv, const QString& programDir, const QStringList& args);
