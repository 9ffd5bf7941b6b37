#pragma once

#include <QString>

class Program;
struct RuntimeFiles;

// The start-up sequence shared by the window, the headless server and the setup command:
// refuse a second instance in the same program folder, fix the runtime file paths, check
// Resource.mst, delete the old error log, reset the settings files after a version change, load
// the resource texts and read the system language into the program's language. Returns 0 when the
// program may go on, otherwise the exit status to end with; what stops it is told (failures go to
// LogError, which ends the program).
int startUp(Program& program, const QString& programDir);

// Loads the resource texts (a failure goes to LogError and ends the program). The other defaults
// belong to their records and are set where those live.
void InitialParameter(const RuntimeFiles& files);
