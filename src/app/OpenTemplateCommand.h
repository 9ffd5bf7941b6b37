#pragma once

// The main window's Open command (menu mnuFileOpenATF, toolbar "OpenFile"): loads a template
// unless one is loaded, then sets the menus and toolbar for it, asks for the received-data file of
// an RF reading template and loads the manager window. True when a template was loaded.
bool mnuFileOpenATF_Click();

// The start state of the main window's menus and toolbar (also after Close).
void initialMenuToolbar();
