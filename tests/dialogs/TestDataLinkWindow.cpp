/*
 * Drives the window that picks a data source, and the prompt that asks for a password, through
 * their own boxes and buttons. A test prepares a database or a model, works the window, then
 * checks the message boxes, the model or the stored connection string. The scripted dialogs of the
 * test program sit in between: they hand out queued file names, run a handler in place of the
 * dialog and record what was shown. Server rows need NEED_SERVER first, because it fills the
 * settings the helpers read. The last test uses no window and checks how connection strings are
 * built, parsed and stripped of their password.
 */
#include "DbTestSupport.h"
#include "support/TestSupport.h"

#include "app/DatabaseConnection.h"
#include "app/Program.h"
#include "app/ui/DataLinkWindow.h"
#include "database/DataLinkSource.h"
#include "database/DatabaseInternal.h"
#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"
#include "template/Records.h"
#include "template/SettingsFiles.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

// The Data Link window over real databases: an SQLite file and the PostgreSQL server of the tests,
// directly and through an ODBC data source.
class TestDataLinkWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProgram> m_program;
    // Filled by NEED_SERVER and not cleared between rows; empty until a row that needs the server
    // has run.
    QHash<QString, QString> m_pg;
    // Name of the database made for the current row. Empty means there is nothing for cleanup to
    // drop.
    QString m_pgDatabase;

    // Usable only between init and cleanup, since the program it belongs to is built and released
    // there.
    ScriptedDialogs& seam() { return m_program->dialogs(); }

    // The server of the tests; without it the test fails under ctest and is skipped by hand.
#define NEED_SERVER()                                                                                                  \
    do {                                                                                                               \
        QString why;                                                                                                   \
        m_pg = DbTest::pgEnv(&why);                                                                                    \
        if (m_pg.isEmpty()) {                                                                                          \
            if (DbTest::pgRequired())                                                                                  \
                QFAIL(qPrintable(why));                                                                                \
            QSKIP(qPrintable(why));                                                                                    \
        }                                                                                                              \
    } while (0)

    // A database of its own on the server with one table the password user may read.
    void makeServerDatabase()
    {
        // The name goes into the member at once, so cleanup still drops the database when one of
        // the next steps fails. The settings in m_pg must be filled before this call.
        m_pgDatabase = DbTest::createPgDatabase(m_pg);
        Connection admin;
        admin.open(DbTest::pgConnectionString(m_pg, m_pgDatabase));
        DB_EXEC(admin, QStringLiteral("CREATE TABLE [bins] ([bin] VARCHAR(4))"));
        // The window logs in with a different user from the one that creates the table here, so
        // reading has to be granted explicitly.
        DB_EXEC(admin, QStringLiteral("GRANT SELECT ON [bins] TO ferro_pw"));
    }

    // Gives the file a table of the same name as the server's, so one check for "bins" serves the
    // rows of all three providers. The database is closed before its name is returned, so the
    // window opens a file that is no longer in use here.
    QString makeSqliteFile()
    {
        const QString file = m_program->path(QStringLiteral("picked.db"));
        DatabaseFile db;
        db.create(file);
        db.appendTable(QStringLiteral("bins"), {{QStringLiteral("bin"), ColumnDef::Kind::Text, 4}});
        db.close();
        return file;
    }

    // An ODBC data source by name, reaching the server's database without a stored password.
    void registerOdbcSource()
    {
        // The entry names the server's database, so makeServerDatabase must have run before this.
        const QString ini = m_program->path(QStringLiteral("odbc.ini"));
        m_program->writeFile(ini,
                             QStringLiteral("[ferro_server]\nDriver=PostgreSQL Unicode\nServername=%1\nPort=%2\n"
                                            "Database=%3\nSSLmode=disable\n")
                                 .arg(m_pg.value(QStringLiteral("FERRO_PG_HOST")),
                                      m_pg.value(QStringLiteral("FERRO_PG_PORT")), m_pgDatabase)
                                 .toUtf8());
        // The ODBC driver manager reads its data sources from the file this variable names, so it
        // has to be set before the window opens the source. It holds for the whole process until
        // cleanup removes it.
        qputenv("ODBCINI", ini.toLocal8Bit());
    }

    // Finds a child at any depth by its object name and type, and gives null when there is none.
    // The plain QWidget default is enough where only visibility matters.
    template <typename T = QWidget>
    static T* control(QWidget* window, const char* name)
    {
        return window->findChild<T*>(QLatin1String(name));
    }

    // Sends key presses instead of setting the text, so the box reacts as it does to a keyboard.
    // The old text is cleared first because keyClicks adds to what is there.
    static void type(QWidget* window, const char* name, const QString& text)
    {
        auto* box = control<QLineEdit>(window, name);
        QVERIFY2(box, name);
        box->clear();
        QTest::keyClicks(box, text);
    }

    // The name doubles as the failure message, which tells which button was not found.
    static void click(QWidget* window, const char* name)
    {
        auto* button = control<QPushButton>(window, name);
        QVERIFY2(button, name);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Chooses the provider and fills in its boxes as a person would.
    void fillIn(QWidget* window, int provider, const QString& file, const QString& user, const QString& password)
    {
        control<QComboBox>(window, "cboProvider")->setCurrentIndex(provider);
        // A database file needs no login, so the user and password boxes show only for the other
        // two providers.
        QCOMPARE(control(window, "Credentials")->isVisible(), provider != 0);
        QCOMPARE(control<QLineEdit>(window, "txtPassword")->echoMode(), QLineEdit::Password);
        switch (provider) {
        case 0:
            // Browse takes its answer from the file names queued in the scripted dialogs, so the
            // test must queue the file before it calls this.
            click(window, "cmdBrowse");
            QCOMPARE(control<QLineEdit>(window, "txtFile")->text(), file);
            // Leaves before the user and password are typed, because their boxes are hidden for a
            // file.
            return;
        case 1:
            type(window, "txtServer", m_pg.value(QStringLiteral("FERRO_PG_HOST")));
            type(window, "txtPort", m_pg.value(QStringLiteral("FERRO_PG_PORT")));
            type(window, "txtDatabase", m_pgDatabase);
            break;
        default:
            // Host, port and database come from the entry written by registerOdbcSource; only its
            // name is typed here.
            type(window, "txtDataSource", QStringLiteral("ferro_server"));
            break;
        }
        type(window, "txtUser", user);
        type(window, "txtPassword", password);
    }

private Q_SLOTS:
    void init()
    {
        // Runs before each data row, so no row sees message boxes or settings left by another.
        m_program = std::make_unique<TestProgram>();
        // No password may come from the user's own password file.
        qputenv("PGPASSFILE", m_program->path(QStringLiteral("no-pgpass")).toLocal8Bit());
    }
    void cleanup()
    {
        // The exchange empties the member while handing over the name, so a later row without a
        // server does not try to drop the same database again.
        if (!m_pgDatabase.isEmpty())
            DbTest::dropPgDatabase(m_pg, std::exchange(m_pgDatabase, QString()));
        // Environment variables outlive a row; left in place they would point later rows at this
        // program's files.
        qunsetenv("ODBCINI");
        qunsetenv("PGPASSFILE");
        m_program.reset();
    }

    // The window builds the string, Test Connection opens it, OK hands it to the Data Link command:
    // the password is used for the run and reaches no settings file.
    void pickedSourceOpensAndItsPasswordStaysInMemory_data()
    {
        // The number is the position in the provider list, and the same number selects the case in
        // fillIn.
        QTest::addColumn<int>("provider");
        QTest::newRow("SQLite file") << 0;
        QTest::newRow("PostgreSQL server") << 1;
        QTest::newRow("ODBC data source") << 2;
    }
    void pickedSourceOpensAndItsPasswordStaysInMemory()
    {
        QFETCH(int, provider);
        const QString password = m_pg.value(QStringLiteral("FERRO_PG_PASSWORD"), QStringLiteral("Secret-4-test"));
        QString file;
        if (provider == 0) {
            file = makeSqliteFile();
            seam().fileNames.enqueue(file);
        } else {
            // This is a macro because QFAIL and QSKIP return from the function they stand in; here
            // they end the test itself.
            NEED_SERVER();
            makeServerDatabase();
            if (provider == 2)
                registerOdbcSource();
        }
        const QString passwordUser = m_pg.value(QStringLiteral("FERRO_PG_PASSWORD_USER"));

        // The scripted dialogs call this when the command shows its dialog, and the returned value
        // counts as its outcome. The cast to a reference throws if some other dialog arrives, so a
        // wrong one cannot pass unnoticed.
        seam().setDialogHandler(QStringLiteral("DataLinkDialog"), [&](ModalDialog& d) {
            DataLinkWindow window(dynamic_cast<DataLinkDialog&>(d));
            window.show();
            fillIn(&window, provider, file, passwordUser, password);
            click(&window, "cmdTest");
            click(&window, "cmdOK");
            return window.result() == QDialog::Accepted;
        });

        QCOMPARE(DataLinkProperties(), 1);
        // Exactly one box was shown during the whole command, and it came from the Test Connection
        // click.
        QCOMPARE(seam().texts(), QStringList{RT(499)});
        QCOMPARE(seam().shown[0].caption, RT(485));
        const QString picked = atf().ConnectionString;
        QVERIFY(!picked.isEmpty());
        QVERIFY(!picked.contains(password));

        // The run keeps using it without asking.
        Connection again;
        // In the server rows the string has no password, so this opening has to take it from what
        // the run remembers. The check after it rules out that a prompt supplied it.
        again.open(picked);
        QVERIFY(again.hasTable(QStringLiteral("bins")));
        again.close();
        QVERIFY(!seam().dialogsShown.contains(QStringLiteral("DataLinkPasswordDialog")));

        // Both settings files are written now, so that the search below reads what this run really
        // stores.
        SaveAtfIniProperty(m_program->run().records().atf, m_program->run().files());
        SaveDatabaseIniProperty(m_program->run().records(), m_program->run().files());
        for (const QString& ini : {runtimeFiles().atfIni, runtimeFiles().dbfIni}) {
            const QByteArray bytes = m_program->readFile(ini);
            QVERIFY2(!bytes.contains(password.toUtf8()), qPrintable(ini));
        }
        // The picked string itself must be in the file; otherwise the missing password could
        // simply mean that nothing was saved.
        if (provider != 0)
            QVERIFY(m_program->readFile(runtimeFiles().atfIni).contains(picked.toUtf8()));
    }

    void testConnectionReportsFailure_data()
    {
        QTest::addColumn<int>("provider");
        // One edit as box=text. "<dir>" stands for the program folder, which does not exist yet:
        // Qt Test calls this function before init.
        QTest::addColumn<QString>("changes");
        QTest::newRow("missing SQLite file") << 0 << "txtFile=<dir>/none.db";
        QTest::newRow("wrong server password") << 1 << "txtPassword=wrong";
        QTest::newRow("server database that does not exist") << 1 << "txtDatabase=ferro_none";
    }
    void testConnectionReportsFailure()
    {
        QFETCH(int, provider);
        QFETCH(QString, changes);
        DataLinkDialog model;
        if (provider == 1) {
            NEED_SERVER();
            DataLinkSource source;
            source.provider = DataLinkSource::Provider::PostgreSQL;
            source.host = m_pg.value(QStringLiteral("FERRO_PG_HOST"));
            source.port = m_pg.value(QStringLiteral("FERRO_PG_PORT"));
            source.database = m_pg.value(QStringLiteral("FERRO_PG_DATABASE"));
            source.user = m_pg.value(QStringLiteral("FERRO_PG_PASSWORD_USER"));
            source.password = m_pg.value(QStringLiteral("FERRO_PG_PASSWORD"));
            model.connectionString = source.connectionString();
            // The unchanged settings must connect first, so the failure seen later can only come
            // from the one box that is changed.
            QVERIFY(source.testConnection());
        }
        DataLinkWindow window(model);
        window.show();
        // The window takes the provider from the connection string of the model; an empty string,
        // as in the SQLite row, gives position 0.
        QCOMPARE(control<QComboBox>(&window, "cboProvider")->currentIndex(), provider);
        // Splits at the first equals sign: in "txtPassword=wrong" it is at 11, so the first 11
        // characters name the box and the text from 12 on, "wrong", is typed.
        const qsizetype eq = changes.indexOf(QLatin1Char('='));
        type(&window, changes.left(eq).toLatin1().constData(),
             changes.mid(eq + 1).replace(QLatin1String("<dir>"), m_program->dir()));
        click(&window, "cmdTest");
        QCOMPARE(seam().shown.size(), 1);
        QCOMPARE(seam().shown[0].icon, Dialogs::Icon::Warning);
        QVERIFY(seam().shown[0].text.startsWith(RT(500)));
        // Longer than the fixed text means that a reason follows it.
        QVERIFY(seam().shown[0].text.size() > RT(500).size());
        QVERIFY(window.isVisible());
    }

    // Every box and button has a name a screen reader can say, for each provider's page.
    void everyControlIsNamed_data()
    {
        QTest::addColumn<int>("provider");
        QTest::newRow("SQLite file") << 0;
        QTest::newRow("PostgreSQL server") << 1;
        QTest::newRow("ODBC data source") << 2;
    }
    void everyControlIsNamed()
    {
        QFETCH(int, provider);
        DataLinkDialog model;
        DataLinkWindow window(model);
        window.show();
        control<QComboBox>(&window, "cboProvider")->setCurrentIndex(provider);
        QCOMPARE(window.windowTitle(), RT(485));
        // Controls on the pages of the other providers are hidden and skipped here; their own rows
        // cover them.
        for (QWidget* widget : window.findChildren<QWidget*>()) {
            if ((qobject_cast<QLineEdit*>(widget) || qobject_cast<QPushButton*>(widget)
                 || qobject_cast<QComboBox*>(widget))
                && widget->isVisible())
                QVERIFY2(!widget->accessibleName().isEmpty(), qPrintable(widget->objectName()));
        }
    }

    // The server's own question for a password: masked, handed back to the database layer.
    void passwordWindow_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("given") << true;
        QTest::newRow("cancelled") << false;
    }
    void passwordWindow()
    {
        QFETCH(bool, ok);
        DataLinkPasswordDialog model;
        model.connectionString = QStringLiteral("Provider=PostgreSQL;Host=h;Database=d;User ID=clerk");
        model.user = QStringLiteral("clerk");
        DataLinkPasswordWindow window(model);
        window.show();
        QCOMPARE(control<QLineEdit>(&window, "txtUser")->text(), QStringLiteral("clerk"));
        QCOMPARE(control<QLineEdit>(&window, "txtPassword")->echoMode(), QLineEdit::Password);
        type(&window, "txtPassword", QStringLiteral("pw-1"));
        click(&window, ok ? "cmdOK" : "cmdCancel");
        QCOMPARE(window.result() == QDialog::Accepted, ok);
        // The typed text reaches the model only through OK. After Cancel the model's password is
        // still empty, although "pw-1" stood in the box.
        QCOMPARE(model.password, ok ? QStringLiteral("pw-1") : QString());
    }

    void connectionStrings_data()
    {
        QTest::addColumn<int>("provider");
        QTest::addColumn<QStringList>("fields"); // file/host, port, database, dsn, user, password
        QTest::addColumn<QString>("expected");
        // An empty field leaves its setting out of the string altogether: this row yields a
        // provider and a file, with no empty Host or Port.
        QTest::newRow("SQLite") << 0 << QStringList{"stock.db", "", "", "", "", ""}
                                << "Provider=SQLite;Data Source=stock.db";
        QTest::newRow("PostgreSQL")
            << 1 << QStringList{"db.local", "5433", "stock", "", "clerk", "pw"}
            << "Provider=PostgreSQL;Host=db.local;Port=5433;Database=stock;User ID=clerk;Password=pw";
        QTest::newRow("ODBC") << 2 << QStringList{"", "", "", "Stock", "clerk", ""}
                              << "Provider=MSDASQL;DSN=Stock;UID=clerk";
        // A primary and its standby: the one that takes writes, whichever it is now.
        QTest::newRow("PostgreSQL, two hosts")
            << 1 << QStringList{"db1.local,db2.local", "5432,5433", "stock", "", "clerk", ""}
            << "Provider=PostgreSQL;Host=db1.local,db2.local;Port=5432,5433;Database=stock;"
               "User ID=clerk;Target Session Attrs=read-write";
        // A semicolon separates settings, so a value that contains one is put in quotes.
        QTest::newRow("value with a semicolon") << 1 << QStringList{"h", "", "d", "", "u", "a;b"}
                                                << "Provider=PostgreSQL;Host=h;Database=d;User ID=u;Password=\"a;b\"";
        // Whatever is typed stays one value: a quote inside a quoted value is doubled, so that it
        // cannot end the value early and add a setting of its own.
        QTest::newRow("value with quotes and semicolons")
            << 1 << QStringList{"h", "", "d", "", "u", "x\";Host=elsewhere;y=\""}
            << "Provider=PostgreSQL;Host=h;Database=d;User ID=u;Password=\"x\"\";Host=elsewhere;y=\"\"\"";
        // The typed text is "pw" with its quotes. Doubling both gives two at each end, and the
        // enclosing pair makes three.
        QTest::newRow("value starting with a quote")
            << 1 << QStringList{"h", "", "d", "", "u", "\"pw\""}
            << "Provider=PostgreSQL;Host=h;Database=d;User ID=u;Password=\"\"\"pw\"\"\"";
    }
    void connectionStrings()
    {
        QFETCH(int, provider);
        QFETCH(QStringList, fields);
        QFETCH(QString, expected);
        DataLinkSource source;
        // The cast relies on the order of the enum: 0 is SQLite, 1 PostgreSQL and 2 ODBC, as the
        // expected strings show.
        source.provider = DataLinkSource::Provider(provider);
        (provider == 0 ? source.file : source.host) = fields[0];
        source.port = fields[1];
        source.database = fields[2];
        source.dataSourceName = fields[3];
        source.user = fields[4];
        source.password = fields[5];
        QCOMPARE(source.connectionString(), expected);
        // Parsing the string and building it again must give the same text, so no setting gets
        // lost or changes its place on the way.
        const DataLinkSource back = DataLinkSource::fromConnectionString(expected);
        QCOMPARE(back.connectionString(), expected);
        QCOMPARE(back.password, fields[5]);
        QCOMPARE(provider == 0 ? back.file : back.host, fields[0]);
        // Kept for the run without its password, the string names the same source.
        QString password;
        // Gives back the string without the password and hands the password out through the
        // pointer, with its quoting undone.
        const QString stored = DbInternal::withoutPassword(expected, &password);
        QCOMPARE(password, fields[5]);
        QCOMPARE(DataLinkSource::fromConnectionString(stored).host, provider == 0 ? QString() : fields[0]);
        // The word occurs only inside one row's password. If the quoted value ended too early,
        // "Host=elsewhere" would stay behind in the stored string.
        QVERIFY(!stored.contains(QLatin1String("elsewhere")));
    }
};

// The class is declared in a .cpp file, so the code moc generates for it has to be included after
// it.
QTEST_MAIN(TestDataLinkWindow)
#include "TestDataLinkWindow.moc"
