#pragma once

#include <QString>

// The manager window frmRFManager without its widgets: whether it is loaded, its table list, the
// record set of the shown table, the tab in front and the received-readings echo. The window of
// the desktop draws this model; terminal requests work on it.
struct RFManager
{
    // True from the window's load to its unload; terminal requests are served only while it is.
    bool blnActive = false;

    // The tab in front of sstRF: 0 Database, 1 RF Reading.
    int tab = 0;

    // The RF Reading tab: the count label lblRecord and the echo box txtRecord.
    QString lblRecord;
    QString txtRecord;

    // Loads the window (Form_Load) and unloads it (Form_Unload).
    void load();
    void unload();
    // Brings a tab to front as StartSSTable does.
    void StartSSTable(int tab);
};

RFManager& rfManager();
