/*
 * Gives a test its own program objects, working on a temporary folder. The constructor prepares
 * the folder, then the objects and the process-wide settings, and the destructor takes these back
 * so that the next test starts afresh. The other methods reach into the running program or read
 * and write files below that folder.
 */
#include "support/TestSupport.h"

#include "app/Program.h"
#include "database/RFManager.h"
#include "reading/RFReadingFile.h"
#include "shell/ErrorLog.h"
#include "app/MainWindowState.h"
#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"
#include "shell/SystemLanguage.h"
#include "shell/TextCodec.h"
#include "template/Records.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

QString shippedResourceFile()
{
    const QByteArray env = qgetenv("FERRO_RESOURCE_MST");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QStringLiteral(FERRO_SOURCE_DIR "/src/shell/Resource.mst");
}

QString binaryDir()
{
    const QByteArray env = qgetenv("FERRO_BIN");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QStringLiteral(FERRO_BINARY_DIR "/bin");
}

TestProgram::TestProgram()
{
    // Must come first, since path() builds on it. The canonical form has symbolic links resolved,
    // which matters where the temporary folder is reached through one.
    m_dir = QDir(m_tmp.path()).canonicalPath();
    QFile::copy(shippedResourceFile(), path(QStringLiteral("Resource.mst")));
    m_programObjects = std::make_unique<Program>();
    m_programObjects->files().setProgramDir(m_dir);
    TextCodec::setJapanese(false);
    m_programObjects->setDialogs(&m_dialogs);
    // Throwing brings control back to the test with the exit code, where ending the process would
    // stop the whole run.
    setFatalHandler([](int code) { throw LoggedError{code}; });
    // Needs the copy made above and the program folder set before it.
    resourceText().load(m_programObjects->files().resourceMst);
    m_programObjects->records().resetAll(m_dir);
    m_programObjects->language().setName(QStringLiteral("English"));
}

TestProgram::~TestProgram()
{
    // Runs while m_tmp still exists: members are destroyed after this body, so the reading file is
    // closed before its folder is removed. The dialogs are detached before the program goes.
    m_programObjects->readingFile().close();
    m_programObjects->manager().reset();
    m_programObjects->setDialogs(nullptr);
    m_programObjects.reset();
    setFatalHandler(nullptr);
    TextCodec::setJapanese(false);
}

MainWindowState& TestProgram::mainWindow() const
{
    return m_programObjects->mainWindow();
}

RFManager& TestProgram::manager() const
{
    return m_programObjects->manager();
}

ManagerWindowState& TestProgram::managerWindow() const
{
    return m_programObjects->managerWindow();
}

QString TestProgram::path(const QString& fileName) const
{
    // An absolute name is returned unchanged, which lets writeFile() and readFile() work outside
    // the program folder.
    return QDir::isAbsolutePath(fileName) ? fileName : m_dir + QLatin1Char('/') + fileName;
}

void TestProgram::writeFile(const QString& fileName, const QByteArray& bytes) const
{
    QFile file(path(fileName));
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

QByteArray TestProgram::readFile(const QString& fileName) const
{
    QFile file(path(fileName));
    // A file that cannot be opened and an empty one give the same result.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
