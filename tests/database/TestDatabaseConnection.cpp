// The connection string and the reopening of a stored working state; the Data Link path.

#include "DbTestSupport.h"
#include "app/Program.h"
#include "support/TestSupport.h"

#include "app/DatabaseConnection.h"
#include "app/ProgramMain.h"
#include "app/Program.h"
#include "reading/RFReadingFile.h"
#include "database/RFManager.h"
#include "app/MainWindowState.h"
#include "app/ManagerWindowState.h"
#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"
#include "template/Records.h"
#include "template/SettingsFiles.h"

#include "database/PgKeyedTable.h"

#include <QTcpServer>
#include <QtTest>

#include <memory>

// Drives the program's database connection code against a temporary program folder and compares
// records, manager, windows and recorded dialogs afterwards. Most tests write a working state to
// disk through storeWorkingState, which ends in forgetState, so what they later find in memory has
// come back from the files. ConnectDatabase and the menu commands work on the shared records, not
// on arguments, so a test changes those records before the call. ConnectDatabase expects
// ReadAtfIniProperty to have run first and loads the lookups itself. Later tests go down to
// Connection, for ODBC, refused strings and PostgreSQL, where a missing server skips or fails the
// test.
class TestDatabaseConnection : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProgram> m_program;

    // A complete stored working state: two converted lookups in Dbf.mdb (and an extra table).
    void storeWorkingState(bool withReading = false)
    {
        const QString mdb = m_program->path(QStringLiteral("Dbf.mdb"));
        DatabaseFile file;
        file.create(mdb);
        // The tables are created in another order than the lookups use them, and "extra" belongs
        // to no lookup. A listDB of "items", "parts" can therefore come only from the lookups, not
        // from the order of tables in the file.
        for (const char* t : {"parts", "extra", "items"})
            file.appendTable(QString::fromLatin1(t),
                             {{QStringLiteral("Code"), ColumnDef::Kind::Integer32, 4},
                              {QStringLiteral("Name"), ColumnDef::Kind::Text, 10}});
        file.close();
        AtfProperty& a = m_program->run().records().atf;
        a.AtfFileName = QStringLiteral("stock.ulv");
        a.LookupQuantity = 2;
        // Lookups are counted from 1, so indexes 1 and 2 are the two that LookupQuantity
        // announces.
        a.LookupExists[1] = a.LookupExists[2] = true;
        // The converted form goes with DatabaseType 1 and the default Dbf.mdb; the Data Link tests
        // expect 2.
        a.DatabaseType = 1;
        a.ConnectionString = defaultConnectionString(mdb);
        a.RFReadingForm = withReading;
        // Both lookups have the same two fields, with lengths 4 and 10 as in the tables made
        // above. They differ in the table: lookup 1 reads "items", lookup 2 reads "parts".
        for (int n = 1; n <= 2; ++n) {
            LookupProperty& l = m_program->run().records().lookup[n];
            l.FieldNo = 2;
            l.KeyField = 1;
            l.Length[1] = 4;
            l.Length[2] = 10;
            l.LookupType[1] = 1;
            l.FieldName[1] = QStringLiteral("Code");
            l.FieldName[2] = QStringLiteral("Name");
            l.TableName = n == 1 ? QStringLiteral("items") : QStringLiteral("parts");
            l.TableNo = n;
            // Holds just the head of the statement. The table is joined on when the record source
            // is built: "Select *" with "items" gives "Select * From [items]", as
            // reopenStoredState checks.
            l.SelectList = QStringLiteral("Select *");
        }
        // The state is spread over several settings files, so each part needs its own save. The
        // values must be in the records by now, because forgetState below wipes them from memory.
        SaveAtfIniProperty(m_program->run().records().atf, m_program->run().files());
        SaveFormIniProperty(m_program->run().records(), m_program->run().files());
        SaveDatabaseIniProperty(m_program->run().records(), m_program->run().files());
        // Written just for a reading template; refusedStates needs the file to exist here so that
        // it can take it away afterwards.
        if (withReading)
            SaveRFReadingIniProperty(m_program->run().records().rf, m_program->run().files());
        forgetState();
    }

    // Everything as at a fresh start: the records are read back from the files.
    void forgetState()
    {
        Records& r = m_program->run().records();
        r.atf.resetTemplate();
        // Resets one lookup more than storeWorkingState fills, so nothing set in slot 3 survives
        // either.
        for (int n = 1; n <= 3; ++n)
            r.lookup[n].reset();
        r.DatabaseOpen = false;
        m_program->manager().reset();
        m_program->mainWindow().reset();
    }

    // Answers the next Data Link dialog in place of a user: a text is entered and accepted, an
    // empty text means the dialog was cancelled. The handler holds its own copy of the string
    // because it runs after this function has returned.
    QString pick(const QString& connectionString)
    {
        m_program->dialogs().setDialogHandler(QStringLiteral("DataLinkDialog"), [connectionString](ModalDialog& d) {
            static_cast<DataLinkDialog&>(d).connectionString = connectionString;
            return !connectionString.isEmpty();
        });
        return connectionString;
    }

private Q_SLOTS:
    // QtTest calls this before each test function and again for each data row, so rows share no
    // folder or records. The manager is reset as well, so that a row starts with no list left in
    // it.
    void init()
    {
        m_program = std::make_unique<TestProgram>();
        m_program->manager().reset();
    }

    // Runs after each row, also when a check failed and left the test early. The order matters:
    // the manager is reached through m_program, and the mapping handler set by dataLinkCommand
    // refers to that program's records, so both are dealt with before the program is destroyed.
    void cleanup()
    {
        m_program->manager().reset();
        setMapLookupFileDialog(nullptr);
        m_program.reset();
    }

    // The rows show that the check is about the provider part alone: "Data Source=x" names no real
    // file and still passes, and the key may be in lower case.
    void checkConnectionString_data()
    {
        QTest::addColumn<QString>("connectionString");
        QTest::addColumn<bool>("ok");
        QTest::newRow("the converted form") << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x" << true;
        QTest::newRow("provider in lower case") << "provider=SQLite;Data Source=x" << true;
        QTest::newRow("no provider") << "Data Source=x;Persist Security Info=False" << false;
        QTest::newRow("empty") << "" << false;
    }

    void checkConnectionString()
    {
        QFETCH(QString, connectionString);
        QFETCH(bool, ok);
        m_program->run().records().atf.ConnectionString = connectionString;
        QCOMPARE(CheckConnectionString(), ok);
    }

    // Takes the same connection string through two states of the disk, before and after the file
    // exists, and then changes the string while the file stays. CheckDatabaseFile must follow
    // both.
    void checkDatabaseFile()
    {
        const QString mdb = m_program->path(QStringLiteral("Dbf.mdb"));
        m_program->run().records().atf.ConnectionString = defaultConnectionString(mdb);
        QVERIFY(!CheckDatabaseFile());
        DbTest::createSqliteFile(mdb);
        QVERIFY(CheckDatabaseFile());
        // The path is cut from the string as written: another spelling names another file here.
        m_program->run().records().atf.ConnectionString =
            defaultConnectionString(m_program->path(QStringLiteral("dbf.mdb")));
        QVERIFY(!CheckDatabaseFile());
    }

    // The good path: a stored state is read back and connected without a single dialog.
    // ReadAtfIniProperty supplies the connection string and the lookup count, and ConnectDatabase
    // does the rest.
    void reopenStoredState()
    {
        storeWorkingState();
        QSignalSpy advanced(&m_program->mainWindow(), &MainWindowState::changed);
        int steps = 0;
        ConnectProgress& progress = m_program->run().connectProgress();
        progress.onAdvance = [&steps](int) { ++steps; };
        QVERIFY(ReadAtfIniProperty(m_program->run().records().atf, m_program->run().files()));
        ConnectDatabase(&progress);
        // Both numbers belong to the successful path: seven advances that leave the bar at 65.
        // Adding or removing a step in ConnectDatabase changes them, and they have to be adjusted
        // together.
        QCOMPARE(steps, 7);
        QCOMPARE(progress.value, 65);
        QVERIFY(m_program->run().records().DatabaseOpen);
        RFManager& m = m_program->manager();
        QVERIFY(m.blnActive);
        // The order of the lookups, not of the tables in the file, and without "extra".
        QCOMPARE(m.listDB, (QStringList{QStringLiteral("items"), QStringLiteral("parts")}));
        QCOMPARE(m_program->managerWindow().focus, QStringLiteral("listDB"));
        // The first lookup is selected after connecting, so its SelectList and its bracketed table
        // name make up the record source.
        QCOMPARE(m.adocDB.RecordSource, QStringLiteral("Select * From [items]"));
        MainWindowState& w = m_program->mainWindow();
        // The caption is the resource text followed by a count in brackets. The entry is disabled
        // in the same go, since the database is open already.
        QCOMPARE(w.menu(Menu::mnuFileOpenDatabase).caption, RT(103) + QStringLiteral("(2)"));
        QVERIFY(!w.isEnabled(Menu::mnuFileOpenDatabase));
        QCOMPARE(w.menu(Menu::mnuFileClose).caption, RT(220) + QStringLiteral("(2)"));
        QVERIFY(w.isEnabled(Menu::mnuFileSaveAs));
        QVERIFY(!w.isEnabled(Menu::mnuFileConvertData));
        QVERIFY(!w.isVisible(Button::OpenFile));
        QVERIFY(w.isVisible(Button::Find));
        QVERIFY(m_program->dialogs().shown.isEmpty());
    }

    // One breakage for each check that ConnectDatabase makes before it opens the database. The
    // second column is a bare file name; the test puts the program folder in front of it to get
    // the text of the warning.
    void refusedStates_data()
    {
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<QString>("warned"); // the file the warning names
        QTest::newRow("a connection string without a provider") << "no provider"
                                                                << "Dbf.ini";
        QTest::newRow("the default database file is missing") << "no Dbf.mdb"
                                                              << "Dbf.ini";
        QTest::newRow("Rfreading.ini is missing for a reading template") << "no Rfreading.ini"
                                                                         << "Rfreading.ini";
    }

    // Breaks one thing between reading the settings and connecting, then expects a single warning
    // and an emptied state. The settings are read first because the connection string is changed
    // in memory, while the other two rows delete a file.
    void refusedStates()
    {
        QFETCH(QString, breakage);
        QFETCH(QString, warned);
        Records& r = m_program->run().records();
        // Only the last row needs a reading template; the other two must fail on the database
        // alone.
        storeWorkingState(breakage == QLatin1String("no Rfreading.ini"));
        QVERIFY(ReadAtfIniProperty(r.atf, m_program->run().files()));
        if (breakage == QLatin1String("no provider"))
            r.atf.ConnectionString = QStringLiteral("Data Source=") + m_program->path(QStringLiteral("Dbf.mdb"));
        else if (breakage == QLatin1String("no Dbf.mdb"))
            QVERIFY(QFile::remove(m_program->path(QStringLiteral("Dbf.mdb"))));
        else
            QVERIFY(QFile::remove(m_program->run().files().rfreadingIni));
        // Connecting works without a progress object too, which is what null stands for here.
        ConnectDatabase(nullptr);
        const auto& shown = m_program->dialogs().shown;
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].caption, RT(218));
        QCOMPARE(shown[0].text, m_program->path(warned) + RT(219));
        QCOMPARE(shown[0].icon, Dialogs::Icon::Warning);
        // The whole stored state is dropped from memory; the files stay.
        QCOMPARE(r.atf.LookupQuantity, 0);
        QVERIFY(r.atf.ConnectionString.isEmpty());
        QVERIFY(!r.DatabaseOpen);
        QVERIFY(!m_program->manager().blnActive);
        QVERIFY(!m_program->mainWindow().isEnabled(Menu::mnuFileOpenDatabase));
        QVERIFY(!m_program->mainWindow().buttonMenu(ButtonEntry::Database).enabled);
        QVERIFY(QFile::exists(m_program->run().files().atfIni));
        // Shows how far ConnectDatabase got. A bad provider or a missing database is found before
        // the lookups are read, so their names are still empty. Rfreading.ini is looked for after
        // that, and the lookup records already read stay filled even though the template record is
        // cleared.
        if (breakage != QLatin1String("no Rfreading.ini")) {
            QVERIFY(r.lookup[1].TableName.isEmpty());
        } else {
            QCOMPARE(r.lookup[1].TableName, QStringLiteral("items"));
        }
    }

    // The desktop start on a program folder whose settings name another, gone folder: the folder's
    // own database and received-data folder are taken, or a database that is gone is said, each in
    // a message and in Error.lst.
    void startInAMovedFolder_data()
    {
        // True leaves Dbf.mdb in the program folder, to be found as a replacement; false removes
        // it, so that neither the old nor the new place has one.
        QTest::addColumn<bool>("databaseHere");
        QTest::newRow("the folder's own files are taken") << true;
        QTest::newRow("the database is gone") << false;
    }
    void startInAMovedFolder()
    {
        QFETCH(bool, databaseHere);
        Records& r = m_program->run().records();
        storeWorkingState(true);
        const QString gone = QStringLiteral("/nonexistent/ferrolink-old-folder");
        // storeWorkingState has emptied the records, so they are read back before a few fields are
        // changed. Saving without this would overwrite the good settings with empty ones.
        QVERIFY(ReadAtfIniProperty(r.atf, m_program->run().files()));
        r.atf.ConnectionString = defaultConnectionString(gone + QStringLiteral("/Dbf.mdb"));
        r.atf.Startup = 1;
        SaveAtfIniProperty(r.atf, m_program->run().files());
        r.rf.Directory = gone;
        r.rf.FileName = QStringLiteral("readings.txt");
        r.rf.FileMode = 1;
        SaveRFReadingIniProperty(r.rf, m_program->run().files());
        // Wiped a second time, so that ProgramLoading has to find the old folder's paths in the
        // files.
        forgetState();
        if (!databaseHere)
            QVERIFY(QFile::remove(m_program->path(QStringLiteral("Dbf.mdb"))));

        ProgramLoading(m_program->run().connectProgress(), {false, false});
        const QString log = QString::fromLatin1(m_program->readFile(QStringLiteral("Error.lst")));
        QStringList expected;
        // A replaced path is reported as old path, RT(472), new path, with the database first and
        // the received-data file second. The list is compared as a whole further down, so an extra
        // message or another order fails too.
        if (databaseHere) {
            expected << gone + "/Dbf.mdb" + RT(472) + m_program->path(QStringLiteral("Dbf.mdb"))
                     << gone + "/readings.txt" + RT(472) + m_program->path(QStringLiteral("readings.txt"));
            QVERIFY(r.DatabaseOpen);
            QCOMPARE(r.atf.ConnectionString, defaultConnectionString(m_program->path(QStringLiteral("Dbf.mdb"))));
            QCOMPARE(r.rf.Directory, m_program->dir());
            // The test does not create this file. It is there because the start opened the
            // received-data file in the folder it fell back to.
            QVERIFY(QFile::exists(m_program->path(QStringLiteral("readings.txt"))));
        } else {
            // Names the old path from the settings, not the program folder, and is the one message
            // in this case: nothing is said about the received-data folder when the database is
            // gone.
            expected << gone + "/Dbf.mdb" + RT(219);
            QVERIFY(!r.DatabaseOpen);
        }
        QCOMPARE(m_program->dialogs().texts(), expected);
        // The same texts must be in the log, but there they are searched for one by one, as the
        // log may hold more around them.
        for (const QString& text : std::as_const(expected))
            QVERIFY2(log.contains(text), qPrintable(log));
        // The start may have left the received-data file open in the temporary folder; it is
        // closed before cleanup takes the folder away.
        m_program->run().readingFile().close();
    }

    // A linked database may have another name and place. Dbf.mdb is renamed, not copied, so the
    // missing-file check that refuses a converted state in refusedStates would strike here if it
    // were applied to linked ones.
    void linkedDatabaseNeedsNoDbfMdb()
    {
        Records& r = m_program->run().records();
        storeWorkingState();
        QVERIFY(ReadAtfIniProperty(r.atf, m_program->run().files()));
        const QString linked = m_program->path(QStringLiteral("linked.db"));
        QVERIFY(QFile::rename(m_program->path(QStringLiteral("Dbf.mdb")), linked));
        // Type 2 and DataLink go together, as mnuFileDataLink_Click leaves them after a completed
        // mapping.
        r.atf.DatabaseType = 2;
        r.atf.DataLink = true;
        r.atf.ConnectionString = QStringLiteral("Provider=SQLite;Data Source=") + linked;
        ConnectDatabase(nullptr);
        QVERIFY(m_program->dialogs().shown.isEmpty());
        QVERIFY(r.DatabaseOpen);
        QCOMPARE(m_program->manager().listDB.size(), 2);
    }

    // An existing first lookup is the sign of a loaded template, and the command then leaves
    // things alone. With the flag cleared, the same click opens the database, and it reads the
    // stored settings itself: the test does not call ReadAtfIniProperty.
    void openDatabaseWhileATemplateIsLoadedDoesNothing()
    {
        Records& r = m_program->run().records();
        storeWorkingState();
        r.atf.LookupExists[1] = true;
        mnuFileOpenDatabase_Click();
        QVERIFY(!r.DatabaseOpen);
        r.atf.LookupExists[1] = false;
        mnuFileOpenDatabase_Click();
        QVERIFY(r.DatabaseOpen);
    }

    // The last two columns are resource numbers for the menu caption and the button entry. They
    // are equal in all rows, since only the enabled state depends on what is stored.
    void enableDatabaseSelection_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("caption");
        QTest::addColumn<int>("entry");
        QTest::newRow("no stored state") << "none" << false << 82 << 103;
        QTest::newRow("a complete database state") << "database" << true << 82 << 103;
        QTest::newRow("a converted state whose Dbf.mdb is gone") << "no Dbf.mdb" << false << 82 << 103;
    }

    // The menu entry and the button's entry must agree, and the decision has to be made from the
    // files, because the records are empty at the time of the call.
    void enableDatabaseSelection()
    {
        QFETCH(QString, state);
        QFETCH(bool, enabled);
        QFETCH(int, caption);
        QFETCH(int, entry);
        if (state != QLatin1String("none"))
            storeWorkingState();
        if (state == QLatin1String("no Dbf.mdb"))
            QFile::remove(m_program->path(QStringLiteral("Dbf.mdb")));
        EnableDatabaseSelection();
        MainWindowState& w = m_program->mainWindow();
        QCOMPARE(w.isEnabled(Menu::mnuFileOpenDatabase), enabled);
        QCOMPARE(w.buttonMenu(ButtonEntry::Database).enabled, enabled);
        QCOMPARE(w.menu(Menu::mnuFileOpenDatabase).caption, RT(caption));
        QCOMPARE(w.buttonMenu(ButtonEntry::Database).caption, RT(entry));
        // Read only to decide: nothing stays loaded.
        QCOMPARE(m_program->run().records().atf.LookupQuantity, 0);
        QVERIFY(m_program->run().records().atf.ConnectionString.isEmpty());
    }

    // In the rows %1 becomes a file with three tables and %2 one without tables. "before" is the
    // string set ahead of the call, so as an expected value it means that the old string was kept.
    void dataLinkProperties_data()
    {
        QTest::addColumn<QString>("picked");
        QTest::addColumn<int>("tables");
        QTest::addColumn<QString>("stored");
        QTest::newRow("cancelled") << "" << 0 << "before";
        QTest::newRow("an SQLite file with three tables")
            << "Provider=SQLite;Data Source=%1" << 3 << "Provider=SQLite;Data Source=%1";
        QTest::newRow("a password is not kept in the string")
            << "Provider=SQLite;Data Source=%1;Password=abc" << 3 << "Provider=SQLite;Data Source=%1";
        QTest::newRow("a provider this build does not have") << "Provider=Foo.Bar;Data Source=%1" << 0 << "before";
        QTest::newRow("a missing file") << "Provider=SQLite;Data Source=%1.missing" << 0 << "before";
        // Port 1 on the local machine is expected to have no listener, which gives a refused
        // connection without needing a server.
        QTest::newRow("a server that is down")
            << "Provider=PostgreSQL;Host=127.0.0.1;Port=1;Database=x;User ID=nobody" << 0 << "before";
        QTest::newRow("a file without tables") << "Provider=SQLite;Data Source=%2" << 0 << "before";
    }

    // DataLinkProperties returns the number of tables, and 0 also when the dialog was cancelled or
    // the source refused. Only a result above 0 replaces the stored connection string, and the
    // password is cut out of it first.
    void dataLinkProperties()
    {
        QFETCH(QString, picked);
        QFETCH(int, tables);
        QFETCH(QString, stored);
        const QString file = m_program->path(QStringLiteral("linked.db"));
        const QString empty = m_program->path(QStringLiteral("empty.db"));
        DatabaseFile db;
        db.create(file);
        for (const char* t : {"a", "b", "c"})
            db.appendTable(QString::fromLatin1(t), {{QStringLiteral("x"), ColumnDef::Kind::Integer32, 4}});
        db.close();
        DbTest::createSqliteFile(empty);
        m_program->run().records().atf.ConnectionString = QStringLiteral("before");
        // Takes its text by value because replace() changes the string in place. It serves for the
        // input as well as for the expected string, so both get the same paths.
        auto fill = [&](QString text) -> QString {
            return text.replace(QLatin1String("%1"), file).replace(QLatin1String("%2"), empty);
        };
        pick(fill(picked));
        QCOMPARE(DataLinkProperties(), tables);
        QCOMPARE(m_program->run().records().atf.ConnectionString, fill(stored));
        // SQLite by default creates a file it is asked to open. A mistyped path must not leave an
        // empty database behind.
        QVERIFY(!QFile::exists(file + QStringLiteral(".missing")));
        // A refusal in the dialog is not written to the error log.
        QVERIFY(!QFile::exists(m_program->path(QStringLiteral("Error.lst"))));
    }

    void dataLinkCommand_data()
    {
        QTest::addColumn<bool>("mapped");
        QTest::newRow("the mapping gives every lookup a table") << true;
        QTest::newRow("the mapping is cancelled") << false;
    }

    // Covers the whole command: choose a source, map the lookups to its tables, connect. The two
    // rows part at the mapping, so they show what has been changed by then and what waits for its
    // completion.
    void dataLinkCommand()
    {
        QFETCH(bool, mapped);
        const QString file = m_program->path(QStringLiteral("linked.db"));
        DatabaseFile db;
        db.create(file);
        db.appendTable(QStringLiteral("stock"), {{QStringLiteral("code"), ColumnDef::Kind::Integer32, 4}});
        db.appendTable(QStringLiteral("bins"), {{QStringLiteral("bin"), ColumnDef::Kind::Text, 4}});
        db.close();
        Records& r = m_program->run().records();
        r.atf.LookupQuantity = 2;
        r.atf.LookupExists[1] = r.atf.LookupExists[2] = true;
        r.atf.ConnectionString = QStringLiteral("before");
        pick(QStringLiteral("Provider=SQLite;Data Source=") + file);
        // Stands in for the mapping dialog. Returning without touching the lookups is the
        // cancelled case: their table names stay empty, and that is how the command can tell. The
        // captured reference to the records is why cleanup removes this handler.
        setMapLookupFileDialog([mapped, &r] {
            if (!mapped)
                return;
            r.lookup[1].TableName = QStringLiteral("bins");
            r.lookup[1].SelectList = QStringLiteral("Select [bin]");
            r.lookup[2].TableName = QStringLiteral("stock");
            r.lookup[2].SelectList = QStringLiteral("Select [code]");
        });
        mnuFileDataLink_Click();
        // The new string is stored before the mapping starts and stays there when the mapping is
        // cancelled. The type, the link flag, the open database and the timer below depend on the
        // mapping.
        QCOMPARE(r.atf.ConnectionString, QStringLiteral("Provider=SQLite;Data Source=") + file);
        QCOMPARE(r.atf.DataLink, mapped);
        QCOMPARE(r.atf.DatabaseType, mapped ? 2 : 0);
        QCOMPARE(r.DatabaseOpen, mapped);
        QCOMPARE(m_program->mainWindow().tmrRFManager.isActive(), mapped);
        QCOMPARE(m_program->mainWindow().isVisible(Button::DataLink), !mapped);
        if (mapped) {
            // Again in lookup order: "bins" comes first because lookup 1 was mapped to it,
            // although "stock" was created first.
            QCOMPARE(m_program->manager().listDB, (QStringList{QStringLiteral("bins"), QStringLiteral("stock")}));
            QCOMPARE(m_program->manager().adocDB.RecordSource, QStringLiteral("Select [bin] From [bins]"));
            QCOMPARE(m_program->mainWindow().tmrRFManager.interval(), 5000);
        }
    }

    // Opens an SQLite file through the ODBC driver manager, to check that the bracketed names and
    // ? parameters used elsewhere work on this road too. The machine needs an ODBC driver
    // registered under the name SQLite3.
    void odbcDataSourceName()
    {
        // A data source registered by name in the user's ODBC settings.
        const QString file = m_program->path(QStringLiteral("odbc.db"));
        DatabaseFile db;
        db.create(file);
        db.appendTable(QStringLiteral("bins"), {{QStringLiteral("bin"), ColumnDef::Kind::Text, 4}});
        db.close();
        const QString ini = m_program->path(QStringLiteral("odbc.ini"));
        m_program->writeFile(ini, QStringLiteral("[ferro_bins]\nDriver=SQLite3\nDatabase=%1\n").arg(file).toUtf8());
        // ODBCINI tells unixODBC which file holds the user's data sources. It belongs to the whole
        // process, so the old value is kept and put back at the end; an empty one is treated as
        // not set.
        const QByteArray before = qgetenv("ODBCINI");
        qputenv("ODBCINI", ini.toLocal8Bit());
        Connection c;
        // The provider carries a version suffix here, while connectionStringsRefused uses plain
        // MSDASQL; both lead to the ODBC engine.
        c.open(QStringLiteral("Provider=MSDASQL.1;DSN=ferro_bins;"));
        QCOMPARE(c.engine(), DbEngine::Odbc);
        QStringList tables;
        for (const SchemaRow& row : c.openSchemaTables())
            tables << row.TABLE_TYPE + QLatin1Char(':') + row.TABLE_NAME;
        QCOMPARE(tables, QStringList{QStringLiteral("TABLE:bins")});
        c.execute(QStringLiteral("INSERT INTO [bins] VALUES (?)"), {QStringLiteral("A1")});
        RecordSet rs;
        rs.open(QStringLiteral("Select * From [bins]"), c);
        QCOMPARE(rs.value(0).toString(), QStringLiteral("A1"));
        rs.close();
        c.close();
        if (before.isEmpty())
            qunsetenv("ODBCINI");
        else
            qputenv("ODBCINI", before);
    }

    // The error column is qint64, and QtTest checks the type of each value against its column, so
    // the DbError constants have to be of exactly that type. An unknown provider has its own
    // number; failures behind a known provider share Unspecified.
    void connectionStringsRefused_data()
    {
        QTest::addColumn<QString>("connectionString");
        QTest::addColumn<qint64>("error");
        QTest::newRow("no provider") << "Data Source=x.mdb" << DbError::ProviderNotFound;
        QTest::newRow("a provider this build does not have")
            << "Provider=SQLOLEDB;Data Source=x" << DbError::ProviderNotFound;
        QTest::newRow("a database file that is not there") << "Provider=SQLite;Data Source=%1" << DbError::Unspecified;
        QTest::newRow("a file that is no database") << "Provider=SQLite;Data Source=%2" << DbError::Unspecified;
        QTest::newRow("an ODBC name nobody registered") << "Provider=MSDASQL;DSN=ferro_nothing" << DbError::Unspecified;
    }

    void connectionStringsRefused()
    {
        QFETCH(QString, connectionString);
        QFETCH(qint64, error);
        const QString missing = m_program->path(QStringLiteral("missing.mdb"));
        const QString text = m_program->path(QStringLiteral("text.mdb"));
        // 20 lines of 58 bytes make 1160 bytes, far more than SQLite's 100-byte header, so the
        // file has to be refused for its content and not for being too short.
        m_program->writeFile(text,
                             QByteArray("not a database at all, just some text that is long enough\n").repeated(20));
        connectionString.replace(QLatin1String("%1"), missing).replace(QLatin1String("%2"), text);
        Connection c;
        try {
            c.open(connectionString);
            QFAIL("the connection string was accepted");
        } catch (const DbError& e) {
            QCOMPARE(e.number(), error);
        }
        // After a refused open the object counts as closed, a missing file has not been created
        // and the text file still has its first bytes.
        QVERIFY(!c.isOpen());
        QVERIFY(!QFile::exists(missing));
        QCOMPARE(m_program->readFile(text).left(8), QByteArray("not a da"));
        // A closed connection answers with an error of its own, ConnectionClosed, instead of an
        // empty list.
        try {
            c.openSchemaTables();
            QFAIL("a closed connection listed tables");
        } catch (const DbError& e) {
            QCOMPARE(e.number(), DbError::ConnectionClosed);
        }
    }

    // Follows the password through three sources: libpq's password file, a question to the user,
    // and the answer remembered from that question. It needs the test server and a user on it who
    // must give a password.
    void postgresPassword()
    {
        QString why;
        const auto env = DbTest::pgEnv(&why);
        if (env.isEmpty()) {
            if (DbTest::pgRequired())
                QFAIL(qPrintable(why));
            QSKIP(qPrintable(why));
        }
        const QString user = env.value(QStringLiteral("FERRO_PG_PASSWORD_USER"));
        const QString password = env.value(QStringLiteral("FERRO_PG_PASSWORD"));
        const QString database = env.value(QStringLiteral("FERRO_PG_DATABASE"));

        // From the user's password file: nothing is asked.
        const QString passfile = m_program->path(QStringLiteral("pgpass"));
        // The format is libpq's, host:port:database:user:password, and the star matches any
        // database name.
        m_program->writeFile(passfile,
                             QStringLiteral("%1:%2:*:%3:%4\n")
                                 .arg(env.value(QStringLiteral("FERRO_PG_HOST")),
                                      env.value(QStringLiteral("FERRO_PG_PORT")), user, password)
                                 .toUtf8());
        // On Unix, libpq ignores a password file that the group or others may read, and the
        // connection would then fall back to asking.
        QFile::setPermissions(passfile, QFile::ReadOwner | QFile::WriteOwner);
        qputenv("PGPASSFILE", passfile.toLocal8Bit());
        {
            Connection c;
            c.open(DbTest::pgConnectionString(env, database, user));
            QVERIFY(c.isOpen());
        }
        QVERIFY(m_program->dialogs().dialogsShown.isEmpty());

        // Not there: asked once, then kept for the run only.
        qputenv("PGPASSFILE", m_program->path(QStringLiteral("none")).toLocal8Bit());
        // The added SSLMode makes this string differ from the one opened through the password
        // file. The wrong-password step below uses yet another value for the same reason.
        const QString cs = DbTest::pgConnectionString(env, database, user) + QStringLiteral(";SSLMode=disable");
        int asked = 0;
        m_program->dialogs().setDialogHandler(QStringLiteral("DataLinkPasswordDialog"), [&](ModalDialog& d) {
            ++asked;
            static_cast<DataLinkPasswordDialog&>(d).password = password;
            return true;
        });
        pick(cs);
        // Emptied so that the check for the password looks at what DataLinkProperties stores and
        // not at an earlier string.
        m_program->run().records().atf.ConnectionString.clear();
        QVERIFY(DataLinkProperties() >= 0);
        QCOMPARE(asked, 1);
        QCOMPARE(m_program->run().records().atf.ConnectionString.contains(password), false);
        // A second connection with the same string opens while the count stays at 1: the answer
        // was remembered in the running program, though the stored string does not contain it.
        Connection again;
        again.open(cs);
        QCOMPARE(asked, 1);

        // A wrong password is refused like a server that cannot be reached.
        const QString other = DbTest::pgConnectionString(env, database, user) + QStringLiteral(";SSLMode=prefer");
        m_program->dialogs().setDialogHandler(QStringLiteral("DataLinkPasswordDialog"), [](ModalDialog& d) {
            static_cast<DataLinkPasswordDialog&>(d).password = QStringLiteral("wrong");
            return true;
        });
        try {
            Connection refused;
            refused.open(other);
            QFAIL("a wrong password was accepted");
        } catch (const DbError& e) {
            QCOMPARE(e.number(), DbError::Unspecified);
        }
        // The variable holds for the process, and the file it names goes away with the temporary
        // folder.
        qunsetenv("PGPASSFILE");
    }

    // A primary and its standbys in one string (libpq's host and port lists): both roads, the
    // record sets and the terminals' keyed road, go past a host that does not answer to the one
    // that takes writes, and never settle for one that does not.
    void severalHosts_data()
    {
        QTest::addColumn<QString>("hosts"); // HOST: the server; PORT its port, AWAY one nobody listens on
        QTest::addColumn<QString>("ports");
        QTest::addColumn<QString>("attrs"); // Target Session Attrs; empty: none given
        QTest::addColumn<bool>("opens");
        QTest::newRow("the first host away") << "127.0.0.1,HOST"
                                             << "AWAY,PORT" << QString() << true;
        QTest::newRow("the second host away") << "HOST,127.0.0.1"
                                              << "PORT,AWAY" << QString() << true;
        // libpq applies a single port to all the hosts in the list, so the lists need not be of
        // equal length.
        QTest::newRow("one port for both hosts") << "HOST,HOST"
                                                 << "PORT" << QString() << true;
        QTest::newRow("read-write asked") << "127.0.0.1,HOST"
                                          << "AWAY,PORT"
                                          << "read-write" << true;
        // The test server is a primary: a string that wants a standby finds none.
        QTest::newRow("a standby asked") << "127.0.0.1,HOST"
                                         << "AWAY,PORT"
                                         << "standby" << false;
        QTest::newRow("both away") << "127.0.0.1,127.0.0.1"
                                   << "AWAY,AWAY" << QString() << false;
        // A quote in the value stays inside it, adding no setting of its own.
        QTest::newRow("a value that tries to add a host") << "HOST"
                                                          << "PORT"
                                                          << "any' host='192.0.2.1" << false;
    }
    // Opens the same string twice, through Connection and through openPgKeyedTable, and expects
    // the same outcome from both.
    void severalHosts()
    {
        QFETCH(QString, hosts);
        QFETCH(QString, ports);
        QFETCH(QString, attrs);
        QFETCH(bool, opens);
        QString why;
        const auto env = DbTest::pgEnv(&why);
        if (env.isEmpty()) {
            if (DbTest::pgRequired())
                QFAIL(qPrintable(why));
            QSKIP(qPrintable(why));
        }
        // Listening without a port number makes the system pick a free one. The number is read
        // while the server still listens and then released, which leaves a port that refuses
        // connections.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString away = QString::number(probe.serverPort());
        probe.close();
        const QString host = env.value(QStringLiteral("FERRO_PG_HOST"));
        const QString port = env.value(QStringLiteral("FERRO_PG_PORT"));
        // The placeholders are replaced in copies, because replace() changes its string. With AWAY
        // as 40001 and PORT as 5432, "AWAY,PORT" becomes "40001,5432".
        QString cs =
            QStringLiteral("Provider=PostgreSQL;Host=%1;Port=%2;Database=%3;User ID=%4")
                .arg(QString(hosts).replace(QLatin1String("HOST"), host),
                     QString(ports).replace(QLatin1String("AWAY"), away).replace(QLatin1String("PORT"), port),
                     env.value(QStringLiteral("FERRO_PG_DATABASE")), env.value(QStringLiteral("FERRO_PG_USER")));
        // Without a value the setting is left out altogether, which tests the default. The double
        // quotes keep blanks, single quotes and equals signs inside the value when the string is
        // split into its parts.
        if (!attrs.isEmpty())
            cs += QStringLiteral(";Target Session Attrs=\"") + attrs + QLatin1Char('"');
        bool opened = false;
        try {
            Connection c;
            c.open(cs);
            opened = c.isOpen();
        } catch (const DbError& e) {
            // A refusal is an error just for rows that should open, where the server's message is
            // worth showing; for the others it is the expected end and opened stays false.
            if (opens)
                QFAIL(qPrintable(e.description()));
        }
        QCOMPARE(opened, opens);
        QString error;
        // This road reports a failure through a null pointer and the error text, not through an
        // exception, so it needs no try block.
        const std::unique_ptr<KeyedTable> keyed = openPgKeyedTable(cs, &error);
        QVERIFY2(bool(keyed) == opens, qPrintable(error));
    }
};

// Runs without a GUI application, so no display is needed; the dialogs are answered by handlers.
// The .moc file is included below because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestDatabaseConnection)
#include "TestDatabaseConnection.moc"
