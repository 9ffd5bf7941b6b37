#pragma once

#include "shell/Failure.h"

#include <QString>

#include <optional>

struct RuntimeFiles;

// The parts of the start-up (app/StartUp runs them in order).

// The program's title, used before the resource texts are loaded.
QString programTitle();

// Part of start-up: paths (files set to programDir), Resource.mst check, error log, version
// reset. False, with nothing else done, when Resource.mst is missing (the caller tells it); a file
// that can be neither read nor removed stops it and comes back, for the caller to end the program
// with.
struct IniFileStart
{
    bool resourceFound = false;
    std::optional<ProcedureFailure> failure;

    explicit operator bool() const { return resourceFound && !failure; }
};
IniFileStart InitialIniFile(RuntimeFiles& files, const QString& programDir);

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
