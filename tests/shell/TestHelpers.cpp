/*
 * Pins down the text helpers of the shell with tables of input and expected output: hiding or
 * removing passwords in connection strings, finding the access key in a caption and cutting a line
 * at its delimiters. The delimiter tests call the same function repeatedly with the same
 * variables, because its position is kept by the caller between calls. The last test queues an
 * answer for the file dialog of a TestProgram, then checks both what the helper returned and what
 * the dialog was asked.
 */
#include "app/Program.h"
#include "shell/FileIO.h"
#include "shell/Secrets.h"
#include "shell/TextCodec.h"
#include "support/TestSupport.h"

#include <QTest>

class TestHelpers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A connection string's password, wherever the string stands in a text, is hidden; nothing
    // else is touched.
    void passwordsAreMasked_data()
    {
        // masked keeps the item and replaces its value by four asterisks; stripped is the text
        // without the item and one separator; password is the value that withoutPassword hands
        // back through its second argument.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("masked");
        QTest::addColumn<QString>("stripped");
        QTest::addColumn<QString>("password");
        QTest::newRow("no password") << "Provider=SQLite;Data Source=a.db"
                                     << "Provider=SQLite;Data Source=a.db"
                                     << "Provider=SQLite;Data Source=a.db"
                                     << "";
        // The last item takes the ";" before it along, so that the stripped string does not end in
        // a separator.
        QTest::newRow("last item") << "Provider=PostgreSQL;Host=h;User ID=u;Password=s3cret"
                                   << "Provider=PostgreSQL;Host=h;User ID=u;Password=****"
                                   << "Provider=PostgreSQL;Host=h;User ID=u"
                                   << "s3cret";
        // The key is matched in any case, and PWD counts as well as Password. Of the two
        // separators around the item one stays, between DSN and UID.
        QTest::newRow("middle item, PWD in lower case") << "Provider=MSDASQL;DSN=stock;pwd=s3;UID=u"
                                                        << "Provider=MSDASQL;DSN=stock;pwd=****;UID=u"
                                                        << "Provider=MSDASQL;DSN=stock;UID=u"
                                                        << "s3";
        // Masking leaves the blanks up to the value alone but covers the one behind it. The
        // password itself comes back trimmed, with its inner blank kept: "a b".
        QTest::newRow("first item, blanks around") << " Password = a b ;Provider=SQLite"
                                                   << " Password = ****;Provider=SQLite"
                                                   << "Provider=SQLite"
                                                   << "a b";
        // A ";" between quotes belongs to the value. Ending the item there would leave b" readable
        // in the masked text. The quotes are covered by the mask too, and are not part of the
        // returned password.
        QTest::newRow("quoted value with a semicolon") << "Provider=PostgreSQL;Password=\"a;b\";Host=h"
                                                       << "Provider=PostgreSQL;Password=****;Host=h"
                                                       << "Provider=PostgreSQL;Host=h"
                                                       << "a;b";
        // Two quotes in a row stand for one and do not close the value: "a"";b" is read as a";b,
        // and the item ends at the ";" after the last quote.
        QTest::newRow("a quote doubled inside a quoted value") << "Provider=PostgreSQL;Password=\"a\"\";b\";Host=h"
                                                               << "Provider=PostgreSQL;Password=****;Host=h"
                                                               << "Provider=PostgreSQL;Host=h"
                                                               << "a\";b";
        // Both items are masked and both are removed, but there is one place for the password, and
        // the later value, "two", is the one it holds.
        QTest::newRow("two of them") << "PWD=one;Provider=x;Password=two"
                                     << "PWD=****;Provider=x;Password=****"
                                     << "Provider=x"
                                     << "two";
        // Without a ";" the value runs to the end of the text: more is hidden rather than less.
        QTest::newRow("inside an error text") << "Cannot open 'Provider=x;PWD=zz' (Password=yy)"
                                              << "Cannot open 'Provider=x;PWD=****"
                                              << "Cannot open 'Provider=x"
                                              << "zz' (Password=yy)";
        // There is nothing to hide, so no asterisks appear that would suggest a password is set;
        // the item is still removed when stripping.
        QTest::newRow("empty value") << "Provider=x;Password="
                                     << "Provider=x;Password="
                                     << "Provider=x"
                                     << "";
        // The key has to be the whole name of an item and be followed by "=". The first part has
        // no "=", and MyPassword merely ends in the word.
        QTest::newRow("words that only look alike") << "password authentication failed; MyPassword=x"
                                                    << "password authentication failed; MyPassword=x"
                                                    << "password authentication failed; MyPassword=x"
                                                    << "";
    }
    void passwordsAreMasked()
    {
        QFETCH(QString, text);
        QFETCH(QString, masked);
        QFETCH(QString, stripped);
        QFETCH(QString, password);
        QCOMPARE(Secrets::masked(text), masked);
        // Starts empty, so the rows without a password also show that nothing was written to it.
        QString dropped;
        QCOMPARE(Secrets::withoutPassword(text, &dropped), stripped);
        QCOMPARE(dropped, password);
    }

    void getAccelerator_data()
    {
        // expectedIndex counts from zero in the caption after the marking ampersand is gone, with
        // -1 for no key. In "Open Database" the b stands at 9.
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("expectedCaption");
        QTest::addColumn<QString>("expectedKey");
        QTest::addColumn<int>("expectedIndex");
        QTest::newRow("leading letter") << "&File"
                                        << "File"
                                        << "F" << 0;
        QTest::newRow("lower case kept") << "Open Data&base"
                                         << "Open Database"
                                         << "b" << 9;
        // The first ampersand is followed by no letter, so it stays as text; the second marks the
        // b. In "A&bc" that is index 2, the kept ampersand counted.
        QTest::newRow("doubled ampersand gives the second") << "A&&bc"
                                                            << "A&bc"
                                                            << "b" << 2;
        QTest::newRow("ampersand at the end") << "Save&"
                                              << "Save&"
                                              << "" << -1;
        QTest::newRow("ampersand before a digit") << "Convert &1"
                                                  << "Convert &1"
                                                  << "" << -1;
        // An ampersand before a digit is passed over and the search goes on. It stays in the
        // caption, which puts the G of "&1 Go" at 3.
        QTest::newRow("digit then letter") << "&1 &Go"
                                           << "&1 Go"
                                           << "G" << 3;
        QTest::newRow("no ampersand") << "Exit"
                                      << "Exit"
                                      << "" << -1;
    }
    void getAccelerator()
    {
        QFETCH(QString, caption);
        QFETCH(QString, expectedCaption);
        QFETCH(QString, expectedKey);
        QFETCH(int, expectedIndex);
        const Accelerated result = GetAccelerator(caption);
        QCOMPARE(result.caption, expectedCaption);
        // A QString made from a null QChar holds one NUL character and is not empty, so a missing
        // key is turned into an empty string before comparing.
        QCOMPARE(result.key.isNull() ? QString() : QString(result.key), expectedKey);
        QCOMPARE(int(result.keyIndex), expectedIndex);
    }

    void inStrDelimiter_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("calls");
        QTest::addColumn<QStringList>("values");
        // Once the line is used up, further calls give the last value again: the third call on
        // "A,B" returns "B", so a caller cannot recognise the end by an empty result.
        QTest::newRow("last value repeats") << "A,B" << 3 << QStringList{"A", "B", "B"};
        QTest::newRow("empty line") << "" << 2 << QStringList{"", ""};
        QTest::newRow("empty values between commas") << ",,X" << 4 << QStringList{"", "", "X", "X"};
        // The value behind a trailing comma is an empty one, and it is this that repeats, not the
        // "A" before it.
        QTest::newRow("trailing comma leaves nothing") << "A," << 3 << QStringList{"A", "", ""};
    }
    void inStrDelimiter()
    {
        QFETCH(QString, line);
        QFETCH(int, calls);
        QFETCH(QStringList, values);
        // Declared outside the loop, since each call goes on from what the one before left in
        // them. Positions count from one, hence start = 1.
        int found = 0, start = 1, length = 0;
        QStringList got;
        for (int i = 0; i < calls; ++i)
            got.append(InStrDelimiter(found, start, length, line, ','));
        QCOMPARE(got, values);
    }

    void inStrDelimiterWithACodePageDelimiter()
    {
        TestProgram program;
        // The literal is in two pieces because B is a hexadecimal digit: written together, the
        // escape would be read as \x80B.
        const QString line = TextCodec::decode("A\x80"
                                               "B");
        int found = 0, start = 1, length = 0;
        QCOMPARE(InStrDelimiter(found, start, length, line, 0x80), QStringLiteral("A"));
        // The delimiter is the second character of the line, counted from one. It is passed as the
        // code page byte 0x80 and still matches the decoded text.
        QCOMPARE(found, 2);
        QCOMPARE(InStrDelimiter(found, start, length, line, 0x80), QStringLiteral("B"));
    }

    void fileDialogsOpenInProgramFolder()
    {
        TestProgram program;
        // One answer for two calls: the second finds the queue empty, which stands for a cancelled
        // dialog.
        program.dialogs().fileNames.enqueue(QStringLiteral("/elsewhere/items.txt"));
        QString filter = QStringLiteral("Text Files(.TXT)|*.TXT");
        QCOMPARE(OpenDialog(program.dialogs(), program.run().files(), QStringLiteral("t"), filter),
                 QStringLiteral("items.txt"));
        // The argument works both ways. It goes in as the filter and comes out as the full path,
        // while the return value is the bare file name.
        QCOMPARE(filter, QStringLiteral("/elsewhere/items.txt"));
        QString second = QStringLiteral("Text Files(.TXT)|*.TXT");
        QCOMPARE(OpenDialog(program.dialogs(), program.run().files(), QStringLiteral("t"), second), QString());
        // After a cancel the result is empty and the filter keeps its text, so callers must look
        // at the returned name before using the argument as a path.
        QCOMPARE(second, QStringLiteral("Text Files(.TXT)|*.TXT"));
        // Also guards the index below, as a failed comparison leaves the test here.
        QCOMPARE(program.dialogs().filesAsked.size(), 2);
        // The second dialog opens in the program folder again, although the first file was picked
        // in /elsewhere.
        QCOMPARE(program.dialogs().filesAsked[1].folder, program.dir());
    }
};

QTEST_GUILESS_MAIN(TestHelpers)
#include "TestHelpers.moc"
