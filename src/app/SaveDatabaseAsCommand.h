#pragma once

#include <QString>

class Program;

// Save As: the table shown in the manager window written to a new database file or a text file.

// The File menu's Save As command and the toolbar's "SaveAs" button.
void mnuFileSaveAs_Click(Program& program);
// Asks for the file until a usable one is chosen (or the dialog is cancelled) and writes it.
void SaveDatabaseAs(Program& program);

class Connection;
// Save As text into path: frmTextFieldProperties settles the layout (OK or Cancel, the export goes
// on with the settings as they are then), and the shown table is written.
void SaveDatabaseAsText(Program& program, Connection& connection, const QString& path, const QString& fileTitle);
