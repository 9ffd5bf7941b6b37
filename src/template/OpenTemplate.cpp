/*
 * Reads a template file into the records and reports the outcome as a TemplateLoad, which carries
 * either the loaded name or the trouble. The header is checked first, then the form blocks are
 * read, then the lookup blocks, and only a template complete in both gets its name, version and
 * delimiter set. The records are shared with the caller and emptied once the header is accepted,
 * so from then on the template loaded before is gone, even if the new one is refused. OpenATF
 * turns a Failure thrown on the way into trouble.
 */
#include "template/OpenTemplate.h"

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
    // The versions are compared as text, character by character, not as numbers: "UlvS-1.2"
    // passes, while "UlvS-1.10" does not.
    if (header.startsWith(QLatin1String("UlvS")))
        return QString::compare(header, QLatin1String("UlvS-1.11"), Qt::CaseSensitive) >= 0;
    if (header.startsWith(QLatin1String("UlvX")))
        return QString::compare(header, QLatin1String("UlvX-1.11"), Qt::CaseSensitive) >= 0;
    return true;
}

TemplateLoad refused(const QString& warning)
{
    TemplateLoad load;
    load.trouble.warning = warning;
    return load;
}

TemplateLoad loadTemplate(Records& records, const RuntimeFiles& files, const QString& filePath,
                          const QString& reportedName)
{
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
    // An empty file still counts as found, since it exists; only its zero-filled header is then
    // judged.
    const bool found = !bytes.isNull() || file.exists();
    bytes.append(QByteArray(FileSize - bytes.size(), '\0'));

    QString header;
    for (int i = 0; i < HeaderSize; ++i)
        header += TextCodec::decodeByte(uchar(bytes[i]));
    // Refused before the reset below, so a wrong or missing file leaves the records as they were.
    if (!found || !headerAccepted(header))
        return refused(reportedName + RT(129));

    // The view does not own the data, so bytes must not be changed or resized while blocks are cut
    // from it.
    const QByteArrayView view(bytes);
    resetTemplateRecords(records, files);
    AtfProperty& a = records.atf;
    bool complete = true;
    TemplateLoad load;
    for (int n = 1; n <= FormCount; ++n) {
        const int result = GetAtfFormProperty(
            records, n, view.sliced(FormBlockOffset + FormBlockSize * (n - 1), FormBlockSize), load.trouble);
        // BlockFailed returns with the records as far as they were read, BlockRejected empties
        // them first. Both hand back the trouble object that was passed to the block reader.
        if (result == BlockFailed)
            return load;
        if (result == BlockRejected) {
            resetTemplateRecords(records, files);
            return load;
        }
    }
    // The flags are used from index 1, so the address of element 1 is passed with the full count.
    if (a.FormQuantity == 0 || !anyTrue(&a.FormExists[1], FormCount))
        complete = false;
    // Without a usable form the lookup blocks are not read at all.
    if (complete) {
        for (int n = 1; n <= LookupCount; ++n) {
            const int result = GetAtfLookupProperty(
                records, n, view.sliced(LookupBlockOffset + LookupBlockSize * (n - 1), LookupBlockSize), load.trouble);
            if (result == BlockFailed)
                return load;
            if (result == BlockRejected) {
                resetTemplateRecords(records, files);
                return load;
            }
        }
        // A template without lookups is complete only if it has an RF reading form; one that
        // announces lookups needs at least one that exists.
        if (a.LookupQuantity == 0 && !a.RFReadingForm)
            complete = false;
        else if (a.LookupQuantity > 0 && !anyTrue(&a.LookupExists[1], LookupCount))
            complete = false;
    }
    if (!complete) {
        resetTemplateRecords(records, files);
        return refused(reportedName + RT(134));
    }

    a.AtfFileName = reportedName;
    a.AtfVersion = header;
    // Values 0 to 4 are kept, anything from 5 to 255 becomes 0.
    const int delimiter = uchar(bytes[DelimiterOffset]);
    a.Delimiter = delimiter > 4 ? 0 : delimiter;
    load.loaded = reportedName;
    return load;
}

} // namespace

bool templateLoaded(const AtfProperty& a)
{
    // The RF reading form counts by itself, because loadTemplate accepts such a template without a
    // lookup.
    return anyTrue(&a.LookupExists[1], LookupCount) || a.RFReadingForm;
}

void resetTemplateRecords(Records& records, const RuntimeFiles& files)
{
    InitialAtfProperty(records.atf, files);
    InitialFormProperty(records);
    InitialDatabasePropery(records);
}

TemplateLoad OpenATF(Records& records, const RuntimeFiles& files, const QString& filePath, const QString& reportedName)
{
    try {
        // A file that cannot be opened throws before the reset, so the records then still hold the
        // earlier template. Exceptions other than Failure pass through to the caller.
        return loadTemplate(records, files, filePath, reportedName);
    } catch (const Failure& failure) {
        TemplateLoad load;
        load.trouble.module = QStringLiteral("FileIO");
        load.trouble.procedure = QStringLiteral("OpenATF");
        load.trouble.number = failure.number();
        load.trouble.description = failure.description();
        return load;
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
