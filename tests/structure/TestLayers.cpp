/*
 * Reads the source tree as text and reports includes and CMake library names that point to a
 * folder standing later in one ordered list. A folder's index in that list is its layer, so both
 * checks come down to comparing two indexes. Faults are gathered across files first and then shown
 * together, each with its file, line and text. The last test runs the include check on a small
 * temporary tree with known answers.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// The folders of src/ use one another in one direction only: each may include the headers of its own
// folder and of the folders before it, and its library may link only theirs. ui/ folders hold the
// windows, which may use everything.
namespace {

// The order is the rule, since the index is the layer: "shell" is 0 and may use only itself, "app"
// is 7 and may use the seven before it. The names must match the folder names and the part after
// "ferro_" in the library names.
const QStringList Layers = {QStringLiteral("shell"),    QStringLiteral("template"), QStringLiteral("reading"),
                            QStringLiteral("database"), QStringLiteral("link"),     QStringLiteral("requests"),
                            QStringLiteral("records"),  QStringLiteral("app")};

QString sourceTree()
{
    return QStringLiteral(FERRO_SOURCE_TREE);
}

// The layer of a file of src/, or -1 for the windows (and for files outside any layer).
int layerOfFile(const QString& relativePath)
{
    const QStringList parts = relativePath.split(QLatin1Char('/'));
    // A file directly in the root has only one part. "ui" counts at any depth, so
    // "reading/ui/Window.cpp" is exempt although its first part is a layer.
    if (parts.size() < 2 || parts.contains(QLatin1String("ui")))
        return -1;
    return int(Layers.indexOf(parts.first()));
}

// An include of another folder's header that the file's layer may not use, as "file:line: text".
QStringList upwardIncludes(const QString& root, const QString& relativePath)
{
    QStringList found;
    const int own = layerOfFile(relativePath);
    if (own < 0)
        return found;
    QFile file(root + QLatin1Char('/') + relativePath);
    // An unreadable file is returned as a fault, so it cannot pass for one without upward
    // includes.
    if (!file.open(QIODevice::ReadOnly))
        return {relativePath + QStringLiteral(": cannot be read")};
    // Only quoted includes with a folder match; <QDir> and "Writer.h" do not. The capture is the
    // first part of the path.
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*\"([A-Za-z_]+)/"));
    int line = 0;
    while (!file.atEnd()) {
        const QString text = QString::fromUtf8(file.readLine()).trimmed();
        ++line;
        const QRegularExpressionMatch m = include.match(text);
        if (!m.hasMatch())
            continue;
        const QString folder = m.captured(1);
        const int used = int(Layers.indexOf(folder));
        // A name outside the list counts only when the root has such a folder, which lets quoted
        // headers of other libraries through. From reading (2), database (3) is reported, while
        // shell (0) and reading itself pass.
        if (folder == QLatin1String("ui") || (used < 0 && QDir(root).exists(folder)) || used > own)
            found << QStringLiteral("%1:%2: %3").arg(relativePath).arg(line).arg(text);
    }
    return found;
}

QStringList sourceFiles(const QString& root)
{
    QStringList files;
    QDirIterator it(root, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    // The iterator promises no order; sorting keeps the report the same from run to run.
    files.sort();
    return files;
}

} // namespace

class TestLayers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void includesPointDownward()
    {
        QStringList faults;
        for (const QString& file : sourceFiles(sourceTree()))
            faults << upwardIncludes(sourceTree(), file);
        if (!faults.isEmpty())
            QFAIL(qPrintable(QStringLiteral("includes of a later folder:\n") + faults.join(QLatin1Char('\n'))));
    }

    void librariesLinkDownward()
    {
        QStringList faults;
        static const QRegularExpression library(QStringLiteral("ferro_([a-z]+)"));
        for (int own = 0; own < Layers.size(); ++own) {
            const QString path = sourceTree() + QLatin1Char('/') + Layers[own] + QStringLiteral("/CMakeLists.txt");
            QFile file(path);
            // Each layer must have its own CMakeLists.txt; a missing one ends the test here.
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            int line = 0;
            while (!file.atEnd()) {
                const QString text = QString::fromUtf8(file.readLine()).trimmed();
                ++line;
                if (text.startsWith(QLatin1Char('#')))
                    continue;
                // One line may name several libraries, and each is compared separately.
                auto it = library.globalMatch(text);
                while (it.hasNext()) {
                    const int used = int(Layers.indexOf(it.next().captured(1)));
                    // The folder's own library gives an equal index and an unlisted name gives -1,
                    // so neither is reported. In database (3), ferro_link (4) is.
                    if (used > own)
                        faults << QStringLiteral("%1/CMakeLists.txt:%2: %3").arg(Layers[own]).arg(line).arg(text);
                }
            }
        }
        if (!faults.isEmpty())
            QFAIL(qPrintable(QStringLiteral("links to a later folder:\n") + faults.join(QLatin1Char('\n'))));
    }

    // The check itself: a made-up tree with one include of each kind.
    void theCheckFindsAnUpwardInclude()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QDir(dir.path()).mkpath(QStringLiteral("reading/ui"));
        QDir(dir.path()).mkpath(QStringLiteral("database"));
        const auto write = [&](const QString& name, const QByteArray& text) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        };
        write(QStringLiteral("reading/Writer.cpp"),
              "#include \"reading/Writer.h\"\n#include \"shell/Failure.h\"\n\n#include \"database/RFManager.h\"\n");
        write(QStringLiteral("reading/ui/Window.cpp"), "#include \"app/Program.h\"\n");
        write(QStringLiteral("database/Store.cpp"), "#include \"reading/Writer.h\"\n");
        QCOMPARE(upwardIncludes(dir.path(), QStringLiteral("reading/Writer.cpp")),
                 QStringList{QStringLiteral("reading/Writer.cpp:4: #include \"database/RFManager.h\"")});
        QCOMPARE(upwardIncludes(dir.path(), QStringLiteral("reading/ui/Window.cpp")), QStringList());
        QCOMPARE(upwardIncludes(dir.path(), QStringLiteral("database/Store.cpp")), QStringList());
    }
};

// Needs no display, as only a QCoreApplication is created. The moc file is included below because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestLayers)
#include "TestLayers.moc"
