/*
 * Checks how passwords are turned into stored text and compared with what is typed. make()
 * produces a salted hash, matches() tests a typed text against it, and fromStoredLine() brings a
 * line from a file into the stored form. The empty string stands apart throughout: it means no
 * password and is never hashed.
 */
#include "template/PasswordHash.h"

#include <QTest>

class TestPasswordHash : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void hashMatchesOnlyItsPassword_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("matches");
        QTest::newRow("same text") << "Lager-7"
                                   << "Lager-7" << true;
        QTest::newRow("other case") << "Lager-7"
                                    << "lager-7" << false;
        QTest::newRow("prefix") << "Lager-7"
                                << "Lager-" << false;
        QTest::newRow("empty typed") << "Lager-7"
                                     << "" << false;
        // Characters outside Latin-1 must survive the conversion to bytes before hashing.
        QTest::newRow("non-Latin text") << QString::fromUtf8("パス€") << QString::fromUtf8("パス€") << true;
    }
    void hashMatchesOnlyItsPassword()
    {
        QFETCH(QString, password);
        QFETCH(QString, typed);
        QFETCH(bool, matches);
        const QString stored = PasswordHash::make(password);
        QVERIFY(PasswordHash::isHashForm(stored));
        // The rows must not use an empty password: every string contains the empty one, and make()
        // returns no hash for it.
        QVERIFY(!stored.contains(password));
        QCOMPARE(PasswordHash::matches(typed, stored), matches);
    }

    void saltMakesEachHashDifferent()
    {
        // Two hashes of one password differ, so stored hashes cannot be compared as strings and
        // matches() has to be used.
        QVERIFY(PasswordHash::make(QStringLiteral("pw")) != PasswordHash::make(QStringLiteral("pw")));
    }

    // Known PBKDF2-HMAC-SHA256 output (RFC 7914, section 11), so the form holds a standard hash.
    void knownVector()
    {
        // Passing salt and iteration count makes the result repeatable. The parts are separated by
        // '$': the marker, 1 iteration, the salt in hex (73616c74 is "salt") and the hash as 64
        // hex digits, that is 32 bytes.
        const QString stored = PasswordHash::make(QStringLiteral("passwd"), QByteArrayLiteral("salt"), 1);
        QCOMPARE(stored,
                 QStringLiteral(
                     "pbkdf2-sha256$1$73616c74$55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"));
        QVERIFY(PasswordHash::matches(QStringLiteral("passwd"), stored));
    }

    void storedLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("hashForm");
        QTest::newRow("empty: no password") << "" << false;
        QTest::newRow("plain text of an older file") << "secret" << false;
        QTest::newRow("marker only") << "pbkdf2-sha256$" << false;
        // Two bytes of hash where the valid row has 32. This row and the two after it each spoil a
        // different part, so each part must be checked on its own.
        QTest::newRow("hash too short") << "pbkdf2-sha256$1$73616c74$55ac" << false;
        QTest::newRow("iterations not a number")
            << "pbkdf2-sha256$x$73616c74$55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc" << false;
        QTest::newRow("salt not hex")
            << "pbkdf2-sha256$1$zz$55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc" << false;
        QTest::newRow("valid")
            << "pbkdf2-sha256$1$73616c74$55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc" << true;
    }
    void storedLines()
    {
        QFETCH(QString, line);
        QFETCH(bool, hashForm);
        QCOMPARE(PasswordHash::isHashForm(line), hashForm);
        const QString kept = PasswordHash::fromStoredLine(line);
        if (hashForm || line.isEmpty()) {
            // A line already hashed comes back unchanged, so loading a file again does not hash
            // the hash.
            QCOMPARE(kept, line);
        } else {
            // Anything else is a password kept as text: it is hashed and still accepted.
            QVERIFY(PasswordHash::isHashForm(kept));
            // A damaged hash line also comes this way: its whole text becomes the password. The
            // fresh salt rules out comparing kept with a fixed text.
            QVERIFY(PasswordHash::matches(line, kept));
        }
    }

    void noPasswordMatchesOnlyEmpty()
    {
        // With nothing stored, the empty input alone is accepted, and "x" is turned away.
        QVERIFY(PasswordHash::matches(QString(), QString()));
        QVERIFY(!PasswordHash::matches(QStringLiteral("x"), QString()));
        QCOMPARE(PasswordHash::make(QString()), QString());
    }
};

QTEST_GUILESS_MAIN(TestPasswordHash)
#include "TestPasswordHash.moc"
