/*
 * Reopens the stored working state and lets the user link the lookups to another data source.
 * Settings are read into the shared atf() and records(), a database file or folder that has moved
 * is looked for in the program folder, and the menus, buttons and manager window are then set to
 * match. ConnectDatabase expects the Atf.ini values to be loaded already, as
 * mnuFileOpenDatabase_Click does before calling it. The Data Link command goes from picking a
 * source to mapping its tables and then to showing them, and stops early when a step yields
 * nothing.
 */
#include "app/DatabaseConnection.h"

#include "app/ManagerWindowState.h"
#include "app/Program.h"
#include "database/Database.h"
#include "database/DatabaseInternal.h"
#include "database/MapLookupFileSchema.h"
#include "database/RFManager.h"
#include "app/Program.h"
#include "app/RFReadingCommands.h"
#include "reading/RFReadingFile.h"
#include "shell/ErrorLog.h"
#include "app/MainWindowState.h"
#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"
#include "template/Records.h"
#include "template/SettingsFiles.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Holds the mapping dialog that mnuFileDataLink_Click runs. The static is built on first use, so
// it exists however early setMapLookupFileDialog is called; while it is empty the command skips
// the mapping step.
std::function<void()>& mapLookupFileDialog()
{
    static std::function<void()> show;
    return show;
}

const QString Main = QStringLiteral("mdiMain");
const QString Module = QStringLiteral("FileIO");

// Adds n to the progress value, capped at maximum, and lets the window redraw. A null progress
// means that no window is shown, so callers need no test of their own.
void advance(ConnectProgress* progress, int n)
{
    if (!progress)
        return;
    ConnectProgress& p = *progress;
    p.value = qMin(p.value + n, p.maximum);
    if (p.onAdvance)
        p.onAdvance(p.value);
}

void warnMissing(const QString& path)
{
    dialogs().message(Dialogs::Icon::Warning, Dialogs::Buttons::Ok, RT(218), path + RT(219));
}

// The same text goes to the log and to the user, so an entry in the log can be matched with what
// was seen on screen. The log comes first, before the warning waits for an answer.
void tellMovedFile(const QString& procedure, qint64 number, const QString& stored, const QString& used)
{
    const QString text = stored + RT(472) + used;
    LogNotice(Module, procedure, number, text);
    dialogs().warning(RT(218), text);
}

bool lookupExistsAny()
{
    // Lookups are numbered from 1, so slot 0 of the array is not looked at.
    for (int i = 1; i <= 3; ++i) {
        if (atf().LookupExists[size_t(i)])
            return true;
    }
    return false;
}

}

// A failure is logged and a missing file is warned about independently of each other; the result
// is the read's own verdict, not whether something was told.
bool tellMissingSettings(const SettingsRead& read)
{
    if (read.failure)
        LogError(*read.failure);
    if (!read.missing.isEmpty())
        dialogs().warning(RT(218), QDir::toNativeSeparators(read.missing) + RT(219));
    return bool(read);
}

void setMapLookupFileDialog(std::function<void()> show)
{
    mapLookupFileDialog() = std::move(show);
}

// Only looks for the key "Provider=" in any letter case. It does not open a connection, so a true
// result says nothing about whether the source can be reached.
bool CheckConnectionString()
{
    return atf().ConnectionString.toUpper().contains(QLatin1String("PROVIDER="));
}

bool CheckDatabaseFile()
{
    return guarded(Module, QStringLiteral("CheckDatabaseFile"), []() -> bool {
        // The upper-case copy serves the searches only. The path itself is cut from the stored
        // string, because its letter case matters on some file systems.
        const QString& cs = atf().ConnectionString;
        const QString upper = cs.toUpper();
        // Positions counted from 1, as the path is cut out of the string as stored.
        const qsizetype start = (upper.indexOf(QLatin1String("DATA SOURCE=")) + 1) + 12;
        // The 7 is the length of "Dbf.mdb" and the 12 above that of "Data Source=", so start and
        // end both stand just behind the text they searched for.
        const qsizetype end = (upper.indexOf(QLatin1String("DBF.MDB")) + 1) + 7;
        // In "Provider=X;Data Source=C:/a/Dbf.mdb" start is 24 and end is 36, so the 12 characters
        // of C:/a/Dbf.mdb are cut out.
        const qsizetype length = qAbs(end - start);
        // A string that stops right after "Data Source=" puts start one past its end, and there is
        // no path to test.
        if (start < 1 || start > cs.size())
            return false;
        const QString path = cs.mid(start - 1, length);
        return !path.isEmpty() && QFileInfo(path).isFile();
    });
}

// Swaps only the path inside ConnectionString and leaves the provider and other settings as they
// are. The change is made in memory.
bool FollowDatabaseFile(bool tell)
{
    AtfProperty& a = atf();
    const QString stored = databaseFileOf(a.ConnectionString);
    // A relative path is left alone, and so is a file that still exists where the settings say.
    if (stored.isEmpty() || !QFileInfo(stored).isAbsolute() || QFileInfo::exists(stored))
        return false;
    const QString here = runtimeFiles().path(QFileInfo(stored).fileName());
    if (here == stored || !QFileInfo(here).isFile())
        return false;
    // The path is replaced only where it stands literally in the string; if databaseFileOf
    // returned it in another form, nothing changes and the result is false.
    const qsizetype at = a.ConnectionString.indexOf(stored);
    if (at < 0)
        return false;
    a.ConnectionString.replace(at, stored.size(), here);
    if (tell)
        tellMovedFile(QStringLiteral("FollowDatabaseFile"), ErrorNumber::FileNotFound, stored, here);
    return true;
}

void FollowReadingFolder(bool tell)
{
    RFReadingProperty& r = records().rf;
    // Only the folder is tested, not the file in it: an existing folder without the file is kept.
    if (r.FileName.isEmpty() || r.Directory.isEmpty() || QFileInfo(r.Directory).isDir())
        return;
    // A folder of the same name in this program folder, or else the program folder itself (where
    // the file is unless the user chose another folder).
    const RuntimeFiles& files = runtimeFiles();
    // For a stored D:/old/Data this is the folder Data inside the program folder. A path without a
    // last name would lead to the program folder with a trailing slash, which the test below turns
    // into the plain program folder.
    const QString named = files.path(QFileInfo(QDir::cleanPath(r.Directory)).fileName());
    const QString here =
        QFileInfo(named).isDir() && named != files.programDir + QLatin1Char('/') ? named : files.programDir;
    const QString stored = r.Directory;
    r.Directory = here;
    if (tell)
        tellMovedFile(QStringLiteral("FollowReadingFolder"), ErrorNumber::PathNotFound,
                      stored + QLatin1Char('/') + r.FileName, here + QLatin1Char('/') + r.FileName);
}

bool DatabaseFileAtStart()
{
    // The second check is needed because FollowDatabaseFile accepts a file of any name, while
    // CheckDatabaseFile looks for a path that ends in Dbf.mdb.
    if (CheckDatabaseFile() || (FollowDatabaseFile(true) && CheckDatabaseFile()))
        return true;
    QString stored = databaseFileOf(atf().ConnectionString);
    // When no file can be read out of the connection string, the message names the whole string
    // instead.
    if (stored.isEmpty())
        stored = atf().ConnectionString;
    const QString text = stored + RT(219);
    LogNotice(Module, QStringLiteral("DatabaseFileAtStart"), ErrorNumber::FileNotFound, text);
    dialogs().warning(RT(218), text);
    return false;
}

// Decides whether the Database entry can be used, and under which caption, by reading Atf.ini on
// trial. It overwrites atf() and resets it again, so it must not run while a template is open.
void EnableDatabaseSelection()
{
    guarded(Main, QStringLiteral("EnableDatabaseSelection"), [] {
        const RuntimeFiles& files = runtimeFiles();
        bool enabled = false;
        int captionText = 82;
        int entryText = 103;
        if (QFileInfo::exists(files.atfIni) && QFileInfo::exists(files.formIni)) {
            if (!tellMissingSettings(ReadAtfIniProperty(atf(), runtimeFiles()))) {
                InitialAtfProperty(atf(), runtimeFiles());
            } else {
                if (QFileInfo::exists(files.dbfIni) && atf().LookupQuantity > 0) {
                    if (CheckConnectionString()) {
                        captionText = 82;
                        entryText = 103;
                        enabled = true;
                    }
                    // For type 1 the file decides alone and overrides the result of the provider
                    // test. The search in the program folder stays silent here: its change is
                    // dropped by the reset below, and ConnectDatabase repeats it with a message.
                    if (atf().DatabaseType == 1) {
                        FollowDatabaseFile(false);
                        enabled = CheckDatabaseFile();
                    }
                } else if (QFileInfo::exists(files.rfreadingIni) && atf().RFReadingForm) {
                    captionText = 83;
                    entryText = 104;
                    enabled = true;
                }
                // Read only to decide: no template stays loaded.
                InitialAtfProperty(atf(), runtimeFiles());
            }
        }
        // With nothing to open, the entry goes back to the database captions, whichever branch was
        // taken above.
        if (!enabled) {
            captionText = 82;
            entryText = 103;
        }
        MainWindowState& w = Program::running().mainWindow();
        w.menu(Menu::mnuFileOpenDatabase).caption = RT(captionText);
        w.buttonMenu(ButtonEntry::Database).caption = RT(entryText);
        w.menu(Menu::mnuFileOpenDatabase).enabled = enabled;
        w.buttonMenu(ButtonEntry::Database).enabled = enabled;
        w.notify();
    });
}

void mnuFileOpenDatabase_Click()
{
    guarded(Main, QStringLiteral("mnuFileOpenDatabase_Click"), [] {
        // A template that is already loaded must not be overwritten by reading the settings again.
        if (lookupExistsAny() || atf().RFReadingForm)
            return;
        if (tellMissingSettings(ReadAtfIniProperty(atf(), runtimeFiles())))
            ConnectDatabase(nullptr);
    });
}

// Restores the state in the order forms, database, received data, and touches the windows only
// after these reads. A step that cannot go on sets flags and returns false, and the code after the
// lambda uses the flags to choose what to reset.
void ConnectDatabase(ConnectProgress* progress)
{
    guarded(Module, QStringLiteral("ConnectDatabase"), [progress] {
        const RuntimeFiles& files = runtimeFiles();
        MainWindowState& w = Program::running().mainWindow();
        bool stateFailed = false;
        bool databaseFailed = false;
        bool readingFailed = false;

        auto run = [&]() -> bool {
            if (atf().FormQuantity >= 1 && !tellMissingSettings(ReadFormIniProperty(records(), runtimeFiles()))) {
                stateFailed = true;
                return false;
            }
            // The steps add 10, 20, 15 and four times 5, so a value that starts at 0 ends at 65 of
            // 100.
            advance(progress, 10);
            if (atf().LookupQuantity >= 1) {
                // Must come before the check below, which would otherwise reject a database that
                // merely moved with its program folder.
                FollowDatabaseFile(true);
                // The file test counts for type 1 only; a linked source, type 2, needs no more
                // than a provider in its string.
                if (!CheckConnectionString() || (!CheckDatabaseFile() && atf().DatabaseType == 1)) {
                    warnMissing(files.dbfIni);
                    stateFailed = databaseFailed = true;
                    return false;
                }
                if (!tellMissingSettings(ReadDatabaseIniProperty(records(), runtimeFiles()))) {
                    stateFailed = databaseFailed = true;
                    return false;
                }
            }
            advance(progress, 20);
            if (atf().RFReadingForm) {
                if (!QFileInfo::exists(files.rfreadingIni)) {
                    warnMissing(files.rfreadingIni);
                    stateFailed = readingFailed = true;
                    return false;
                }
                // A failed read is only logged and the opening goes on, unlike the missing file
                // above. The folder has to be settled before CreateRFReadingFile uses it.
                LogErrorIf(ReadRFReadingIniProperty(records().rf, runtimeFiles()));
                FollowReadingFolder(true);
                CreateRFReadingFile(Program::running().readingFile());
            }
            advance(progress, 15);
            for (Menu name :
                 {Menu::mnuFileOpenATF, Menu::mnuFileOpenDatabase, Menu::mnuFileConvertData, Menu::mnuFileDataLink})
                w.menu(name).enabled = false;
            for (Menu name : {Menu::mnuFileClose, Menu::mnuFilePreferences, Menu::mnuHelpAboutATF})
                w.menu(name).enabled = true;
            advance(progress, 5);
            // Lookups take precedence over the received-data form for the captions and the focus,
            // while the buttons of both are shown when both exist. Two lookups add "(2)" to the
            // captions.
            const int lookups = atf().LookupQuantity;
            if (lookups > 0) {
                const QString count = QStringLiteral("(") + QString::number(lookups) + QStringLiteral(")");
                w.menu(Menu::mnuFileOpenDatabase).caption = RT(103) + count;
                w.menu(Menu::mnuFileClose).caption = RT(220) + count;
                w.menu(Menu::mnuFileSaveAs).enabled = true;
                w.menu(Menu::mnuFilePrint).enabled = true;
            } else if (atf().RFReadingForm) {
                w.menu(Menu::mnuFileOpenDatabase).caption = RT(104);
                w.menu(Menu::mnuFileClose).caption = RT(221);
            }
            advance(progress, 5);
            w.button(Button::OpenFile).visible = false;
            w.button(Button::Bar1).visible = false;
            if (lookups > 0) {
                for (Button key : MainWindowState::TableButtons)
                    w.button(key).visible = true;
            }
            if (atf().RFReadingForm) {
                for (Button key : {Button::Setting, Button::Stop, Button::Bar6})
                    w.button(key).visible = true;
            }
            w.notify();
            advance(progress, 5);
            records().DatabaseOpen = true;
            ManagerWindowState& m = Program::running().managerWindow();
            m.load();
            if (lookups >= 1)
                m.focus = QStringLiteral("listDB");
            else if (atf().RFReadingForm)
                m.focus = QStringLiteral("txtRecord");
            m.notify();
            advance(progress, 5);
            return true;
        };

        // Each false return in run has set stateFailed, so the lines below are reached only after
        // a failed step.
        if (run() || !stateFailed)
            return;
        InitialAtfProperty(atf(), runtimeFiles());
        InitialFormProperty(records());
        // The database and received-data records are put back only when their own step failed; the
        // Atf and form properties are put back in either case.
        if (databaseFailed)
            InitialDatabasePropery(records());
        if (readingFailed)
            InitialRFReadingProperty(records().rf, runtimeFiles());
        w.menu(Menu::mnuFileOpenDatabase).enabled = false;
        w.buttonMenu(ButtonEntry::Database).enabled = false;
        w.notify();
    });
}

void mnuFileDataLink_Click()
{
    guarded(Main, QStringLiteral("mnuFileDataLink_Click"), [] {
        ManagerWindowState& m = Program::running().managerWindow();
        m.tab = 0;
        m.notify();
        // Zero stands for a cancelled dialog, a source that could not be opened or one without
        // tables. ConnectionString is then unchanged.
        if (DataLinkProperties() <= 0)
            return;
        // The dialog reads the tables through atf().ConnectionString, so it can run only after
        // DataLinkProperties has stored the pick.
        if (mapLookupFileDialog())
            mapLookupFileDialog()();
        // A single lookup left without a table ends the command before DataLink is set and before
        // a menu or button changes.
        for (int i = 1; i <= atf().LookupQuantity; ++i) {
            if (!lookupProperty(i).hasTable())
                return;
        }
        atf().DataLink = true;
        InitialRFManagerComponents(Program::running().manager());
        MainWindowState& w = Program::running().mainWindow();
        w.menu(Menu::mnuFileConvertData).enabled = false;
        w.menu(Menu::mnuFileDataLink).enabled = false;
        for (Menu name : {Menu::mnuFileSaveAs, Menu::mnuFilePrint, Menu::mnuFilePreferences, Menu::mnuHelpAboutATF})
            w.menu(name).enabled = true;
        for (Button key : {Button::Convert, Button::DataLink, Button::Bar3})
            w.button(key).visible = false;
        for (Button key : MainWindowState::TableButtons)
            w.button(key).visible = true;
        // Type 2 spares this source the Dbf.mdb file test that ConnectDatabase and
        // EnableDatabaseSelection apply to type 1.
        atf().DatabaseType = 2;
        w.tmrRFManager.setInterval(ViewRefresh::IntervalMs);
        w.tmrRFManager.start();
        w.notify();
    });
}

// Returns the number of tables in the picked source and stores its connection string when there is
// at least one.
int DataLinkProperties()
{
    return guarded(Module, QStringLiteral("DataLinkProperties"), []() -> int {
        // The pick and the opening may fail (cancelled, unreachable): the schema step then finds a
        // closed connection, which means "nothing picked".
        QString picked;
        Connection connection;
        try {
            DataLinkDialog dialog;
            if (dialogs().exec(dialog))
                picked = dialog.connectionString;
            QString password;
            // The password is taken out first, so the string that reaches ConnectionString does
            // not carry it. It is remembered before the opening, which is given the stripped
            // string.
            const QString stored = DbInternal::withoutPassword(picked, &password);
            if (!password.isEmpty())
                DbInternal::rememberPassword(stored, password);
            picked = stored;
            connection.open(picked);
        } catch (const Failure&) {}
        try {
            if (!connection.isOpen())
                throw DbError(DbError::ConnectionClosed,
                              QStringLiteral("Operation is not allowed when the object is closed."));
            int count = 0;
            for (const SchemaRow& row : connection.openSchemaTables()) {
                // Only rows of type TABLE count, in any letter case: rows TABLE, table and VIEW
                // give 2.
                if (row.TABLE_TYPE.compare(QLatin1String("TABLE"), Qt::CaseInsensitive) == 0)
                    ++count;
            }
            connection.close();
            // A data source without a table changes nothing.
            if (count > 0)
                atf().ConnectionString = picked;
            return count;
        } catch (const DbError& e) {
            // A closed connection is the expected sign of no pick and becomes 0. Other database
            // errors are passed on to the guard around this function.
            if (e.number() == DbError::ConnectionClosed)
                return 0;
            throw;
        }
    });
}

void ShowMapLookupFile()
{
    // Failures while reading the tables go to the log through this callback. The source is
    // declared before the dialog that uses it, and so outlives it.
    DatabaseMappingSource source(atf().ConnectionString, [](const ProcedureFailure& failure) { LogError(failure); });
    MapLookupFile dialog(records(), dialogs(), source, Program::running().taskProgress());
    dialog.Form_Load();
    dialogs().exec(dialog);
    dialog.Form_Unload();
}

void installMapLookupFileDialog()
{
    setMapLookupFileDialog(&ShowMapLookupFile);
}

bool askDataLinkPassword(const QString& connectionString, const QString& user, QString* password)
{
    DataLinkPasswordDialog dialog;
    dialog.connectionString = connectionString;
    dialog.user = user;
    // On cancel the caller's password is left untouched, so it may be used only after a true
    // result.
    if (!dialogs().exec(dialog))
        return false;
    *password = dialog.password;
    return true;
}
