// The screenshot tool of the operator's guide, run offscreen into a temporary folder: each window
// the guide shows is photographed and the picture has something drawn on it.

#include "support/TestSupport.h"

#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// How long the tool may take; not a speed requirement.
constexpr int PatienceMs = 240000;

// Distinct colours on a grid of samples across the image.
int colourCount(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    }
    return int(colours.size());
}

} // namespace

class TestScreenshots : public QObject
{
    Q_OBJECT

    QTemporaryDir m_out;
    QByteArray m_log;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_out.isValid());
        QProcess tool;
        tool.start(binaryDir() + QStringLiteral("/screenshots"), {m_out.path()});
        QVERIFY(tool.waitForFinished(PatienceMs));
        m_log = tool.readAllStandardError();
        QVERIFY2(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0, m_log.constData());
    }

    void eachWindowIsPhotographed_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* name : {"main-window", "main-readings", "preferences", "password", "link-settings", "terminal",
                                 "reading-settings", "data-link", "add", "edit", "delete", "find", "sort", "print",
                                 "template", "text-export", "about", "mapping"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void eachWindowIsPhotographed()
    {
        QFETCH(QString, name);
        const QImage shot(m_out.filePath(name + QStringLiteral(".png")));
        QVERIFY2(!shot.isNull(), m_log.constData());
        QVERIFY(shot.width() >= 100 && shot.height() >= 60);
        QVERIFY2(colourCount(shot) >= 8, qPrintable(QString::number(colourCount(shot))));
    }
};

QTEST_GUILESS_MAIN(TestScreenshots)
#include "TestScreenshots.moc"
