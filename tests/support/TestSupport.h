#pragma once

#include "shell/Dialogs.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

class MainWindowState;
class ManagerWindowState;
class Program;
class RFManager;

// Thrown in place of ending the process when LogError runs inside a test.
struct LoggedError
{
    int exitCode;
};

// A fresh program folder with the shipped Resource.mst, the texts loaded, every program-wide record
// reset, a recording seam installed and LogError turned into a LoggedError exception.
class TestProgram
{
public:
    TestProgram();
    ~TestProgram();

    const QString& dir() const { return m_dir; }
    QString path(const QString& fileName) const;
    ScriptedDialogs& dialogs() { return m_dialogs; }
    // The objects of the program being run, as its commands are handed them.
    Program& run() { return *m_programObjects; }
    MainWindowState& mainWindow() const;
    RFManager& manager() const;
    ManagerWindowState& managerWindow() const;

    // Writes bytes to a file of the program folder (or an absolute path).
    void writeFile(const QString& fileName, const QByteArray& bytes) const;
    QByteArray readFile(const QString& fileName) const;

private:
    QTemporaryDir m_tmp;
    std::unique_ptr<Program> m_programObjects;
    QString m_dir;
    ScriptedDialogs m_dialogs;
};

// The shipped Resource.mst, found through the test environment.
QString shippedResourceFile();
// The folder of the built executables (ferrolink, ulvgen).
QString binaryDir();
