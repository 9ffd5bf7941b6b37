/*
 * Tests the path from a JSON description to a template file, both through the ulvgen program and
 * through Ulv::fromJson and Ulv::write called directly. The program runs as a child process, whose
 * exit code, error text and output file are checked; the direct calls allow single bytes and
 * messages to be checked. Each test makes its own temporary directory or template, so the tests
 * share no state and may run in any order.
 */
#include "UlvDescription.h"
#include "UlvWriter.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A file that cannot be opened reads as empty, so a caller comparing two files must first make
// sure that one of them has content.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString examples(const QString& name)
{
    return QStringLiteral(FERRO_EXAMPLES_DIR "/") + name;
}

struct Run
{
    // -1 stands for a crash; the tests expect 0, 1 or 2.
    int exitCode;
    QByteArray errors;
};

Run ulvgen(const QStringList& args)
{
    QProcess process;
    process.start(binaryDir() + QStringLiteral("/ulvgen"), args);
    // Blocks for up to 60 seconds; the exit code and the error text are read only after this.
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardError()};
}

} // namespace

class TestUlvgen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void reproducesTheShippedExample()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("stock.ulv"));
        const Run run = ulvgen({examples(QStringLiteral("stock.json")), out});
        QCOMPARE(run.exitCode, 0);
        const QByteArray built = readAll(out);
        // Comes before the comparison because readAll gives an empty array on failure, and two
        // empty arrays would compare equal. 3696 is 258 bytes, five forms of 567 and three lookups
        // of 201.
        QCOMPARE(built.size(), 3696);
        QCOMPARE(built, readAll(examples(QStringLiteral("stock.ulv"))));
    }

    // Where the description's values land in the file.
    void descriptionToBytes()
    {
        const QByteArray json = R"({
            "header": "UlvX-1.11", "delimiter": ";",
            "forms": [{ "number": 2, "lookupFile": 3, "esc": 6, "noMatch": 2, "lines": [
                { "type": 1, "prompt": "Key", "field": 2, "action": "subtract", "minLen": 3,
                  "initialValue": "A1", "prefix": "P", "suffix": "S", "barcodeStart": 4,
                  "barcodeLength": 5, "leading": "L", "autoEnter": false },
                { "type": 7, "prompt": "Thanks" } ] }],
            "lookups": [{ "number": 3, "key": 2, "delimiter": "\t", "date": 7, "time": 1, "fields": [
                { "name": "A", "length": 3, "type": "yesno" }, { "name": "B", "length": 4 } ] }]
        })";
        Ulv::Template t;
        QString error;
        QVERIFY2(Ulv::fromJson(json, &t, &error), qPrintable(error));
        const QByteArray bytes = Ulv::write(t);
        QCOMPARE(bytes.left(9), QByteArray("UlvX-1.11"));
        QCOMPARE(int(bytes[236]), 2);
        // f is 824, so byte 1 of form 2 is bytes[825], just after the 258 bytes at the start and
        // the 567 of form 1.
        const int f = 258 + 567 - 1; // byte b of form 2 is bytes[f + b]
        // The length is given because the array starts with a zero byte, where a plain literal
        // would end. The description names no next form, and the byte holds 2, the form's own
        // number.
        QCOMPARE(bytes.mid(f + 1, 4), QByteArray("\x00\x06\x02\x02", 4)); // font, esc, next, lookup file - 1
        // Subtract adds 8 to the field number: 8 + 2 = 10.
        QCOMPARE(int(bytes[f + 5]), 10); // field 2, subtract
        QCOMPARE(int(bytes[f + 13]), 1);
        QCOMPARE(int(bytes[f + 14]), 7);
        QCOMPARE(bytes.mid(f + 21, 4), QByteArray("Key\0", 4));
        QCOMPARE(bytes.mid(f + 42, 7), QByteArray("Thanks\0", 7));
        QCOMPARE(int(bytes[f + 197]), 3); // MinLen
        QCOMPARE(int(bytes[f + 205]), 50); // MaxLen default
        QCOMPARE(int(bytes[f + 213]), 1);
        QCOMPARE(bytes.mid(f + 221, 3), QByteArray("A1\0", 3));
        QCOMPARE(int(bytes[f + 477]), 1);
        QCOMPARE(int(bytes[f + 485]), 4);
        QCOMPARE(int(bytes[f + 493]), 5);
        QCOMPARE(int(bytes[f + 557]), 0); // no auto enter
        QCOMPARE(int(bytes[f + 565]), 2);
        QCOMPARE(int(bytes[f + 566]), 1); // last input line
        // k is 3494, so byte 1 of lookup 3 is bytes[3495]; the lookups start at 258 + 5 * 567 =
        // 3093.
        const int k = 3093 + 2 * 201 - 1;
        QCOMPARE(bytes.mid(k + 1, 5), QByteArray("\x02\x01\x09\x07\x01", 5));
        QCOMPARE(bytes.mid(k + 6, 3), QByteArray("\x03\x04\x00", 3));
        QCOMPARE(bytes.mid(k + 14, 3), QByteArray("\x04\x00\x00", 3));
        QCOMPARE(bytes.mid(k + 22, 2), QByteArray("A\0", 2));
        QCOMPARE(bytes.mid(k + 42, 2), QByteArray("B\0", 2));
        QCOMPARE(bytes.size(), 3696);
    }

    void badDescriptions_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error");
        QTest::newRow("not JSON") << QByteArray("{") << "offset";
        QTest::newRow("unknown key") << QByteArray(R"({"froms": []})") << "unknown key \"froms\"";
        QTest::newRow("prompt too long") << QByteArray(
            R"({"forms": [{"lines": [{"prompt": "0123456789012345678901"}]}]})")
                                         << "form 1, line 1: \"prompt\" is 22 bytes, at most 21 fit";
        QTest::newRow("action without field") << QByteArray(R"({"forms": [{"lines": [{"type": 2, "action": "add"}]}]})")
                                              << "an \"action\" needs a \"field\"";
        QTest::newRow("nine lines") << QByteArray(R"({"forms": [{"lines": [{},{},{},{},{},{},{},{},{}]}]})")
                                    << "at most 8 lines";
        QTest::newRow("form 6") << QByteArray(R"({"forms": [{"number": 6}]})") << "\"number\" must be 1 to 5";
        QTest::newRow("field without length")
            << QByteArray(R"({"lookups": [{"fields": [{"name": "A"}]}]})") << "lookup 1, field 1: \"length\" is needed";
        QTest::newRow("unknown field type")
            << QByteArray(R"({"lookups": [{"fields": [{"length": 1, "type": "date"}]}]})") << "\"type\" must be one of";
        QTest::newRow("header of 8 characters") << QByteArray(R"({"header": "UlvS-1.1"})") << "9 characters";
        QTest::newRow("form entry not an object")
            << QByteArray(R"({"forms": [1]})") << "form entry 1: must be an object";
        QTest::newRow("two delimiters") << QByteArray(
            R"({"lookups": [{"delimiter": ",,", "fields": [{"length": 1}]}]})")
                                        << "one single-byte character";
    }
    void badDescriptions()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        Ulv::Template t;
        QString message;
        QVERIFY(!Ulv::fromJson(json, &t, &message));
        // The expected text is a fragment, so a message may say more around it.
        QVERIFY2(message.contains(error), qPrintable(message));
    }

    void commandLineErrors()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("x.ulv"));
        Run run = ulvgen({dir.filePath(QStringLiteral("missing.json")), out});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.errors.contains("missing.json"));
        // A failed run must not leave an output file behind.
        QVERIFY(!QFile::exists(out));

        QFile bad(dir.filePath(QStringLiteral("bad.json")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write(R"({"forms": 3})");
        // Closing writes the buffered bytes out, so that the child process reads the whole
        // description.
        bad.close();
        run = ulvgen({bad.fileName(), out});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errors.contains("\"forms\" must be a list"), run.errors.constData());
        QVERIFY(!QFile::exists(out));

        // Missing arguments give 2, apart from the 1 of an unusable description.
        QCOMPARE(ulvgen({}).exitCode, 2);
    }
};

QTEST_GUILESS_MAIN(TestUlvgen)
#include "TestUlvgen.moc"
