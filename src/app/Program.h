#pragma once

#include <QObject>

// The program's objects for one run, and the wiring that turns what the engines tell into what the
// main window shows. The desktop, serve and setup each make one; a test makes a fresh one per test
// function, so nothing installed by one test reaches the next.
class Program : public QObject
{
    Q_OBJECT
public:
    Program();
    ~Program() override;

    // The program being run; null between runs.
    static Program* current();

private:
    void bindLink();

    Program* m_outer = nullptr;
};
