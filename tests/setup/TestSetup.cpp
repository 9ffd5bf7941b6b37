/*
 * Runs the command line program as a child process and checks it by what it leaves behind: exit
 * code, output, settings files, database rows and replies to terminal requests. A test writes a
 * template and text files into its program folder, calls setup() to turn them into a working
 * state, then reads the settings back or starts a server and talks to it through a terminal.
 * init() makes a new folder for a test, and cleanup() gives it up together with a PostgreSQL
 * database that linkedDatabase() may have made. Setup has to succeed before a server can answer
 * from its tables, and a server has to be stopped before the files it saved are read.
 */
#include "TerminalClient.h"
#include "UlvWriter.h"

#include "database/Database.h"
#include "app/DatabaseConnection.h"
#include "app/Program.h"
#include "database/DbTestSupport.h"
#include "database/RFManager.h"
#include "app/SaveDatabaseAsCommand.h"
#include "database/SaveDatabaseAs.h"
#include "database/TextFieldProperties.h"
#include "shell/ResourceText.h"
#include "shell/TextFile.h"
#include "support/TestSupport.h"
#include "template/Records.h"
#include "template/SettingsFiles.h"

#include <QDir>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

// `ferrolink setup` run as the program it is, on program folders of its own.
class TestSetup : public QObject
{
    Q_OBJECT

private:
    // What one finished run left. A run that crashed or did not end has code -1, which no test
    // expects, so it cannot pass for one of the program's own exit codes 0, 1 and 2.
    struct Run
    {
        int code = -1;
        QString out;
        QString err;
    };

    // Null outside a test: init() makes it and cleanup() destroys it. Code that runs before
    // init(), such as the _data functions, must not use it.
    std::unique_ptr<TestProgram> m_program;
    // Filled by linkedDatabase() and kept because cleanup() needs the same server settings to drop
    // the database.
    QHash<QString, QString> m_pg;
    // Empty while there is no database to drop; cleanup() goes by this.
    QString m_pgDatabase;

    // An unset variable gives an empty string, and the example paths would then start at the root,
    // as in "/stock.ulv".
    static QString examples() { return qEnvironmentVariable("FERRO_EXAMPLES"); }

    // Blocks until the program has ended. A program that could not be started takes the same way
    // out as one that hangs, because waitForFinished() is false for both; "<did not end>"
    // therefore covers both.
    Run ferrolink(const QStringList& args)
    {
        QProcess process;
        process.setProgram(binaryDir() + QStringLiteral("/ferrolink"));
        process.setArguments(args);
        process.start();
        Run run;
        if (!process.waitForFinished(120000)) {
            // The kill is waited for, so that the QProcess is not destroyed with its child still
            // running.
            process.kill();
            process.waitForFinished();
            run.err = QStringLiteral("<did not end>");
            return run;
        }
        // exitCode() means something only after a normal exit; a crash is turned into -1.
        run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        run.err = QString::fromLocal8Bit(process.readAllStandardError());
        return run;
    }

    // Puts the fixed arguments first, so a test passes only what it varies. For a folder other
    // than that of m_program, call ferrolink() directly, as exampleIn() does.
    Run setup(const QStringList& args)
    {
        return ferrolink(QStringList{QStringLiteral("setup"), QStringLiteral("--dir"), m_program->dir()} + args);
    }

    // Line numbers count from 0 here. value() gives an empty string for a line that is not there,
    // while [] needs the line to exist.
    QStringList settings(const QString& name)
    {
        QStringList lines;
        TextFile::readLines(m_program->path(name), &lines);
        return lines;
    }

    // A template with three lookups, each with a form that looks it up by its first field.
    void writeThreeLookupTemplate(const QString& name)
    {
        // The arrays of the template count from 0 and the command line from 1: lookups[0] is the
        // lookup that "--convert 1=..." fills.
        Ulv::Template t;
        const auto lookup = [](int delimiter, int date, QList<Ulv::Field> fields) {
            Ulv::Lookup l;
            // The count is taken from the list, so it cannot disagree with the fields copied
            // below.
            l.fieldNo = int(fields.size());
            l.fieldDelimiter = delimiter;
            l.date = date;
            for (int i = 0; i < fields.size(); ++i)
                l.fields[i] = fields[i];
            return l;
        };
        // The delimiter is a character code: 44 is the comma of items.txt and 59 the semicolon of
        // staff.txt. The lookup with 0 has no delimiter, and its file is cut by the field widths.
        t.lookups[0] = lookup(44, 0, {{"Code", 6, 0}, {"Name", 20, 0}, {"Qty", 6, 1}, {"Price", 8, 2}});
        t.lookups[1] = lookup(0, 1, {{"Shelf", 4, 0}, {"Place", 10, 0}});
        t.lookups[2] = lookup(59, 0, {{"Badge", 5, 1}, {"Person", 12, 3}, {"Active", 1, 4}});
        for (int n = 0; n < 3; ++n) {
            Ulv::Form f;
            // The forms are chained in order, form 0 naming 1 and form 1 naming 2, while
            // lookupFileCode stays the index of the form's own lookup.
            f.next = n + 1;
            f.lookupFileCode = n;
            f.lastLine = 1;
            f.lines[0].fieldCode = 1;
            f.lines[0].type = 1;
            f.lines[0].prompt = "Key";
            f.lines[1].fieldCode = 2;
            f.lines[1].type = 6;
            f.lines[1].prompt = "Value";
            t.forms[n] = f;
        }
        m_program->writeFile(name, Ulv::write(t));
        m_program->writeFile(QStringLiteral("items.txt"), "A1,Bolt,3,1.5\r\nA2,Nut,12,0.25\r\n");
        // Shelf takes 4 characters and Place 10, so the date starts at offset 14. It has no field
        // in the template: the date setting of this lookup adds it as a third column.
        m_program->writeFile(QStringLiteral("shelves.txt"), "S01 Front     2024/03/05\r\nS02 Back      2024/03/06\r\n");
        m_program->writeFile(QStringLiteral("staff.txt"), "10;Anna;Y\r\n11;Ben;N\r\n");
    }

    // Three lookups of a code and a count, one form that shows both and replaces the count. The
    // text files, and so the tables, sort in another order than the lookups: front, back, mixed.
    void writeCrossedTablesTemplate(const QString& name)
    {
        Ulv::Template t;
        // The three lookups have the same layout on purpose. A mix-up of their tables then causes
        // no type or column error and shows only in the values.
        for (int n = 0; n < 3; ++n) {
            Ulv::Lookup l;
            l.fieldNo = 2;
            l.fieldDelimiter = 44;
            l.fields[0] = {"Code", 6, 0};
            l.fields[1] = {"Qty", 6, 1};
            t.lookups[n] = l;
        }
        Ulv::Form f;
        f.next = 1;
        f.lastLine = 2;
        f.lines[0].fieldCode = 1;
        f.lines[0].type = 1;
        f.lines[0].prompt = "Code";
        f.lines[1].fieldCode = Ulv::fieldCode(2);
        f.lines[1].type = 2;
        f.lines[1].prompt = "Qty";
        t.forms[0] = f;
        m_program->writeFile(name, Ulv::write(t));
        // K is in every file with a count of its own, 11, 22 or 33, and F1, B1 and M1 are in one
        // file each. A reply therefore tells which table it came from.
        m_program->writeFile(QStringLiteral("front.txt"), "K,11\r\nF1,1\r\n");
        m_program->writeFile(QStringLiteral("back.txt"), "K,22\r\nB1,2\r\n");
        m_program->writeFile(QStringLiteral("mixed.txt"), "K,33\r\nM1,3\r\n");
    }

    // `ferrolink serve` on the program folder; true once it listens on port.
    bool startServer(QProcess& server, quint16 port, const QString& dir = QString())
    {
        // The caller owns the process and has to stop it. An empty dir stands for the folder of
        // m_program.
        server.setProgram(binaryDir() + QStringLiteral("/ferrolink"));
        server.setArguments(
            {"serve", "--dir", dir.isEmpty() ? m_program->dir() : dir, "--port", QString::number(port)});
        server.start();
        if (!server.waitForStarted(NetworkPatienceMs))
            return false;
        // The line may come in pieces, so output is gathered up to the first line end. The
        // patience applies to each wait, and the loop also ends when the server exits without
        // having written a line.
        QString ready;
        while (!ready.contains(QLatin1Char('\n')) && server.waitForReadyRead(NetworkPatienceMs))
            ready += QString::fromLocal8Bit(server.readAllStandardOutput());
        // The whole output has to be this one line, for port 4100 "listening on 4100"; something
        // printed before it makes the start count as failed.
        return ready.trimmed() == QStringLiteral("listening on %1").arg(port);
    }

    // One request to `ferrolink serve` on the program folder after another; the replies in order.
    QList<QByteArray> served(quint16 port, const QList<QByteArray>& requests)
    {
        // A server of its own for each call, so what a later call reads has survived a stop and a
        // new start. Failures are returned as extra or missing list entries, which makes the
        // caller's comparison fail and show the reason.
        QProcess server;
        if (!startServer(server, port))
            return {"<server did not start: " + server.readAllStandardError() + ">"};
        QList<QByteArray> replies;
        {
            // The block ends the terminal's life before the server is told to stop.
            TerminalClient terminal(QStringLiteral("127.0.0.2"));
            if (terminal.connectTo(port)) {
                // The next request waits for the reply to the one before, so reply n belongs to
                // request n.
                for (const QByteArray& request : requests) {
                    terminal.send(request + '\r');
                    replies << terminal.reply();
                }
            }
        }
        // terminate() asks the server to end, and it has to do so with code 0. A kill would skip
        // whatever it saves at the end.
        server.terminate();
        if (!server.waitForFinished(NetworkPatienceMs) || server.exitCode() != 0)
            replies << "<server did not stop cleanly>";
        return replies;
    }

    // The crossed template converted by setup and served once: terminals have set the count of K
    // in lookup 1 to 620.
    bool servedStateWithAnUpdate(quint16 port)
    {
        writeCrossedTablesTemplate(QStringLiteral("crossed.ulv"));
        const Run run =
            setup({"--template", m_program->path("crossed.ulv"), "--convert", "1=" + m_program->path("front.txt"),
                   "--convert", "2=" + m_program->path("back.txt"), "--convert", "3=" + m_program->path("mixed.txt"),
                   "--port", QString::number(port), "--slots", "5"});
        // 620 is in none of the text files; front.txt gives K the count 11. A later reply of 620
        // thus proves that the database was kept, and 11 would mean it was built anew. Nothing is
        // served if setup failed.
        return run.code == 0 && served(port, {"U11K,620", "Q11K"}) == QList<QByteArray>{"U11OK\r", "D11K,620\r"};
    }

    // The files of the program folder with their bytes, the database with its log files.
    QMap<QString, QByteArray> folderFiles()
    {
        // A map sorted by name, so two snapshots compare equal whatever order the folder lists its
        // files in. Subfolders and hidden files are not listed.
        QMap<QString, QByteArray> files;
        for (const QString& name : QDir(m_program->dir()).entryList(QDir::Files)) {
            // The lock file and the error log are left out, so that a difference in them does not
            // count as a changed state.
            if (name != QLatin1String("ferrolink.lock") && name != QLatin1String("Error.lst"))
                files.insert(name, m_program->readFile(name));
        }
        return files;
    }

    // Makes the database that setup is to link to and returns its connection string. QFAIL and
    // QSKIP leave only the function they stand in, so a text starting with "FAIL:" or "SKIP:" is
    // returned instead, and the caller must look for it before using the string.
    QString linkedDatabase(const QString& engine)
    {
        QString connection;
        if (engine == QLatin1String("sqlite")) {
            const QString file = m_program->path(QStringLiteral("linked.db"));
            DbTest::createSqliteFile(file);
            connection = QStringLiteral("Provider=SQLite;Data Source=") + file;
        } else {
            QString why;
            m_pg = DbTest::pgEnv(&why);
            // Without a PostgreSQL server the test is skipped, unless the environment requires
            // one; then it fails, so that a missing server does not go unnoticed.
            if (m_pg.isEmpty())
                return (DbTest::pgRequired() ? QStringLiteral("FAIL:") : QStringLiteral("SKIP:")) + why;
            // Stored in the member at once, so that cleanup() drops the database even if a step
            // below fails.
            m_pgDatabase = DbTest::createPgDatabase(m_pg);
            connection = DbTest::pgConnectionString(m_pg, m_pgDatabase);
            if (engine == QLatin1String("postgresql, two hosts")) {
                // A primary and its standby, the first host not answering: setup goes on to the other.
                QTcpServer probe;
                // With no port given the system picks a free one. After close() nobody listens on
                // it, so a connection to it is refused quickly instead of timing out.
                probe.listen(QHostAddress::LocalHost);
                // Read before close(), since a closed server reports port 0.
                const QString away = QString::number(probe.serverPort());
                probe.close();
                const QString host = m_pg.value(QStringLiteral("FERRO_PG_HOST"));
                const QString port = m_pg.value(QStringLiteral("FERRO_PG_PORT"));
                connection.replace(QStringLiteral("Host=%1;Port=%2").arg(host, port),
                                   QStringLiteral("Host=127.0.0.1,%1;Port=%2,%3").arg(host, away, port));
                // A replace that finds nothing changes nothing. Without this check the test would
                // go on with one host and pass without having tried the second.
                if (!connection.contains(QLatin1Char(',')))
                    return QStringLiteral("FAIL:no second host in ") + connection;
            }
        }
        // Opened with the finished string, so for two hosts the tables are already made through
        // the fallback to the second.
        Connection c;
        c.open(connection);
        c.execute(QStringLiteral(
            "CREATE TABLE [articles] ([code] VARCHAR(10), [name] VARCHAR(40), [qty] INTEGER, [price] DOUBLE PRECISION)"));
        // The columns stand in another order than in the lookup, which has shelf, place, date. The
        // mapping has to name them, as "2=places:shelf_no,place,day" does.
        c.execute(
            QStringLiteral("CREATE TABLE [places] ([day] VARCHAR(10), [shelf_no] VARCHAR(4), [place] VARCHAR(20))"));
        // A number, a text and a yes/no column, in the order of the third lookup; swapping the
        // first two gives the "wrong type" case of failures().
        c.execute(QStringLiteral("CREATE TABLE [people] ([badge] INTEGER, [person] VARCHAR(20), [active] BOOLEAN)"));
        c.execute(QStringLiteral("INSERT INTO [articles] VALUES ('A1', 'Bolt', 3, 1.5)"));
        return connection;
    }

private Q_SLOTS:
    // Qt Test calls this before each test and before each of its data rows, so rows share no
    // files. The manager is reached through the program, which therefore has to be made first.
    void init()
    {
        m_program = std::make_unique<TestProgram>();
        m_program->manager().reset();
    }
    // Runs after a failed or skipped test too. PostgreSQL refuses to drop a database that still
    // has connections, so no server or record set of the test may be left by now. The program goes
    // last, as its manager is used above.
    void cleanup()
    {
        m_program->manager().reset();
        if (!m_pgDatabase.isEmpty())
            DbTest::dropPgDatabase(m_pg, m_pgDatabase);
        // Cleared so that the cleanup after the next test does not drop the same database again.
        m_pgDatabase.clear();
        m_program.reset();
    }

    // Three lookups converted by setup, reopened as the program reopens them, and saved both ways.
    void threeLookupsConvertedReopenedAndSaved()
    {
        writeThreeLookupTemplate(QStringLiteral("three.ulv"));
        const Run run = setup({"--template", m_program->path("three.ulv"), "--convert",
                               "1=" + m_program->path("items.txt"), "--convert", "2=" + m_program->path("shelves.txt"),
                               "--convert", "3=" + m_program->path("staff.txt"), "--port", "4100", "--slots", "5"});
        // The stamp question of the dated lookup is logged with its answer; nothing else is.
        QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
        // With the line count above, this shows that the one line written is the stamp question
        // and not an error.
        QVERIFY(run.err.contains(RT(196)));
        QCOMPARE(run.code, 0);
        const QStringList atfIni = settings(QStringLiteral("Atf.ini"));
        // A failed QCOMPARE leaves the test, so the sizes are compared before lines are taken with
        // [], which must stay in range.
        QCOMPARE(atfIni.size(), 19);
        QCOMPARE(atfIni[10], QStringLiteral("1")); // DatabaseType
        QCOMPARE(atfIni[12], QStringLiteral("1")); // Startup
        QCOMPARE(settings(QStringLiteral("Winsock.ini")), (QStringList{"4100", "5"}));
        const QStringList dbfIni = settings(QStringLiteral("Dbf.ini"));
        QCOMPARE(dbfIni.size(), 51);
        QCOMPARE(dbfIni[17 * 1], QStringLiteral("shelves"));
        QCOMPARE(dbfIni[17 * 2 + 16], QStringLiteral("Select *"));

        // From here on the test process itself does what the program does at its start: it reads
        // the saved settings into the records, then connects to the database they name.
        QVERIFY(ReadAtfIniProperty(m_program->run().records().atf, m_program->run().files()));
        ConnectDatabase(nullptr);
        QVERIFY(records().DatabaseOpen);
        RFManager& manager = m_program->manager();
        QCOMPARE(manager.listDB, (QStringList{"items", "shelves", "staff"}));

        // The other lookups are delimited, so the dialog proposes their delimiter; fixed width is chosen.
        manager.selectRow(1);
        const QString text = m_program->path(QStringLiteral("shelves-out.txt"));
        // The answers have to be in place before the menu command is called, since it asks for the
        // file name and the text properties while it runs.
        m_program->dialogs().fileNames.enqueue(text);
        m_program->dialogs().setDialogHandler(QStringLiteral("frmTextFieldProperties"), [](ModalDialog& d) {
            // The cast is to a reference, so a dialog of another type throws instead of being used
            // wrongly.
            auto& dialog = dynamic_cast<TextFieldProperties&>(d);
            if (dialog.cboDelimiter != QStringList{"44", "59"})
                return false;
            dialog.optField_Click(0);
            return dialog.cmdOK_Click();
        });
        mnuFileSaveAs_Click();
        // The bytes that writeThreeLookupTemplate() wrote: conversion and saving together lose
        // neither the padding nor the date.
        QCOMPARE(m_program->readFile(text), QByteArray("S01 Front     2024/03/05\r\nS02 Back      2024/03/06\r\n"));

        manager.selectRow(2);
        const QString mdb = m_program->path(QStringLiteral("staff.mdb"));
        m_program->dialogs().fileNames.enqueue(mdb);
        mnuFileSaveAs_Click();
        RecordSet copy;
        // Read through a record set of its own, so the check rests on the saved file and not on
        // what the manager holds. The file is an SQLite database in spite of its .mdb name.
        copy.open(QStringLiteral("Select * From [staff]"), QStringLiteral("Provider=SQLite;Data Source=") + mdb);
        QCOMPARE(copy.recordCount(), 2);
        QCOMPARE(copy.value(1).toString(), QStringLiteral("Anna"));
        QCOMPARE(m_program->dialogs().texts(), QStringList());
    }

    // After a restart every lookup still reads and changes its own table, although the database
    // lists the tables in another order than the lookups; the next save keeps the true rows.
    void lookupsKeepTheirTablesAfterARestart()
    {
        writeCrossedTablesTemplate(QStringLiteral("crossed.ulv"));
        const quint16 port = freeLinkPort();
        QVERIFY(port != 0);
        const Run run =
            setup({"--template", m_program->path("crossed.ulv"), "--convert", "1=" + m_program->path("front.txt"),
                   "--convert", "2=" + m_program->path("back.txt"), "--convert", "3=" + m_program->path("mixed.txt"),
                   "--port", QString::number(port), "--slots", "5"});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.code, 0);
        // Kept for the end of the test, where the tables are read directly with the servers
        // stopped.
        const QString connection = settings(QStringLiteral("Atf.ini")).value(11);

        // Per lookup: its table, the count of the key K that every table holds, its own key.
        struct Own
        {
            QString table;
            QByteArray count;
            QByteArray key;
        };
        // In the order of the lookups: lookup L is own[L - 1].
        const QList<Own> own = {{"front", "11", "F1"}, {"back", "22", "B1"}, {"mixed", "33", "M1"}};
        // The first start changes the tables and the second only reads them, which shows that the
        // changes and the pairing of lookup and table outlast a restart.
        for (int start = 1; start <= 2; ++start) {
            QProcess server;
            QVERIFY(startServer(server, port));
            TerminalClient terminal(QStringLiteral("127.0.0.2"));
            QVERIFY(terminal.connectTo(port));
            const auto ask = [&terminal](const QByteArray& request) {
                terminal.send(request + '\r');
                return terminal.reply();
            };
            for (int L = 1; L <= 3; ++L) {
                // A request is a letter, the lookup number, one more digit and the data. The reply
                // to a query repeats the digits after a D: "Q21K" gives "D21K,22".
                const QByteArray q = "Q" + QByteArray::number(L) + "1";
                const QByteArray u = "U" + QByteArray::number(L) + "1";
                const QByteArray i = "I" + QByteArray::number(L) + "1";
                const QByteArray added = "N" + QByteArray::number(L);
                const Own& mine = own[L - 1];
                // The following lookup, with the last one going round to the first: for L = 3, 3 %
                // 3 is 0.
                const Own& next = own[L % 3];
                // Only once, because a repeat would find neither the old count nor a free key. The
                // new count is the old one with a 0 added, 11 becoming 110, so it differs for each
                // table.
                if (start == 1) {
                    QCOMPARE(ask(q + "K"), "D" + q.mid(1) + "K," + mine.count + "\r");
                    QCOMPARE(ask(u + "K," + mine.count + "0"), u + "OK\r");
                    QCOMPARE(ask(i + added + ",7"), i + "OK\r");
                }
                QCOMPARE(ask(q + "K"), "D" + q.mid(1) + "K," + mine.count + "0\r");
                // The file gives each own key the number of its lookup as its count: F1 is 1, B1
                // is 2, M1 is 3.
                QCOMPARE(ask(q + mine.key), "D" + q.mid(1) + mine.key + "," + QByteArray::number(L) + "\r");
                QCOMPARE(ask(q + added), "D" + q.mid(1) + added + ",7\r");
                // Another lookup's key is not in this lookup's table.
                QCOMPARE(ask(q + next.key), "D" + q.mid(1) + "\r");
                // An update must not create the row it does not find; the comparison of the whole
                // tables at the end would show it.
                QCOMPARE(ask(u + next.key + ",5"), u + "NG\r");
            }
            server.terminate();
            QVERIFY(server.waitForFinished(NetworkPatienceMs));
            QCOMPARE(server.exitCode(), 0);

            // The database lists its tables by name (back, front, mixed); Dbf.ini now names each
            // lookup's true row.
            const QStringList dbfIni = settings(QStringLiteral("Dbf.ini"));
            QCOMPARE((QStringList{dbfIni.value(1), dbfIni.value(17 + 1), dbfIni.value(34 + 1)}),
                     (QStringList{"2", "1", "3"}));
        }

        for (int L = 1; L <= 3; ++L) {
            RecordSet rs;
            // Sorted by key, since a table has no row order of its own to rely on.
            rs.open(QStringLiteral("Select [Code], [Qty] From [%1] Order By [Code]").arg(own[L - 1].table), connection);
            QStringList rows;
            for (rs.moveFirst(); !rs.isEOF(); rs.moveNext())
                rows << rs.value(0).toString() + QLatin1Char('=') + rs.value(1).toString();
            // For lookup 1 these are "F1=1", "K=110" and "N1=7". A row too many, left by a change
            // that went to the wrong table, fails the comparison as well.
            QStringList expected = {QString::fromLatin1(own[L - 1].key) + "=" + QString::number(L),
                                    "K=" + QString::fromLatin1(own[L - 1].count) + "0",
                                    "N" + QString::number(L) + "=7"};
            // Needed for lookup 3, whose own key M1 comes after K.
            expected.sort();
            QCOMPARE(rows, expected);
        }
    }

    void linkedDatabaseMapped_data()
    {
        // The engine name is compared as text in linkedDatabase(): "sqlite" and "postgresql, two
        // hosts" have branches there, and another name means one PostgreSQL host.
        QTest::addColumn<QString>("engine");
        QTest::newRow("SQLite") << "sqlite";
        QTest::newRow("PostgreSQL") << "postgresql";
        QTest::newRow("PostgreSQL, two hosts") << "postgresql, two hosts";
    }
    void linkedDatabaseMapped()
    {
        QFETCH(QString, engine);
        const QString linked = linkedDatabase(engine);
        // mid(5) cuts off the mark, which has five characters in both cases.
        if (linked.startsWith(QLatin1String("FAIL:")))
            QFAIL(qPrintable(linked.mid(5)));
        if (linked.startsWith(QLatin1String("SKIP:")))
            QSKIP(qPrintable(linked.mid(5)));
        writeThreeLookupTemplate(QStringLiteral("three.ulv"));
        // Table 1 is mapped without columns and takes them in table order. The other two name
        // theirs in the order of the lookup's fields, with the date column last.
        const Run run = setup({"--template", m_program->path("three.ulv"), "--datalink", linked, "--map", "1=articles",
                               "--map", "2=places:shelf_no,place,day", "--map", "3=people:badge,person,active"});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.code, 0);
        const QStringList atfIni = settings(QStringLiteral("Atf.ini"));
        QCOMPARE(atfIni[8], QStringLiteral("True")); // DataLink
        QCOMPARE(atfIni[10], QStringLiteral("2")); // DatabaseType
        QCOMPARE(atfIni[11], linked);
        const QStringList dbfIni = settings(QStringLiteral("Dbf.ini"));
        QCOMPARE(dbfIni[16], QStringLiteral("Select [code], [name], [qty], [price]"));
        // The named order is kept, not that of the table, which begins with day.
        QCOMPARE(dbfIni[17 + 16], QStringLiteral("Select [shelf_no], [place], [day]"));
        QCOMPARE(dbfIni[17 + 11], QStringLiteral("day")); // DateField
        QCOMPARE(dbfIni[34], QStringLiteral("people"));
        // With a linked database setup makes no database of its own.
        QVERIFY(!QFile::exists(m_program->path(QStringLiteral("Dbf.mdb"))));
    }

    // Every failure ends non-zero with its reason on standard error; an incomplete state is not kept.
    void failures_data()
    {
        // Code 2 stands for arguments that are refused, 1 for a failure in carrying them out. A
        // message starting with "=" is put together in failures() from parts split at "+": a
        // number is a resource text, L3 the name of lookup 3, the rest is plain text.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("no template") << QStringList{"--convert", "1=items.txt"} << 2 << "--template is required";
        QTest::newRow("unknown argument")
            << QStringList{"--template", "three.ulv", "--fast"} << 2 << "unknown argument --fast";
        QTest::newRow("map without datalink")
            << QStringList{"--template", "three.ulv", "--map", "1=articles"} << 2 << "--map needs --datalink";
        QTest::newRow("lookup number out of range")
            << QStringList{"--template", "three.ulv", "--convert", "4=items.txt"} << 2 << "--convert takes L=FILE";
        QTest::newRow("template missing") << QStringList{"--template", "none.ulv"} << 1 << "no template file";
        QTest::newRow("a lookup left without a table")
            << QStringList{"--template", "three.ulv", "--convert", "1=items.txt", "--convert", "2=shelves.txt"} << 1
            << "lookup 3 has no table";
        QTest::newRow("a refused value") << QStringList{"--template", "three.ulv", "--convert", "1=bad.txt"} << 1
                                         << "=Qty (line 1)+198+213";
        QTest::newRow("a missing value") << QStringList{"--template", "three.ulv", "--convert", "2=short.txt"} << 1
                                         << "=short.txt (line 2)+198";
        QTest::newRow("an unknown table")
            << QStringList{"--template", "three.ulv", "--datalink", "LINKED", "--map", "1=nothing"} << 1
            << "the linked database has no table nothing";
        // The template names two fields for lookup 2, Shelf and Place; the date makes the third
        // column.
        QTest::newRow("too few columns named")
            << QStringList{"--template", "three.ulv", "--datalink", "LINKED", "--map", "2=places:shelf_no,place"} << 1
            << "lookup 2 has 3 columns, --map names 2";
        QTest::newRow("a column twice") << QStringList{"--template", "three.ulv",
                                                       "--datalink", "LINKED",
                                                       "--map",      "2=places:shelf_no,place,day",
                                                       "--map",      "3=people:person,person,active"}
                                        << 1 << "=person+313";
        // Names person for the Badge field, so a text column meets a number field.
        QTest::newRow("wrong type") << QStringList{"--template", "three.ulv",
                                                   "--datalink", "LINKED",
                                                   "--map",      "2=places:shelf_no,place,day",
                                                   "--map",      "3=people:person,badge,active"}
                                    << 1 << "=people+315+L3";
    }
    void failures()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        writeThreeLookupTemplate(QStringLiteral("three.ulv"));
        m_program->writeFile(QStringLiteral("bad.txt"), "A1,Bolt,3x,1.5\r\n");
        m_program->writeFile(QStringLiteral("short.txt"), "S01 Front     2024/03/05\r\nS0\r\n");
        // Qt Test builds the rows before init() has made the folder, so they hold bare file names
        // and the word LINKED. Both are replaced here, in the fetched copy of the arguments.
        for (QString& arg : args) {
            if (arg == QLatin1String("LINKED")) {
                arg = linkedDatabase(QStringLiteral("sqlite"));
            } else if (arg.endsWith(QLatin1String(".ulv")) || arg.endsWith(QLatin1String(".txt"))) {
                // For "1=items.txt" the part up to and including "=" is kept and the path put
                // after it. For "three.ulv" indexOf() gives -1, so left(0) is empty and mid(0) is
                // the whole name.
                const qsizetype eq = arg.indexOf(QLatin1Char('='));
                arg = arg.left(eq + 1) + m_program->path(arg.mid(eq + 1));
            }
        }
        const Run run = setup(args);
        QCOMPARE(run.code, code);
        QString expected = message;
        if (message.startsWith(QLatin1Char('='))) {
            expected.clear();
            // "=person+313" becomes "person" followed by resource text 313. toInt() gives 0 for a
            // part that is not a number, which sends it to the plain text branch.
            for (const QString& part : message.mid(1).split(QLatin1Char('+'))) {
                if (part == QLatin1String("L3"))
                    expected += DisplayNames().LookupName[3] + QStringLiteral(" !!");
                else if (part.toInt() > 0)
                    expected += RT(part.toInt());
                else
                    expected += part;
            }
        }
        // Searched for, not compared whole, so the program may write more around the reason.
        QVERIFY2(run.err.contains(expected), qPrintable(run.err));
        for (const char* name : {"Atf.ini", "Form.ini", "Dbf.ini"})
            QVERIFY2(!QFile::exists(m_program->path(QString::fromLatin1(name))), name);
    }

    // A setup that fails leaves the working state it found: every file of the program folder as it
    // was, the database with what terminals changed, and a server that answers from it as before.
    void aFailedSetupKeepsTheWorkingState_data()
    {
        // A conversion is written as lookup number, "=" and a bare file name; the test adds the
        // folder. The cases fail at the first file, at the last file, and for a table that is not
        // given.
        QTest::addColumn<QStringList>("conversions");
        QTest::addColumn<QString>("message");
        QTest::newRow("a NUL byte in the first lookup file")
            << QStringList{"1=nul.txt", "2=back.txt", "3=mixed.txt"} << QString("Code (line 2)" + RT(198) + RT(212));
        QTest::newRow("a refused value in the last lookup file")
            << QStringList{"1=front.txt", "2=back.txt", "3=bad.txt"} << QString("Qty (line 1)" + RT(198) + RT(213));
        QTest::newRow("a lookup left without a table")
            << QStringList{"1=front.txt", "2=back.txt"} << "lookup 3 has no table";
    }
    void aFailedSetupKeepsTheWorkingState()
    {
        QFETCH(QStringList, conversions);
        QFETCH(QString, message);
        const quint16 port = freeLinkPort();
        QVERIFY(port != 0);
        // Without a state that differs from what the text files would give, keeping it could not
        // be told from building it again.
        QVERIFY(servedStateWithAnUpdate(port));
        m_program->writeFile(QStringLiteral("nul.txt"), QByteArray("K,1\r\nA\0B,2\r\n", 13));
        m_program->writeFile(QStringLiteral("bad.txt"), "K,1x\r\n");
        // Taken after the test's own files are written, so that these do not show up as a
        // difference.
        const QMap<QString, QByteArray> before = folderFiles();

        QStringList args{"--template", m_program->path("crossed.ulv"), "--port", QString::number(port)};
        // The first two characters are the number and the "="; the path of the program folder goes
        // between them and the file name.
        for (const QString& conversion : std::as_const(conversions))
            args << "--convert" << conversion.left(2) + m_program->path(conversion.mid(2));
        const Run run = setup(args);
        QCOMPARE(run.code, 1);
        QCOMPARE(folderFiles().keys(), before.keys());
        // Compared before the server is started again, since a running server may write to these
        // files itself.
        QCOMPARE(folderFiles(), before);
        // 620 is the count set by a terminal, 22 the one converted from back.txt.
        QCOMPARE(served(port, {"Q11K", "Q21K"}), (QList<QByteArray>{"D11K,620\r", "D21K,22\r"}));
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QVERIFY2(
            run.err.contains(QStringLiteral("setup: the working state in %1 is left as it was").arg(m_program->dir())),
            qPrintable(run.err));
    }

    // A second setup that succeeds replaces the state whole, and leaves nothing of its own behind.
    void aSecondSetupReplacesTheWorkingState()
    {
        const quint16 port = freeLinkPort();
        QVERIFY(port != 0);
        QVERIFY(servedStateWithAnUpdate(port));
        // Written over the file the first state came from: K has another count, F2 is new and F1
        // is gone, so old and new state differ in three ways.
        m_program->writeFile(QStringLiteral("front.txt"), "K,77\r\nF2,2\r\n");
        const Run run =
            setup({"--template", m_program->path("crossed.ulv"), "--convert", "1=" + m_program->path("front.txt"),
                   "--convert", "2=" + m_program->path("back.txt"), "--convert", "3=" + m_program->path("mixed.txt")});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.code, 0);
        // This setup was given neither port nor slots; both are taken over from the first one.
        QCOMPARE(settings(QStringLiteral("Winsock.ini")), (QStringList{QString::number(port), "5"}));
        QCOMPARE(settings(QStringLiteral("Atf.ini")).value(11),
                 QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;Persist Security Info=False")
                     .arg(m_program->path(QStringLiteral("Dbf.mdb"))));
        // ".setup" would be a leftover of the setup's own work, and "Dbf.mdb-" begins the names
        // SQLite gives its log files, such as "Dbf.mdb-wal".
        for (const QString& name : folderFiles().keys())
            QVERIFY2(!name.contains(QLatin1String(".setup")) && !name.startsWith(QLatin1String("Dbf.mdb-")),
                     qPrintable(name));
        // 77 has replaced the 620 of the terminal, and F1 gets the empty reply of an unknown key:
        // the old rows were not merged into the new table.
        QCOMPARE(served(port, {"Q11K", "Q11F2", "Q11F1"}), (QList<QByteArray>{"D11K,77\r", "D11F2,2\r", "D11\r"}));
    }

    // The example prepared by setup in a program folder of its own (made here), readings appended to
    // readings.txt beside the settings.
    bool exampleIn(const QString& dir)
    {
        // mkpath() also succeeds for a folder that exists, and QFile::copy() leaves an existing
        // file as it is, so the folder of m_program can be given too.
        QDir().mkpath(dir);
        QFile::copy(shippedResourceFile(), dir + QStringLiteral("/Resource.mst"));
        const Run run = ferrolink({"setup", "--dir", dir, "--template", examples() + "/stock.ulv", "--convert",
                                   "1=" + examples() + "/items.txt", "--reading-file", dir + "/readings.txt",
                                   "--reading-mode", "append"});
        return run.code == 0;
    }

    // A program folder moved elsewhere: its settings name the old folder's database and received-data
    // file. The server takes this folder's own, says so on standard error and in Error.lst, and the
    // next save names them.
    void aMovedProgramFolderUsesItsOwnFiles()
    {
        const QString old = m_program->path(QStringLiteral("site"));
        QVERIFY(exampleIn(old));
        const QString moved = m_program->path(QStringLiteral("moved"));
        // After the rename the stored paths lead nowhere, so a server that followed them would
        // have no tables to answer from.
        QVERIFY(QDir().rename(old, moved));
        const quint16 port = freeLinkPort();
        QVERIFY(port != 0);

        QProcess server;
        QVERIFY(startServer(server, port, moved));
        QByteArray lookup;
        QByteArray reading;
        {
            TerminalClient terminal(QStringLiteral("127.0.0.2"));
            QVERIFY(terminal.connectTo(port));
            terminal.send("Q11A10001\r");
            lookup = terminal.reply();
            // A reading, not a lookup request; its line has to arrive in the readings.txt of the
            // moved folder.
            terminal.send("I43L-1,A10001,5\r");
            reading = terminal.reply();
        }
        server.terminate();
        QVERIFY(server.waitForFinished(NetworkPatienceMs));
        QCOMPARE(server.exitCode(), 0);
        QVERIFY2(lookup.startsWith("D11A10001,Hex bolt M8x40"), lookup.constData());
        QCOMPARE(reading, QByteArray("I43OK\r"));

        const QString database = old + "/Dbf.mdb" + RT(472) + moved + "/Dbf.mdb";
        const QString readings = old + "/readings.txt" + RT(472) + moved + "/readings.txt";
        // Still complete here, because startServer() reads only the standard output.
        const QString err = QString::fromLocal8Bit(server.readAllStandardError());
        QVERIFY2(err.contains(RT(218) + ": " + database) && err.contains(RT(218) + ": " + readings), qPrintable(err));
        const QString log = QString::fromLatin1(m_program->readFile(moved + "/Error.lst"));
        QVERIFY2(log.contains(database) && log.contains(readings), qPrintable(log));
        QVERIFY(m_program->readFile(moved + "/readings.txt").contains("A10001"));
        // The server must not have made the old folder again by writing to the stored path.
        QVERIFY(!QFileInfo::exists(old));

        QStringList atfIni;
        QStringList rfIni;
        QVERIFY(TextFile::readLines(moved + "/Atf.ini", &atfIni));
        QVERIFY(TextFile::readLines(moved + "/Rfreading.ini", &rfIni));
        QVERIFY2(atfIni.value(11).contains("Data Source=" + moved + "/Dbf.mdb;"), qPrintable(atfIni.value(11)));
        QCOMPARE(rfIni.value(0), moved);
    }

    // A stored database that is gone is said at the start, on standard error and in Error.lst; the
    // server then runs without a working state.
    void aMissingDatabaseIsSaidAtTheStart()
    {
        QVERIFY(exampleIn(m_program->dir()));
        // Removed only after setup has succeeded, so the settings name a database that was there.
        QVERIFY(QFile::remove(m_program->path(QStringLiteral("Dbf.mdb"))));
        const quint16 port = freeLinkPort();
        QVERIFY(port != 0);
        QProcess server;
        QVERIFY(startServer(server, port));
        QByteArray lookup;
        {
            TerminalClient terminal(QStringLiteral("127.0.0.2"));
            QVERIFY(terminal.connectTo(port));
            terminal.send("Q11A10001\r");
            lookup = terminal.reply();
        }
        server.terminate();
        QVERIFY(server.waitForFinished(NetworkPatienceMs));
        // The same reply as for an unknown key, so a terminal cannot tell the difference; hence
        // the checks of both messages below.
        QCOMPARE(lookup, QByteArray("D11\r"));
        const QString missing = m_program->path(QStringLiteral("Dbf.mdb")) + RT(219);
        const QString err = QString::fromLocal8Bit(server.readAllStandardError());
        QVERIFY2(err.contains(RT(218) + ": " + missing), qPrintable(err));
        QVERIFY(QString::fromLatin1(m_program->readFile(QStringLiteral("Error.lst"))).contains(missing));
    }

    // The example of the project: setup prepares it, and the headless server reopens it and answers.
    void exampleServedAfterSetup()
    {
        const Run run = setup({"--template", examples() + "/stock.ulv", "--convert", "1=" + examples() + "/items.txt",
                               "--stamp", "no", "--reading-file", m_program->path("readings.txt"), "--reading-mode",
                               "append", "--reading-replace", ",:;", "--port", "1024", "--slots", "100"});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.code, 0);
        const QStringList rf = settings(QStringLiteral("Rfreading.ini"));
        QCOMPARE(rf.value(1), QStringLiteral("readings.txt"));
        QCOMPARE(rf.value(2), QStringLiteral("1"));
        QVERIFY(rf.value(5) != QLatin1String("0"));
        QCOMPARE(rf.value(6), QStringLiteral(","));
        QCOMPARE(rf.value(7), QStringLiteral(";"));

        // A free port for the server, within the ports the link takes.
        quint16 port = 0;
        // Tries random ports from 20000 to 31999, at most 50 times. The probe is destroyed at the
        // end of each round, which frees the port for the server.
        for (int attempt = 0; attempt < 50 && port == 0; ++attempt) {
            QTcpServer probe;
            const quint16 candidate = quint16(20000 + QRandomGenerator::global()->bounded(12000));
            if (probe.listen(QHostAddress::Any, candidate))
                port = candidate;
        }
        QVERIFY(port != 0);
        QProcess server;
        server.setProgram(binaryDir() + QStringLiteral("/ferrolink"));
        // The port given here goes before the 1024 that setup stored.
        server.setArguments({"serve", "--dir", m_program->dir(), "--port", QString::number(port)});
        server.start();
        QVERIFY(server.waitForStarted());
        QString ready;
        // Waits in steps of 200 ms, 20 seconds at the most, and joins the pieces as they come.
        for (int i = 0; i < 100 && !ready.contains(QLatin1String("listening on")); ++i) {
            server.waitForReadyRead(200);
            ready += QString::fromLocal8Bit(server.readAllStandardOutput());
        }
        QVERIFY2(ready.contains(QStringLiteral("listening on %1").arg(port)),
                 qPrintable(server.readAllStandardError()));

        QTcpSocket terminal;
        terminal.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(terminal.waitForConnected(5000));
        terminal.write("Q11A10001\r");
        QByteArray reply;
        // A reply ends with a carriage return and may arrive in parts, so reading goes on until it
        // is there or about 10 seconds have passed.
        for (int i = 0; i < 50 && !reply.contains('\r'); ++i) {
            terminal.waitForReadyRead(200);
            reply += terminal.readAll();
        }
        server.terminate();
        server.waitForFinished(10000);
        QVERIFY2(reply.startsWith("D11") && reply.contains("Hex bolt M8x40"), reply.constData());
    }
};

// Starts the tests with a core application, so they need no display. The include below brings in
// the meta-object code, which a Q_OBJECT class defined in a source file needs.
QTEST_GUILESS_MAIN(TestSetup)
#include "TestSetup.moc"
