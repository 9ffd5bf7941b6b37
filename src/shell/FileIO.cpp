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
        from = amp + 1;
    }
    return {caption, QChar()};
}

QString InStrDelimiter(int& found, int& start, int& length, const QString& line, uchar delimiter)
{
    const QChar mark = delimiter < 0x80 ? QChar(delimiter) : TextCodec::decodeByte(delimiter).at(0);
    const qsizetype from = qMax(start, 1) - 1;
    found = from < line.size() ? int(line.indexOf(mark, from)) + 1 : 0;
    if (found > 0) {
        length = found - start;
        const QString value = line.mid(start - 1, length);
        start = found + 1;
        return value;
    }
    if (start > line.size())
        return QString();
    length = int(line.size()) - start + 1;
    return line.mid(start - 1);
}

namespace {
// Every file dialog of the program opens in the program folder; nothing changes it afterwards.
QString dialogFolder()
{
    return runtimeFiles().programDir;
}
}

QString fileTitle(const QString& path)
{
    return QFileInfo(path).fileName();
}

QString OpenDialog(const QString& title, QString& filter)
{
    const QString path = dialogs().openFileName(title, filter, dialogFolder());
    const QString name = fileTitle(path);
    if (name.isEmpty())
        return QString();
    filter = path;
    return name;
}

QString SaveAsDialog(const QString& title, QString& filter)
{
    const QString path = dialogs().saveFileName(title, filter, dialogFolder());
    if (path.isEmpty())
        return QString();
    filter = fileTitle(path);
    return path;
}
