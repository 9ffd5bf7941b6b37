#pragma once

#include <QString>

struct SystemLanguage;

// The start-up sequence shared by the window, the headless server and the setup command:
// refuse a second instance in the same program folder, fix the runtime file paths, check
// Resource.mst, delete the old error log, reset the settings files after a version change, load
// the resource texts and read the system language into language. Returns 0 when the program may go on,
// otherwise the exit status to end with (failures inside go to LogError, which ends the program).
int startUp(const QString& programDir, SystemLanguage& language);

// The program's title, used before the resource texts are loaded.
QString programTitle();

// Part of start-up: paths, Resource.mst check, error log, version reset. False when
// Resource.mst is missing (a warning has been shown).
bool InitialIniFile(const QString& programDir);

enum class InstanceLock {
    Taken,
    HeldByAnother, // another instance runs on the folder
    CannotBeMade, // the folder takes no lock file (read-only, full, missing); reason says why
};
// Takes the program folder's lock unless another instance holds it or none can be made.
InstanceLock acquireSingleInstance(const QString& programDir, QString* reason = nullptr);
void releaseSingleInstance();

constexpr int AlreadyRunningExitCode = 3;
constexpr int FolderNotLockableExitCode = 5;
