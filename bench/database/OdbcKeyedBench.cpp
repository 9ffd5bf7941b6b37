// Lookups and adds by key through the keyed road over ODBC (the PostgreSQL ODBC driver), on a
// private PostgreSQL server started for the run, with a number of requests always in flight.
// Table items(code varchar(6) primary key, name, qty integer, price double precision) of 100,000
// and of 1,000,000 rows, read into the server's buffers before the run; the server keeps fsync on
// unless told otherwise. The adds start right after a checkpoint: every page's first change after
// it writes the whole page to the server's log, which a longer warm-up leaves out of the figure.
// Usage: bench_odbckeyed [--rows N[,N...]] [--seconds S] [--warmup S] [--inflight N] [--fsync on|off]

#include "database/Database.h"
#include "database/OdbcKeyedTable.h"
#include "database/DatabaseInternal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

struct Options
{
    QList<int> rows{100000, 1000000};
    double seconds = 10;
    double warmup = 2;
    int inflight = 100;
    bool fsync = true;
};

struct Figures
{
    double perSecond = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    qint64 failed = 0;
    // CPU time per request of this program (the engine and its driver) and of the server's sessions.
    double clientUs = 0;
    double serverUs = 0;
};

double ownCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds the server's client sessions (but the one asking) have used so far.
double serverCpuSeconds(Connection& c)
{
    QSqlQuery q(c.session()->db());
    q.exec(QStringLiteral(
        "SELECT pid FROM pg_stat_activity WHERE backend_type = 'client backend' AND pid <> pg_backend_pid()"));
    static const double tick = double(sysconf(_SC_CLK_TCK));
    double total = 0;
    while (q.next()) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(q.value(0).toLongLong()));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // Fields after the command's closing parenthesis: state is the 3rd field, utime the 14th.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            total += double(fields[11].toLongLong() + fields[12].toLongLong()) / tick;
    }
    return total;
}

QString script(const char* name)
{
    return QStringLiteral(FERRO_SOURCE_ROOT "/scripts/") + QLatin1String(name);
}

QHash<QString, QString> readEnv(const QString& file)
{
    QHash<QString, QString> env;
    QFile f(file);
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : f.readAll().split('\n')) {
            const int eq = line.indexOf('=');
            if (eq > 0)
                env.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)).trimmed());
        }
    }
    return env;
}

QString keyOf(int n)
{
    return QStringLiteral("%1").arg(n, 6, 10, QLatin1Char('0'));
}

// Keeps `inflight` requests going for warm-up + seconds; counts those that ended in the measured part.
Figures closedLoop(KeyedTable& table, Connection& server, const Options& o, int rows, bool adds)
{
    QElapsedTimer clock;
    clock.start();
    const qint64 warmupNs = qint64(o.warmup * 1e9);
    const qint64 endNs = warmupNs + qint64(o.seconds * 1e9);
    std::vector<double> latencies;
    latencies.reserve(400000);
    qint64 failed = 0;
    bool stopping = false;
    QRandomGenerator random(12345);
    const KeyedTable::Change add{QStringLiteral("qty"), KeyedTable::Change::Op::Add, 1, 2147483646};
    const QStringList columns{QStringLiteral("name"), QStringLiteral("qty"), QStringLiteral("price")};

    std::function<void()> send = [&] {
        const QString key = keyOf(int(random.bounded(rows)));
        const qint64 sent = clock.nsecsElapsed();
        auto done = [&, sent](const KeyedTable::Result& r) {
            const qint64 now = clock.nsecsElapsed();
            if (sent >= warmupNs && now <= endNs) {
                if (r.outcome == KeyedTable::Outcome::Done)
                    latencies.push_back(double(now - sent) / 1e6);
                else
                    ++failed;
            }
            if (now < endNs)
                send();
            else
                stopping = true;
        };
        if (adds)
            table.update(QStringLiteral("items"), QStringLiteral("code"), key, {add}, {}, done);
        else
            table.lookup(QStringLiteral("items"), QStringLiteral("code"), key, columns, done);
    };
    double clientFrom = 0, serverFrom = 0, clientTo = 0, serverTo = 0;
    QTimer::singleShot(int(o.warmup * 1000), [&] {
        serverFrom = serverCpuSeconds(server);
        clientFrom = ownCpuSeconds();
    });
    QTimer::singleShot(int((o.warmup + o.seconds) * 1000), [&] {
        clientTo = ownCpuSeconds();
        serverTo = serverCpuSeconds(server);
    });
    for (int i = 0; i < o.inflight; ++i)
        send();
    while (!(stopping && table.pending() == 0 && clientTo > 0))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    Figures f;
    f.failed = failed;
    f.perSecond = double(latencies.size()) / o.seconds;
    if (!latencies.empty()) {
        f.clientUs = (clientTo - clientFrom) * 1e6 / double(latencies.size());
        f.serverUs = (serverTo - serverFrom) * 1e6 / double(latencies.size());
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        f.p50Ms = latencies[latencies.size() / 2];
        f.p99Ms = latencies[std::min(latencies.size() - 1, size_t(double(latencies.size()) * 0.99))];
    }
    return f;
}

Options parse(const QStringList& args)
{
    Options o;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& name = args[i];
        const QString& value = args[i + 1];
        if (name == QLatin1String("--rows")) {
            o.rows.clear();
            for (const QString& n : value.split(QLatin1Char(',')))
                o.rows << n.toInt();
        } else if (name == QLatin1String("--seconds")) {
            o.seconds = value.toDouble();
        } else if (name == QLatin1String("--warmup")) {
            o.warmup = value.toDouble();
        } else if (name == QLatin1String("--inflight")) {
            o.inflight = value.toInt();
        } else if (name == QLatin1String("--fsync")) {
            o.fsync = value != QLatin1String("off");
        }
    }
    return o;
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const Options o = parse(app.arguments());
    QTemporaryDir scratch;
    const QString folder = scratch.filePath(QStringLiteral("pg"));
    if (QProcess::execute(script("pg-start.sh"), {folder}) != 0) {
        std::fprintf(stderr, "bench_odbckeyed: the private PostgreSQL server did not start\n");
        return 1;
    }
    int status = 0;
    try {
        const auto env = readEnv(folder + QStringLiteral("/pg.env"));
        const QString host = env.value(QStringLiteral("FERRO_PG_HOST"));
        const QString port = env.value(QStringLiteral("FERRO_PG_PORT"));
        const QString user = env.value(QStringLiteral("FERRO_PG_USER"));
        const QString database = env.value(QStringLiteral("FERRO_PG_DATABASE"));
        const QString direct = QStringLiteral("Provider=PostgreSQL;Host=%1;Port=%2;Database=%3;User ID=%4")
                                   .arg(host, port, database, user);
        const QString odbc =
            QStringLiteral("Provider=MSDASQL;Driver={PostgreSQL Unicode};Server=%1;Port=%2;Database=%3;UID=%4")
                .arg(host, port, database, user);
        Connection c;
        c.open(direct);
        c.execute(o.fsync ? QStringLiteral("ALTER SYSTEM SET fsync = on")
                          : QStringLiteral("ALTER SYSTEM SET fsync = off"));
        c.execute(QStringLiteral("SELECT pg_reload_conf()"));

        std::printf("ODBC keyed road, %d requests in flight, %.0f s measured after %.0f s warm-up, fsync %s\n\n",
                    o.inflight, o.seconds, o.warmup, o.fsync ? "on" : "off");
        std::printf("| rows | load | requests/s | p50 ms | p99 ms | not done | CPU us/request: program | server |\n"
                    "|---|---|---|---|---|---|---|---|\n");
        for (int rows : o.rows) {
            c.execute(QStringLiteral("DROP TABLE IF EXISTS items"));
            c.execute(QStringLiteral("CREATE TABLE items (code varchar(6) PRIMARY KEY, name varchar(30), qty integer, "
                                     "price double precision)"));
            c.execute(QStringLiteral("INSERT INTO items SELECT lpad(x::text, 6, '0'), 'Item ' || x, x % 1000, x * 0.5 "
                                     "FROM generate_series(0, %1) x")
                          .arg(rows - 1));
            c.execute(QStringLiteral("VACUUM ANALYZE items"));
            c.execute(QStringLiteral("CHECKPOINT"));
            // A server in service holds its hot table in memory: read into the server's buffers
            // at once, not through the first seconds of the run.
            c.execute(QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_prewarm"));
            c.execute(QStringLiteral("SELECT pg_prewarm('items'), pg_prewarm('items_pkey')"));
            QString error;
            auto table = openOdbcKeyedTable(odbc, &error);
            if (!table) {
                std::fprintf(stderr, "bench_odbckeyed: %s\n", qPrintable(error));
                status = 1;
                break;
            }
            for (bool adds : {false, true}) {
                const Figures f = closedLoop(*table, c, o, rows, adds);
                std::printf("| %d | %s | %.0f | %.2f | %.2f | %lld | %.0f | %.0f |\n", rows, adds ? "adds" : "lookups",
                            f.perSecond, f.p50Ms, f.p99Ms, f.failed, f.clientUs, f.serverUs);
                std::fflush(stdout);
            }
        }
    } catch (const DbError& e) {
        std::fprintf(stderr, "bench_odbckeyed: %s\n", qPrintable(e.description()));
        status = 1;
    }
    QProcess::execute(script("pg-stop.sh"), {folder});
    return status;
}
