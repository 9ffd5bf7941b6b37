/*
 * Turns a command line into a stored working state. parseOptions fills SetupOptions, StagedState
 * points the file paths of the run at staged names, and prepare drives the desktop commands while
 * handlers fill in their dialogs. Close then writes the staged files and commit renames them into
 * place. The order is binding: the paths are redirected before a command can write, the connection
 * string is corrected before Close saves it, and the commit comes after Close.
 */
#include "app/ProgramCommands.h"
#include "app/Program.h"
#include "app/StartUp.h"

#include "app/ConvertTextCommand.h"
#include "database/ConvertText.h"
#include "database/Database.h"
#include "database/DatabaseInternal.h"
#include "app/DatabaseConnection.h"
#include "database/MapLookupFileSchema.h"
#include "database/RFManager.h"
#include "reading/CharacterCode.h"
#include "reading/RFReadingDialog.h"
#include "shell/Dialogs.h"
#include "shell/ErrorLog.h"
#include "app/MainWindowState.h"
#include "app/ProgramMain.h"
#include "shell/RuntimeFiles.h"
#include "shell/Secrets.h"
#include "shell/Startup.h"
#include "template/MapLookupFile.h"
#include "app/OpenTemplateCommand.h"
#include "template/OpenTemplate.h"
#include "template/Records.h"
#include "template/SettingsFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSqlQuery>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

// ferrolink setup: prepares a working state without a screen, the way a user would with the
// window: opens a template, converts its lookup files or maps them onto a linked database, sets the
// received-data file, stores the link settings and closes the template, which saves the state that
// the next start (or serve) reopens. Every question is answered from the options. The new state is
// made beside the old one and takes its place only when it is complete (StagedState).

namespace {

// Returned when preparing or committing fails; unusable arguments or a missing program folder give
// UsageExitCode.
constexpr int SetupFailedExitCode = 1;
constexpr int UsageExitCode = 2;

void logLine(const QString& line)
{
    // Messages repeat option values, among them the connection string of --datalink, so each line
    // is masked before it is written.
    std::fprintf(stderr, "%s\n", Secrets::masked(line).toLocal8Bit().constData());
    std::fflush(stderr);
}

// The value of one --map: "2=ITEMS:CODE,NAME" gives table ITEMS with the columns CODE and NAME,
// stored under lookup 2.
struct Mapping
{
    QString table;
    QStringList columns; // empty: the columns at the same positions, as the dialog proposes
};

struct SetupOptions
{
    QString templatePath;
    // A lookup given twice stays in the list twice and is converted twice, in that order.
    QList<QPair<int, QString>> conversions; // in the order given
    bool stamp = false;
    QString datalink;
    // Keyed by lookup number; a second --map for the same lookup replaces the first.
    QMap<int, Mapping> mappings;
    QString readingFile;
    // 0 overwrite, 1 append, 2 new, handed to cboFileMode as it is. Unset leaves the choice the
    // dialog loaded.
    std::optional<int> readingMode;
    std::optional<int> readingStamp; // -1 off, 0 before, 1 after
    std::optional<QPair<int, int>> readingReplace;
    bool noCr = false;
    bool noLf = false;
    bool linkOn = false;
    std::optional<int> port;
    std::optional<int> slotCount;

    // Whether at least one reading option was given. An optional counts as given whatever its
    // value, so "--reading-stamp off", stored as -1, counts too.
    bool readingOptions() const
    {
        return !readingFile.isEmpty() || readingMode || readingStamp || readingReplace || noCr || noLf;
    }
};

// "L=VALUE" with L a lookup number 1..3.
bool lookupAssignment(const QString& text, int* lookup, QString* value)
{
    // Only the first equals sign splits, so the value may hold more of them: "2=a=b.txt" is lookup
    // 2 with the file a=b.txt. Without one, or with nothing before it, ok stays false and the text
    // is refused.
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    bool ok = false;
    *lookup = eq > 0 ? text.left(eq).toInt(&ok) : 0;
    *value = text.mid(eq + 1);
    return ok && *lookup >= 1 && *lookup <= 3 && !value->isEmpty();
}

// A character given as itself or as its decimal code.
std::optional<int> characterCode(const QString& text)
{
    bool number = false;
    const int code = text.toInt(&number);
    // A single digit is a character, not a code: "7" goes on to the character branch, while "07"
    // is code 7 and "65" is code 65. "300" is a number out of range and is refused.
    if (number && text.size() > 1)
        return code >= 1 && code <= 255 ? std::optional<int>(code) : std::nullopt;
    if (text.size() != 1)
        return std::nullopt;
    const int c = codeOfFirstCharacter(text);
    return c >= 1 && c <= 255 ? std::optional<int>(c) : std::nullopt;
}

bool parseOptions(const QStringList& args, SetupOptions* o, QString* error)
{
    // Moves the caller's index onto the value, so that the loop's own step then lands on the next
    // option.
    const auto value = [&](qsizetype& i) -> std::optional<QString> {
        if (i + 1 >= args.size()) {
            *error = args.at(i) + QStringLiteral(" needs a value");
            return std::nullopt;
        }
        return args.at(++i);
    };
    const auto number = [&](const QString& name, const QString& text, int low, int high) -> std::optional<int> {
        bool ok = false;
        const int n = text.toInt(&ok);
        if (!ok || n < low || n > high) {
            *error = QStringLiteral("%1 must be a whole number from %2 to %3, not %4")
                         .arg(name)
                         .arg(low)
                         .arg(high)
                         .arg(text);
            return std::nullopt;
        }
        return n;
    };

    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString arg = args.at(i);
        if (arg == QLatin1String("--no-cr")) {
            o->noCr = true;
            continue;
        }
        if (arg == QLatin1String("--no-lf")) {
            o->noLf = true;
            continue;
        }
        if (arg == QLatin1String("--link-on")) {
            o->linkOn = true;
            continue;
        }
        // A new option with a value needs an entry here and a branch below. Without the entry it
        // is refused as unknown; without the branch its value would be dropped silently.
        static const QStringList valued = {
            QStringLiteral("--template"),     QStringLiteral("--convert"),       QStringLiteral("--stamp"),
            QStringLiteral("--datalink"),     QStringLiteral("--map"),           QStringLiteral("--reading-file"),
            QStringLiteral("--reading-mode"), QStringLiteral("--reading-stamp"), QStringLiteral("--reading-replace"),
            QStringLiteral("--port"),         QStringLiteral("--slots")};
        // Checked before the value is fetched, so a mistyped last option is reported as unknown
        // and not as lacking a value.
        if (!valued.contains(arg)) {
            *error = QStringLiteral("unknown argument ") + arg;
            return false;
        }
        const std::optional<QString> v = value(i);
        if (!v)
            return false;
        if (arg == QLatin1String("--template")) {
            o->templatePath = *v;
        } else if (arg == QLatin1String("--convert")) {
            int lookup = 0;
            QString file;
            if (!lookupAssignment(*v, &lookup, &file)) {
                *error = QStringLiteral("--convert takes L=FILE with L from 1 to 3, not ") + *v;
                return false;
            }
            o->conversions.append({lookup, file});
        } else if (arg == QLatin1String("--stamp")) {
            if (*v != QLatin1String("yes") && *v != QLatin1String("no")) {
                *error = QStringLiteral("--stamp takes yes or no, not ") + *v;
                return false;
            }
            o->stamp = *v == QLatin1String("yes");
        } else if (arg == QLatin1String("--datalink")) {
            o->datalink = *v;
        } else if (arg == QLatin1String("--map")) {
            int lookup = 0;
            QString target;
            if (!lookupAssignment(*v, &lookup, &target)) {
                *error = QStringLiteral("--map takes L=TABLE[:COLUMN,...] with L from 1 to 3, not ") + *v;
                return false;
            }
            Mapping mapping;
            // The first colon ends the table name; what follows is the column list. No colon
            // leaves the list empty, which keeps the proposed columns.
            const qsizetype colon = target.indexOf(QLatin1Char(':'));
            mapping.table = colon < 0 ? target : target.left(colon);
            if (colon >= 0)
                mapping.columns = target.mid(colon + 1).split(QLatin1Char(','));
            // "ITEMS:" splits into one empty column name and is refused here, as is a doubled
            // comma in the list.
            if (mapping.table.isEmpty() || mapping.columns.contains(QString())) {
                *error = QStringLiteral("--map names an empty table or column: ") + *v;
                return false;
            }
            o->mappings.insert(lookup, mapping);
        } else if (arg == QLatin1String("--reading-file")) {
            o->readingFile = *v;
        } else if (arg == QLatin1String("--reading-mode")) {
            // The position in the list is the stored mode, so the order of the words matters.
            const int mode =
                QStringList{QStringLiteral("overwrite"), QStringLiteral("append"), QStringLiteral("new")}.indexOf(*v);
            if (mode < 0) {
                *error = QStringLiteral("--reading-mode takes overwrite, append or new, not ") + *v;
                return false;
            }
            o->readingMode = mode;
        } else if (arg == QLatin1String("--reading-stamp")) {
            const int stamp =
                QStringList{QStringLiteral("off"), QStringLiteral("before"), QStringLiteral("after")}.indexOf(*v);
            if (stamp < 0) {
                *error = QStringLiteral("--reading-stamp takes off, before or after, not ") + *v;
                return false;
            }
            // List positions 0, 1 and 2 become -1, 0 and 1; from 0 up the number is the index that
            // cboTimeStampStyle takes.
            o->readingStamp = stamp - 1;
        } else if (arg == QLatin1String("--reading-replace")) {
            // FROM:TO, each a character or its decimal code; ":" itself is written as 58.
            const qsizetype colon = v->size() == 3 && v->at(1) == QLatin1Char(':') ? 1 : v->indexOf(QLatin1Char(':'));
            // "13:10" splits at position 2 into the codes 13 and 10. With no colon, or with one at
            // position 0, both sides stay unset and the value is refused.
            const std::optional<int> from = colon > 0 ? characterCode(v->left(colon)) : std::nullopt;
            const std::optional<int> to = colon > 0 ? characterCode(v->mid(colon + 1)) : std::nullopt;
            if (!from || !to) {
                *error = QStringLiteral("--reading-replace takes FROM:TO, characters or codes 1 to 255, not ") + *v;
                return false;
            }
            o->readingReplace = qMakePair(*from, *to);
        } else if (arg == QLatin1String("--port")) {
            // The condition tests whether number returned a value, not whether that value is zero;
            // the error text is already set then.
            if (!(o->port = number(arg, *v, 1, 32766)))
                return false;
        } else if (arg == QLatin1String("--slots")) {
            if (!(o->slotCount = number(arg, *v, 1, 100)))
                return false;
        }
    }
    // The options that depend on each other are checked after the loop, so they may come in any
    // order.
    if (o->templatePath.isEmpty()) {
        *error = QStringLiteral("--template is required");
        return false;
    }
    if (!o->mappings.isEmpty() && o->datalink.isEmpty()) {
        *error = QStringLiteral("--map needs --datalink");
        return false;
    }
    if (!o->datalink.isEmpty() && !o->conversions.isEmpty()) {
        *error = QStringLiteral("give either --convert or --datalink: a working database is one or the other");
        return false;
    }
    if (o->readingOptions() && o->readingFile.isEmpty()) {
        *error = QStringLiteral("the reading options need --reading-file");
        return false;
    }
    return true;
}

// Fills frmRFReading from the options and presses OK.
bool answerReadingDialog(const SetupOptions& o, ModalDialog& modal)
{
    auto* dialog = dynamic_cast<RFReadingDialog*>(&modal);
    if (!dialog)
        return false;
    // Can still be empty here: parseOptions asks for the file only when another reading option is
    // given, but the template alone can bring up this dialog.
    if (o.readingFile.isEmpty()) {
        logLine(QStringLiteral("setup: the template writes RF readings: give --reading-file"));
        return false;
    }
    const QFileInfo file(o.readingFile);
    dialog->txtDirectory = file.absolutePath();
    dialog->txtFileName = file.fileName();
    if (o.readingMode)
        dialog->cboFileMode = *o.readingMode;
    // Unlike the mode, both line ends are set on every run: without --no-cr and --no-lf they are
    // switched on, whatever the dialog had loaded.
    dialog->chkAddReturn = !o.noCr;
    dialog->chkAddLineFeed = !o.noLf;
    if (o.readingReplace) {
        dialog->chkAddReplace = true;
        dialog->txtReplace1 = QString::number(o.readingReplace->first);
        dialog->txtReplace2 = QString::number(o.readingReplace->second);
    }
    if (o.readingStamp) {
        // Off clears the check box and leaves the style alone, since -1 is no index of it.
        dialog->chkAddTimeStamp = *o.readingStamp >= 0;
        if (*o.readingStamp >= 0)
            dialog->cboTimeStampStyle = *o.readingStamp;
    }
    return dialog->cmdOK_Click();
}

// Chooses every lookup's table and columns in frmMapLookupFile and presses OK.
bool answerMappingDialog(const SetupOptions& o, ModalDialog& modal)
{
    auto* dialog = dynamic_cast<MapLookupFile*>(&modal);
    if (!dialog)
        return false;
    if (dialog->cboTable.isEmpty()) {
        logLine(QStringLiteral("setup: the linked database has no table"));
        return false;
    }
    // Each lookup is made the current one, because selectTable takes no lookup number. The click
    // counts from 0 and the options from 1. A lookup without a mapping keeps what the dialog
    // proposes.
    for (int n = 1; n <= dialog->cboLookup.size(); ++n) {
        dialog->cboLookup_Click(n - 1);
        const auto it = o.mappings.constFind(n);
        if (it == o.mappings.constEnd())
            continue;
        if (!dialog->selectTable(it->table)) {
            logLine(QStringLiteral("setup: lookup %1: the linked database has no table %2").arg(n).arg(it->table));
            return false;
        }
        if (it->columns.isEmpty())
            continue;
        const int rows = dialog->rowCount(n);
        // The count has to match exactly: two names for a lookup of three columns are refused
        // before a column is changed.
        if (it->columns.size() != rows) {
            logLine(QStringLiteral("setup: lookup %1 has %2 columns, --map names %3")
                        .arg(n)
                        .arg(rows)
                        .arg(it->columns.size()));
            return false;
        }
        // Rows count from 1 and the names from 0, so row 1 takes the first name given.
        for (int row = 1; row <= rows; ++row) {
            if (!dialog->selectColumn(row, it->columns.at(row - 1))) {
                logLine(QStringLiteral("setup: lookup %1: table %2 has no column %3 for column %4")
                            .arg(n)
                            .arg(it->table, it->columns.at(row - 1))
                            .arg(row));
                return false;
            }
        }
    }
    return dialog->cmdOK_Click();
}

// The new working state is made under names of its own in the program folder (Atf.ini.setup and so
// on: every path of the run points there) and renamed over the old state only when it is complete.
// A setup that fails, or ends on the way, leaves the old state as it was.
class StagedState
{
public:
    static constexpr const char* Suffix = ".setup";

    // Keeps a reference to files and pointers to its members, so files must outlive this object. A
    // second object on the same files would take the staged names for the real ones.
    explicit StagedState(RuntimeFiles& files) : m_files(files)
    {
        m_database = files.dbfMdb;
        // Settings last, Atf.ini the very last: it is what makes a state at all.
        for (QString* path : {&files.formIni, &files.dbfIni, &files.rfreadingIni, &files.winsockIni, &files.atfIni})
            m_settings.append({path, *path});
        // Files left by an interrupted run would be committed as if this run had made them, and
        // QFile::copy below does not overwrite. The list of settings must be filled by now, since
        // removeStaged walks it.
        removeStaged();
        // What the run does not write again stays: the link settings, and the received-data
        // settings unless the options replace them.
        for (const QString& real : {files.rfreadingIni, files.winsockIni}) {
            if (QFileInfo(real).isFile())
                QFile::copy(real, staged(real));
        }
        // Comes after the copying, which still reads the real names from files.
        for (Setting& setting : m_settings)
            *setting.path = staged(setting.real);
        files.dbfMdb = staged(m_database);
    }

    // Only gives the run its real paths back; the staged files are deleted by removeStaged, which
    // runSetup calls first.
    ~StagedState()
    {
        for (Setting& setting : m_settings)
            *setting.path = setting.real;
        m_files.dbfMdb = m_database;
    }

    // The connection string of the new database names the file it becomes.
    void nameRealDatabase(AtfProperty& atf)
    {
        // Only a connection string that names the staged file is changed; that of a linked
        // database does not match and stays.
        if (atf.ConnectionString == defaultConnectionString(staged(m_database)))
            atf.ConnectionString = defaultConnectionString(m_database);
    }

    // Puts the new state in place: the database first, then the settings files. withoutDatabase:
    // the state needs no database file (a template without lookups), and an old one goes.
    bool commit(bool withoutDatabase, QString* error)
    {
        // With neither a staged database nor withoutDatabase, the old database file is left where
        // it is.
        const QString newDatabase = staged(m_database);
        if (QFileInfo(newDatabase).isFile()) {
            if (!settleDatabase(newDatabase, error))
                return false;
            // The old file's log holds its own pages: folded into it first, then gone, so that it
            // is never read as the new file's log.
            if (QFileInfo(m_database).isFile()) {
                // Failing to fold the old log does not stop the commit, as the old file is about
                // to be replaced; its log files must still go.
                QString ignored;
                settleDatabase(m_database, &ignored);
            }
            if (!removeLogFiles(m_database, error) || !renameOver(newDatabase, m_database, error))
                return false;
            m_replacedAny = true;
        } else if (withoutDatabase && QFileInfo::exists(m_database)) {
            // Set before the removal, which may fail after deleting part of the old database;
            // after a rename it is enough to set it on success.
            m_replacedAny = true;
            if (!DatabaseFile::remove(m_database)) {
                *error = QStringLiteral("cannot remove ") + m_database;
                return false;
            }
        }
        // Puts the renamed database on disk before the settings that refer to it.
        syncFolder();
        for (const Setting& setting : std::as_const(m_settings)) {
            const QString from = staged(setting.real);
            if (QFileInfo(from).isFile()) {
                if (!renameOver(from, setting.real, error))
                    return false;
                m_replacedAny = true;
            } else if (QFileInfo(setting.real).isFile()) {
                // A settings file the new state did not write is removed, or old values would mix
                // with the new ones at the next start.
                if (!QFile::remove(setting.real)) {
                    *error = QStringLiteral("cannot remove ") + setting.real;
                    return false;
                }
                m_replacedAny = true;
            }
        }
        // Settles the renames of the settings too before success is reported.
        syncFolder();
        return true;
    }

    // Whether a commit that failed had already changed the old state.
    bool replacedAny() const { return m_replacedAny; }

    void removeStaged()
    {
        // Results are ignored: after a full commit these names no longer exist, and after a
        // failure whatever is left goes.
        for (const Setting& setting : std::as_const(m_settings))
            QFile::remove(staged(setting.real));
        DatabaseFile::remove(staged(m_database));
    }

private:
    // Ties a path member of RuntimeFiles, which is redirected during the run, to the real name it
    // had before.
    struct Setting
    {
        QString* path;
        QString real;
    };

    static QString staged(const QString& path) { return path + QLatin1String(Suffix); }

    // Leaves the database with all its rows in the file itself and no log beside it. False when
    // that cannot be done (another connection holds the file open, the file is damaged).
    static bool settleDatabase(const QString& path, QString* error)
    {
        try {
            Connection connection;
            connection.open(defaultConnectionString(path));
            QSqlQuery mode(connection.session()->db());
            const bool settled = mode.exec(QStringLiteral("PRAGMA journal_mode=DELETE")) && mode.next()
                && mode.value(0).toString().compare(QLatin1String("delete"), Qt::CaseInsensitive) == 0;
            // Ends the statement before the connection under it is closed.
            mode.finish();
            connection.close();
            if (!settled) {
                *error = path + QStringLiteral(" is in use");
                return false;
            }
        } catch (const Failure& e) {
            *error = path + QStringLiteral(": ") + e.description();
            return false;
        }
        return removeLogFiles(path, error);
    }

    static bool removeLogFiles(const QString& path, QString* error)
    {
        // SQLite names its side files after the database with these endings, so one left behind
        // would be taken as belonging to whatever file next has that name.
        for (const char* side : {"-wal", "-shm", "-journal"}) {
            const QString file = path + QLatin1String(side);
            if (QFileInfo::exists(file) && !QFile::remove(file)) {
                *error = QStringLiteral("cannot remove ") + file;
                return false;
            }
        }
        return true;
    }

    // One step: the old file is there until the new one is.
    static bool renameOver(const QString& from, const QString& to, QString* error)
    {
        // The system call replaces an existing target, which QFile::rename refuses to do.
        if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
            return true;
        *error =
            QStringLiteral("cannot rename %1 to %2: %3").arg(from, to, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }

    void syncFolder()
    {
        // A rename is an entry in the folder, so the folder itself is synced. If it cannot be
        // opened the step is skipped and the commit goes on.
        const int folder =
            ::open(QFile::encodeName(m_files.programDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
    }

    RuntimeFiles& m_files;
    QString m_database;
    // In the order of the commit, which the constructor sets.
    QList<Setting> m_settings;
    bool m_replacedAny = false;
};

// Stops at the first step that fails, after a line saying why. The changes made until then stay in
// the records and the staged files; runSetup still closes the template and does not commit.
bool prepare(Program& program, const SetupOptions& o, HeadlessDialogs& headless)
{
    Records& records = program.records();
    AtfProperty& atf = records.atf;
    const QString templatePath = QFileInfo(o.templatePath).absoluteFilePath();
    if (!QFile::exists(templatePath)) {
        logLine(QStringLiteral("setup: no template file ") + templatePath);
        return false;
    }
    // Settings given here replace those of an earlier setup.
    if (o.readingOptions())
        QFile::remove(program.files().rfreadingIni);
    // Set before the template is opened, because opening it can show this dialog. The handler
    // refers to o, which lives in runSetup until the end of the run.
    headless.setDialogHandler(QStringLiteral("frmRFReading"),
                              [&o](ModalDialog& d) { return answerReadingDialog(o, d); });
    headless.fileNames.enqueue(templatePath);
    const bool opened = mnuFileOpenATF_Click(program);
    // A name the command did not use must not answer a later file question.
    headless.fileNames.clear();
    if (!opened) {
        logLine(QStringLiteral("setup: the template was not opened: ") + templatePath);
        return false;
    }
    if (o.readingOptions() && !atf.RFReadingForm)
        logLine(QStringLiteral("setup: the template has no RF reading form; the reading options are not used"));

    // Set only after the template is open, and then the answer to yes/no questions for the rest of
    // the run, not just during the conversions.
    headless.setDefaultAnswer(Dialogs::Buttons::YesNo, o.stamp ? Dialogs::Answer::Yes : Dialogs::Answer::No);
    for (const auto& [lookup, file] : o.conversions) {
        if (lookup > atf.LookupQuantity || !atf.LookupExists[lookup]) {
            logLine(QStringLiteral("setup: the template has no lookup %1").arg(lookup));
            return false;
        }
        const bool converted = ConvertLookupFile(program, lookup, QFileInfo(file).absoluteFilePath());
        if (!converted) {
            logLine(QStringLiteral("setup: lookup %1 was not converted from %2").arg(lookup).arg(file));
            return false;
        }
    }

    if (!o.datalink.isEmpty()) {
        // All mapped numbers are checked before the link is made, so a wrong one fails before the
        // lookups are touched.
        for (auto it = o.mappings.constBegin(); it != o.mappings.constEnd(); ++it) {
            if (it.key() > atf.LookupQuantity || !atf.LookupExists[it.key()]) {
                logLine(QStringLiteral("setup: the template has no lookup %1").arg(it.key()));
                return false;
            }
        }
        const QString connection = o.datalink;
        headless.setDialogHandler(QStringLiteral("DataLinkDialog"), [connection](ModalDialog& d) {
            auto* dialog = dynamic_cast<DataLinkDialog*>(&d);
            if (dialog)
                dialog->connectionString = connection;
            return dialog != nullptr;
        });
        headless.setDialogHandler(QStringLiteral("frmMapLookupFile"),
                                  [&o](ModalDialog& d) { return answerMappingDialog(o, d); });
        mnuFileDataLink_Click(program);
        // The command's own outcome shows in this flag, which is why it is read back from the
        // records.
        if (!atf.DataLink) {
            logLine(QStringLiteral("setup: the lookups were not mapped onto ") + connection);
            return false;
        }
    }

    // Each lookup needs a table, however it came by it: a template with two lookups and only
    // "--convert 1=FILE" fails at n = 2. The options reach no further than 3.
    for (int n = 1; n <= qMin(atf.LookupQuantity, 3); ++n) {
        if (!records.lookup[n].hasTable()) {
            logLine(QStringLiteral("setup: lookup %1 has no table: give --convert %1=FILE, or --datalink").arg(n));
            return false;
        }
    }

    LinkSettings& link = records.link;
    // Reads the staged copy of the earlier link settings first, so that --port alone keeps the
    // stored number of slots.
    LogErrorIf(ReadWinsockIniProperty(link, program.files()));
    if (o.port)
        link.LocalPort = *o.port;
    if (o.slotCount)
        link.ClientQty = *o.slotCount;
    LogErrorIf(SaveWinsockIniProperty(link, program.files()));

    // ProgramLoading reopens the state at a desktop start only with this value. It is set in the
    // records here and reaches the disk when Close saves.
    atf.Startup = 1;
    // Stored as the link was at the last exit: the desktop program switches it on at its start.
    if (o.linkOn)
        atf.LinkConnected = 1;
    return true;
}

} // namespace

int runSetup(const QStringList& arguments)
{
    // Declared before the program, which is given a pointer to it, and so destroyed after it.
    HeadlessDialogs headless;
    Program program;
    program.setDialogs(&headless);

    QStringList args = arguments;
    // Has to come before parseOptions, which knows no option for the program folder and would
    // refuse it.
    const QString programDir = takeProgramDir(args);
    SetupOptions options;
    QString error;
    if (!parseOptions(args, &options, &error)) {
        logLine(QStringLiteral("setup: ") + error);
        std::fputs(setupUsage(), stderr);
        return UsageExitCode;
    }

    if (!QFileInfo(programDir).isDir()) {
        logLine(QStringLiteral("setup: no program folder ") + programDir);
        return UsageExitCode;
    }
    if (const int status = startUp(program, programDir))
        return status;
    // An optional, so that the real paths can be restored at a chosen point before the function
    // ends.
    std::optional<StagedState> staged;
    staged.emplace(program.files());
    // The main window's start state, without reopening a stored state: this run makes a new one.
    initialCaption(program.mainWindow());
    initialMenuToolbar(program);
    EnableDatabaseSelection(program);
    installMapLookupFileDialog(program);

    bool prepared = prepare(program, options, headless);
    if (prepared)
        staged->nameRealDatabase(program.records().atf);
    // Read now, because Close resets the records.
    const bool withoutDatabase = program.records().atf.LookupQuantity == 0;
    // Close saves a complete working state and removes an incomplete one (of the staged files).
    mnuFileClose_Click(program);
    QString commitError;
    bool halfReplaced = false;
    // Close has run by now: the staged settings are written, and settling the database needs it
    // free of other connections.
    if (prepared && !staged->commit(withoutDatabase, &commitError)) {
        logLine(QStringLiteral("setup: the new working state cannot be put in place: ") + commitError);
        halfReplaced = staged->replacedAny();
        prepared = false;
    }
    // Runs whether the commit succeeded or not, and before the reset, as the object knows the
    // staged names.
    staged->removeStaged();
    staged.reset();
    // Other instances stay out until the new files are in place and the staged ones are gone.
    releaseSingleInstance();
    const QString& folder = program.files().programDir;
    // Success goes to standard output, the two failures to standard error: one where old files
    // were already replaced or removed, and one where the old state still stands.
    if (prepared)
        std::printf("prepared %s\n", qPrintable(folder));
    else if (halfReplaced)
        logLine(QStringLiteral("setup: the working state in %1 is incomplete: run setup again").arg(folder));
    else
        logLine(QStringLiteral("setup: the working state in %1 is left as it was").arg(folder));
    std::fflush(stdout);
    return prepared ? 0 : SetupFailedExitCode;
}
