#pragma once

#include <QString>

class Program;

// The Convert Data menu entry n (1..3) and the toolbar's Convert button and its entries: converts
// lookup n's text file and, once every lookup has its table, makes Dbf.mdb the working database.
// True when lookup n has its table (converted now or before).
bool mnuFileConvertDB_Click(Program& program, int index);
// The same with the file given instead of asked for: what `setup` runs.
bool ConvertLookupFile(Program& program, int index, const QString& path);

// Asks for lookup n's text file, converts it into a new table and shows what the conversion said;
// true when the table was made and holds at least one record. A failure that is not the file's
// ends the program.
bool ConvertTexttoDatabase(Program& program, int n);
// The same for the file at path.
bool ConvertTexttoDatabase(Program& program, int n, const QString& path);
