// requestbench: a closed-loop load of lookups, updates or RF readings on `ferrolink serve` over a
// stored working state. Each of N terminals connects from its own loopback address (127.0.0.2,
// 127.0.0.3, ...), sends a request, waits for its reply and sends the next.
//
//   requestbench prepare --dir DIR [--rows 1000000]
//       writes a working state into DIR: the settings files, and the program's database file with
//       one table "items" (Code K0000000.., Name, Qty, Price) of that many rows;
//   requestbench run --server PATH/ferrolink --dir DIR --mode lookup|update|reading
//                    [--conns 100] [--seconds 10] [--warmup 2]
//       starts `ferrolink serve --dir DIR`, loads it, and ends it with SIGKILL right after the last
//       reply. Updates add 1 to Qty of a random row: afterwards the sum of Qty must have grown by
//       the number of "OK" replies, or an "OK" was not durable. Readings: the received-data file
//       must hold at least one line per "OK".

#include "ClosedLoop.h"
#include "LoadTools.h"
#include "app/Program.h"
#include "database/Database.h"
#include "shell/RuntimeFiles.h"
#include "template/Records.h"
#include "template/SettingsFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

using namespace loadtools;

namespace {

constexpr int KeyDigits = 7;
constexpr int QtyLength = 9; // an addition never reaches the cap in a run

struct Options
{
    std::string command;
    std::string server;
    std::string dir;
    std::string mode = "lookup";
    int rows = 1000000;
    int conns = 100;
    double seconds = 10;
    double warmup = 2;
};

Options parse(int argc, char** argv)
{
    Options o;
    if (argc < 2)
        die("give prepare or run");
    o.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            die("missing value after " + arg);
        const std::string value = argv[++i];
        if (arg == "--server")
            o.server = value;
        else if (arg == "--dir")
            o.dir = value;
        else if (arg == "--mode")
            o.mode = value;
        else if (arg == "--rows")
            o.rows = std::stoi(value);
        else if (arg == "--conns")
            o.conns = std::stoi(value);
        else if (arg == "--seconds")
            o.seconds = std::stod(value);
        else if (arg == "--warmup")
            o.warmup = std::stod(value);
        else
            die("unknown argument " + arg);
    }
    if (o.dir.empty())
        die("give --dir DIR");
    if (o.command == "run" && o.server.empty())
        die("give --server PATH");
    if (o.mode != "lookup" && o.mode != "update" && o.mode != "reading")
        die("--mode is lookup, update or reading");
    if (o.conns < 1 || o.conns > 250)
        die("--conns must be 1..250 (one loopback address each)");
    return o;
}

std::string keyOf(int n)
{
    char text[16];
    std::snprintf(text, sizeof text, "K%0*d", KeyDigits, n);
    return text;
}

void setLine(FormProperty& form, int line, int type, int field, int action)
{
    form.FormType[line] = type;
    form.LookupField[line] = field;
    form.LookupAction[line] = action;
}

// The records of the working state, as the template loader and the conversion would leave them.
void prepareRecords(Records& records, const RuntimeFiles& files, const QString& dir)
{
    records.resetAll(dir);
    AtfProperty& a = records.atf;
    a.AtfFileName = QStringLiteral("bench.ulv");
    a.AtfVersion = QStringLiteral("UlvS-1.11");
    a.Delimiter = 0;
    a.DatabaseType = 1;
    a.ConnectionString = defaultConnectionString(files.dbfMdb);
    a.Startup = 1;
    a.LinkConnected = 1;
    a.LookupQuantity = 1;
    a.LookupExists = {false, true, false, false};

    LookupProperty& items = records.lookup[1];
    items.FieldNo = 4;
    items.KeyField = 1;
    items.Length = {0, KeyDigits + 1, 20, QtyLength, 10, 0, 0, 0, 0};
    items.LookupType = {0, 0, 0, 1, 2, 0, 0, 0, 0};
    const char* names[] = {"", "Code", "Name", "Qty", "Price"};
    for (int f = 1; f <= 4; ++f)
        items.FieldName[f] = items.MappingField[f] = QString::fromLatin1(names[f]);
    items.TableNo = 1;
    items.TableName = QStringLiteral("items");
    items.SelectList = QStringLiteral("Select *");

    // Form 1 shows a record, form 2 adds to Qty, form 3 sends RF readings.
    FormProperty& show = records.form[1];
    show.LookupFile = 1;
    setLine(show, 1, 1, 1, 1);
    setLine(show, 2, 6, 2, 0);
    setLine(show, 3, 6, 3, 0);
    setLine(show, 4, 6, 4, 0);
    show.DataLines = 4;
    show.LastLine = 1;
    FormProperty& add = records.form[2];
    add.LookupFile = 1;
    setLine(add, 1, 1, 1, 1);
    setLine(add, 2, 2, 3, 2);
    add.DataLines = 2;
    add.LastLine = 2;
    FormProperty& reading = records.form[3];
    reading.LookupFile = 4;
    reading.LastLine = 1;
    a.FormQuantity = 3;
    a.FormExists = {false, true, true, true, false, false};
    a.RFReadingForm = true;

    RFReadingProperty& rf = records.rf;
    rf.Directory = dir;
    rf.FileName = QStringLiteral("reading.txt");
    rf.FileMode = 1;

    records.link.LocalPort = 1024;
    records.link.ClientQty = 100;
}

void prepare(const Options& o)
{
    const QString dir = QDir(QString::fromStdString(o.dir)).absolutePath();
    QDir().mkpath(dir);
    // A program of its own holds the records and files the settings files are written from.
    Program program;
    RuntimeFiles& files = program.files();
    files.setProgramDir(dir);
    QFile::remove(files.dbfMdb);
    prepareRecords(program.records(), files, dir);

    DatabaseFile file;
    file.create(files.dbfMdb);
    using Kind = ColumnDef::Kind;
    file.appendTable(QStringLiteral("items"),
                     {{QStringLiteral("Code"), Kind::Text, KeyDigits + 1},
                      {QStringLiteral("Name"), Kind::Text, 20},
                      {QStringLiteral("Qty"), Kind::Integer32, 0},
                      {QStringLiteral("Price"), Kind::Double, 0}});
    file.close();

    // The rows in one transaction, then the key's index, as the conversion builds a table.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("load"));
        db.setDatabaseName(files.dbfMdb);
        if (!db.open())
            die("cannot open the database file");
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA synchronous=OFF"));
        db.transaction();
        q.prepare(QStringLiteral("INSERT INTO items (Code, Name, Qty, Price) VALUES (?, ?, ?, ?)"));
        for (int n = 0; n < o.rows; ++n) {
            q.bindValue(0, QString::fromStdString(keyOf(n)));
            q.bindValue(1, QStringLiteral("ITEM %1").arg(n));
            q.bindValue(2, 0);
            q.bindValue(3, 0.25 * (n % 400));
            if (!q.exec())
                die("insert: " + q.lastError().text().toStdString());
        }
        if (!q.exec(QStringLiteral("CREATE INDEX ix_items_Code ON items (Code)")))
            die("index: " + q.lastError().text().toStdString());
        db.commit();
        q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("load"));

    const Records& records = program.records();
    SaveDatabaseIniProperty(records, files);
    SaveRFReadingIniProperty(records.rf, files);
    SaveAtfIniProperty(records.atf, files);
    SaveFormIniProperty(records, files);
    SaveWinsockIniProperty(records.link, files);
    QFile::remove(dir + QStringLiteral("/reading.txt"));
    std::printf("prepared %d rows in %s\n", o.rows, o.dir.c_str());
}

// Sum of Qty and the line count of the received-data file, read after the server is gone.
long long qtySum(const QString& dir)
{
    long long sum = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(dir + QStringLiteral("/Dbf.mdb"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT sum(Qty) FROM items")) && q.next())
                sum = q.value(0).toLongLong();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return sum;
}

long long readingLines(const std::string& dir)
{
    std::ifstream file(dir + "/reading.txt", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return std::count(text.begin(), text.end(), '\n');
}

int run(const Options& o)
{
    const QString dir = QString::fromStdString(o.dir);
    const long long sumBefore = o.mode == "update" ? qtySum(dir) : 0;
    const long long linesBefore = o.mode == "reading" ? readingLines(o.dir) : 0;
    if (o.mode == "update" && sumBefore < 0)
        die("no prepared database in " + o.dir);

    int port = 0;
    const pid_t pid = startServe(o.server, o.dir, &port);
    // The table's row count, for random keys: the settings say nothing of it, the file does.
    int rows = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("rows"));
        db.setDatabaseName(dir + QStringLiteral("/Dbf.mdb"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT max(rowid) FROM items")) && q.next())
                rows = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("rows"));
    if (rows < 1)
        die("the table is empty");

    std::mt19937 random{12345};
    uint64_t sentTotal = 0, okTotal = 0;
    const NextRequest next = [&](int, std::string& request) {
        const std::string key = keyOf(int(random() % uint32_t(rows)));
        if (o.mode == "lookup")
            request = "Q11" + key;
        else if (o.mode == "update")
            request = "U12" + key + ",1";
        else
            request = "I43" + key + ",READING," + std::to_string(sentTotal);
        request += '\r';
        ++sentTotal;
    };
    // A lookup answers with its key and the row; an update or a reading with OK.
    const CheckReply check = [&](std::string_view request, std::string_view reply) {
        bool ok;
        if (o.mode == "lookup") {
            const std::string_view key = request.substr(3, request.size() - 4);
            ok = reply.starts_with("D11") && reply.substr(3, key.size()) == key
                && reply.substr(3 + key.size(), 1) == ",";
        } else {
            ok = reply == (o.mode == "update" ? "U12OK\r" : "I43OK\r");
        }
        okTotal += ok;
        return ok ? Outcome::Answered : Outcome::Wrong;
    };

    const LoadSettings settings = benchmarkLoad(port, o.conns, o.seconds, o.warmup, pid);
    LoadResult r;
    std::string error;
    const bool ran = runClosedLoop(settings, next, check, ReportProgress(), &r, &error);

    // A crash right after the last confirmed reply: whatever was confirmed must be stored.
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!ran)
        die(error);
    const uint64_t wrong = r.errors();

    std::printf("mode               %s over %d rows\n", o.mode.c_str(), rows);
    std::printf("terminals          %d\n", o.conns);
    std::printf("requests           %llu in %.2f s\n", static_cast<unsigned long long>(r.replies), r.seconds);
    std::printf("requests/s         %.0f\n", r.perSecond());
    std::printf("latency p50        %.1f us\n", r.percentile(0.50));
    std::printf("latency p99        %.1f us\n", r.percentile(0.99));
    std::printf("latency p99.9      %.1f us\n", r.percentile(0.999));
    std::printf("latency max        %.1f us\n", r.percentile(1.0));
    std::printf("server CPU         %.2f s (%.2f us per request)\n", r.serverCpu,
                r.replies ? r.serverCpu * 1e6 / double(r.replies) : 0.0);
    std::printf("wrong replies      %llu\n", static_cast<unsigned long long>(wrong));

    bool durable = true;
    if (o.mode == "update") {
        const long long sumAfter = qtySum(dir);
        durable = sumAfter - sumBefore >= static_cast<long long>(okTotal)
            && sumAfter - sumBefore <= static_cast<long long>(sentTotal);
        std::printf("after SIGKILL      %llu OK replies, Qty grew by %lld: %s\n",
                    static_cast<unsigned long long>(okTotal), sumAfter - sumBefore,
                    durable ? "every OK stored" : "AN OK WAS LOST");
    } else if (o.mode == "reading") {
        const long long lines = readingLines(o.dir) - linesBefore;
        durable = lines >= static_cast<long long>(okTotal);
        std::printf("after SIGKILL      %llu OK replies, %lld lines in the file: %s\n",
                    static_cast<unsigned long long>(okTotal), lines, durable ? "every OK written" : "AN OK WAS LOST");
    }
    return wrong || !durable ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const Options o = parse(argc, argv);
    signal(SIGPIPE, SIG_IGN);
    if (o.command == "prepare") {
        prepare(o);
        return 0;
    }
    if (o.command == "run")
        return run(o);
    die("give prepare or run");
}
