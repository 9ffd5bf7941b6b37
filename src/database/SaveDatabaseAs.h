#pragma once

#include "database/Database.h"

#include <QString>
#include <QStringView>
#include <QVariant>

class RFManager;
struct Records;
struct TextExportSettings;

// Save As: the table shown in the manager window written to a new database file or a text file.

// A new database file at path holding a copy of the shown table: the rows its select list shows,
// in the order of its sort. Throws Failure.
void SaveDatabaseAsxxxMDB(RFManager& manager, Connection& connection, const QString& path);
// A text file at path with one line per record of the shown table, laid out as the settings say
// (the dialog frmTextFieldProperties settles them before). Throws Failure.
void SaveDatabaseAsxxxTXT(RFManager& manager, Connection& connection, const QString& path,
                          const TextExportSettings& settings);

namespace SaveAsText {

// Values wider than this count as this wide, and so do columns.
constexpr int MaxWidth = 100;

// The fixed width of a column of lookup n's table, by its name: the date, time or field width the
// column stands for (the mapped names of a linked database), 0 when it stands for none.
int columnWidth(const Records& records, int lookup, const QString& columnName);

// The layout of the lines, as the settings say when it is made.
class Layout
{
public:
    explicit Layout(const TextExportSettings& settings);
    // Appends one value to a line being built: padded to width in the fixed-width layout, trimmed
    // and followed by the delimiter (unless last) in the delimited one.
    void append(QString& line, QStringView value, int width, bool last) const;

private:
    int m_delimiter;
    QString m_delimiterText;
    int m_alignment;
    bool m_trim;
};

// The same with the settings as they are now.
void appendValue(QString& line, const QString& value, int width, bool last, const TextExportSettings& settings);

// A number as the record set shows it: whole values without a fraction.
void setDecimal(QString& text, double value);

} // namespace SaveAsText
