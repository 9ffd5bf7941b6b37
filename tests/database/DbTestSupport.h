#pragma once

// Test databases: SQLite files in a temporary folder, and fresh databases on the PostgreSQL server
// that ctest starts (scripts/pg-start.sh, fixture "ferro_pg"). Its address comes from the file named
// by FERRO_PG_ENV; FERRO_PG_REQUIRED=1 (set by ctest) turns a missing server into a failure
// instead of a skip.

#include "database/Database.h"

#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

namespace DbTest {

// The server's address as pg-start.sh wrote it; empty when there is none (why says so).
inline QHash<QString, QString> pgEnv(QString* why)
{
    QHash<QString, QString> env;
    const QString file = qEnvironmentVariable("FERRO_PG_ENV");
    if (file.isEmpty()) {
        *why = QStringLiteral("no PostgreSQL test server: FERRO_PG_ENV is not set (run through ctest or ./test)");
        return env;
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("no PostgreSQL test server: cannot read ") + file;
        return env;
    }
    for (const QByteArray& line : f.readAll().split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            env.insert(QString::fromUtf8(line.left(eq)).trimmed(), QString::fromUtf8(line.mid(eq + 1)).trimmed());
    }
    return env;
}

inline bool pgRequired()
{
    return qEnvironmentVariable("FERRO_PG_REQUIRED") == QLatin1String("1");
}

inline QString pgConnectionString(const QHash<QString, QString>& env, const QString& database, const QString& user = {})
{
    return QStringLiteral("Provider=PostgreSQL;Host=%1;Port=%2;Database=%3;User ID=%4")
        .arg(env.value(QStringLiteral("FERRO_PG_HOST")), env.value(QStringLiteral("FERRO_PG_PORT")), database,
             user.isEmpty() ? env.value(QStringLiteral("FERRO_PG_USER")) : user);
}

// A database of its own on the test server, dropped again by dropPgDatabase.
inline QString createPgDatabase(const QHash<QString, QString>& env)
{
    const QString name =
        QStringLiteral("ferro_%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    Connection admin;
    admin.open(pgConnectionString(env, env.value(QStringLiteral("FERRO_PG_DATABASE"))));
    admin.execute(QStringLiteral("CREATE DATABASE ") + Sql::bracket(name));
    admin.execute(QStringLiteral("GRANT ALL ON DATABASE ") + Sql::bracket(name) + QStringLiteral(" TO ferro_pw"));
    return name;
}

inline void dropPgDatabase(const QHash<QString, QString>& env, const QString& name)
{
    try {
        Connection admin;
        admin.open(pgConnectionString(env, env.value(QStringLiteral("FERRO_PG_DATABASE"))));
        admin.execute(QStringLiteral("DROP DATABASE IF EXISTS ") + Sql::bracket(name)
                      + QStringLiteral(" WITH (FORCE)"));
    } catch (const DbError&) {}
}

// A new SQLite database file made by the file engine; its connection string in the program's form.
inline QString createSqliteFile(const QString& path)
{
    DatabaseFile file;
    file.create(path);
    file.close();
    return defaultConnectionString(path);
}

}

// Runs a statement and fails the test (instead of throwing) when the engine refuses it.
#define DB_EXEC(connection, ...)                                                                                       \
    do {                                                                                                               \
        try {                                                                                                          \
            (connection).execute(__VA_ARGS__);                                                                         \
        } catch (const DbError& e) {                                                                                   \
            QFAIL(qPrintable(QStringLiteral("statement refused: ") + e.description()));                                \
        }                                                                                                              \
    } while (0)
