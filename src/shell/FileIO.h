#pragma once

#include <QChar>
#include <QString>

class Dialogs;
struct RuntimeFiles;

// A caption with its access key, as GetAccelerator puts it on a control.
struct Accelerated
{
    QString caption;
    QChar key; // null when the caption has no access key
    qsizetype keyIndex = -1; // position of the key in caption, -1 without one
};

// Finds the first "&" followed by a letter A..Z (either case): that letter becomes the access key
// and that one "&" leaves the caption. Without such a letter the caption stays as it is.
Accelerated GetAccelerator(const QString& caption);

// The value of line that starts at start (1-based) and ends before the next character whose code
// is delimiter. found is the delimiter's position (0 when there is none); start then moves past
// it. Without a further delimiter the rest of the line is returned and start stays, so every
// later call returns that last value again.
QString InStrDelimiter(int& found, int& start, int& length, const QString& line, uchar delimiter);
// The same without copying: the value that follows start (1-based) up to the delimiter, viewing
// into line; start moves past the delimiter when there is one.
QStringView nextDelimited(QStringView line, int& start, QChar delimiter);

// The two file dialogs, asked through dialogs. Both open in the program folder of files. OpenDialog
// returns the file's name without its folder and puts the full path into filter; SaveAsDialog
// returns the full path and puts the file's name into filter. Both return empty, filter untouched,
// when cancelled.
QString OpenDialog(Dialogs& dialogs, const RuntimeFiles& files, const QString& title, QString& filter);
QString SaveAsDialog(Dialogs& dialogs, const RuntimeFiles& files, const QString& title, QString& filter);

// The name of a file without its folder.
QString fileTitle(const QString& path);
