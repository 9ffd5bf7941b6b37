#pragma once

#include <QString>

class Dialogs;
class QPrinter;
class RFManager;
class QWidget;
class rptReportAdoDB;
struct PrintProperty;
struct Records;

// The report rptReportAdoDB drawn with Qt Print Support: report header on the first page, page
// header with the field names, the record lines, and a footer with "page / pages" and the date.
// Each page reads only its own rows.
void renderReport(rptReportAdoDB& report, QPrinter& printer);

// The report of the table shown, in a print preview window, through the printer dialog, or into a
// PDF file; each opens the report's own record set and closes it again.
void previewReport(RFManager& manager, const Records& records, Dialogs& dialogs, QWidget* owner,
                   const PrintProperty& settings);
void printReport(RFManager& manager, const Records& records, Dialogs& dialogs, QWidget* owner,
                 const PrintProperty& settings);
bool saveReportPdf(RFManager& manager, const Records& records, Dialogs& dialogs, const QString& fileName,
                   const PrintProperty& settings);
