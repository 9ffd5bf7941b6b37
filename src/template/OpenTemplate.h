#pragma once

#include "template/TemplateDecoder.h"

#include <QString>

struct AtfProperty;
struct Records;
struct RuntimeFiles;

// Opening an application template: the loader OpenATF.

// The filter of the template file dialog.
extern const QString TemplateFileFilter;

// What loading a template came to. loaded is the reported name, empty when nothing was loaded;
// then trouble says why: a warning for a template refused, or the error log's entry the program
// ends with (its module set).
struct TemplateLoad
{
    QString loaded;
    BlockTrouble trouble;

    bool failed() const { return !trouble.module.isEmpty(); }
};

// Loads the template at filePath into the records, naming it reportedName. After a
// refusal past the header check the records are in their reset state.
TemplateLoad OpenATF(Records& records, const RuntimeFiles& files, const QString& filePath, const QString& reportedName);

// The template path given on the command line; empty when the program was started without one and
// again after the template has been closed.
QString commandLineTemplatePath();
void setCommandLineTemplatePath(const QString& path);

// A template with a lookup or an RF reading form is loaded: another cannot be opened until it is
// closed.
bool templateLoaded(const AtfProperty& atf);

// The template records back in their reset state (summary, forms, lookups).
void resetTemplateRecords(Records& records, const RuntimeFiles& files);
