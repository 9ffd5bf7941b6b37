/*
 * Builds a small working program for tests and gives them ways to drive it and look at its data.
 * The template records are filled in memory, the database file is created to match them, and the
 * manager window, the reading file and the link are then opened on top, in the order
 * serveInProcess() shows. Checks and changes to the database go through short-lived connections of
 * their own, apart from the program's. The free functions at the end make and read the same items
 * rows in a linked database.
 */
#include "RequestFixture.h"

#include "app/ManagerWindowState.h"
#include "database/Database.h"
#include "database/RFManager.h"
#include "database/RecordSet.h"
#include "app/LinkCommands.h"
#include "app/Program.h"
#include "app/RFReadingCommands.h"
#include "link/Link.h"
#include "reading/DateTimeStamps.h"
#include "reading/RFReadingEvents.h"
#include "reading/RFReadingFile.h"
#include "requests/RequestGate.h"
#include "app/MainWindowState.h"
#include "shell/RuntimeFiles.h"
#include "template/Records.h"
#include "template/SettingsFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

void setForm(Records& records, int n, int lookupFile, std::initializer_list<FormLine> lines)
{
    // The form is reset first because the loop writes only the lines it is given.
    FormProperty& form = records.form[n];
    form.reset(n);
    form.LookupFile = lookupFile;
    int line = 0;
    int lastInput = 0;
    int lastData = 0;
    for (const FormLine& l : lines) {
        // Lines count from 1, so entry 0 of the arrays is left alone.
        ++line;
        form.FormType[line] = l.type;
        form.LookupField[line] = l.field;
        form.LookupAction[line] = l.action;
        // Types 1 to 5 and 9 take input and move both counters; type 6 only shows data and moves
        // one. Lines of types 1, 6, 9 give 3 and 3, while 1, 6 would give DataLines 2 and LastLine
        // 1.
        if ((l.type >= 1 && l.type <= 5) || l.type == 9)
            lastInput = lastData = line;
        else if (l.type == 6)
            lastData = line;
    }
    // Lookup file 4 marks a form that sends RF readings: it has no data lines and one input line,
    // whatever was counted above.
    form.DataLines = lookupFile == 4 ? 0 : lastData;
    form.LastLine = lookupFile == 4 ? 1 : lastInput;
    records.atf.FormExists[n] = true;
    // Keeps the highest form number, so forms can be filled in any order.
    records.atf.FormQuantity = qMax(records.atf.FormQuantity, n);
    if (lookupFile == 4)
        records.atf.RFReadingForm = true;
}

QVariantList itemRow(const QString& code)
{
    // The values sit in the order of the Items numbers, so a field is at its number less 1. They
    // are close to limits on purpose: 990 leaves room for 9 more in three digits, 2147483646 is
    // one below the largest 32-bit integer, 2001 has null fields and A'1 has a quote in its key.
    static const QList<QVariantList> rows = {
        {QStringLiteral("1001"), QStringLiteral("BOLT"), 990, 1.5, 100, 0, QStringLiteral("AB")},
        {QStringLiteral("1002"), QStringLiteral("NUT"), 5, 0.25, 2147483646, 1, QStringLiteral("CD")},
        {QStringLiteral("2001"), QVariant(), 7, 3.0, 0, 0, QVariant()},
        {QStringLiteral("A'1"), QStringLiteral("QUOTE"), 1, 1.0, 1, 0, QStringLiteral("Q")},
    };
    for (const QVariantList& row : rows) {
        if (row.first().toString() == code)
            return row;
    }
    // An unknown code gives an empty list, the same as storedRow() gives for a missing row.
    return {};
}

// The program is made in the initializer because link() and gate() reach their objects through it.
// The manager window stays unloaded until openManager().
RequestFixture::RequestFixture() : m_program(std::make_unique<TestProgram>())
{
    link().reset();
    gate().reset();
    m_program->managerWindow().unload();
}

RequestGate& RequestFixture::gate()
{
    return m_program->run().gate();
}

Link& RequestFixture::link()
{
    return m_program->run().link();
}

Records& RequestFixture::records() const
{
    return m_program->run().records();
}

RequestFixture::~RequestFixture()
{
    // The gate and the link go first, so no request arrives while the window and the reading file
    // are being closed.
    gate().reset();
    link().reset();
    m_program->managerWindow().unload();
    m_program->run().readingFile().close();
    setClock({});
    // Objects given to deleteLater() normally wait for the event loop, which may not run again
    // here. This deletes them while the program they may refer to still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_program.reset();
}

QString RequestFixture::databasePath() const
{
    return m_program->run().files().dbfMdb;
}

void RequestFixture::prepareRecords()
{
    // Only the records in memory are set here; databasePath() is just a name until
    // createDatabase() makes the file.
    Records& r = m_program->run().records();
    AtfProperty& a = r.atf;
    a.AtfFileName = QStringLiteral("stock.ulv");
    a.AtfVersion = QStringLiteral("UlvS-1.11");
    a.Delimiter = 0;
    a.DatabaseType = 1;
    a.ConnectionString = defaultConnectionString(databasePath());
    a.Startup = 1;

    LookupProperty& items = r.lookup[1];
    items.FieldNo = 7;
    items.KeyField = Items::Code;
    // Indexed by field number, with entries 0 and 8 unused: Code 6, Name 10, Qty 3 and so on. Qty
    // is a 32-bit column in the database, so its three digits are a limit of the lookup alone.
    items.Length = {0, 6, 10, 3, 8, 10, 1, 4, 0};
    // Also by field number: 0 for the texts Code and Name, 1 for the whole numbers Qty and Big, 2
    // for Price, 4 for Flag and 3 for the letters in Tag.
    items.LookupType = {0, 0, 0, 1, 2, 1, 4, 3, 0};
    const QStringList names = {QString(), "Code", "Name", "Qty", "Price", "Big", "Flag", "Tag"};
    for (int f = 1; f <= 7; ++f) {
        // The lookup's own name and the database column's name are the same for each field.
        items.FieldName[f] = names[f];
        items.MappingField[f] = names[f];
    }
    // The lengths fit values such as 2026/01/01 and 08:00:00, and the Date and Time columns are
    // made just as wide.
    items.Date = 1;
    items.DateLength = 10;
    items.DateField = QStringLiteral("Date");
    items.Time = 1;
    items.TimeLength = 8;
    items.TimeField = QStringLiteral("Time");
    // This is the place in the manager's list, where bins comes first, and not the lookup's own
    // number.
    items.TableNo = 2;
    items.TableName = QStringLiteral("items");
    items.SelectList = QStringLiteral("Select *");

    LookupProperty& bins = r.lookup[2];
    bins.FieldNo = 2;
    bins.KeyField = 1;
    bins.Length = {0, 4, 8, 0, 0, 0, 0, 0, 0};
    bins.LookupType = {0, 1, 0, 0, 0, 0, 0, 0, 0};
    bins.FieldName[1] = bins.MappingField[1] = QStringLiteral("BinNo");
    bins.FieldName[2] = bins.MappingField[2] = QStringLiteral("Place");
    bins.TableNo = 1;
    bins.TableName = QStringLiteral("bins");
    bins.SelectList = QStringLiteral("Select *");

    a.LookupQuantity = 2;
    // Entry 0 is unused, so the two true values are lookups 1 and 2.
    a.LookupExists = {false, true, true, false};

    using namespace Items;
    // Each triple is type, field, action. Field 0 means the line shows no lookup field, as on the
    // prompt line. Forms 2 and 3 differ only in the action: 2 adds to Qty and 3 subtracts from it.
    setForm(r, 1, 1, {{1, Code, 1}, {6, Name, 0}, {9, 0, 0}});
    setForm(r, 2, 1, {{1, Code, 1}, {2, Qty, 2}});
    setForm(r, 3, 1, {{1, Code, 1}, {2, Qty, 3}});
    setForm(r, 4, 1, {{1, Code, 1}, {2, Name, 1}, {2, Qty, 1}, {2, Price, 1}, {2, Big, 1}, {2, Flag, 1}, {2, Tag, 1}});
    // Lookup file 4 makes setForm() turn on RFReadingForm as well.
    setForm(r, 5, 4, {{1, 0, 0}});

    RFReadingProperty& rf = r.rf;
    rf.Directory = m_program->dir();
    rf.FileName = QStringLiteral("reading.txt");
    rf.FileMode = 1;
}

void RequestFixture::createDatabase()
{
    DatabaseFile file;
    file.create(databasePath());
    using Kind = ColumnDef::Kind;
    // The column names have to equal the MappingField, DateField and TimeField names set in
    // prepareRecords(), and the text widths follow its lengths.
    file.appendTable(QStringLiteral("items"),
                     {{"Code", Kind::Text, 6},
                      {"Name", Kind::Text, 10},
                      {"Qty", Kind::Integer32, 0},
                      {"Price", Kind::Double, 0},
                      {"Big", Kind::Integer32, 0},
                      {"Flag", Kind::Integer32, 0},
                      {"Tag", Kind::Text, 4},
                      {"Date", Kind::Text, 10},
                      {"Time", Kind::Text, 8}});
    file.createIndex(QStringLiteral("items"), QStringLiteral("Code"));
    file.appendTable(QStringLiteral("bins"), {{"BinNo", Kind::Integer32, 0}, {"Place", Kind::Text, 8}});
    file.createIndex(QStringLiteral("bins"), QStringLiteral("BinNo"));
    // Closed before the inserts, as execute() opens the same file again for each statement.
    file.close();

    // The values go in as parameters, so the quote in A'1 and the nulls of 2001 need no special
    // care. Date and Time are not named and stay null.
    for (const char* code : {"1001", "1002", "2001", "A'1"}) {
        execute(QStringLiteral("INSERT INTO [items] ([Code], [Name], [Qty], [Price], [Big], [Flag], [Tag]) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                itemRow(QString::fromLatin1(code)));
    }
    execute(QStringLiteral("INSERT INTO [bins] ([BinNo], [Place]) VALUES (?, ?)"), {12, QStringLiteral("North")});
    execute(QStringLiteral("INSERT INTO [bins] ([BinNo], [Place]) VALUES (?, ?)"), {7, QStringLiteral("South")});
}

void RequestFixture::openManager()
{
    // Set by hand because no connect command runs here. The database file must already exist,
    // since load() works on it.
    m_program->run().records().DatabaseOpen = true;
    m_program->managerWindow().load();
}

quint16 RequestFixture::linkOn(int slotCount)
{
    LinkSettings& settings = m_program->run().records().link;
    settings.ClientQty = slotCount;
    // Port 0 lets the system pick a free port, so tests running side by side do not collide. The
    // real number is known only once the link listens, and is read back below.
    settings.LocalPort = 0;
    // Installed before the link listens, so that the first request already finds the gate. When
    // connecting fails the result is 0 and m_port keeps its earlier value.
    gate().install();
    if (!ConnectAccessPoint())
        return 0;
    m_port = link().serverPort();
    return m_port;
}

void RequestFixture::readingOn()
{
    CreateRFReadingFile(m_program->run().readingFile());
    m_program->run().readingEvents().setStopped(false);
}

quint16 RequestFixture::serveInProcess()
{
    // The order matters: the manager window needs the records and the file, and the link comes
    // last, so a terminal can connect only when all the rest is ready.
    prepareRecords();
    createDatabase();
    openManager();
    readingOn();
    return linkOn();
}

void RequestFixture::saveWorkingState(quint16 port)
{
    Records& r = m_program->run().records();
    const RuntimeFiles& files = m_program->run().files();
    // These values change the live records too, not just the files. The port is given by the
    // caller, because terminals must know where the next start will listen, unlike the free port
    // of linkOn().
    r.atf.Startup = 1;
    r.atf.LinkConnected = 1;
    r.link.LocalPort = port;
    r.link.ClientQty = 10;
    SaveDatabaseIniProperty(r, files);
    SaveRFReadingIniProperty(r.rf, files);
    SaveAtfIniProperty(r.atf, files);
    SaveFormIniProperty(r, files);
    SaveWinsockIniProperty(r.link, files);
}

bool RequestFixture::copyWorkingState(const QString& dir) const
{
    for (const char* name : {"Resource.mst", "Atf.ini", "Form.ini", "Dbf.ini", "Rfreading.ini", "Winsock.ini"}) {
        // QFile::copy() does not overwrite, so a file already present in dir gives false as well.
        // Files copied before a failure stay there.
        if (!QFile::copy(m_program->path(QString::fromLatin1(name)),
                         dir + QLatin1Char('/') + QString::fromLatin1(name)))
            return false;
    }
    return true;
}

QVariant RequestFixture::stored(const QString& table, const QString& keyColumn, const QVariant& key,
                                const QString& column) const
{
    Connection connection;
    connection.open(defaultConnectionString(databasePath()));
    RecordSet rs;
    rs.open(QStringLiteral("Select * From ") + Sql::bracket(table), connection);
    // Keys are compared as text, so the number 12 finds bin 12. The count is tested first because
    // an empty set has no row to search from. The marker text tells a missing row from a null
    // field, such as the Name of 2001.
    if (rs.recordCount() == 0 || !rs.find(keyColumn, key.toString(), RecordSet::Compare::Text, 0))
        return QStringLiteral("<no such row>");
    return rs.value(column);
}

QVariantList RequestFixture::storedRow(const QString& code) const
{
    Connection connection;
    connection.open(defaultConnectionString(databasePath()));
    RecordSet rs;
    // The columns are named in the order of itemRow(), so the two lists can be compared directly;
    // id, Date and Time stay out.
    rs.open(QStringLiteral("Select [Code], [Name], [Qty], [Price], [Big], [Flag], [Tag] From [items]"), connection);
    if (rs.recordCount() == 0 || !rs.find(QStringLiteral("Code"), code, RecordSet::Compare::Text, 0))
        return {};
    QVariantList row;
    for (int i = 0; i < rs.fieldCount(); ++i)
        row << rs.value(i);
    return row;
}

qint64 RequestFixture::rowCount(const QString& table) const
{
    Connection connection;
    connection.open(defaultConnectionString(databasePath()));
    RecordSet rs;
    rs.open(QStringLiteral("Select * From ") + Sql::bracket(table), connection);
    return rs.recordCount();
}

void RequestFixture::execute(const QString& statement, const QVariantList& params) const
{
    Connection connection;
    connection.open(defaultConnectionString(databasePath()));
    // Values belong in params, one for each ?, and the connection ends with this call.
    connection.execute(statement, params);
}

std::unique_ptr<TerminalClient> RequestFixture::terminal(int n)
{
    // Each n connects from its own loopback address, which lets the link tell the terminals apart.
    auto client = std::make_unique<TerminalClient>(QStringLiteral("127.0.0.%1").arg(n));
    // A connection can succeed before the server has accepted it, so the client is handed out only
    // once the link has given it a slot. linkOn() must have run, as it sets m_port.
    if (!client->connectTo(m_port) || waitForSlot(link(), client->address()) == 0)
        return nullptr;
    return client;
}

QByteArray RequestFixture::ask(TerminalClient& terminal, const QByteArray& request)
{
    // The carriage return ends a request, so callers pass the text without it.
    terminal.send(request + '\r');
    return terminal.reply();
}

void createLinkedItems(const QString& connectionString, const QString& bigType, const QVariant& bigStart)
{
    Connection connection;
    connection.open(connectionString);
    // A column type cannot be a parameter, so bigType is joined into the statement as it stands.
    connection.execute(
        QStringLiteral("CREATE TABLE [items] ([id] serial PRIMARY KEY, [Code] varchar(6), [Name] varchar(10), "
                       "[Qty] integer, [Price] double precision, [Big] ")
        + bigType + QStringLiteral(", [Flag] integer, [Tag] varchar(4), [Date] varchar(10), [Time] varchar(8))"));
    connection.execute(QStringLiteral("CREATE TABLE [bins] ([BinNo] integer PRIMARY KEY, [Place] varchar(8))"));
    for (const char* code : {"1001", "1002", "2001"}) {
        // An invalid bigStart keeps the values of itemRow(), such as 2147483646 for 1002. A valid
        // one replaces Big in all three rows.
        QVariantList row = itemRow(QString::fromLatin1(code));
        if (bigStart.isValid())
            row[Items::Big - 1] = bigStart;
        connection.execute(QStringLiteral("INSERT INTO [items] ([Code], [Name], [Qty], [Price], [Big], [Flag], [Tag]) "
                                          "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                           row);
    }
}

qint64 storedBig(const QString& connectionString, const QString& code)
{
    Connection connection;
    connection.open(connectionString);
    RecordSet rs;
    rs.open(QStringLiteral("Select [Code], [Big] From [items]"), connection);
    if (!rs.find(QStringLiteral("Code"), code, RecordSet::Compare::Text, 0))
        return -1;
    // Column 1 is Big, as columns count from 0 and Code comes first.
    return rs.value(1).toLongLong();
}

const QStringList& hotCodes()
{
    static const QStringList codes = {QStringLiteral("1001"), QStringLiteral("1002"), QStringLiteral("2001"),
                                      QStringLiteral("3001"), QStringLiteral("3002")};
    return codes;
}

void addHotRows(const QString& connectionString, qint64 start)
{
    Connection c;
    c.open(connectionString);
    // Rows already there are set first and the two new ones are inserted with the same value: a
    // start of 100 leaves all five at 100. Code has no unique rule in createLinkedItems(), so a
    // second call would add 3001 and 3002 again.
    c.execute(QStringLiteral("UPDATE [items] SET [Big] = ?"), {start});
    for (const char* code : {"3001", "3002"})
        c.execute(QStringLiteral("INSERT INTO [items] ([Code], [Name], [Qty], [Big]) VALUES (?, 'HOT', 1, ?)"),
                  {QString::fromLatin1(code), start});
}
