#pragma once

#include <QString>

class Program;

// The main window's Open command (menu mnuFileOpenATF, toolbar "OpenFile"): loads a template
// unless one is loaded, then sets the menus and toolbar for it, asks for the received-data file of
// an RF reading template and loads the manager window. True when a template was loaded.
bool mnuFileOpenATF_Click(Program& program);

// Loads a template, the file dialog asking for one when path is empty, and tells what the loader
// met: a refusal as a warning, an error through LogError. Returns the reported name (the dialog's
// file name, or the path as given), empty when nothing was loaded.
QString openTemplateFile(Program& program, const QString& path);

// The start state of the main window's menus and toolbar (also after Close).
void initialMenuToolbar(Program& program);
