#pragma once

#include "database/DbTestSupport.h"

#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <exception>
#include <functional>

// A PostgreSQL server of the test's own (scripts/pg-start.sh), which the test stops and starts again
// as a database server restarted in the middle of a shift (scripts/pg-restart.sh: fast shutdown, same
// port and data). The shared test server cannot serve: other tests use it meanwhile. Needs
// FERRO_SOURCE_ROOT, the source folder, to find the scripts.
class PrivatePgServer
{
public:
    // Runs while a script runs, so that the program goes on serving (terminals, timers).
    std::function<void()> whileWaiting;

    ~PrivatePgServer() { shutDown(); }

    // Starts the server with its files under folder; why says what went wrong.
    bool start(const QString& folder, QString* why)
    {
        m_folder = folder;
        // A test that ends the process (a logged error) still stops its server.
        s_folder = folder;
        std::set_terminate([] {
            QProcess::execute(script("pg-stop.sh"), {s_folder});
            std::abort();
        });
        if (!run("pg-start.sh", {m_folder})) {
            *why = QStringLiteral("the private PostgreSQL server did not start");
            return false;
        }
        qputenv("FERRO_PG_ENV", (m_folder + QStringLiteral("/pg.env")).toLocal8Bit());
        m_env = DbTest::pgEnv(why);
        return !m_env.isEmpty();
    }

    bool stop() { return run("pg-restart.sh", {m_folder, QStringLiteral("stop")}); }
    bool startAgain() { return run("pg-restart.sh", {m_folder, QStringLiteral("start")}); }

    void shutDown()
    {
        if (!m_folder.isEmpty())
            QProcess::execute(script("pg-stop.sh"), {m_folder});
        m_folder.clear();
    }

    // FERRO_PG_HOST, FERRO_PG_PORT, FERRO_PG_USER, ... as pg-start.sh wrote them.
    const QHash<QString, QString>& env() const { return m_env; }

    // A connection string to database through the PostgreSQL driver or the PostgreSQL ODBC driver.
    QString connectionString(const QString& database, bool odbc) const
    {
        if (!odbc)
            return DbTest::pgConnectionString(m_env, database);
        return QStringLiteral("Provider=MSDASQL;Driver={PostgreSQL Unicode};Server=%1;Port=%2;Database=%3;UID=%4")
            .arg(m_env.value(QStringLiteral("FERRO_PG_HOST")), m_env.value(QStringLiteral("FERRO_PG_PORT")), database,
                 m_env.value(QStringLiteral("FERRO_PG_USER")));
    }

private:
    static QString script(const char* name)
    {
        return QStringLiteral(FERRO_SOURCE_ROOT "/scripts/") + QLatin1String(name);
    }

    bool run(const char* name, const QStringList& arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(script(name), arguments);
        if (!process.waitForStarted())
            return false;
        const bool ended = QTest::qWaitFor(
            [&] {
                if (whileWaiting)
                    whileWaiting();
                return process.state() == QProcess::NotRunning;
            },
            120000);
        return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    static inline QString s_folder;
    QString m_folder;
    QHash<QString, QString> m_env;
};
