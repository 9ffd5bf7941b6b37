/*
 * Exercises the preferences dialog, the password prompt and the menu command behind them with no
 * window on screen. Every test function and data row gets a fresh program from init(), sets up the
 * live settings record through atfRecord() and then takes one of two routes. Either it constructs
 * a dialog itself, calls Form_Load() before touching the controls and presses OK through
 * cmdOK_Click(), or it runs a command while handlers registered on seam() play the user. The
 * results are read back from the record, from the controls and from the dialogs and warning texts
 * that seam() collected.
 */
#include "support/TestSupport.h"

#include "app/DesktopCommands.h"
#include "app/Program.h"
#include "shell/ResourceText.h"
#include "template/PasswordDialog.h"
#include "template/PasswordHash.h"
#include "template/PreferencesDialog.h"
#include "template/Records.h"
#include "template/SettingsFiles.h"

#include <QTest>

#include <memory>

// The preferences, the password prompt and the commands they guard.
class TestPreferences : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProgram> m_program;

    // Valid only between init() and cleanup(), because m_program is null outside a running test.
    ScriptedDialogs& seam() { return m_program->dialogs(); }

    // Answers frmPassword by typing each entry in turn and pressing OK; Cancel after the last.
    void typePasswords(const QStringList& entries)
    {
        // The handler outlives this call, so it shares ownership of the list. Entries it has taken
        // stay taken if the prompt opens a second time.
        auto left = std::make_shared<QStringList>(entries);
        seam().setDialogHandler(QStringLiteral("frmPassword"), [left](ModalDialog& d) {
            auto& dialog = dynamic_cast<PasswordDialog&>(d);
            // A refused entry keeps the same dialog open and moves on to the next one: {"x",
            // "secret"} gives one refusal and then true. An empty list skips the loop and counts
            // as pressing Cancel at once.
            while (!left->isEmpty()) {
                dialog.txtPassword = left->takeFirst();
                if (dialog.cmdOK_Click())
                    return true;
            }
            return false;
        });
    }

    // A reference into the running program's records, so what a test sets here is what the
    // commands see, and what a dialog stores shows up here.
    AtfProperty& atfRecord() { return m_program->run().records().atf; }
    // Stores the hash and not the text, the form that PasswordHash::matches() compares an entry
    // against.
    void setPassword(const QString& password) { atfRecord().Password = PasswordHash::make(password); }

private Q_SLOTS:
    void init()
    {
        m_program = std::make_unique<TestProgram>();
        // Gives the template both lookups and a reading form, so that Form_Load() leaves the data
        // editing and reading boxes enabled unless a test says otherwise.
        atfRecord().LookupQuantity = 2;
        atfRecord().LookupExists[1] = atfRecord().LookupExists[2] = true;
        atfRecord().RFReadingForm = true;
    }
    // Releases the program before the next init(), where the assignment would otherwise build the
    // new one while the old one still exists.
    void cleanup() { m_program.reset(); }

    void loadShowsThePreferences()
    {
        // The flags are a mix of 0 and 1, so a box loaded from the wrong field is likely to show.
        atfRecord().Startup = 1;
        atfRecord().PasswordClient = 0;
        atfRecord().PasswordDataEditing = 1;
        atfRecord().PasswordRFReading = 0;
        atfRecord().SpecChar = 0;
        setPassword(QStringLiteral("pw"));
        PreferencesDialog dialog(atfRecord(), seam());
        dialog.Form_Load();
        QCOMPARE(dialog.caption, RT(451));
        QVERIFY(dialog.chkStartup);
        QVERIFY(!dialog.chkClient);
        QVERIFY(dialog.chkDataEditing);
        QVERIFY(!dialog.chkRFReading);
        QVERIFY(!dialog.chkSpecChar);
        // The box starts empty even though a password is set, since the record holds only its
        // hash.
        QVERIFY(dialog.txtPassword.isEmpty());
        QVERIFY(dialog.txtPasswordEnabled);
        QCOMPARE(dialog.captions.value(QStringLiteral("chkSpecChar")).key, QLatin1Char('b'));
        QCOMPARE(dialog.captions.value(QStringLiteral("lblPassword")).caption, QStringLiteral("Password:"));
    }

    // Protections of parts the template lacks are cleared and disabled.
    void loadDisablesWhatTheTemplateLacks_data()
    {
        QTest::addColumn<int>("lookups");
        QTest::addColumn<bool>("rfForm");
        QTest::addColumn<bool>("dataEditing");
        QTest::addColumn<bool>("rfReading");
        QTest::newRow("lookups and readings") << 1 << true << true << true;
        QTest::newRow("no lookup files") << 0 << true << false << true;
        QTest::newRow("no reading form") << 3 << false << true << false;
        QTest::newRow("neither") << 0 << false << false << false;
    }
    void loadDisablesWhatTheTemplateLacks()
    {
        QFETCH(int, lookups);
        QFETCH(bool, rfForm);
        QFETCH(bool, dataEditing);
        QFETCH(bool, rfReading);
        atfRecord().LookupQuantity = lookups;
        // With the existence flags cleared, the row with one lookup shows that the count alone
        // decides: LookupQuantity 1 still expects the data editing box enabled.
        atfRecord().LookupExists = {};
        atfRecord().RFReadingForm = rfForm;
        // Both protections start switched on, so an unticked box can only come from the clearing
        // in Form_Load().
        atfRecord().PasswordDataEditing = 1;
        atfRecord().PasswordRFReading = 1;
        PreferencesDialog dialog(atfRecord(), seam());
        dialog.Form_Load();
        QCOMPARE(dialog.chkDataEditing, dataEditing);
        QCOMPARE(dialog.chkDataEditingEnabled, dataEditing);
        QCOMPARE(dialog.chkRFReading, rfReading);
        QCOMPARE(dialog.chkRFReadingEnabled, rfReading);
        // PasswordClient keeps its fresh value, which leaves the password box to the other two
        // protections; with neither available it must be disabled.
        QCOMPARE(dialog.txtPasswordEnabled, dataEditing || rfReading);
    }

    void passwordBoxFollowsTheProtections_data()
    {
        QTest::addColumn<bool>("client");
        QTest::addColumn<bool>("dataEditing");
        QTest::addColumn<bool>("rfReading");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("none") << false << false << false << false;
        QTest::newRow("link properties") << true << false << false << true;
        QTest::newRow("data editing") << false << true << false << true;
        QTest::newRow("reading settings") << false << false << true << true;
        QTest::newRow("all three") << true << true << true << true;
    }
    void passwordBoxFollowsTheProtections()
    {
        QFETCH(bool, client);
        QFETCH(bool, dataEditing);
        QFETCH(bool, rfReading);
        QFETCH(bool, enabled);
        PreferencesDialog dialog(atfRecord(), seam());
        dialog.Form_Load();
        // One protection is switched on first so that the box is enabled when the text goes in.
        // The row's own combination then decides whether the second EnablePassword() keeps that
        // text.
        dialog.chkClient = true;
        dialog.EnablePassword();
        dialog.txtPassword = QStringLiteral("typed");
        dialog.chkClient = client;
        dialog.chkDataEditing = dataEditing;
        dialog.chkRFReading = rfReading;
        dialog.EnablePassword();
        QCOMPARE(dialog.txtPasswordEnabled, enabled);
        // Disabling the box also erases it: the "none" row ends with an empty text, the other rows
        // with "typed".
        QCOMPARE(dialog.txtPassword, enabled ? QStringLiteral("typed") : QString());
    }

    void okStoresOrWarns_data()
    {
        QTest::addColumn<bool>("client");
        QTest::addColumn<bool>("dataEditing");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("password"); // what now opens the prompt; empty: no password
        // The stored password "old" does not stand in for an empty box: a ticked protection needs
        // a password typed now, and a refusal leaves "old" working.
        QTest::newRow("protection without password") << false << true << "" << false << "old";
        QTest::newRow("protection with password") << true << false << "n3w" << true << "n3w";
        QTest::newRow("no protection removes the password") << false << false << "" << true << "";
    }
    void okStoresOrWarns()
    {
        QFETCH(bool, client);
        QFETCH(bool, dataEditing);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(QString, password);
        setPassword(QStringLiteral("old"));
        // Starts at 1 while the refused row unticks the box, so a record still holding 1
        // afterwards proves that nothing was written before the refusal.
        atfRecord().PasswordClient = 1;
        PreferencesDialog dialog(atfRecord(), seam());
        dialog.Form_Load();
        dialog.chkStartup = true;
        dialog.chkSpecChar = false;
        dialog.chkClient = client;
        dialog.chkDataEditing = dataEditing;
        dialog.EnablePassword();
        dialog.txtPassword = typed;
        QCOMPARE(dialog.cmdOK_Click(), accepted);
        if (!accepted) {
            QCOMPARE(seam().texts(), QStringList{RT(459)});
            QCOMPARE(seam().shown[0].caption, RT(451));
            QCOMPARE(dialog.focus, QStringLiteral("txtPassword"));
            QCOMPARE(atfRecord().Startup, 0);
            QCOMPARE(atfRecord().PasswordClient, 1);
        } else {
            QVERIFY(seam().shown.isEmpty());
            QCOMPARE(atfRecord().Startup, 1);
            QCOMPARE(atfRecord().SpecChar, 0);
            QCOMPARE(atfRecord().PasswordClient, client ? 1 : 0);
            QCOMPARE(atfRecord().PasswordDataEditing, dataEditing ? 1 : 0);
        }
        // Removing the password leaves an empty string in the record, not the hash of an empty
        // text.
        if (password.isEmpty()) {
            QCOMPARE(atfRecord().Password, QString());
        } else {
            QVERIFY(PasswordHash::isHashForm(atfRecord().Password));
            // Hashes are salted, so the stored value is tested with matches() and not compared
            // with a newly made hash.
            QVERIFY(PasswordHash::matches(password, atfRecord().Password));
        }
    }

    // The typed password never reaches Atf.ini in the clear.
    void savedPreferencesHoldOnlyTheHash()
    {
        PreferencesDialog dialog(atfRecord(), seam());
        dialog.Form_Load();
        dialog.chkRFReading = true;
        dialog.EnablePassword();
        dialog.txtPassword = QStringLiteral("Plain-Text-77");
        QVERIFY(dialog.cmdOK_Click());
        SaveAtfIniProperty(atfRecord(), m_program->run().files());
        const QByteArray ini = m_program->readFile(QStringLiteral("Atf.ini"));
        QVERIFY(!ini.contains("Plain-Text-77"));
        // Without this check, a file that holds no password at all would satisfy the one above. On
        // failure the file's content is printed.
        QVERIFY2(ini.contains(atfRecord().Password.toLatin1()), ini.constData());
    }

    void promptChecksTheEntry_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("warning"); // 0: accepted
        QTest::newRow("empty") << "" << 459;
        // Differs from the stored password only in its capital letter, so this row also pins that
        // case matters.
        QTest::newRow("wrong") << "Secret" << 464;
        QTest::newRow("right") << "secret" << 0;
    }
    void promptChecksTheEntry()
    {
        QFETCH(QString, typed);
        QFETCH(int, warning);
        setPassword(QStringLiteral("secret"));
        PasswordDialog dialog(atfRecord(), seam());
        dialog.Form_Load();
        QCOMPARE(dialog.caption, RT(461));
        QVERIFY(!dialog.accepted());
        dialog.txtPassword = typed;
        QCOMPARE(dialog.cmdOK_Click(), warning == 0);
        QCOMPARE(dialog.accepted(), warning == 0);
        if (warning) {
            QCOMPARE(seam().texts(), QStringList{RT(warning)});
            QCOMPARE(seam().shown[0].caption, RT(461));
            QCOMPARE(seam().shown[0].icon, Dialogs::Icon::Warning);
            QCOMPARE(dialog.focus, QStringLiteral("txtPassword"));
        }
    }

    // The prompt in front of a command: not asked while its condition is off; a wrong entry warns
    // and the prompt stays; Cancel stops the command.
    void promptGuardsTheCommand_data()
    {
        QTest::addColumn<bool>("condition");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<bool>("goesOn");
        QTest::addColumn<QStringList>("warnings");
        QTest::newRow("condition off") << false << QStringList{} << true << QStringList{};
        QTest::newRow("cancelled") << true << QStringList{} << false << QStringList{};
        QTest::newRow("right at once") << true << QStringList{"secret"} << true << QStringList{};
        QTest::newRow("wrong, then right") << true << QStringList{"x", "secret"} << true << QStringList{RT(464)};
        // The empty entry brings text 459 and "x" brings 464; then the list runs out and the
        // handler cancels, so the command must not go on.
        QTest::newRow("empty, wrong, cancelled")
            << true << QStringList{"", "x"} << false << QStringList{RT(459), RT(464)};
    }
    void promptGuardsTheCommand()
    {
        QFETCH(bool, condition);
        QFETCH(QStringList, entries);
        QFETCH(bool, goesOn);
        QFETCH(QStringList, warnings);
        setPassword(QStringLiteral("secret"));
        typePasswords(entries);
        QCOMPARE(passwordPrompt(condition), goesOn);
        // The name appears once however many entries were refused, because the retries happen
        // inside a single showing of the prompt.
        QCOMPARE(seam().dialogsShown, condition ? QStringList{"frmPassword"} : QStringList{});
        QCOMPARE(seam().texts(), warnings);
    }

    void preferencesCommandAsksOnlyWithAPassword_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("no password") << "" << QStringList{} << QStringList{"frmPreferences"};
        QTest::newRow("password given") << "pw" << QStringList{"pw"} << QStringList{"frmPassword", "frmPreferences"};
        QTest::newRow("prompt cancelled") << "pw" << QStringList{} << QStringList{"frmPassword"};
    }
    void preferencesCommandAsksOnlyWithAPassword()
    {
        QFETCH(QString, password);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, shown);
        if (!password.isEmpty())
            setPassword(password);
        typePasswords(entries);
        // Ticks no protection, so OK is accepted without a typed password and Startup becomes 1.
        seam().setDialogHandler(QStringLiteral("frmPreferences"), [](ModalDialog& d) {
            auto& dialog = dynamic_cast<PreferencesDialog&>(d);
            dialog.chkStartup = true;
            return dialog.cmdOK_Click();
        });
        mnuFilePreferences_Click();
        QCOMPARE(seam().dialogsShown, shown);
        // Startup is the trace of the preferences having been stored: it stays 0 when the
        // cancelled prompt kept the dialog from opening.
        QCOMPARE(atfRecord().Startup, shown.contains(QStringLiteral("frmPreferences")) ? 1 : 0);
    }

    void cancelledPreferencesChangeNothing()
    {
        atfRecord().PasswordClient = 1;
        setPassword(QStringLiteral("pw"));
        // A copy, not a reference; a reference would follow the live record and make the final
        // comparison true whatever happened.
        const AtfProperty before = atfRecord();
        // A password is set, so the prompt has to be passed first or the preferences dialog would
        // never open.
        typePasswords({QStringLiteral("pw")});
        seam().setDialogHandler(QStringLiteral("frmPreferences"), [](ModalDialog& d) {
            auto& dialog = dynamic_cast<PreferencesDialog&>(d);
            dialog.chkClient = false;
            dialog.EnablePassword();
            // Leaves without calling cmdOK_Click(), so the unticked box must stay in the dialog
            // and not reach the record.
            return false;
        });
        mnuFilePreferences_Click();
        QVERIFY(atfRecord() == before);
    }
};

// Runs on a QCoreApplication, so no display is needed. The .moc include that follows is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestPreferences)
#include "TestPreferences.moc"
