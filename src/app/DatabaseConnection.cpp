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

const QString Main = QStringLiteral("mdiMain");
const QString Module = QStringLiteral("FileIO");

void advance(ConnectProgress* progress, int n)
{
    if (!progress)
        return;
    ConnectProgress& p = *progress;
    p.value = qMin(p.value + n, p.maximum);
    if (p.onAdvance)
        p.onAdvance(p.value);
}

void warnMissing(Dialogs& dialogs, const QString& path)
{
    dialogs.message(Dialogs::Icon::Warning, Dialogs::Buttons::Ok, RT(218), path + RT(219));
}

void tellMovedFile(Dialogs& dialogs, const QString& procedure, qint64 number, const QString& stored,
                   const QString& used)
{
    const QString text = stored + RT(472) + used;
    LogNotice(Module, procedure, number, text);
    dialogs.warning(RT(218), text);
}

bool lookupExistsAny(const AtfProperty& atf)
{
    for (int i = 1; i <= 3; ++i) {
        if (atf.LookupExists[size_t(i)])
            return true;
    }
    return false;
}

}

bool tellMissingSettings(Dialogs& dialogs, const SettingsRead& read)
{
    if (read.failure)
        LogError(*read.failure);
    if (!read.missing.isEmpty())
        dialogs.warning(RT(218), QDir::toNativeSeparators(read.missing) + RT(219));
    return bool(read);
}

bool CheckConnectionString(const AtfProperty& atf)
{
    return atf.ConnectionString.toUpper().contains(QLatin1String("PROVIDER="));
}

bool CheckDatabaseFile(const AtfProperty& atf)
{
    return guarded(Module, QStringLiteral("CheckDatabaseFile"), [&atf]() -> bool {
        const QString& cs = atf.ConnectionString;
        const QString upper = cs.toUpper();
        // Positions counted from 1, as the path is cut out of the string as stored.
        const qsizetype start = (upper.indexOf(QLatin1String("DATA SOURCE=")) + 1) + 12;
        const qsizetype end = (upper.indexOf(QLatin1String("DBF.MDB")) + 1) + 7;
        const qsizetype length = qAbs(end - start);
        if (start < 1 || start > cs.size())
            return false;
        const QString path = cs.mid(start - 1, length);
        return !path.isEmpty() && QFileInfo(path).isFile();
    });
}

bool FollowDatabaseFile(Program& program, bool tell)
{
    AtfProperty& a = program.records().atf;
    const QString stored = databaseFileOf(a.ConnectionString);
    if (stored.isEmpty() || !QFileInfo(stored).isAbsolute() || QFileInfo::exists(stored))
        return false;
    const QString here = program.files().path(QFileInfo(stored).fileName());
    if (here == stored || !QFileInfo(here).isFile())
        return false;
    const qsizetype at = a.ConnectionString.indexOf(stored);
    if (at < 0)
        return false;
    a.ConnectionString.replace(at, stored.size(), here);
    if (tell)
        tellMovedFile(program.dialogs(), QStringLiteral("FollowDatabaseFile"), ErrorNumber::FileNotFound, stored, here);
    return true;
}

void FollowReadingFolder(Program& program, bool tell)
{
    RFReadingProperty& r = program.records().rf;
    if (r.FileName.isEmpty() || r.Directory.isEmpty() || QFileInfo(r.Directory).isDir())
        return;
    // A folder of the same name in this program folder, or else the program folder itself (where
    // the file is unless the user chose another folder).
    const RuntimeFiles& files = program.files();
    const QString named = files.path(QFileInfo(QDir::cleanPath(r.Directory)).fileName());
    const QString here =
        QFileInfo(named).isDir() && named != files.programDir + QLatin1Char('/') ? named : files.programDir;
    const QString stored = r.Directory;
    r.Directory = here;
    if (tell)
        tellMovedFile(program.dialogs(), QStringLiteral("FollowReadingFolder"), ErrorNumber::PathNotFound,
                      stored + QLatin1Char('/') + r.FileName, here + QLatin1Char('/') + r.FileName);
}

bool DatabaseFileAtStart(Program& program)
{
    const AtfProperty& atf = program.records().atf;
    if (CheckDatabaseFile(atf) || (FollowDatabaseFile(program, true) && CheckDatabaseFile(atf)))
        return true;
    QString stored = databaseFileOf(atf.ConnectionString);
    if (stored.isEmpty())
        stored = atf.ConnectionString;
    const QString text = stored + RT(219);
    LogNotice(Module, QStringLiteral("DatabaseFileAtStart"), ErrorNumber::FileNotFound, text);
    program.dialogs().warning(RT(218), text);
    return false;
}

void EnableDatabaseSelection(Program& program)
{
    guarded(Main, QStringLiteral("EnableDatabaseSelection"), [&program] {
        const RuntimeFiles& files = program.files();
        const AtfProperty& atf = program.records().atf;
        bool enabled = false;
        int captionText = 82;
        int entryText = 103;
        if (QFileInfo::exists(files.atfIni) && QFileInfo::exists(files.formIni)) {
            if (!tellMissingSettings(program.dialogs(), ReadAtfIniProperty(program.records().atf, files))) {
                InitialAtfProperty(program.records().atf, files);
            } else {
                if (QFileInfo::exists(files.dbfIni) && atf.LookupQuantity > 0) {
                    if (CheckConnectionString(atf)) {
                        captionText = 82;
                        entryText = 103;
                        enabled = true;
                    }
                    if (atf.DatabaseType == 1) {
                        FollowDatabaseFile(program, false);
                        enabled = CheckDatabaseFile(atf);
                    }
                } else if (QFileInfo::exists(files.rfreadingIni) && atf.RFReadingForm) {
                    captionText = 83;
                    entryText = 104;
                    enabled = true;
                }
                // Read only to decide: no template stays loaded.
                InitialAtfProperty(program.records().atf, files);
            }
        }
        if (!enabled) {
            captionText = 82;
            entryText = 103;
        }
        MainWindowState& w = program.mainWindow();
        w.menu(Menu::mnuFileOpenDatabase).caption = RT(captionText);
        w.buttonMenu(ButtonEntry::Database).caption = RT(entryText);
        w.menu(Menu::mnuFileOpenDatabase).enabled = enabled;
        w.buttonMenu(ButtonEntry::Database).enabled = enabled;
        w.notify();
    });
}

void mnuFileOpenDatabase_Click(Program& program)
{
    guarded(Main, QStringLiteral("mnuFileOpenDatabase_Click"), [&program] {
        const AtfProperty& atf = program.records().atf;
        if (lookupExistsAny(atf) || atf.RFReadingForm)
            return;
        if (tellMissingSettings(program.dialogs(), ReadAtfIniProperty(program.records().atf, program.files())))
            ConnectDatabase(program, nullptr);
    });
}

void ConnectDatabase(Program& program, ConnectProgress* progress)
{
    guarded(Module, QStringLiteral("ConnectDatabase"), [&program, progress] {
        const RuntimeFiles& files = program.files();
        Dialogs& dialogs = program.dialogs();
        const AtfProperty& atf = program.records().atf;
        MainWindowState& w = program.mainWindow();
        bool stateFailed = false;
        bool databaseFailed = false;
        bool readingFailed = false;

        auto run = [&]() -> bool {
            if (atf.FormQuantity >= 1 && !tellMissingSettings(dialogs, ReadFormIniProperty(program.records(), files))) {
                stateFailed = true;
                return false;
            }
            advance(progress, 10);
            if (atf.LookupQuantity >= 1) {
                FollowDatabaseFile(program, true);
                if (!CheckConnectionString(atf) || (!CheckDatabaseFile(atf) && atf.DatabaseType == 1)) {
                    warnMissing(dialogs, files.dbfIni);
                    stateFailed = databaseFailed = true;
                    return false;
                }
                if (!tellMissingSettings(dialogs, ReadDatabaseIniProperty(program.records(), files))) {
                    stateFailed = databaseFailed = true;
                    return false;
                }
            }
            advance(progress, 20);
            if (atf.RFReadingForm) {
                if (!QFileInfo::exists(files.rfreadingIni)) {
                    warnMissing(dialogs, files.rfreadingIni);
                    stateFailed = readingFailed = true;
                    return false;
                }
                LogErrorIf(ReadRFReadingIniProperty(program.records().rf, files));
                FollowReadingFolder(program, true);
                CreateRFReadingFile(program.readingFile());
            }
            advance(progress, 15);
            for (Menu name :
                 {Menu::mnuFileOpenATF, Menu::mnuFileOpenDatabase, Menu::mnuFileConvertData, Menu::mnuFileDataLink})
                w.menu(name).enabled = false;
            for (Menu name : {Menu::mnuFileClose, Menu::mnuFilePreferences, Menu::mnuHelpAboutATF})
                w.menu(name).enabled = true;
            advance(progress, 5);
            const int lookups = atf.LookupQuantity;
            if (lookups > 0) {
                const QString count = QStringLiteral("(") + QString::number(lookups) + QStringLiteral(")");
                w.menu(Menu::mnuFileOpenDatabase).caption = RT(103) + count;
                w.menu(Menu::mnuFileClose).caption = RT(220) + count;
                w.menu(Menu::mnuFileSaveAs).enabled = true;
                w.menu(Menu::mnuFilePrint).enabled = true;
            } else if (atf.RFReadingForm) {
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
            if (atf.RFReadingForm) {
                for (Button key : {Button::Setting, Button::Stop, Button::Bar6})
                    w.button(key).visible = true;
            }
            w.notify();
            advance(progress, 5);
            program.records().DatabaseOpen = true;
            ManagerWindowState& m = program.managerWindow();
            m.load();
            if (lookups >= 1)
                m.focus = QStringLiteral("listDB");
            else if (atf.RFReadingForm)
                m.focus = QStringLiteral("txtRecord");
            m.notify();
            advance(progress, 5);
            return true;
        };

        if (run() || !stateFailed)
            return;
        InitialAtfProperty(program.records().atf, files);
        InitialFormProperty(program.records());
        if (databaseFailed)
            InitialDatabasePropery(program.records());
        if (readingFailed)
            InitialRFReadingProperty(program.records().rf, files);
        w.menu(Menu::mnuFileOpenDatabase).enabled = false;
        w.buttonMenu(ButtonEntry::Database).enabled = false;
        w.notify();
    });
}

void mnuFileDataLink_Click(Program& program)
{
    guarded(Main, QStringLiteral("mnuFileDataLink_Click"), [&program] {
        ManagerWindowState& m = program.managerWindow();
        m.tab = 0;
        m.notify();
        if (DataLinkProperties(program) <= 0)
            return;
        if (program.mapLookupFileDialog())
            program.mapLookupFileDialog()();
        Records& records = program.records();
        AtfProperty& atf = records.atf;
        for (int i = 1; i <= atf.LookupQuantity; ++i) {
            if (!records.lookup[i].hasTable())
                return;
        }
        atf.DataLink = true;
        InitialRFManagerComponents(program.manager());
        MainWindowState& w = program.mainWindow();
        w.menu(Menu::mnuFileConvertData).enabled = false;
        w.menu(Menu::mnuFileDataLink).enabled = false;
        for (Menu name : {Menu::mnuFileSaveAs, Menu::mnuFilePrint, Menu::mnuFilePreferences, Menu::mnuHelpAboutATF})
            w.menu(name).enabled = true;
        for (Button key : {Button::Convert, Button::DataLink, Button::Bar3})
            w.button(key).visible = false;
        for (Button key : MainWindowState::TableButtons)
            w.button(key).visible = true;
        atf.DatabaseType = 2;
        w.tmrRFManager.setInterval(ViewRefresh::IntervalMs);
        w.tmrRFManager.start();
        w.notify();
    });
}

int DataLinkProperties(Program& program)
{
    return guarded(Module, QStringLiteral("DataLinkProperties"), [&program]() -> int {
        // The pick and the opening may fail (cancelled, unreachable): the schema step then finds a
        // closed connection, which means "nothing picked".
        QString picked;
        Connection connection;
        try {
            DataLinkDialog dialog(program.dialogs(), program.files());
            if (program.dialogs().exec(dialog))
                picked = dialog.connectionString;
            QString password;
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
                if (row.TABLE_TYPE.compare(QLatin1String("TABLE"), Qt::CaseInsensitive) == 0)
                    ++count;
            }
            connection.close();
            // A data source without a table changes nothing.
            if (count > 0)
                program.records().atf.ConnectionString = picked;
            return count;
        } catch (const DbError& e) {
            if (e.number() == DbError::ConnectionClosed)
                return 0;
            throw;
        }
    });
}

void ShowMapLookupFile(Program& program)
{
    DatabaseMappingSource source(program.records().atf.ConnectionString,
                                 [](const ProcedureFailure& failure) { LogError(failure); });
    MapLookupFile dialog(program.records(), program.dialogs(), source, program.taskProgress());
    dialog.Form_Load();
    program.dialogs().exec(dialog);
    dialog.Form_Unload();
}

void installMapLookupFileDialog(Program& program)
{
    program.setMapLookupFileDialog([&program] { ShowMapLookupFile(program); });
}

bool askDataLinkPassword(Dialogs& dialogs, const QString& connectionString, const QString& user, QString* password)
{
    DataLinkPasswordDialog dialog;
    dialog.connectionString = connectionString;
    dialog.user = user;
    if (!dialogs.exec(dialog))
        return false;
    *password = dialog.password;
    return true;
}
