#include "database/SaveDatabaseAs.h"

#include "database/DatabaseInternal.h"
#include "database/RFManager.h"
#include "database/TextFieldProperties.h"
#include "shell/Dialogs.h"
#include "shell/ErrorLog.h"
#include "shell/Failure.h"
#include "shell/FileIO.h"
#include "shell/MainWindowState.h"
#include "shell/ResourceText.h"
#include "shell/TextCodec.h"
#include "template/Records.h"

#include <QFile>

namespace SaveAsText {

int columnWidth(int lookup, const QString& columnName)
{
    if (lookup < 1 || lookup > 3)
        return 0;
    const LookupProperty& p = lookupProperty(lookup);
    const bool linked = atf().DataLink;
    int width = 0;
    if (columnName == (linked ? p.DateField : RT(1))) {
        width = p.DateLength;
    } else if (columnName == (linked ? p.TimeField : RT(2))) {
        width = p.TimeLength;
    } else {
        for (int k = 1; k <= qMin(p.FieldNo, 8); ++k) {
            if (columnName == (linked ? p.MappingField[k] : p.FieldName[k])) {
                width = p.Length[k];
                break;
            }
        }
    }
    return qMin(width, MaxWidth);
}

void appendValue(QString& line, const QString& value, int width, bool last)
{
    const TextExportSettings& settings = textExport();
    if (settings.TextExportDelimiter != 0) {
        QStringView shown(value);
        if (settings.TextExportTrimSpaces != 0) {
            while (!shown.isEmpty() && shown.back() == QLatin1Char(' '))
                shown.chop(1);
        }
        line += shown;
        if (!last)
            line += TextCodec::decodeByte(uchar(settings.TextExportDelimiter));
        return;
    }
    const int n = qMin(TextCodec::byteWidth(value), MaxWidth);
    const int pad = qMax(0, width - n);
    const int alignment = settings.TextExportAlignment;
    const QChar fill = alignment >= 2 ? QLatin1Char('0') : QLatin1Char(' ');
    const bool before = alignment == 1 || alignment == 3;
    if (before)
        line.append(QString(pad, fill));
    line += value;
    if (!before)
        line.append(QString(pad, fill));
}

} // namespace SaveAsText

namespace {

// The lookup whose table a row of the manager's list shows.
int lookupOfRow(int row)
{
    const int lookup = rfManager().owningLookup(row);
    return lookup != 0 ? lookup : row + 1;
}

// Writes the lines of a text export in large blocks.
class LineWriter
{
public:
    static constexpr qsizetype BlockSize = 1 << 20;

    explicit LineWriter(const QString& path)
        : m_file(path)
    {
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Failure(ErrorNumber::PermissionDenied, m_file.errorString() + QStringLiteral(": ") + path);
        m_block.reserve(BlockSize + 4096);
    }
    void write(const QString& line)
    {
        m_block += TextCodec::encode(line);
        m_block += "\r\n";
        if (m_block.size() >= BlockSize)
            flush();
    }
    void close()
    {
        flush();
        m_file.close();
        if (m_file.error() != QFileDevice::NoError)
            throw Failure(ErrorNumber::DeviceIOError, m_file.errorString());
    }

private:
    void flush()
    {
        if (!m_block.isEmpty() && m_file.write(m_block) != m_block.size())
            throw Failure(ErrorNumber::DeviceIOError, m_file.errorString());
        m_block.clear();
    }

    QFile m_file;
    QByteArray m_block;
};

// The lines of the table a record set shows, in its order. Over SQLite the rows are read by one
// forward query in the record set's own order (sort, then row identity), which costs a fraction of
// reading them record by record; elsewhere the record set is walked.
void exportRecords(Connection& connection, RecordSet& recordset, int lookup, LineWriter& out)
{
    const int columns = recordset.fieldCount();
    QList<int> widths;
    for (int i = 0; i < columns; ++i)
        widths << SaveAsText::columnWidth(lookup, recordset.field(i).name);

    QString line;
    const auto writeRow = [&](auto valueAt) {
        line.clear();
        for (int i = 0; i < columns; ++i)
            SaveAsText::appendValue(line, valueText(valueAt(i)), widths[i], i == columns - 1);
        out.write(line);
    };

    auto session = connection.session();
    if (session->engine == DbEngine::SQLite) {
        QStringList names;
        for (int i = 0; i < columns; ++i)
            names << session->q(recordset.field(i).name);
        QString order = recordset.sort().isEmpty() ? QString() : session->translate(recordset.sort()) + QStringLiteral(", ");
        QSqlQuery query = session->prepare(QStringLiteral("SELECT ") + names.join(QStringLiteral(", ")) + QStringLiteral(" FROM ")
                                           + session->q(recordset.tableName()) + QStringLiteral(" ORDER BY ") + order
                                           + QStringLiteral("rowid"));
        session->exec(query);
        while (query.next()) {
            writeRow([&](int i) { return DbInternal::valueOfType(query.value(i), recordset.field(i).type); });
        }
        return;
    }
    if (recordset.recordCount() < 1)
        return;
    recordset.moveFirst();
    while (!recordset.isEOF()) {
        writeRow([&](int i) { return recordset.value(i); });
        recordset.moveNext();
    }
}

} // namespace

void SaveDatabaseAsxxxMDB(Connection& connection, const QString& path, const QString& fileTitle)
{
    try {
        {
            DatabaseFile file;
            file.create(path, QString::fromLatin1(DatabaseFile::DefaultLocale));
            file.close();
        }
        RFManager& manager = rfManager();
        const int row = manager.listIndex;
        if (row < 0 || row >= manager.listDB.size())
            return;
        manager.selectRow(row);
        const int lookup = lookupOfRow(row);
        const QString table = manager.listDB.at(row);
        const LookupProperty& p = lookupProperty(lookup);

        if (connection.engine() != DbEngine::SQLite) {
            copyTableToFile(connection, p.SelectList, table, p.SortOrder, path);
            return;
        }
        // One copy statement into the new file, attached under a fixed name; its path is a value.
        connection.execute(QStringLiteral("ATTACH DATABASE ? AS ferrolink_copy"), {path});
        try {
            QString statement = QStringLiteral("CREATE TABLE ferrolink_copy.") + Sql::specName(table) + QStringLiteral(" AS ")
                + p.SelectList + QStringLiteral(" From ") + Sql::specName(table);
            if (!p.SortOrder.isEmpty())
                statement += QStringLiteral(" Order By ") + p.SortOrder;
            connection.execute(statement);
        } catch (...) {
            connection.execute(QStringLiteral("DETACH DATABASE ferrolink_copy"));
            throw;
        }
        connection.execute(QStringLiteral("DETACH DATABASE ferrolink_copy"));
    } catch (const Failure& e) {
        LogError(QStringLiteral("FileIO"), QStringLiteral("SaveDatabaseAsxxxMDB"), e.number(), e.description());
    }
}

void SaveDatabaseAsxxxTXT(Connection& connection, const QString& path, const QString& fileTitle)
{
    try {
        TextFieldProperties dialog;
        dialog.Form_Load();
        dialog.caption = RT(316) + fileTitle;
        // OK or Cancel, the export goes on with the settings as they are now.
        dialogs().exec(dialog);

        LineWriter out(path);
        RFManager& manager = rfManager();
        const int row = manager.listIndex;
        if (row >= 0 && row < manager.listDB.size()) {
            manager.selectRow(row);
            RecordSet& recordset = ManagerRecordset();
            if (recordset.isOpen())
                exportRecords(connection, recordset, lookupOfRow(row), out);
            recordset.close();
        }
        out.close();
    } catch (const Failure& e) {
        LogError(QStringLiteral("FileIO"), QStringLiteral("SaveDatabaseAsxxxTXT"), e.number(), e.description());
    }
}

namespace {

// Deletes what is at path and makes sure a new file can be created there; error 70 otherwise.
void clearTarget(const QString& path)
{
    if (QFile::exists(path) && !QFile::remove(path))
        throw Failure(ErrorNumber::PermissionDenied, QStringLiteral("Permission denied: ") + path);
    QFile probe(path);
    if (!probe.open(QIODevice::WriteOnly))
        throw Failure(ErrorNumber::PermissionDenied, probe.errorString() + QStringLiteral(": ") + path);
    probe.close();
    probe.remove();
}

} // namespace

void SaveDatabaseAs()
{
    while (true) {
        QString fileTitle = QStringLiteral("Access (.MDB)|*.MDB") + QStringLiteral("|") + QStringLiteral("Text Files(.TXT)|*.TXT");
        const QString path = SaveAsDialog(RT(316), fileTitle);
        if (path.isEmpty())
            return;
        if (fileTitle.toUpper() == QLatin1String("DBF.MDB")) {
            dialogs().warning(RT(316), fileTitle + RT(317));
            continue;
        }
        const QString kind = path.right(3).toUpper();
        if (kind != QLatin1String("TXT") && kind != QLatin1String("MDB"))
            continue;
        try {
            clearTarget(path);
            Connection connection;
            connection.open(atf().ConnectionString);
            RFManager& manager = rfManager();
            const int row = manager.listIndex;
            if (kind == QLatin1String("MDB"))
                SaveDatabaseAsxxxMDB(connection, path, fileTitle);
            else
                SaveDatabaseAsxxxTXT(connection, path, fileTitle);
            connection.close();

            MainWindowState& window = mainWindow();
            window.progressMaximum = int(qMax<qsizetype>(manager.listDB.size(), 1));
            window.setProgress(0);
            for (int c = 0; c < manager.listDB.size(); ++c) {
                if (manager.listIndex == c)
                    manager.selectRow(-1);
                window.setProgress(c);
            }
            records().CurrentLookup = row + 1;
            manager.selectRow(row);
            window.setProgress(window.progressMaximum);
            return;
        } catch (const Failure& e) {
            if (e.number() == ErrorNumber::PermissionDenied) {
                dialogs().warning(RT(316), fileTitle + RT(317));
                continue;
            }
            LogError(QStringLiteral("FileIO"), QStringLiteral("SaveDatabaseAs"), e.number(), e.description());
        }
    }
}

void mnuFileSaveAs_Click()
{
    try {
        rfManager().StartSSTable(0);
        MainWindowState& window = mainWindow();
        window.progressValue = 0;
        window.progressVisible = true;
        window.notify();
        SaveDatabaseAs();
        window.progressVisible = false;
        window.notify();
    } catch (const Failure& e) {
        LogError(QStringLiteral("mdiMain"), QStringLiteral("mnuFileSaveAs_Click"), e.number(), e.description());
    }
}
