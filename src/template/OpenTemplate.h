#pragma once

#include <QString>

// Opening an application template: the loader OpenATF.

// The filter of the template file dialog.
extern const QString TemplateFileFilter;

// Loads a template into the shared records. With an empty path the file dialog asks for one.
// Returns the reported name (the dialog's file name, or the path as given), empty when nothing was
// loaded; after a failure past the header check the records are in their reset state.
QString OpenATF(const QString& path);

// The template path given on the command line; empty when the program was started without one and
// again after the template has been closed.
QString commandLineTemplatePath();
void setCommandLineTemplatePath(const QString& path);

// A template with a lookup or an RF reading form is loaded: another cannot be opened until it is
// closed.
bool templateLoaded();

// The template records back in their reset state (summary, forms, lookups).
void resetTemplateRecords();
