/*
 * Keeps the interface texts in one table, filled from a file by line number, and copies runs of it
 * into display names. DisplayNames takes its copies when it is made, so it has to be made after
 * load and does not follow later changes to the table.
 */
#include "shell/ResourceText.h"

#include "shell/TextFile.h"

const QString& ResourceText::text(int n) const
{
    // The function returns a reference, so the empty text must outlive the call.
    static const QString empty;
    return (n >= 1 && n <= Count) ? m_texts[n] : empty;
}

void ResourceText::set(int n, const QString& text)
{
    if (n >= 1 && n <= Count)
        m_texts[n] = text;
}

void ResourceText::clear()
{
    for (QString& t : m_texts)
        t.clear();
}

bool ResourceText::load(const QString& path, QString* error)
{
    clear();
    QStringList lines;
    // The table is already cleared, so a file that cannot be read leaves no earlier texts behind.
    if (!TextFile::readLines(path, &lines, error))
        return false;
    const int usable = int(qMin<qsizetype>(lines.size(), Count));
    for (int k = 1; k <= usable; ++k) {
        const QString& line = lines[k - 1];
        const qsizetype p = line.indexOf(QLatin1Char('"'));
        if (p < 0)
            continue;
        const qsizetype q = line.indexOf(QLatin1Char('"'), p + 1);
        m_texts[k] = q < 0 ? line.mid(p + 1) : line.mid(p + 1, q - p - 1);
    }
    if (lines.size() < Count) {
        if (error)
            *error = QStringLiteral("Input past end of file");
        return false;
    }
    return true;
}

ResourceText& resourceText()
{
    static ResourceText texts;
    return texts;
}

DisplayNames::DisplayNames()
{
    // Text 7 is a shared ending: LookupName[2] is text 5 followed by text 7.
    for (int i = 0; i <= 3; ++i)
        LookupName[i] = RT(3 + i) + RT(7);
    for (int i = 0; i <= 12; ++i)
        DateName[i] = RT(8 + i);
    for (int i = 0; i <= 8; ++i)
        TimeName[i] = RT(21 + i);
    for (int i = 0; i <= 4; ++i)
        LookupTypeName[i] = RT(30 + i);
    // Index 0 stays empty, as the codes here start at 1.
    for (int i = 1; i <= 5; ++i)
        FormIDName[i] = RT(35) + QString::number(i);
    FontName[0] = RT(36);
    FontName[1] = RT(37);
    FormTargetName[0] = RT(38);
    for (int i = 1; i <= 5; ++i)
        FormTargetName[i] = RT(35) + QString::number(i);
    FormTargetName[6] = RT(39);
    LookupFileName[1] = RT(40) + RT(43);
    LookupFileName[2] = RT(41) + RT(43);
    LookupFileName[3] = RT(42) + RT(43);
    LookupFileName[4] = RT(44);
    for (int i = 0; i <= 2; ++i)
        NoMatchName[i] = RT(45 + i);
    for (int i = 0; i <= 9; ++i)
        FormTypeName[i] = RT(48 + i);
    for (int i = 0; i <= 2; ++i)
        InputSourceName[i] = RT(58 + i);
    for (int i = 0; i <= 3; ++i)
        LookupActionName[i] = RT(61 + i);
    DateCaption = dateCaption();
    TimeCaption = timeCaption();
}
