#pragma once

#include <QObject>

#include <memory>

class Link;
class MainWindowState;
class RequestGate;
class RFReadingEvents;
class RFReadingFile;
class RememberedPasswords;
struct DatabaseTimings;
class RFManager;

// The program's objects for one run (what the main window shows, the terminal link, the request
// gate, the manager window's model) and the wiring that turns what the engines tell into what the
// main window shows. The desktop, serve and setup each make one; a test makes a fresh one per test
// function, so nothing installed by one test reaches the next. The accessors (mainWindow(),
// rfManager()) reach the objects of the program being run.
class Program : public QObject
{
    Q_OBJECT
public:
    Program();
    ~Program() override;

    // The program being run; null between runs.
    static Program* current();

    Link& link() { return *m_link; }
    RequestGate& gate() { return *m_gate; }
    // Whether readings are taken, and what the reading side tells.
    RFReadingEvents& readingEvents() { return *m_readingEvents; }
    // The received-data file.
    RFReadingFile& readingFile() { return *m_readingFile; }
    // How long the database's commits and log syncs take.
    DatabaseTimings& databaseTimings() { return *m_timings; }

private:
    void bindLink();

    Program* m_outer = nullptr;
    // Declared so that they go in this order: the link (no more requests), the manager (its record
    // set commits through the gate), the gate, the window state.
    std::unique_ptr<MainWindowState> m_window;
    std::unique_ptr<RFReadingEvents> m_readingEvents;
    std::unique_ptr<RFReadingFile> m_readingFile;
    std::unique_ptr<RememberedPasswords> m_passwords;
    RememberedPasswords* m_outerPasswords = nullptr;
    std::unique_ptr<DatabaseTimings> m_timings;
    DatabaseTimings* m_outerTimings = nullptr;
    std::unique_ptr<RequestGate> m_gate;
    std::unique_ptr<RFManager> m_manager;
    std::unique_ptr<Link> m_link;
    MainWindowState* m_outerWindow = nullptr;
    RFManager* m_outerManager = nullptr;
};
