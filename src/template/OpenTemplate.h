#pragma once

#include <QString>

// Opening an application template: the loader OpenATF and the main window's Open command.

// The filter of the template file dialog.
extern const QString TemplateFileFilter;

// Loads a template into the shared records. With an empty path the file dialog asks for one.
// Returns the reported name (the dialog's file name, or the path as given), empty when nothing was
// loaded; after a failure past the header check the records are in their reset state.
QString OpenATF(const QString& path);

// The template path given on the command line; empty when the program was started without one and
// again after the template has been closed.
QString commandLineTemplatePath();
void setCommandLineTemplatePath(const QString& path);

// The main window's Open command (menu mnuFileOpenATF, toolbar "OpenFile"): loads a template
// unless one is loaded, then sets the menus and toolbar for it, asks for the received-data file of
// an RF reading template and loads the manager window. True when a template was loaded.
bool mnuFileOpenATF_Click();

// The start state of the main window's menus and toolbar (also after Close).
void initialMenuToolbar();
