/*
 * Finds access keys in captions, cuts delimited lines into values and wraps the two file dialogs.
 * A caller walks a line by passing the same start again and again; start counts from 1 while Qt's
 * indexes count from 0, hence the shifts by one.
 */
#include "shell/FileIO.h"

#include "shell/Dialogs.h"
#include "shell/RuntimeFiles.h"
#include "shell/TextCodec.h"

#include <QFileInfo>

Accelerated GetAccelerator(const QString& caption)
{
    qsizetype from = 0;
    while (true) {
        const qsizetype amp = caption.indexOf(QLatin1Char('&'), from);
        if (amp < 0 || amp + 1 >= caption.size())
            break;
        const QChar next = caption[amp + 1];
        const QChar upper = next.toUpper();
        if (upper >= QLatin1Char('A') && upper <= QLatin1Char('Z'))
            return {caption.left(amp) + caption.mid(amp + 1), next, amp};
        // The search resumes right after this mark, so in "R&&D" the second one counts: the
        // caption becomes "R&D" with key D at index 2.
        from = amp + 1;
    }
    return {caption, QChar()};
}

QStringView nextDelimited(QStringView line, int& start, QChar delimiter)
{
    const qsizetype from = qMax(start, 1) - 1;
    const qsizetype found = from < line.size() ? line.indexOf(delimiter, from) : -1;
    // With "ab,c" and start 1 the comma is at index 2: the value is "ab" and start becomes 4, the
    // position of "c".
    if (found >= 0) {
        const QStringView value = line.sliced(start - 1, found + 1 - start);
        start = int(found) + 2;
        return value;
    }
    // A closing delimiter leaves start past the end: "ab," ends with start 4 and an empty value.
    if (start > line.size())
        return QStringView(u"");
    return line.sliced(start - 1);
}

QString InStrDelimiter(int& found, int& start, int& length, const QString& line, uchar delimiter)
{
    const QChar mark = delimiter < 0x80 ? QChar(delimiter) : TextCodec::decodeByte(delimiter).at(0);
    const int from = start;
    const QStringView value = nextDelimited(line, start, mark);
    // A moved start is the sign that a delimiter was found; it stands one past it, so found is
    // start - 1.
    if (start != from) {
        found = start - 1;
        length = int(value.size());
        return value.toString();
    }
    found = 0;
    // Past the end the length is left as it was.
    if (start > line.size())
        return QString();
    length = int(value.size());
    return value.toString();
}

namespace {
// Every file dialog of the program opens in the program folder; nothing changes it afterwards.
QString dialogFolder(const RuntimeFiles& files)
{
    return files.programDir;
}
}

QString fileTitle(const QString& path)
{
    return QFileInfo(path).fileName();
}

QString OpenDialog(Dialogs& dialogs, const RuntimeFiles& files, const QString& title, QString& filter)
{
    const QString path = dialogs.openFileName(title, filter, dialogFolder(files));
    const QString name = fileTitle(path);
    if (name.isEmpty())
        return QString();
    // The filter passed in is overwritten, so a caller that asks again must set it anew.
    filter = path;
    return name;
}

QString SaveAsDialog(Dialogs& dialogs, const RuntimeFiles& files, const QString& title, QString& filter)
{
    const QString path = dialogs.saveFileName(title, filter, dialogFolder(files));
    if (path.isEmpty())
        return QString();
    filter = fileTitle(path);
    return path;
}
