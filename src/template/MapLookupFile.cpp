/*
 * Ties each lookup of a template to a table and its columns, then stores the result in the records
 * as field names and a Select list. lookupColumnRoles decides which rows a lookup has; choosing a
 * lookup opens its table into m_open, fills both sides and proposes columns, while m_table and
 * m_column keep the choices by position. Form_Load has to run first, as it fills the lists that
 * the clicks index. cmdOK_Click replays the lookup clicks with m_okRunning set, so that they
 * display without recording new choices. Form_Unload keeps the mapping only if it is whole.
 */
#include "template/MapLookupFile.h"

#include "shell/FileIO.h"
#include "shell/TaskProgress.h"
#include "shell/ResourceText.h"
#include "template/Records.h"

#include <algorithm>

namespace {

// The order is tied to the resource texts: code 202 stands at position 35 and so shows text 302
// with tooltip 303. The 39 entries take positions 0 to 38, other codes take 39 with texts 310 and
// 311, and 312 is already a warning, so a code cannot be added here without moving texts.
constexpr int kAdoTypes[] = {0,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,
                             14,  16,  17,  18,  19,  20,  21,  64,  72,  128, 129, 130, 131,
                             132, 133, 134, 135, 136, 138, 139, 200, 201, 202, 203, 204, 205};

// No ADO code stands in two of the lists, and lookup types 0 and 3 share one. Code 0, which a
// default Column carries, is in none of them and is refused.
bool accepts(int lookupType, int adoType)
{
    auto in = [adoType](std::initializer_list<int> codes) {
        return std::find(codes.begin(), codes.end(), adoType) != codes.end();
    };
    switch (lookupType) {
    case 0:
    case 3:
        return in({8, 20, 129, 130, 200, 201, 202, 203});
    case 1:
        return in({2, 3, 16, 131});
    case 2:
        return in({4, 5, 14, 17, 18, 19, 21, 139});
    case 4:
        return in({11});
    default:
        return false;
    }
}

// A name made only of letters, digits and "_", not starting with a digit: the statement reads it
// as that one name without any quotes.
bool isPlainName(const QString& name)
{
    // The empty test comes first because front() must not be called on an empty string.
    if (name.isEmpty() || name.front().isDigit())
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); });
}

// A column of the select list: in brackets when SpecChar is 1 ("]" inside written "]]"), bare
// otherwise; a name that cannot stand bare (a blank, a bracket, a quote) is put in the database's
// own quotes instead, so that the statement still names that one column.
QString selectName(const AtfProperty& atf, const QString& name, QChar quote)
{
    if (atf.SpecChar == 1) {
        // Doubling "]" keeps it from ending the name early: a]b becomes [a]]b].
        QString inner = name;
        inner.replace(QLatin1Char(']'), QLatin1String("]]"));
        return QLatin1Char('[') + inner + QLatin1Char(']');
    }
    if (isPlainName(name))
        return name;
    // With a double quote as the quote character, my "x" becomes "my ""x""".
    QString inner = name;
    inner.replace(quote, QString(2, quote));
    return quote + inner + quote;
}

} // namespace

int adoTypePosition(int adoType)
{
    const auto* it = std::find(std::begin(kAdoTypes), std::end(kAdoTypes), adoType);
    return it == std::end(kAdoTypes) ? 39 : int(it - std::begin(kAdoTypes));
}

bool CheckMappingFieldType(Dialogs& dialogs, const QString& caption, const QString& lookupName, int lookupType,
                           const QString& tableName, int adoType)
{
    if (accepts(lookupType, adoType))
        return true;
    dialogs.warning(caption, tableName + RT(315) + lookupName + QStringLiteral(" !!"));
    return false;
}

void InitialProperty(Records& records)
{
    // All three entries are cleared, whatever LookupQuantity says. DateField, TimeField and
    // MappingField keep their names, so these three values alone tell an unmapped lookup.
    for (int n = 1; n <= 3; ++n) {
        LookupProperty& lookup = records.lookup[n];
        lookup.TableNo = 0;
        lookup.TableName.clear();
        lookup.SelectList.clear();
    }
}

QList<LookupColumnRole> lookupColumnRoles(const LookupProperty& lookup)
{
    // The value of Date or Time also fixes the place of its column: Date 7..12 and Time 5..8 go
    // before the fields, Date 1..6 and Time 1..4 after them. Date 8, Time 3 and FieldNo 2 give
    // date, field 1, field 2, time. Other values give no row, and 8 fields with date and time make
    // 10 at most, which is MaxRows.
    QList<LookupColumnRole> roles;
    if (lookup.Date >= 7 && lookup.Date <= 12)
        roles.append({LookupColumnRole::Date, 0});
    if (lookup.Time >= 5 && lookup.Time <= 8)
        roles.append({LookupColumnRole::Time, 0});
    for (int k = 1; k <= qMin(lookup.FieldNo, 8); ++k)
        roles.append({LookupColumnRole::Field, k});
    if (lookup.Date >= 1 && lookup.Date <= 6)
        roles.append({LookupColumnRole::Date, 0});
    if (lookup.Time >= 1 && lookup.Time <= 4)
        roles.append({LookupColumnRole::Time, 0});
    return roles;
}

MapLookupFile::MapLookupFile(Records& records, Dialogs& dialogs, MappingSource& source, TaskProgress& progress)
    : m_records(records)
    , m_dialogs(dialogs)
    , m_source(source)
    , m_progress(progress)
{}

int MapLookupFile::rowCount(int n) const
{
    return int(qMin<qsizetype>(lookupColumnRoles(m_records.lookup[n]).size(), MaxRows));
}

void MapLookupFile::Form_Load()
{
    cboTable = m_source.tables();
    // Without tables the lookup list is not filled either, so on a new window later lookup clicks
    // fall out of range and do nothing.
    if (cboTable.isEmpty())
        return;

    caption = RT(222);
    const Accelerated lookupCaption = GetAccelerator(RT(223));
    lblLookup = lookupCaption.caption;
    lblLookupKey = lookupCaption.key;
    lblPrompt = RT(224);
    lblLookupType = RT(225);
    lblField = RT(226);
    const Accelerated tableCaption = GetAccelerator(RT(227));
    lblTable = tableCaption.caption;
    lblTableKey = tableCaption.key;
    lblMappingField = RT(228);
    lblTableType = RT(229);
    const Accelerated ok = GetAccelerator(RT(230));
    cmdOK = ok.caption;
    cmdOKKey = ok.key;
    const Accelerated cancel = GetAccelerator(RT(231));
    cmdCancel = cancel.caption;
    cmdCancelKey = cancel.key;
    for (int i = 1; i <= MaxRows; ++i)
        rows[i].lblFields = QLatin1Char('#') + QString::number(i);
    lblReferTo = QStringLiteral("==>");

    cboLookup.clear();
    const DisplayNames names;
    // Only lookups 1..3 are offered, even if LookupQuantity is larger. Position p in the list is
    // lookup p + 1, which selectedLookup() relies on.
    for (int n = 1; n <= qMin(m_records.atf.LookupQuantity, 3); ++n)
        cboLookup.append(names.LookupName[n]);
    // With 0 everywhere, cboLookup_Click takes the first table and FillTableProperties proposes
    // column i for row i.
    m_table.fill(0);
    for (auto& columns : m_column)
        columns.fill(0);

    ShowProgressBar();
}

void MapLookupFile::ShowProgressBar()
{
    // Opened here only to count its columns for the length of the bar; cboLookup_Click opens the
    // same table again, as none is chosen yet. With 3 rows and 4 columns the bar gets 3 * 5 + 3 +
    // 1 = 19 steps, while the fill advances 3 + 12 = 15 times.
    openTable(0);
    const int r = rowCount(1);
    const int c = int(m_open.size());
    TaskProgress& progress = m_progress;
    progress.start(r * (c + 1) + r + 1);
    progress.setVisible(true);
    m_busy = true;
    if (!cboLookup.isEmpty())
        cboLookup_Click(0);
    progress.finish();
    progress.setVisible(false);
    m_busy = false;
}

void MapLookupFile::advanceProgress()
{
    // The fill methods also run on later clicks, when no bar has been started.
    if (m_busy)
        m_progress.advance();
}

void MapLookupFile::openTable(int index)
{
    // Cleared first, so that an index outside the list, such as -1 for no table, does not leave
    // the columns of the table before.
    m_open.clear();
    if (index >= 0 && index < cboTable.size())
        m_open = m_source.columns(cboTable.at(index));
}

void MapLookupFile::FillLookupProperties(int n)
{
    const LookupProperty& lookup = m_records.lookup[n];
    const DisplayNames names;
    const QList<LookupColumnRole> roles = lookupColumnRoles(lookup);
    for (int i = 1; i <= MaxRows; ++i) {
        Row& row = rows[i];
        if (i <= roles.size()) {
            const LookupColumnRole& role = roles[i - 1];
            switch (role.kind) {
            case LookupColumnRole::Date:
                row.txtPrompt = names.DateCaption;
                row.txtLookupType = lookup.Date >= 0 && lookup.Date <= 12 ? names.DateName[lookup.Date] : QString();
                break;
            case LookupColumnRole::Time:
                row.txtPrompt = names.TimeCaption;
                row.txtLookupType = lookup.Time >= 0 && lookup.Time <= 8 ? names.TimeName[lookup.Time] : QString();
                break;
            case LookupColumnRole::Field: {
                const int type = lookup.LookupType[role.field];
                row.txtPrompt = lookup.FieldName[role.field];
                row.txtLookupType = type >= 0 && type <= 4 ? names.LookupTypeName[type] : QString();
                break;
            }
            }
            row.lookupEnabled = true;
            advanceProgress();
        } else {
            // FillTableProperties touches only the rows a lookup has, so the table side of the
            // others is emptied here as well. Otherwise rows 4 and 5 of a longer lookup would stay
            // beside one with 3 rows.
            row.txtPrompt.clear();
            row.txtLookupType.clear();
            row.lookupEnabled = false;
            row.txtTableType.clear();
            row.txtTableTypeTip.clear();
            row.tableTypeEnabled = false;
            row.cboMappingField.clear();
            row.mappingIndex = -1;
            row.mappingEnabled = false;
        }
    }
}

void MapLookupFile::FillTableProperties(int n)
{
    const int count = rowCount(n);
    const int columns = int(m_open.size());
    for (int i = 1; i <= count; ++i) {
        Row& row = rows[i];
        row.cboMappingField.clear();
        row.mappingIndex = -1;
        for (const MappingSource::Column& column : std::as_const(m_open)) {
            row.cboMappingField.append(column.name);
            advanceProgress();
        }
        // Row i needs a table of at least i columns. With 5 rows and 3 columns, rows 4 and 5 are
        // disabled and lose their stored choice, so cmdOK_Click counts too few columns and warns.
        if (columns >= i) {
            row.mappingEnabled = true;
            // A choice made on a wider table that this one lacks falls back to the proposal.
            const int chosen = m_column[n][i];
            // Choices go by position, not by name: column 3 chosen in one table stays column 3 in
            // the next table that is wide enough. The stored value counts from 1, the list index
            // from 0.
            cboMappingField_Click(i, chosen >= 1 && chosen <= columns ? chosen - 1 : i - 1);
        } else {
            row.mappingEnabled = false;
            m_column[n][i] = 0;
            row.txtTableType.clear();
            row.txtTableTypeTip.clear();
            row.tableTypeEnabled = false;
        }
    }
}

void MapLookupFile::ShowTableFieldType(int row, int columnType)
{
    const int k = adoTypePosition(columnType);
    rows[row].txtTableType = RT(232 + 2 * k);
    rows[row].txtTableTypeTip = RT(233 + 2 * k);
    rows[row].tableTypeEnabled = true;
}

void MapLookupFile::cboLookup_Click(int index)
{
    if (index < 0 || index >= cboLookup.size())
        return;
    // Set before the fills, because cboMappingField_Click stores its choice under
    // selectedLookup().
    lookupIndex = index;
    const int n = index + 1;
    FillLookupProperties(n);

    if (m_okRunning) {
        // Reopens the chosen table so that the checks read its columns; the choices stay.
        tableIndex = m_table[n] - 1;
        // A lookup that was not visited has 0 in m_table, hence index -1 and no columns; its rows
        // are then disabled and cmdOK_Click warns that nothing is mapped.
        openTable(tableIndex);
        FillTableProperties(n);
        return;
    }
    // The first visit settles on the first table and records it as chosen, so viewing a lookup is
    // enough to give it a proposed mapping.
    tableIndex = m_table[n] >= 1 ? m_table[n] - 1 : 0;
    openTable(tableIndex);
    FillTableProperties(n);
    m_table[n] = tableIndex + 1;
}

void MapLookupFile::cboTable_Click(int index)
{
    if (index < 0 || index >= cboTable.size() || lookupIndex < 0)
        return;
    tableIndex = index;
    const int n = selectedLookup();
    // The columns must be loaded before the rows are filled, since FillTableProperties reads them
    // from m_open.
    openTable(index);
    FillTableProperties(n);
    if (!m_okRunning)
        m_table[n] = index + 1;
}

void MapLookupFile::cboMappingField_Click(int row, int index)
{
    if (row < 1 || row > MaxRows || index < 0 || index >= rows[row].cboMappingField.size())
        return;
    rows[row].mappingIndex = index;
    ShowTableFieldType(row, index < m_open.size() ? m_open.at(index).type : -1);
    if (!m_okRunning && lookupIndex >= 0)
        m_column[selectedLookup()][row] = index + 1;
}

bool MapLookupFile::selectTable(const QString& name)
{
    // The name has to match exactly, including case.
    const qsizetype at = cboTable.indexOf(name);
    if (at < 0)
        return false;
    cboTable_Click(int(at));
    return true;
}

bool MapLookupFile::selectColumn(int row, const QString& name)
{
    if (row < 1 || row > MaxRows || !rows[row].mappingEnabled)
        return false;
    const qsizetype at = rows[row].cboMappingField.indexOf(name);
    if (at < 0)
        return false;
    cboMappingField_Click(row, int(at));
    return true;
}

bool MapLookupFile::cmdOK_Click()
{
    focus = Focus::None;
    focusRow = 0;
    // While this is set, the clicks do not record table or column choices. Every way out must set
    // it back, which stop does for the refusals; left on, later choices of the user would be shown
    // but not kept.
    m_okRunning = true;
    const auto stop = [this](Focus where, int row) {
        focus = where;
        focusRow = row;
        m_okRunning = false;
        return false;
    };

    for (int n = 1; n <= cboLookup.size(); ++n) {
        // Brings lookup n into view, so that rows and m_open belong to it during the checks and a
        // warning leaves the lookup concerned on screen.
        cboLookup_Click(n - 1);
        LookupProperty& lookup = m_records.lookup[n];
        const QString lookupName = cboLookup.at(n - 1);
        const QString tableName = m_table[n] >= 1 ? cboTable.value(m_table[n] - 1) : QString();
        const int count = rowCount(n);

        QList<int> counted;
        for (int i = 1; i <= count; ++i) {
            if (m_column[n][i] != 0)
                counted.append(i);
        }
        if (counted.isEmpty()) {
            m_dialogs.warning(caption, lookupName + RT(312));
            return stop(Focus::cboLookup, 0);
        }

        for (int e : std::as_const(counted)) {
            // A row also meets itself, so the second match is the first duplicate. With one column
            // in rows 1 and 3, row 1 counts itself and then row 3, which gets the focus. Names are
            // compared, not positions.
            int matches = 0;
            const QString name = rows[e].cboMappingField.value(rows[e].mappingIndex);
            for (int j : std::as_const(counted)) {
                if (rows[j].cboMappingField.value(rows[j].mappingIndex) == name && ++matches == 2) {
                    m_dialogs.warning(caption, name + RT(313));
                    return stop(Focus::cboMappingField, j);
                }
            }
        }

        // FieldNo 3 with Date 2 and Time 0 expects 4 columns, so a table of 3 is refused. With
        // FieldNo at 0 or more, a match also means that every row has a column, which the loop
        // below needs when it takes m_column[n][i] - 1.
        const int expected = lookup.FieldNo + (lookup.Date != 0 ? 1 : 0) + (lookup.Time != 0 ? 1 : 0);
        if (counted.size() != expected) {
            m_dialogs.warning(caption, tableName + RT(314) + lookupName + QStringLiteral(" !!"));
            return stop(Focus::cboLookup, 0);
        }

        // Each column adds a blank, its name and a comma, and the chop after the loop takes off
        // the last comma: Code and Name give "Select Code, Name". The columns stand in the order
        // of the roles.
        QString selectList = QStringLiteral("Select");
        const QList<LookupColumnRole> roles = lookupColumnRoles(lookup);
        for (int i = 1; i <= count; ++i) {
            const MappingSource::Column column = m_open.value(m_column[n][i] - 1);
            const LookupColumnRole& role = roles[i - 1];
            // Date and time columns have no lookup type of their own and are checked as type 0.
            const int lookupType = role.kind == LookupColumnRole::Field ? lookup.LookupType[role.field] : 0;
            if (!CheckMappingFieldType(m_dialogs, caption, lookupName, lookupType, tableName, column.type))
                return stop(Focus::cboMappingField, i);
            // The list gets the name in brackets or quotes where needed; the record fields below
            // get it as the table spells it.
            selectList +=
                QLatin1Char(' ') + selectName(m_records.atf, column.name, m_source.nameQuote()) + QLatin1Char(',');
            switch (role.kind) {
            case LookupColumnRole::Date:
                lookup.DateField = column.name;
                break;
            case LookupColumnRole::Time:
                lookup.TimeField = column.name;
                break;
            case LookupColumnRole::Field:
                lookup.MappingField[role.field] = column.name;
                break;
            }
        }
        selectList.chop(1);
        // n starts at 1, so a stored TableNo is not 0, the value Form_Unload takes for unmapped.
        // Lookups are stored one at a time: a warning at lookup 2 comes when lookup 1 is already
        // written.
        lookup.TableNo = n;
        lookup.TableName = tableName;
        lookup.SelectList = selectList;
    }

    m_okRunning = false;
    closed = true;
    accepted = true;
    return true;
}

void MapLookupFile::cmdCancel_Click()
{
    // This also drops a mapping that the records held before the window opened.
    InitialProperty(m_records);
    closed = true;
    accepted = false;
}

void MapLookupFile::Form_Unload()
{
    // All or nothing: one lookup in use without table, number or select list clears the mapping of
    // all three.
    for (int n = 1; n <= qMin(m_records.atf.LookupQuantity, 3); ++n) {
        const LookupProperty& lookup = m_records.lookup[n];
        if (lookup.TableName.isEmpty() || lookup.TableNo == 0 || lookup.SelectList.isEmpty()) {
            InitialProperty(m_records);
            return;
        }
    }
}
