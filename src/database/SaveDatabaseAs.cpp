/*
 * Writes the table selected in the manager's list to a new database file or to a text file. The
 * database copy is one CREATE TABLE AS statement into an attached file on SQLite, and goes through
 * copyTableToFile on other engines. The text export takes its column widths from the lookup, then
 * reads the rows through SQLite's own interface or, when that declines, walks the record set. Both
 * ways pass values through one Layout and lines through one LineWriter, so they share padding,
 * delimiters and encoding. The writer must be closed at the end, because its last block is still
 * in memory until then.
 */
#include "database/SaveDatabaseAs.h"

#include "database/ConvertTextEngine.h"
#include "database/DatabaseInternal.h"
#include "database/SqliteDirect.h"
#include "database/RFManager.h"
#include "database/TextFieldProperties.h"
#include "shell/Failure.h"
#include "shell/FileIO.h"
#include "shell/ResourceText.h"
#include "shell/TextCodec.h"
#include "template/Records.h"

#include <QFile>

#include <cmath>

namespace SaveAsText {

// The name is compared with the date column first, then the time column, then the numbered fields,
// and the first match decides. A linked database is matched by its mapped names, any other by the
// resource texts and the lookup's own field names.
int columnWidth(const Records& records, int lookup, const QString& columnName)
{
    // Lookups are numbered from 1 to 3. Any other number gives width 0, which the fixed layout
    // takes as no padding.
    if (lookup < 1 || lookup > 3)
        return 0;
    const LookupProperty& p = records.lookup[lookup];
    const bool linked = records.atf.DataLink;
    int width = 0;
    if (columnName == (linked ? p.DateField : RT(1))) {
        width = p.DateLength;
    } else if (columnName == (linked ? p.TimeField : RT(2))) {
        width = p.TimeLength;
    } else {
        // Fields count from 1, and no more than 8 are looked at even if FieldNo is larger.
        for (int k = 1; k <= qMin(p.FieldNo, 8); ++k) {
            if (columnName == (linked ? p.MappingField[k] : p.FieldName[k])) {
                width = p.Length[k];
                break;
            }
        }
    }
    // A field length of 120 comes back as 100, the same limit Layout::append puts on the width of
    // a value.
    return qMin(width, MaxWidth);
}

// The settings are copied, so later changes to them don't reach a layout already made.
// m_delimiterText is computed from m_delimiter and relies on that member being declared before it
// in the class.
Layout::Layout(const TextExportSettings& settings)
    : m_delimiter(settings.TextExportDelimiter)
    , m_delimiterText(m_delimiter != 0 ? TextCodec::decodeByte(uchar(m_delimiter)) : QString())
    , m_alignment(settings.TextExportAlignment)
    , m_trim(settings.TextExportTrimSpaces != 0)
{}

void Layout::append(QString& line, QStringView value, int width, bool last) const
{
    // With a delimiter, width and alignment play no part.
    if (m_delimiter != 0) {
        if (m_trim) {
            // Chopping shortens the view only; the caller's string keeps its blanks. A value of
            // nothing but blanks becomes empty.
            while (!value.isEmpty() && value.back() == QLatin1Char(' '))
                value.chop(1);
        }
        line += value;
        if (!last)
            line += m_delimiterText;
        return;
    }
    // Width is counted by TextCodec::byteWidth, not by QString length. "AB" in a column of 5 gets
    // 3 fill characters: "AB   " with alignment 0, "000AB" with alignment 3. A value as wide as
    // the column or wider gets none and goes in whole.
    const int n = qMin(TextCodec::byteWidth(value), MaxWidth);
    const int pad = qMax(0, width - n);
    const QChar fill = m_alignment >= 2 ? QLatin1Char('0') : QLatin1Char(' ');
    const bool before = m_alignment == 1 || m_alignment == 3;
    if (before)
        line.resize(line.size() + pad, fill);
    line += value;
    if (!before)
        line.resize(line.size() + pad, fill);
}

// Makes a Layout, delimiter text included, at every call; a loop over many rows does better to
// keep one Layout.
void appendValue(QString& line, const QString& value, int width, bool last, const TextExportSettings& settings)
{
    Layout(settings).append(line, value, width, last);
}

void setDecimal(QString& text, double value)
{
    // Below 1e15 a double holds whole numbers exactly and they fit a qlonglong, so 3.0 becomes
    // "3". Fractions such as 3.5, larger values, infinities and NaN fail the test and go through
    // valueText.
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        text.setNum(qlonglong(value));
        return;
    }
    text = valueText(QVariant(value));
}

} // namespace SaveAsText

namespace {

// The lookup whose table a row of the manager's list shows.
int lookupOfRow(const RFManager& manager, int row)
{
    // An owner of 0 falls back on the position: list rows count from 0 and lookups from 1, so row
    // 0 stands for lookup 1.
    const int lookup = manager.owningLookup(row);
    return lookup != 0 ? lookup : row + 1;
}

// Writes the lines of a text export in large blocks.
class LineWriter
{
public:
    // A threshold in bytes, not a limit: the line that reaches it goes into the block whole, and
    // the block is written after that.
    static constexpr qsizetype BlockSize = 1 << 20;

    explicit LineWriter(const QString& path) : m_file(path)
    {
        // Opening empties an existing file at once, before any row has been read.
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Failure(ErrorNumber::PermissionDenied, m_file.errorString() + QStringLiteral(": ") + path);
        // The extra room lets a line cross the threshold without the block usually having to grow.
        m_block.reserve(BlockSize + 4096);
    }
    void write(const QString& line)
    {
        // Plain ASCII is the same in every code page.
        const qsizetype at = m_block.size();
        // One byte is set aside for each UTF-16 unit, which is exact as long as the line is pure
        // ASCII.
        m_block.resize(at + line.size());
        char* out = m_block.data() + at;
        const char16_t* in = reinterpret_cast<const char16_t*>(line.utf16());
        const char16_t* end = in + line.size();
        while (in < end && *in < 0x80)
            *out++ = char(*in++);
        // A character from 0x80 up stopped the copy. The block is cut back to where the line began
        // and the whole line is encoded instead, since its byte count may differ.
        if (in < end) {
            m_block.resize(at);
            m_block += TextCodec::encode(line);
        }
        m_block += "\r\n";
        if (m_block.size() >= BlockSize)
            flush();
    }
    // Needed for a complete file: destroying the writer does not write what is left in m_block.
    // The error is checked after closing because QFile buffers too and may fail only then.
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
        // A short write counts as a failure just as an error does.
        if (!m_block.isEmpty() && m_file.write(m_block) != m_block.size())
            throw Failure(ErrorNumber::DeviceIOError, m_file.errorString());
        // resize(0) keeps the reserved memory for the next block.
        m_block.resize(0);
    }

    QFile m_file;
    QByteArray m_block;
};

// Column types whose values the engine hands over as the record set would show them.
bool plainType(int type)
{
    using namespace AdoType;
    switch (type) {
    case adVarWChar:
    case adWChar:
    case adVarChar:
    case adChar:
    case adLongVarWChar:
    case adLongVarChar:
    case adBSTR:
    case adInteger:
    case adSmallInt:
    case adBigInt:
    case adTinyInt:
    case adUnsignedTinyInt:
    case adUnsignedSmallInt:
    case adUnsignedInt:
    case adUnsignedBigInt:
    case adDouble:
    case adSingle:
        return true;
    default:
        return false;
    }
}

// The lines of a table over SQLite, read by one statement in the order the record set shows once
// reopened (the lookup's sort, then the row identity) straight from the engine; false when the
// engine cannot be reached that way.
bool exportFromEngine(Connection& connection, const RecordSet& recordset, const QString& sortOrder,
                      const QList<int>& widths, const SaveAsText::Layout& layout, LineWriter& out)
{
    using namespace ConvertTextEngine;
    auto session = connection.session();
    sqlite3* handle = session->engine == DbEngine::SQLite ? SqliteDirect::handleOf(session->db()) : nullptr;
    if (!handle)
        return false;
    const int columns = recordset.fieldCount();
    QStringList names;
    for (int i = 0; i < columns; ++i) {
        // One column of another type sends the whole table to the record set walk. This has to be
        // settled before the first line is written, because after false the caller writes all the
        // rows itself; later failures throw instead.
        if (!plainType(recordset.field(i).type))
            return false;
        names << session->q(recordset.field(i).name);
    }
    tuneForOnePass(connection);
    // Ending on rowid gives rows with equal sort values a fixed order. A translated sort X yields
    // "ORDER BY X, rowid", an empty one "ORDER BY rowid".
    const QString order = sortOrder.isEmpty() ? QString() : session->translate(sortOrder) + QStringLiteral(", ");
    const SqliteDirect::Statement statement(handle,
                                            QStringLiteral("SELECT ") + names.join(QStringLiteral(", "))
                                                + QStringLiteral(" FROM ") + session->q(recordset.tableName())
                                                + QStringLiteral(" ORDER BY ") + order + QStringLiteral("rowid"));
    if (!statement.isValid())
        DbInternal::raise(DbError::CommandError, statement.error());
    sqlite3_stmt* st = statement.get();
    QString line;
    QString value;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        line.resize(0);
        for (int i = 0; i < columns; ++i) {
            // SQLite stores a type with each value, not only with the column, so the choice is
            // made anew for every value.
            switch (sqlite3_column_type(st, i)) {
            case SQLITE_NULL:
                // NULL becomes empty text: a column of fill characters in the fixed layout,
                // nothing between two delimiters in the other.
                value.resize(0);
                break;
            case SQLITE_INTEGER:
                value.setNum(sqlite3_column_int64(st, i));
                break;
            case SQLITE_FLOAT:
                SaveAsText::setDecimal(value, sqlite3_column_double(st, i));
                break;
            default: {
                const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                // Asked for after sqlite3_column_text, which may convert the value; the count then
                // belongs to the UTF-8 text just returned.
                const int bytes = sqlite3_column_bytes(st, i);
                // Most values are ASCII: copied into the same buffer, row after row.
                value.resize(bytes);
                QChar* to = value.data();
                int k = 0;
                while (k < bytes && uchar(text[k]) < 0x80) {
                    to[k] = QLatin1Char(text[k]);
                    ++k;
                }
                // From the first non-ASCII byte on, bytes and characters no longer match one to
                // one, so the whole value is decoded again.
                if (k < bytes)
                    value = QString::fromUtf8(text, bytes);
                break;
            }
            }
            layout.append(line, value, widths[i], i == columns - 1);
        }
        out.write(line);
    }
    // The loop also ends on an error in the middle of the table; only SQLITE_DONE means that all
    // rows were read.
    if (rc != SQLITE_DONE)
        DbInternal::raise(DbError::Unspecified, QString::fromUtf8(sqlite3_errmsg(handle)));
    return true;
}

// The lines of the table a record set shows, in its order.
void exportRecords(const Records& records, Connection& connection, RecordSet& recordset, int lookup,
                   const SaveAsText::Layout& layout, LineWriter& out)
{
    // Widths stand in field order, so one index serves both the width and the value.
    QList<int> widths;
    for (int i = 0; i < recordset.fieldCount(); ++i)
        widths << SaveAsText::columnWidth(records, lookup, recordset.field(i).name);
    if (exportFromEngine(connection, recordset, records.lookup[lookup].SortOrder, widths, layout, out))
        return;

    // Other engines: the record set itself, reopened on the table just before.
    const int columns = recordset.fieldCount();
    QString line;
    if (recordset.recordCount() < 1)
        return;
    recordset.moveFirst();
    while (!recordset.isEOF()) {
        line.clear();
        for (int i = 0; i < columns; ++i)
            layout.append(line, valueText(recordset.value(i)), widths[i], i == columns - 1);
        out.write(line);
        recordset.moveNext();
    }
}

} // namespace

void SaveDatabaseAsxxxMDB(RFManager& manager, Connection& connection, const QString& path)
{
    {
        // The block ends the DatabaseFile object before the same path is opened again for the
        // copy. The file is made before the row is checked, so without a selected row it stays an
        // empty database.
        DatabaseFile file;
        file.create(path, QString::fromLatin1(DatabaseFile::DefaultLocale));
        file.close();
    }
    const int row = manager.listIndex;
    if (row < 0 || row >= manager.listDB.size())
        return;
    manager.selectRow(row);
    const int lookup = lookupOfRow(manager, row);
    const QString table = manager.listDB.at(row);
    const Records& records = manager.records();
    const LookupProperty& p = records.lookup[lookup];

    if (connection.engine() != DbEngine::SQLite) {
        copyTableToFile(connection, p.SelectList, table, p.SortOrder, path);
        return;
    }
    // One copy statement into the new file, attached under a fixed name; its path is a value.
    connection.execute(QStringLiteral("ATTACH DATABASE ? AS ferrolink_copy"), {path});
    try {
        // SelectList has to bring its own SELECT keyword, as only the From part is added here.
        // CREATE TABLE AS carries over column names and rows, but no indexes or primary key.
        QString statement = QStringLiteral("CREATE TABLE ferrolink_copy.") + Sql::specName(records.atf, table)
            + QStringLiteral(" AS ") + p.SelectList + QStringLiteral(" From ") + Sql::specName(records.atf, table);
        if (!p.SortOrder.isEmpty())
            statement += QStringLiteral(" Order By ") + p.SortOrder;
        connection.execute(statement);
    } catch (...) {
        // The attached name has to be free again for the next copy on this connection, so it is
        // released on failure as well.
        connection.execute(QStringLiteral("DETACH DATABASE ferrolink_copy"));
        throw;
    }
    connection.execute(QStringLiteral("DETACH DATABASE ferrolink_copy"));
}

void SaveDatabaseAsxxxTXT(RFManager& manager, Connection& connection, const QString& path,
                          const TextExportSettings& settings)
{
    const SaveAsText::Layout layout(settings);
    // Made before the row is checked: without a valid row the result is an empty file.
    LineWriter out(path);
    const int row = manager.listIndex;
    if (row >= 0 && row < manager.listDB.size()) {
        // The engine's own read needs the shown table's columns only; the record set walk
        // needs it reopened on current rows.
        RecordSet& recordset = manager.recordset();
        if (!recordset.isOpen() || connection.engine() != DbEngine::SQLite)
            manager.selectRow(row);
        if (recordset.isOpen())
            exportRecords(manager.records(), connection, recordset, lookupOfRow(manager, row), layout, out);
        recordset.close();
    }
    out.close();
}
