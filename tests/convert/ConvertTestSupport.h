#pragma once

// Lookup layouts, lookup files and table contents for the conversion, mapping and save-as tests.

#include "database/ConvertText.h"
#include "database/Database.h"
#include "database/RecordSet.h"
#include "shell/ResourceText.h"
#include "template/Records.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

namespace ConvertTest {

// One lookup of a template, in the terms a template gives it.
struct Field
{
    QString name;
    int length;
    int type; // 0 text, 1 integer, 2 decimal, 3 letters, 4 yes/no
};

struct Layout
{
    QList<Field> fields;
    int delimiter = 44; // 0 fixed widths
    int date = 0;
    int time = 0;
    int key = 1;
};

// The warning a row of a conversion table expects: a resource text number, shown after the lookup
// file's name; or "=" followed by "+"-joined parts shown one after the other: a number 1 to 500 is
// that resource text, L and a number the mark of that line of the file (" (line 12)"), anything else
// itself.
inline QString expectedWarning(const QString& warning)
{
    if (!warning.startsWith(QLatin1Char('=')))
        return QStringLiteral("items.txt") + RT(warning.toInt());
    QString expected;
    for (const QString& part : warning.mid(1).split(QLatin1Char('+'))) {
        bool number = false;
        const int n = part.toInt(&number);
        bool line = false;
        const qint64 lineNumber = part.startsWith(QLatin1Char('L')) ? part.mid(1).toLongLong(&line) : 0;
        if (number && n >= 1 && n <= 500)
            expected += RT(n);
        else if (line)
            expected += ConvertText::lineMark(lineNumber);
        else
            expected += part;
    }
    return expected;
}

inline int dateLength(int code)
{
    return code == 0 ? 0 : ((code - 1) % 6 < 3 ? 10 : 8);
}

inline int timeLength(int code)
{
    static const int lengths[] = {0, 8, 5, 6, 4};
    return code == 0 ? 0 : lengths[(code - 1) % 4 + 1];
}

// Declares lookup n of the loaded template as the layout says.
inline void defineLookup(Records& records, int n, const Layout& layout)
{
    LookupProperty& p = records.lookup[n];
    p.reset();
    p.FieldNo = int(layout.fields.size());
    p.KeyField = layout.key;
    p.FieldDelimiter = layout.delimiter;
    for (int k = 1; k <= p.FieldNo; ++k) {
        p.FieldName[k] = layout.fields[k - 1].name;
        p.Length[k] = layout.fields[k - 1].length;
        p.LookupType[k] = layout.fields[k - 1].type;
    }
    p.Date = layout.date;
    p.DateLength = dateLength(layout.date);
    p.Time = layout.time;
    p.TimeLength = timeLength(layout.time);
    AtfProperty& a = records.atf;
    if (!a.LookupExists[n]) {
        a.LookupExists[n] = true;
        ++a.LookupQuantity;
    }
}

// The lookup of the examples: code, name, quantity and price, comma-delimited.
inline Layout itemsLayout()
{
    return {{{QStringLiteral("Code"), 6, 0},
             {QStringLiteral("Name"), 20, 0},
             {QStringLiteral("Qty"), 6, 1},
             {QStringLiteral("Price"), 8, 2}}};
}

// The rows of a table as the manager shows them, values joined by "|".
inline QStringList tableRows(const QString& connectionString, const QString& statement)
{
    RecordSet rs;
    rs.open(statement, connectionString);
    QStringList rows;
    if (rs.recordCount() == 0)
        return rows;
    rs.moveFirst();
    while (!rs.isEOF()) {
        QStringList values;
        for (int i = 0; i < rs.fieldCount(); ++i)
            values << valueText(rs.value(i));
        rows << values.join(QLatin1Char('|'));
        rs.moveNext();
    }
    return rows;
}

inline QStringList columnNames(const QString& connectionString, const QString& table)
{
    RecordSet rs;
    rs.open(QStringLiteral("Select * From ") + Sql::bracket(table), connectionString);
    QStringList names;
    for (int i = 0; i < rs.fieldCount(); ++i)
        names << rs.field(i).name;
    return names;
}

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

} // namespace ConvertTest
