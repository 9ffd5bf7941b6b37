/*
 * Turns a text file of records into the rows of a database table. convertFile derives the table's
 * name, creates the table and then has storeLines read the file in batches: a batch is checked
 * line by line through takeLineValues before its rows go to the store. The first line that fails
 * ends the run and rolls the rows back; otherwise they are committed together with the index on
 * the key. The table must be created before the lines are stored, because that step also sets the
 * connection string when a new file is made. A Failure leaves convertLookupFile as an exception,
 * whereas convertFile turns it into the result's fault.
 */
#include "database/ConvertText.h"

#include "database/ConvertTextReader.h"
#include "database/ConvertTextStore.h"
#include "database/Database.h"
#include "reading/DateTimeStamps.h"
#include "shell/Failure.h"
#include "shell/FileIO.h"
#include "shell/TaskProgress.h"
#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"
#include "shell/TextCodec.h"

#include <QFile>
#include <QHash>
#include <QFileInfo>

#include <vector>

namespace ConvertText {

// takeLineValues hands this title on to its warnings, and FieldDataWarning compares against it to
// choose its wording, so both must build it here.
QString title(int n)
{
    return RT(194) + QString::number(n);
}

// Begins with a space so that it can be appended directly to a field name or a file title.
QString lineMark(qint64 n)
{
    return QStringLiteral(" (") + RT(479) + QLatin1Char(' ') + QString::number(n) + QLatin1Char(')');
}

// The name ends at the first point, not the last: "rooms.old.txt" gives "rooms". A title without a
// point gives its first character only, and one that begins with a point gives an empty name.
QString tableNameOf(const QString& fileTitle)
{
    const qsizetype point = fileTitle.indexOf(QLatin1Char('.'));
    return point < 0 ? fileTitle.left(1) : fileTitle.left(point);
}

// Returns 0 for a value that fits its kind, -1 for an empty one, and otherwise the number of the
// resource text that says what is wrong, which FieldDataWarning passes to RT. A kind outside 0 to
// 4 accepts any value that is not empty.
int fieldValueFault(int kind, QStringView value)
{
    if (value.isEmpty())
        return -1;
    switch (kind) {
    case 0:
        for (QChar ch : value) {
            const char16_t c = ch.unicode();
            if (c == 0 || c == u'\r' || c == u'\n')
                return 212;
        }
        return 0;
    case 1:
        for (QChar ch : value) {
            const char16_t c = ch.unicode();
            if (c < u'0' || c > u'9')
                return 213;
        }
        return 0;
    case 2:
        for (QChar ch : value) {
            const char16_t c = ch.unicode();
            // Signs, exponents and spaces are refused here: "12.5" passes, "-12.5" does not.
            if ((c < u'0' || c > u'9') && c != u'.')
                return 214;
        }
        return 0;
    case 3:
        for (QChar ch : value) {
            const char16_t c = ch.unicode();
            if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
                return 215;
        }
        return 0;
    case 4:
        // The size is tested first so that a longer value such as "10" is refused even though both
        // of its characters are in the list.
        if (value.size() == 1 && QStringView(u"tTFfYyNn10").contains(value.front()))
            return 0;
        return 216;
    default:
        return 0;
    }
}

namespace {

QChar delimiterCharacter(int code)
{
    // Codes below 0x80 are the same in Unicode; a higher one is a byte of the text's encoding and
    // must be decoded to match the decoded line.
    return code < 0x80 ? QChar(code) : TextCodec::decodeByte(uchar(code)).at(0);
}

// The characters of line from position p (1-based), at most length of them.
QStringView fixedSlice(QStringView line, int p, int length)
{
    // A position behind the end gives an empty view, which the caller treats as a missing value;
    // sliced must not be called with it. In a line of 10 characters, position 8 with length 5
    // gives the last 3.
    if (p > line.size() || length <= 0)
        return QStringView(u"");
    return line.sliced(p - 1, qMin<qsizetype>(length, line.size() - (p - 1)));
}

QStringView withoutTrailingSpaces(QStringView value)
{
    qsizetype n = value.size();
    while (n > 0 && value[n - 1] == QLatin1Char(' '))
        --n;
    return value.first(n);
}

} // namespace

// Splits one line into its date, time and fields and stops at the first that is missing or does
// not fit. The results are views into line, dateStamp and timeStamp, so these strings must stay
// alive and unchanged for as long as values is used. Passing a warning changes only the texts that
// are built, not the outcome.
LineCheck takeLineValues(const Records& records, const LookupProperty& lookup, const QString& title,
                         const QString& line, bool stamped, const QString& dateStamp, const QString& timeStamp,
                         LineValues* values, QString* warning, qint64 lineNumber)
{
    const bool warn = warning != nullptr;
    // Only a warning needs it: the pass without them stays free of it.
    const QString where = warn && lineNumber > 0 ? lineMark(lineNumber) : QString();
    const bool delimited = lookup.FieldDelimiter != 0;
    const QChar mark = delimited ? delimiterCharacter(lookup.FieldDelimiter) : QChar();
    const QStringView view(line);
    // Where the next value starts, counted from 1. Each value taken moves it on, so the values
    // must be taken in the order they have in the line.
    int p = 1;
    // After a delimited line's last delimiter the rest of the line stands for every further field.
    const auto nextValue = [&](QStringView* value) {
        *value = nextDelimited(view, p, mark);
        return true;
    };

    const auto dateOrTime = [&](bool date, QStringView* out) {
        // A stamped record takes its date and time from the arguments and p does not move: the
        // line is then expected to hold the fields alone.
        if (stamped) {
            *out = date ? QStringView(dateStamp) : QStringView(timeStamp);
            return LineCheck::Ok;
        }
        const int length = date ? lookup.DateLength : lookup.TimeLength;
        QStringView value;
        if (delimited) {
            // A delimited date or time must have exactly the set length; a longer one counts as
            // missing too, not as refused.
            if (!nextValue(&value) || value.isEmpty() || value.size() != length)
                return LineCheck::MissingValue;
        } else {
            value = fixedSlice(view, p, length);
            p += length;
        }
        *out = value;
        bool fits = date ? DateFits(lookup.Date, value) : TimeFits(lookup.Time, value);
        if (!fits && warn) {
            const QString text = value.toString();
            *warning = date ? DateFormatWarning(records, title, lookup.Date, text, where)
                            : TimeFormatWarning(records, title, lookup.Time, text, where);
        }
        return fits ? LineCheck::Ok : LineCheck::RefusedValue;
    };

    // The number of the format also tells the place in the line: date formats 7 to 12 and time
    // formats 5 to 8 stand before the fields, other nonzero ones after them, and 0 means there is
    // none. Where both stand on the same side, the date comes first. InDatabasetoCreateTable
    // repeats these ranges for the order of its columns.
    const bool dateBefore = lookup.Date >= 7 && lookup.Date <= 12;
    const bool dateAfter = lookup.Date != 0 && !dateBefore;
    const bool timeBefore = lookup.Time >= 5 && lookup.Time <= 8;
    const bool timeAfter = lookup.Time != 0 && !timeBefore;

    // The caller uses the same LineValues again for later lines, so what an earlier line left must
    // go. The fields are not cleared, which is why they may be read only after Ok.
    values->date = QStringView();
    values->time = QStringView();
    values->keyBeforeCut = QStringView();
    LineCheck check = LineCheck::Ok;
    if (dateBefore && (check = dateOrTime(true, &values->date)) != LineCheck::Ok)
        return check;
    if (timeBefore && (check = dateOrTime(false, &values->time)) != LineCheck::Ok)
        return check;

    // The fields are numbered from 1, and 8 is the highest number used whatever FieldNo says.
    for (int k = 1; k <= qMin(lookup.FieldNo, 8); ++k) {
        const int width = lookup.Length[k];
        const int start = p;
        QStringView value;
        qsizetype limit = 0;
        if (delimited) {
            if (!nextValue(&value) || value.isEmpty())
                return LineCheck::MissingValue;
            limit = qMin<qsizetype>(value.size(), width);
        } else {
            value = fixedSlice(view, p, width);
            p += width;
            limit = width;
        }
        // Only kind 0 is cut to its width. In a delimited line with width 3, the text "ABCDE"
        // becomes "ABC", while the digits "12345" of kind 1 stay whole.
        if (lookup.LookupType[k] == 0) {
            if (limit >= 1) {
                // A fixed slice is never longer than its width, so only a delimited key can be
                // cut. The whole key is remembered because the cut one may equal another.
                if (k == lookup.KeyField && value.size() > limit)
                    values->keyBeforeCut = value;
                value = value.first(qMin(limit, value.size()));
            }
            // On a short line p stops where the text ended. Two characters taken at 4 with width
            // 10 leave p at 6, behind the end, so a further field of the line comes out empty and
            // counts as missing.
            if (!delimited)
                p = start + int(value.size());
        }
        if (value.isEmpty())
            return LineCheck::MissingValue;
        // Spaces are removed after the cut, so "ABCD EF" with width 5 becomes "ABCD " and is
        // stored as "ABCD". A field of spaces alone passes the test above but is empty here, and
        // is therefore refused rather than reported as missing.
        value = withoutTrailingSpaces(value);
        if (fieldValueFault(lookup.LookupType[k], value) != 0) {
            if (warn)
                *warning = FieldDataWarning(records, title, lookup.LookupType[k], lookup.FieldName[k] + where,
                                            value.toString());
            return LineCheck::RefusedValue;
        }
        values->field[k] = value;
    }

    if (dateAfter && (check = dateOrTime(true, &values->date)) != LineCheck::Ok)
        return check;
    if (timeAfter && (check = dateOrTime(false, &values->time)) != LineCheck::Ok)
        return check;
    return LineCheck::Ok;
}

} // namespace ConvertText

using namespace ConvertText;

QString FieldDataWarning(const Records& records, const QString& title, int kind, const QString& fieldName,
                         const QString& value)
{
    // An empty value gives the field's name and the prompt without a reason, as there is no
    // resource text for -1. A value without fault gives an empty string.
    const int fault = fieldValueFault(kind, value);
    if (fault == 0)
        return QString();
    const bool converting = title == ConvertText::title(records.CurrentLookup);
    const QString prompt = fieldName + (converting ? RT(198) : RT(199));
    return fault < 0 ? prompt : prompt + RT(fault);
}

// Returns with a table of that name in the database file or throws Failure. A table that is
// already there is left as it is, whatever its columns, so storeLines matches columns by name and
// not by position.
void InDatabasetoCreateTable(Records& records, const RuntimeFiles& files, int n, const QString& tableName)
{
    const LookupProperty& lookup = records.lookup[n];
    const QString path = files.dbfMdb;
    DatabaseFile file;
    // With a database open the table joins the existing file. Otherwise the file is made anew, and
    // the connection string storeLines will open is set along with it.
    if (records.DatabaseOpen) {
        file.open(path);
        for (const QString& existing : file.tableNames()) {
            // The engine does not tell names apart by letter case.
            if (existing.compare(tableName, Qt::CaseInsensitive) == 0) {
                file.close();
                return;
            }
        }
    } else {
        // A file left from an earlier template goes with its log files.
        if (!DatabaseFile::remove(path))
            throw Failure(ErrorNumber::PermissionDenied, QStringLiteral("Permission denied: ") + path);
        records.atf.ConnectionString = defaultConnectionString(path);
        file.create(path, QString::fromLatin1(DatabaseFile::DefaultLocale));
    }

    const auto textColumn = [](const QString& name, int size) { return ColumnDef{name, ColumnDef::Kind::Text, size}; };
    QList<ColumnDef> columns;
    const bool dateBefore = lookup.Date >= 7 && lookup.Date <= 12;
    const bool timeBefore = lookup.Time >= 5 && lookup.Time <= 8;
    if (dateBefore)
        columns << textColumn(RT(1), lookup.DateLength);
    if (timeBefore)
        columns << textColumn(RT(2), lookup.TimeLength);
    for (int k = 1; k <= qMin(lookup.FieldNo, 8); ++k) {
        ColumnDef column = textColumn(lookup.FieldName[k], lookup.Length[k]);
        // Kinds 1 and 2 become number columns; the other kinds, and the date and time, are stored
        // as text of their set width.
        if (lookup.LookupType[k] == 1)
            column.kind = ColumnDef::Kind::Integer32;
        else if (lookup.LookupType[k] == 2)
            column.kind = ColumnDef::Kind::Double;
        columns << column;
    }
    if (lookup.Date != 0 && !dateBefore)
        columns << textColumn(RT(1), lookup.DateLength);
    if (lookup.Time != 0 && !timeBefore)
        columns << textColumn(RT(2), lookup.TimeLength);

    // The key column's index comes with the rows (convertLookupFile): built once over them it
    // costs a fraction of keeping it up to date row by row.
    file.appendTable(tableName, columns);
    file.close();
}

namespace {

// The progress bar of the main window, filled evenly by the three passes over every line.
class ConvertProgress
{
public:
    ConvertProgress(TaskProgress& progress, qint64 fileLength) : m_progress(progress)
    {
        // Three times the length because each batch is counted three times: when read, when
        // checked and when handed to the store. The product is formed in 64 bits and capped before
        // it is narrowed to int.
        m_progress.start(int(qMin<qint64>(fileLength * 3, ProgressCap)));
    }
    void grow(qint64 characters)
    {
        // Held to the same cap as the maximum, so with a very long file the bar fills early and
        // then stands still.
        m_count = qMin(m_count + characters, ProgressCap);
        m_progress.setValue(int(m_count));
    }

private:
    TaskProgress& m_progress;
    qint64 m_count = 0;
};

// Where each column of the table takes its value from.
struct ColumnSource
{
    enum Kind { None, Date, Time, Field } kind = None;
    int field = 0;
};

QList<ColumnSource> columnSources(const LookupProperty& lookup, const QList<DbInternal::Column>& columns)
{
    QList<ColumnSource> sources;
    for (const DbInternal::Column& column : columns) {
        ColumnSource source;
        // The date and time names are tried before the fields, so a field of the same name does
        // not get that column. They count only if the lookup has a date or time at all.
        if (lookup.Date != 0 && column.name == RT(1)) {
            source.kind = ColumnSource::Date;
        } else if (lookup.Time != 0 && column.name == RT(2)) {
            source.kind = ColumnSource::Time;
        } else {
            for (int k = 1; k <= qMin(lookup.FieldNo, 8); ++k) {
                if (column.name == lookup.FieldName[k]) {
                    source = {ColumnSource::Field, k};
                    break;
                }
            }
        }
        // A column that matches nothing is still added, as None, so that the list's index remains
        // the column's number in the store.
        sources << source;
    }
    return sources;
}

// convertLookupFile into a result of the caller's, so that a warning met before a failure stays.
void storeLines(const Records& records, int n, const QString& path, const Options& options, TaskProgress& sink,
                Result& result)
{
    const LookupProperty& lookup = records.lookup[n];
    const QString title = ConvertText::title(n);
    Outcome& outcome = result.outcome;
    // Without a key field inside the range in use there is neither an index nor a search for equal
    // keys.
    const bool keyed = lookup.KeyField >= 1 && lookup.KeyField <= qMin(lookup.FieldNo, 8);
    std::vector<CutKey> cutKeys;
    {
        Connection connection;
        connection.open(records.atf.ConnectionString);
        ConvertTextStore store(connection, lookup.TableName, QFileInfo(path).size());
        const QList<ColumnSource> sources = columnSources(lookup, store.columns());

        ConvertTextReader reader;
        QString error;
        if (!reader.open(path, &error))
            throw Failure(ErrorNumber::FileNotFound, error + QStringLiteral(": ") + path);

        if (reader.size() == 0) {
            outcome = Outcome::EmptyFile;
        } else {
            ConvertProgress progress(sink, reader.size());
            // The question is put at most once per file, and only if the lookup has a date or a
            // time; the answer then holds for each line.
            const bool stamped =
                (lookup.Date != 0 || lookup.Time != 0) && options.stampRecords && options.stampRecords();

            // The values are views into lines, dates and times at the same index, so these arrays
            // keep a batch's strings unchanged until its rows have been handed over.
            std::array<QString, BatchLines> lines;
            std::array<qint64, BatchLines> lineNumbers;
            std::array<QString, BatchLines> dates;
            std::array<QString, BatchLines> times;
            std::array<LineValues, BatchLines> values;
            QString line;
            while (outcome == Outcome::Done && !reader.atEnd()) {
                int kept = 0;
                qint64 characters = 0;
                while (kept < BatchLines && reader.readLine(&line)) {
                    if (reader.lineTooLong()) {
                        // Its fields cannot be told apart any more: refused as a whole.
                        store.flushRows();
                        outcome = Outcome::LineTooLong;
                        result.line = reader.lineNumber();
                        break;
                    }
                    // A blank line only ends the batch. The outer loop goes on reading behind it,
                    // so blank lines make no records, and a batch of none passes through the steps
                    // below without effect.
                    if (line.isEmpty())
                        break;
                    characters += line.size();
                    lineNumbers[kept] = reader.lineNumber();
                    lines[kept++] = line;
                }
                if (outcome != Outcome::Done)
                    break;
                progress.grow(characters);

                for (int i = 0; i < kept; ++i) {
                    // Taken anew for each line, so the records of a long run carry the time at
                    // which their own line was handled.
                    if (stamped) {
                        dates[i] = lookup.Date != 0 ? GetSystemDate(lookup.Date) : QString();
                        times[i] = lookup.Time != 0 ? GetSystemTime(lookup.Time) : QString();
                    }
                    LineCheck check =
                        takeLineValues(records, lookup, title, lines[i], stamped, dates[i], times[i], &values[i]);
                    if (check != LineCheck::Ok) {
                        // The records before this line are stored first, and one of them may still be
                        // refused: that error comes before this line's warning.
                        store.flushRows();
                        QString warning;
                        // The first check ran without a warning to stay cheap. The same input is
                        // checked again only for the line that failed, this time to get the text.
                        check = takeLineValues(records, lookup, title, lines[i], stamped, dates[i], times[i],
                                               &values[i], &warning, lineNumbers[i]);
                        if (!warning.isEmpty())
                            result.warnings << warning;
                        outcome = check == LineCheck::MissingValue ? Outcome::MissingValue : Outcome::RefusedValue;
                        result.line = lineNumbers[i];
                        break;
                    }
                }
                if (outcome != Outcome::Done)
                    break;
                progress.grow(characters);

                // Reached only when the whole batch has passed, so no row of a batch with a bad
                // line is handed to the store.
                for (int i = 0; i < kept; ++i) {
                    const LineValues& v = values[i];
                    if (!v.keyBeforeCut.isNull()) {
                        // The strings are copied since the views end with the batch. Beyond
                        // CutKeysChecked the cuts are only counted, which bounds the memory and
                        // the searches at the end.
                        if (cutKeys.size() < size_t(CutKeysChecked))
                            cutKeys.push_back(
                                {lineNumbers[i], v.keyBeforeCut.toString(), v.field[lookup.KeyField].toString()});
                        else
                            ++result.uncheckedCuts;
                    }
                    for (int c = 0; c < sources.size(); ++c) {
                        const ColumnSource& source = sources[c];
                        switch (source.kind) {
                        case ColumnSource::None:
                            // A column without a source is set to an empty value in each row, so
                            // the loop sets every column before addRow.
                            store.setValue(c, QStringView());
                            break;
                        case ColumnSource::Date:
                            store.setValue(c, v.date);
                            break;
                        case ColumnSource::Time:
                            store.setValue(c, v.time);
                            break;
                        case ColumnSource::Field:
                            store.setValue(c, v.field[source.field]);
                            break;
                        }
                    }
                    store.addRow();
                }
                progress.grow(characters);
            }
        }
        sink.finish();

        if (outcome == Outcome::Done) {
            // The rows still waiting must be written before they are counted and before the index
            // is built over them. The commit comes last, so a failure in between does not leave a
            // committed half.
            store.flushRows();
            result.recordCount = store.recordCount();
            if (keyed) {
                const QString keyColumn = lookup.FieldName[lookup.KeyField];
                store.createIndex(keyColumn);
                // A key cut to its width may now equal another key of the table, which the
                // lookups can then no longer tell apart.
                QHash<QString, qint64> counts;
                for (const CutKey& cut : cutKeys) {
                    // Each stored key is looked up in the table once, however many cut keys share
                    // it. The count includes the record itself, so only more than 1 means a clash:
                    // with width 4, "10001" and "1000" are both stored as "1000" and give 2.
                    auto it = counts.find(cut.stored);
                    if (it == counts.end())
                        it = counts.insert(cut.stored, store.countKey(keyColumn, cut.stored));
                    if (it.value() > 1)
                        result.equalKeys << cut;
                }
            }
            store.commit();
        } else {
            store.rollback();
        }
    }
}

} // namespace

// Needs the lookup's TableName and the connection string to be set and the table to exist;
// convertFile sees to that before it stores its lines.
ConvertText::Result ConvertText::convertLookupFile(const Records& records, int n, const QString& path,
                                                   const Options& options, TaskProgress& progress)
{
    Result result;
    storeLines(records, n, path, options, progress, result);
    return result;
}

namespace {

QString cutKeysText(const Result& result)
{
    // One line each in a message box; written on one line (the server's log), the ";" keeps them apart.
    const QString crlf = QStringLiteral("\r\n");
    QStringList parts;
    if (!result.equalKeys.isEmpty()) {
        QStringList listed;
        // At most CutKeysShown keys are listed with their line, whole text and stored text; a last
        // entry gives the number of those left out.
        for (int i = 0; i < qMin<int>(CutKeysShown, int(result.equalKeys.size())); ++i) {
            const CutKey& cut = result.equalKeys[i];
            listed << RT(479) + QLatin1Char(' ') + QString::number(cut.line) + QStringLiteral(": ") + cut.whole
                    + RT(475) + cut.stored;
        }
        if (result.equalKeys.size() > CutKeysShown)
            listed << RT(474) + QString::number(result.equalKeys.size() - CutKeysShown);
        parts << RT(476) << listed.join(QLatin1Char(';') + crlf);
    }
    if (result.uncheckedCuts > 0)
        parts << RT(473) + QString::number(result.uncheckedCuts);
    return parts.join(crlf);
}

} // namespace

// Converts a file into lookup n and leaves the lookup describing the new table only if at least
// one record was stored. A file may also be skipped, which adds no warning and leaves the lookup
// unchanged.
ConvertText::Result ConvertText::convertFile(Records& records, const RuntimeFiles& files, int n, const QString& path,
                                             const Options& options, TaskProgress& progress)
{
    LookupProperty& lookup = records.lookup[n];
    Result result;
    // The local name hides the function of the same name already in its own initializer, hence the
    // leading "::".
    const QString fileTitle = ::fileTitle(path);
    if (fileTitle.right(3).compare(QLatin1String("Ulv"), Qt::CaseInsensitive) == 0) {
        result.outcome = Outcome::Skipped;
        return result;
    }
    const QString tableName = tableNameOf(fileTitle);
    // The lookup's own slot is compared as well, so a table already loaded into n is not filled a
    // second time.
    for (int i = 1; i <= qMin(records.atf.LookupQuantity, 3); ++i) {
        if (records.lookup[i].TableName == tableName) {
            result.outcome = Outcome::Skipped;
            return result;
        }
    }

    try {
        InDatabasetoCreateTable(records, files, n, tableName);
    } catch (const Failure& e) {
        // The lookup has not been touched yet, so there is nothing to reset. The fault names the
        // step with its arguments.
        result.fault =
            Fault{QStringLiteral("InDatabasetoCreateTable(%1:%2)").arg(n).arg(tableName), e.number(), e.description()};
        return result;
    }
    // storeLines finds its table by this name, so it must be set before the call and taken back
    // below if no records come of it.
    lookup.TableName = tableName;
    lookup.TableNo = n;

    try {
        storeLines(records, n, path, options, progress, result);
    } catch (const Failure& e) {
        result.fault = Fault{QStringLiteral("ConvertTexttoDatabase(%1)").arg(n), e.number(), e.description()};
        return result;
    }
    const Outcome outcome = result.outcome;
    if (outcome == Outcome::Done && result.recordCount >= 1) {
        lookup.SelectList = QStringLiteral("Select *");
        // Cut keys that became equal do not undo the conversion; the records stay and the user is
        // only told.
        if (!result.equalKeys.isEmpty() || result.uncheckedCuts > 0)
            result.warnings << cutKeysText(result);
        return result;
    }
    // A refused value brought its own warning from takeLineValues, so none is added for it. The
    // last case covers an empty file and also one of blank lines only, which ends as Done with no
    // records.
    if (outcome == Outcome::MissingValue)
        result.warnings << fileTitle + lineMark(result.line) + RT(198);
    else if (outcome == Outcome::LineTooLong)
        result.warnings << fileTitle + lineMark(result.line) + RT(478) + QString::number(ConvertTextReader::LineCap)
                + RT(477);
    else if (outcome != Outcome::RefusedValue)
        result.warnings << fileTitle + RT(217);
    // With the name cleared, the slot no longer counts as holding this table, so the file is not
    // skipped when it is tried again.
    lookup.SelectList.clear();
    lookup.TableName.clear();
    lookup.TableNo = 0;
    return result;
}
