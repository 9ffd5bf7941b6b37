/*
 * Compares the includes and CMake links of a source tree with the table in its README and reports
 * each breach as a line of text. readTable() turns the README into a LayerTable, which allFaults()
 * hands to the link check and the include check, joining their findings to the table's own faults.
 * An empty list means the tree keeps to the table. The test class runs this on the real sources
 * and on small trees built in a temporary folder, where the exact text and order of the faults are
 * compared.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

// The folders of src/ use one another as the table in src/README.md says: each row names a folder
// and the folders it may use. A folder may always include its own headers; ui/ folders hold the
// windows and may use everything. The order of the rows is the order of the layers, so a folder
// may only ever use folders of earlier rows: what one folder uses never comes back to it.
namespace {

QString sourceTree()
{
    return QStringLiteral(FERRO_SOURCE_TREE);
}

// Filled by readTable() and then read as a constant by the checks. The place of a name in order is
// its layer number, so the list must stay in the sequence of the rows and must not be sorted.
struct LayerTable
{
    QStringList order; // the folders, in the table's order
    QHash<QString, QSet<QString>> uses; // what each folder may use
    QStringList faults; // rows the check cannot read
};

// Reads the table of the README: "| `folder/` | holds | may use |". "Qt only" uses no folder,
// "everything" every folder; otherwise the cell names folders, separated by commas.
LayerTable readTable(const QString& readmePath)
{
    // Built in two passes: the rows are collected first and their cells judged afterwards, because
    // a folder that comes later can be told from one without a row only once the whole order is
    // known.
    LayerTable table;
    QFile file(readmePath);
    if (!file.open(QIODevice::ReadOnly)) {
        table.faults << readmePath + QStringLiteral(": cannot be read");
        return table;
    }
    // Matches a row whose first cell is a lower-case folder name in backticks with a slash, which
    // passes over the heading, the dashes and ordinary prose. The greedy middle part makes the
    // second capture the last cell: "| `link/` | the link | shell |" gives "link" and "shell".
    static const QRegularExpression row(QStringLiteral("^\\|\\s*`([a-z]+)/`\\s*\\|.*\\|\\s*([^|]*?)\\s*\\|\\s*$"));
    QHash<QString, QString> cells;
    int line = 0;
    while (!file.atEnd()) {
        const QString text = QString::fromUtf8(file.readLine()).trimmed();
        ++line;
        const QRegularExpressionMatch m = row.match(text);
        if (!m.hasMatch())
            continue;
        // A repeated folder is reported but still added. Its later cell replaces the earlier one
        // in cells, while indexOf() below keeps finding the first position.
        if (table.order.contains(m.captured(1)))
            table.faults << QStringLiteral("README.md:%1: a second row for %2").arg(line).arg(m.captured(1));
        table.order << m.captured(1);
        cells.insert(m.captured(1), m.captured(2));
    }
    for (const QString& folder : std::as_const(table.order)) {
        const QString cell = cells.value(folder);
        QSet<QString>& uses = table.uses[folder];
        // The reference taken just before has already created the entry, so a "Qt only" folder
        // ends up with an empty set.
        if (cell == QLatin1String("Qt only"))
            continue;
        // Takes in the folder itself and the later ones too, without the order check that named
        // folders go through.
        if (cell == QLatin1String("everything")) {
            for (const QString& other : std::as_const(table.order))
                uses.insert(other);
            continue;
        }
        // Splitting an empty cell gives one empty name, which is reported as having no row. A
        // folder that uses nothing therefore has to say "Qt only".
        for (const QString& part : cell.split(QLatin1Char(','))) {
            const QString name = part.trimmed();
            // Positions decide: with shell at 0 and reading at 1, a shell row naming reading is a
            // fault because 1 >= 0. The equal case also refuses a row that names its own folder.
            if (!table.order.contains(name))
                table.faults << QStringLiteral("README.md: %1 may use \"%2\", which has no row").arg(folder, name);
            else if (table.order.indexOf(name) >= table.order.indexOf(folder))
                table.faults << QStringLiteral("README.md: %1 may use %2, which comes after it").arg(folder, name);
            // Added even after a fault, so that a wrong row is reported once and not again for the
            // includes and links that follow it.
            uses.insert(name);
        }
    }
    return table;
}

// The folder a file of src/ belongs to, or an empty string for the windows.
QString folderOfFile(const QString& relativePath)
{
    const QStringList parts = relativePath.split(QLatin1Char('/'));
    // A file directly under the root has one part and belongs to no folder. "ui" counts at any
    // depth, so "reading/ui/Window.cpp" is exempt from the rules for reading.
    if (parts.size() < 2 || parts.contains(QLatin1String("ui")))
        return {};
    return parts.first();
}

// An include of another folder's header that the table does not let the file's folder use, as
// "file:line: text".
QStringList forbiddenIncludes(const QString& root, const LayerTable& table, const QString& relativePath)
{
    QStringList found;
    const QString own = folderOfFile(relativePath);
    if (own.isEmpty())
        return found;
    QFile file(root + QLatin1Char('/') + relativePath);
    if (!file.open(QIODevice::ReadOnly))
        return {relativePath + QStringLiteral(": cannot be read")};
    // Sees quoted includes that begin with a folder and captures its first part. Angle-bracket
    // includes and a plain "Writer.h" do not match and are passed over.
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*\"([A-Za-z_]+)/"));
    int line = 0;
    while (!file.atEnd()) {
        const QString text = QString::fromUtf8(file.readLine()).trimmed();
        ++line;
        const QRegularExpressionMatch m = include.match(text);
        if (!m.hasMatch())
            continue;
        const QString folder = m.captured(1);
        // A first part that is not present directly under the root, such as the folder of another
        // include path, is no layer and is skipped. A header folder must therefore exist on disk
        // before the table is asked about it.
        if (folder == own || !QDir(root).exists(folder))
            continue;
        // "ui" is refused even to a folder whose row says "everything": windows may use the
        // layers, but no layer may use windows. A folder without a row gets an empty set here, so
        // its includes of other folders are reported as well.
        if (folder == QLatin1String("ui") || !table.uses.value(own).contains(folder))
            found << QStringLiteral("%1:%2: %3").arg(relativePath).arg(line).arg(text);
    }
    return found;
}

// A library of another folder that the folder's CMakeLists.txt links against the table.
QStringList forbiddenLinks(const QString& root, const LayerTable& table, const QString& folder)
{
    QStringList found;
    const QString path = root + QLatin1Char('/') + folder + QStringLiteral("/CMakeLists.txt");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {folder + QStringLiteral("/CMakeLists.txt: cannot be read")};
    // The part after "ferro_" is taken as a folder name and compared with the table below, so
    // names such as ferro_logic, which have no row, drop out.
    static const QRegularExpression library(QStringLiteral("ferro_([a-z]+)"));
    int line = 0;
    while (!file.atEnd()) {
        const QString text = QString::fromUtf8(file.readLine()).trimmed();
        ++line;
        if (text.startsWith(QLatin1Char('#')))
            continue;
        // One line may link several libraries, so the matches are walked one by one. A line with
        // two forbidden names is listed twice.
        auto it = library.globalMatch(text);
        while (it.hasNext()) {
            const QString used = it.next().captured(1);
            if (used != folder && table.order.contains(used) && !table.uses.value(folder).contains(used))
                found << QStringLiteral("%1/CMakeLists.txt:%2: %3").arg(folder).arg(line).arg(text);
        }
    }
    return found;
}

// The paths are relative to the root because folderOfFile() reads the folder from their first
// part. Sorting is needed since the iterator promises no order and the tests compare whole lists.
QStringList sourceFiles(const QString& root)
{
    QStringList files;
    QDirIterator it(root, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

// The order of the result is fixed: faults of the table, then folders by name, then files by path.
// A folder on disk needs a row, but a row needs no folder on disk, and a folder without a
// CMakeLists.txt has no links to check.
QStringList allFaults(const QString& root)
{
    const LayerTable table = readTable(root + QStringLiteral("/README.md"));
    QStringList faults = table.faults;
    for (const QString& folder : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!table.order.contains(folder))
            faults << QStringLiteral("%1/ has no row in README.md").arg(folder);
        else if (QFile::exists(root + QLatin1Char('/') + folder + QStringLiteral("/CMakeLists.txt")))
            faults << forbiddenLinks(root, table, folder);
    }
    for (const QString& file : sourceFiles(root))
        faults << forbiddenIncludes(root, table, file);
    return faults;
}

} // namespace

class TestLayers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sourcesFollowTheTable()
    {
        // An unreadable README cannot pass unnoticed: readTable() reports it, and the empty table
        // then leaves the folders without rows.
        const QStringList faults = allFaults(sourceTree());
        if (!faults.isEmpty())
            QFAIL(qPrintable(QStringLiteral("against the table of src/README.md:\n") + faults.join(QLatin1Char('\n'))));
    }

    // The check itself, on a made-up tree.
    void theCheckFindsWhatTheTableForbids_data()
    {
        QTest::addColumn<QByteArray>("readmeRows");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("expected");

        // A fault is expected where a case breaks one of these rows. The link row names shell but
        // not reading, although reading stands earlier: the order limits what a row may grant and
        // grants nothing by itself.
        const QByteArray rows = "| `shell/` | helpers | Qt only |\n"
                                "| `reading/` | readings | shell |\n"
                                "| `link/` | the link | shell |\n"
                                "| `app/` | commands | link, reading, shell |\n";
        QTest::newRow("an include the row allows")
            << rows << "reading/Writer.cpp"
            << QByteArray("#include \"reading/Writer.h\"\n#include \"shell/Failure.h\"\n") << QStringList();
        QTest::newRow("an earlier folder the row does not name")
            << rows << "link/Link.cpp" << QByteArray("#include \"shell/A.h\"\n\n#include \"reading/Writer.h\"\n")
            << QStringList{QStringLiteral("link/Link.cpp:3: #include \"reading/Writer.h\"")};
        QTest::newRow("a later folder") << rows << "reading/Writer.cpp" << QByteArray("#include \"app/Program.h\"\n")
                                        << QStringList{
                                               QStringLiteral("reading/Writer.cpp:1: #include \"app/Program.h\"")};
        QTest::newRow("a window uses everything")
            << rows << "reading/ui/Window.cpp" << QByteArray("#include \"app/Program.h\"\n") << QStringList();
        // The test body creates reading/ and app/ for each case, so with shell as the one row both
        // are reported, in order of name.
        QTest::newRow("a folder with no row")
            << QByteArray("| `shell/` | helpers | Qt only |\n") << "shell/A.cpp" << QByteArray()
            << QStringList{QStringLiteral("app/ has no row in README.md"),
                           QStringLiteral("reading/ has no row in README.md")};
        // The fault of the row comes before that of the missing app/ row, because the table's own
        // faults lead the list.
        QTest::newRow("a row naming a later folder")
            << QByteArray("| `shell/` | helpers | reading |\n| `reading/` | readings | shell |\n") << "shell/A.cpp"
            << QByteArray()
            << QStringList{QStringLiteral("README.md: shell may use reading, which comes after it"),
                           QStringLiteral("app/ has no row in README.md")};
    }

    void theCheckFindsWhatTheTableForbids()
    {
        QFETCH(QByteArray, readmeRows);
        QFETCH(QString, file);
        QFETCH(QByteArray, text);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Creates the parent folder first, since opening a file does not. The file closes when the
        // lambda ends, so its bytes are on disk before allFaults() reads them.
        const auto write = [&](const QString& name, const QByteArray& bytes) {
            QDir(dir.path()).mkpath(QFileInfo(dir.filePath(name)).path());
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        write(QStringLiteral("README.md"), "| folder | holds | may use |\n|---|---|---|\n" + readmeRows);
        // Empty headers are enough: they make the folders exist, without which includes of them
        // would be skipped.
        write(QStringLiteral("reading/Writer.h"), "");
        write(QStringLiteral("app/Program.h"), "");
        write(file, text);
        QCOMPARE(allFaults(dir.path()), expected);
    }

    void theTableLinksAsItIncludes()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QDir(dir.path()).mkpath(QStringLiteral("link"));
        QFile readme(dir.filePath(QStringLiteral("README.md")));
        QVERIFY(readme.open(QIODevice::WriteOnly));
        readme.write(
            "| `shell/` | helpers | Qt only |\n| `reading/` | readings | shell |\n| `link/` | the link | shell |\n");
        // This QFile lives until the end of the test, so it must be closed here for the buffered
        // text to reach the disk before the check. The same holds for cmake below.
        readme.close();
        QDir(dir.path()).mkpath(QStringLiteral("reading"));
        QDir(dir.path()).mkpath(QStringLiteral("shell"));
        QFile cmake(dir.filePath(QStringLiteral("link/CMakeLists.txt")));
        QVERIFY(cmake.open(QIODevice::WriteOnly));
        // The first line names ferro_reading in a comment and is skipped. On the second,
        // ferro_logic has no row, ferro_link is the folder itself and ferro_shell is allowed,
        // which leaves ferro_reading as the single fault.
        cmake.write(
            "# ferro_reading is not linked\nferro_logic(ferro_link DEPS ferro_reading ferro_shell Qt6::Core)\n");
        cmake.close();
        QCOMPARE(allFaults(dir.path()),
                 QStringList{QStringLiteral(
                     "link/CMakeLists.txt:2: ferro_logic(ferro_link DEPS ferro_reading ferro_shell Qt6::Core)")});
    }
};

QTEST_GUILESS_MAIN(TestLayers)
#include "TestLayers.moc"
