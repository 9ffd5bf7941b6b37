/*
 * Loads a template file into the shared records and remembers the path given on the command line.
 * OpenATF wraps loadTemplate, which picks the file, checks the header, and decodes the form blocks
 * and then the lookup blocks from one padded buffer. A rejected block or an incomplete template
 * puts the records back to their reset state, so a load that passes the header check ends either
 * complete or empty.
 */
#include "template/OpenTemplate.h"

#include "shell/Dialogs.h"
#include "shell/ErrorLog.h"
#include "shell/Failure.h"
#include "shell/FileIO.h"
#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"
#include "shell/TextCodec.h"
#include "template/Records.h"
#include "template/SettingsFiles.h"
#include "template/TemplateDecoder.h"
#include "template/TemplateLayout.h"

#include <QFile>

using namespace TemplateLayout;

const QString TemplateFileFilter = QStringLiteral("Application Template Files (.ulv)|*.ulv");

namespace {

QString s_commandLinePath;

bool anyTrue(const bool* first, int count)
{
    for (int i = 0; i < count; ++i) {
        if (first[i])
            return true;
    }
    return false;
}

// Only the prefixes UlvS and UlvX carry a minimum version; any other header must start with "U".
bool headerAccepted(const QString& header)
{
    if (!header.startsWith(QLatin1Char('U')))
        return false;
    // The comparison goes character by character, not by version parts: UlvS-1.2 ranks above
    // UlvS-1.11 because 2 follows 1 at the first difference.
    if (header.startsWith(QLatin1String("UlvS")))
        return QString::compare(header, QLatin1String("UlvS-1.11"), Qt::CaseSensitive) >= 0;
    if (header.startsWith(QLatin1String("UlvX")))
        return QString::compare(header, QLatin1String("UlvX-1.11"), Qt::CaseSensitive) >= 0;
    return true;
}

QString loadTemplate(const QString& path)
{
    QString reportedName = path;
    QString filePath = path;
    if (path.isEmpty()) {
        QString filter = TemplateFileFilter;
        reportedName = OpenDialog(RT(128), filter);
        if (reportedName.isEmpty())
            return QString();
        // OpenDialog takes the filter in the same variable that afterwards supplies the path to
        // open, while its return value is the name reported to the user.
        filePath = filter;
    }

    // The file is read whole, as if zero-padded to its full size; a missing file counts as a
    // rejected header.
    QByteArray bytes;
    QFile file(filePath);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw Failure(ErrorNumber::PermissionDenied, file.errorString());
        bytes = file.read(FileSize);
        file.close();
    }
    const bool found = !bytes.isNull() || file.exists();
    // The read is limited to FileSize, so the padding length cannot be negative, and the fixed
    // offsets below stay inside the buffer even for a short file.
    bytes.append(QByteArray(FileSize - bytes.size(), '\0'));

    QString header;
    for (int i = 0; i < HeaderSize; ++i)
        header += TextCodec::decodeByte(uchar(bytes[i]));
    if (!found || !headerAccepted(header)) {
        dialogs().warning(RT(128), reportedName + RT(129));
        return QString();
    }

    const QByteArrayView view(bytes);
    // The reset waits until the header is accepted, so a cancelled dialog, an unreadable file or a
    // wrong header leaves the records as they were.
    resetTemplateRecords();
    AtfProperty& a = atf();
    bool complete = true;
    for (int n = 1; n <= FormCount; ++n) {
        const int result = GetAtfFormProperty(n, view.sliced(FormBlockOffset + FormBlockSize * (n - 1), FormBlockSize), RT(128));
        if (result == BlockRejected) {
            resetTemplateRecords();
            return QString();
        }
    }
    // The per-form flags count from 1, hence the start at element 1. A template needs both a form
    // quantity and at least one existing form before its lookups are decoded.
    if (a.FormQuantity == 0 || !anyTrue(&a.FormExists[1], FormCount))
        complete = false;
    if (complete) {
        for (int n = 1; n <= LookupCount; ++n) {
            const int result = GetAtfLookupProperty(n, view.sliced(LookupBlockOffset + LookupBlockSize * (n - 1), LookupBlockSize), RT(128));
            if (result == BlockRejected) {
                resetTemplateRecords();
                return QString();
            }
        }
        // Having no lookups is acceptable only with an RF reading form; a quantity above 0 must be
        // backed by at least one existing lookup.
        if (a.LookupQuantity == 0 && !a.RFReadingForm)
            complete = false;
        else if (a.LookupQuantity > 0 && !anyTrue(&a.LookupExists[1], LookupCount))
            complete = false;
    }
    if (!complete) {
        dialogs().warning(RT(128), reportedName + RT(134));
        resetTemplateRecords();
        return QString();
    }

    // Name, version and delimiter are set last, once no check can fail any more.
    a.AtfFileName = reportedName;
    a.AtfVersion = header;
    const int delimiter = uchar(bytes[DelimiterOffset]);
    // Only 0 to 4 are kept; a stored 7, for example, becomes 0.
    a.Delimiter = delimiter > 4 ? 0 : delimiter;
    return reportedName;
}

} // namespace

bool templateLoaded()
{
    const AtfProperty& a = atf();
    return anyTrue(&a.LookupExists[1], LookupCount) || a.RFReadingForm;
}

void resetTemplateRecords()
{
    InitialAtfProperty();
    InitialFormProperty();
    InitialDatabasePropery();
}

QString OpenATF(const QString& path)
{
    try {
        return loadTemplate(path);
    } catch (const Failure& failure) {
        LogError(QStringLiteral("FileIO"), QStringLiteral("OpenATF"), failure.number(), failure.description());
    }
}

QString commandLineTemplatePath()
{
    return s_commandLinePath;
}

void setCommandLineTemplatePath(const QString& path)
{
    s_commandLinePath = path;
}
