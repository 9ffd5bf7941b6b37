#pragma once

// The Convert Data menu entry n (1..3) and the toolbar's Convert button and its entries: converts
// lookup n's text file and, once every lookup has its table, makes Dbf.mdb the working database.
// True when lookup n has its table (converted now or before).
bool mnuFileConvertDB_Click(int index);
