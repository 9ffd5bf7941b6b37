#pragma once

// Save As: the table shown in the manager window written to a new database file or a text file.

// The File menu's Save As command and the toolbar's "SaveAs" button.
void mnuFileSaveAs_Click();
// Asks for the file until a usable one is chosen (or the dialog is cancelled) and writes it.
void SaveDatabaseAs();
