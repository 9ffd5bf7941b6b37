// The record windows offscreen, driven by their controls' names, and the report saved as a PDF
// and rendered to an image.

#include "RequestFixture.h"

#include "app/Program.h"
#include "database/RFManager.h"
#include "reading/DateTimeStamps.h"
#include "records/FindSortDialogs.h"
#include "records/PrintReport.h"
#include "records/RecordDialogs.h"
#include "records/ui/RecordDialogWindows.h"
#include "template/Records.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

// Drives each record window through its controls and checks what comes out: the window's result,
// the messages shown, the database rows and the saved report. Before each test a fresh fixture
// builds the records, the database file and the manager window, and puts up lookup 1. A test then
// makes a model, calls Form_Load, sets a window on the model and finds controls by object name.
// Clicks run their handlers at once, so any dialog answer or file name has to be queued before the
// click that needs it.
class TestRecordWindows : public QObject
{
    Q_OBJECT

    std::unique_ptr<RequestFixture> m_fixture;

    // Stands in for the user's message boxes and file dialogs: tests queue replies in answers and
    // fileNames, and count the messages in shown.
    ScriptedDialogs& seam() { return m_fixture->program().dialogs(); }
    Records& templateRecords() { return m_fixture->program().run().records(); }
    PrintProperty& printSettings() { return m_fixture->program().run().printProperty(); }

    template <typename W>
    static W* control(QWidget& window, const QString& name)
    {
        // The search goes through all levels of children. A wrong name gives null after the
        // warning, so the log names the missing control before a caller uses the pointer.
        W* w = window.findChild<W*>(name);
        if (!w)
            qWarning("no control %s", qPrintable(name));
        return w;
    }

    // Every shown control that takes input or a click carries an accessible name.
    static void checkAccessibleNames(QWidget& window)
    {
        // isHidden() tells a control hidden on purpose from one whose window is merely not on
        // screen. A failed QVERIFY2 leaves only this helper: the test is marked as failed but its
        // remaining steps still run.
        for (QWidget* w : window.findChildren<QWidget*>()) {
            if (w->isHidden())
                continue;
            if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w))
                QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
        }
    }

private Q_SLOTS:
    void init()
    {
        m_fixture = std::make_unique<RequestFixture>();
        m_fixture->prepareRecords();
        m_fixture->createDatabase();
        m_fixture->openManager();
        // The manager lists bins before items, so lookup 1 is put up explicitly: the tests below
        // expect the items rows.
        ShowLookupTableAgain(templateRecords(), m_fixture->program().manager(), 1);
        // Last, so that a message from the set-up does not count in the tests that expect exactly
        // one.
        seam().clear();
    }

    // Qt Test calls this after a failed test too, so the fixture's destructor also takes back a
    // clock that a test left set.
    void cleanup() { m_fixture.reset(); }

    void addWindow()
    {
        frmAddAdoDB model(m_fixture->program().manager(), templateRecords(), seam());
        model.Form_Load();
        RecordDialogWindow window(model);
        window.show();
        checkAccessibleNames(window);
        auto* update = control<QPushButton>(window, "cmdUpdate");
        // Nothing has been typed yet, so there is nothing to store.
        QVERIFY(update && !update->isEnabled());
        // Lookup 1 has seven fields, so box 10 has no field to show. Box 2 takes its limit from
        // the Length of Name, which is 10.
        QVERIFY(control<QLineEdit>(window, "txtField(10)")->isHidden());
        QCOMPARE(control<QLineEdit>(window, "txtField(2)")->maxLength(), 10);
        // One value for each field in order: n = 1 types 3001 into Code and n = 7 types EF into
        // Tag. Each fits the field's Length. Real keystrokes are used because they obey the box's
        // limit and raise the edit signals, as a user's would.
        const QStringList values = {"3001", "SCREW", "12", "0.5", "7", "1", "EF"};
        for (int n = 1; n <= values.size(); ++n)
            QTest::keyClicks(control<QLineEdit>(window, QStringLiteral("txtField(%1)").arg(n)), values[n - 1]);
        QVERIFY(update->isEnabled());
        QTest::mouseClick(update, Qt::LeftButton);
        QCOMPARE(window.result(), int(QDialog::Accepted));
        // stored() opens a connection of its own, so this sees what reached the database and not
        // what the window holds.
        QCOMPARE(m_fixture->stored("items", "Code", "3001", "Name").toString(), QStringLiteral("SCREW"));
    }

    void addWindowRefuses()
    {
        frmAddAdoDB model(m_fixture->program().manager(), templateRecords(), seam());
        model.Form_Load();
        RecordDialogWindow window(model);
        window.show();
        // 1001 is already the key of the BOLT row and the other fields stay empty. The entry must
        // be refused with one message, leaving the window open to correct it.
        QTest::keyClicks(control<QLineEdit>(window, "txtField(1)"), "1001");
        QTest::mouseClick(control<QPushButton>(window, "cmdUpdate"), Qt::LeftButton);
        QVERIFY(window.isVisible());
        QCOMPARE(seam().shown.size(), 1);
    }

    // A keystroke undone still enables Update; confirming then writes nothing and closes.
    void editWindowUndoneKeystroke()
    {
        // The fixture's rows are inserted without Date and Time, so both are filled here, through
        // another connection. The lookup is then shown again to read the new values.
        m_fixture->execute(QStringLiteral("UPDATE [items] SET [Date] = '2026/01/01', [Time] = '08:00:00'"));
        ShowLookupTableAgain(templateRecords(), m_fixture->program().manager(), 1);
        frmEditAdoDB model(m_fixture->program().manager(), templateRecords(), seam());
        model.Form_Load();
        RecordDialogWindow window(model);
        window.show();
        checkAccessibleNames(window);
        auto* update = control<QPushButton>(window, "cmdUpdate");
        QVERIFY(!update->isEnabled());
        auto* name = control<QLineEdit>(window, "txtField(2)");
        QCOMPARE(name->text(), QStringLiteral("BOLT"));
        name->setFocus();
        // Puts the cursor at the end with nothing selected, so the two keys turn BOLT into BOLTX
        // and back into BOLT. With the text selected, X would replace it all.
        name->end(false);
        QTest::keyClick(name, Qt::Key_X);
        QTest::keyClick(name, Qt::Key_Backspace);
        QVERIFY(update->isEnabled());
        QTest::mouseClick(update, Qt::LeftButton);
        QCOMPARE(window.result(), int(QDialog::Accepted));
        // The window is accepted all the same, so only wrote() tells the caller that the row was
        // left alone.
        QVERIFY(!model.wrote());
    }

    // A failure closes the window and is left to the command that opened it: nothing logged yet.
    void windowClosesOnAFailure()
    {
        frmDeleteAdoDB model(m_fixture->program().manager(), templateRecords(), seam());
        model.Form_Load();
        RecordDialogWindow window(model);
        window.show();
        // Renamed after Form_Load, so the form opens normally and the failure comes only when the
        // delete is confirmed.
        m_fixture->execute(QStringLiteral("ALTER TABLE [items] RENAME TO [gone]"));
        seam().answers.enqueue(Dialogs::Answer::Yes);
        QTest::mouseClick(control<QPushButton>(window, "cmdOK"), Qt::LeftButton);
        QVERIFY(model.failed());
        QCOMPARE(model.failure()->module(), QStringLiteral("frmDeleteAdoDB"));
        QCOMPARE(model.failure()->procedure(), QStringLiteral("cmdOK_Click"));
        QVERIFY(!window.isVisible());
        // Rejected, as if cancelled, so the caller has to look at failed() to tell the two apart.
        QCOMPARE(window.result(), int(QDialog::Rejected));
        QVERIFY(!QFile::exists(m_fixture->program().path(QStringLiteral("Error.lst"))));
    }

    void deleteWindow()
    {
        frmDeleteAdoDB model(m_fixture->program().manager(), templateRecords(), seam());
        model.Form_Load();
        RecordDialogWindow window(model);
        window.show();
        checkAccessibleNames(window);
        QCOMPARE(control<QLineEdit>(window, "txtField(1)")->text(), QStringLiteral("1001"));
        seam().answers.enqueue(Dialogs::Answer::Yes);
        QTest::mouseClick(control<QPushButton>(window, "cmdOK"), Qt::LeftButton);
        QCOMPARE(window.result(), int(QDialog::Accepted));
        // The fixture stores four items rows, and 1001 was the current one.
        QCOMPARE(m_fixture->rowCount("items"), qint64(3));
    }

    void findWindow()
    {
        frmFindAdoDB model(m_fixture->program().manager(), templateRecords(), seam());
        model.Form_Load();
        FindWindow window(model);
        window.show();
        checkAccessibleNames(window);
        auto* next = control<QPushButton>(window, "cmdNext");
        QVERIFY(!next->isEnabled());
        // The apostrophe would end a quoted SQL or filter text early if it were passed on as it
        // stands, so this key also tests the quoting.
        QTest::keyClicks(control<QLineEdit>(window, "txtData"), "A'1");
        QVERIFY(next->isEnabled());
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(m_fixture->program().manager().recordset().value(QStringLiteral("Code")).toString(),
                 QStringLiteral("A'1"));
        // A'1 occurs once, so searching on from it finds nothing more: one message, and the window
        // stays for another search.
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(seam().shown.size(), 1);
        QVERIFY(window.isVisible());
    }

    void sortWindow()
    {
        frmSortAdoDB model(m_fixture->program().manager(), templateRecords(), seam());
        model.Form_Load();
        SortWindow window(model);
        window.show();
        checkAccessibleNames(window);
        // The list counts from 0, so index 2 is the third field, Qty; optSort(2) gives the DESC in
        // the order checked below.
        control<QComboBox>(window, "cboField")->setCurrentIndex(2);
        QTest::mouseClick(control<QRadioButton>(window, "optSort(2)"), Qt::LeftButton);
        QTest::mouseClick(control<QPushButton>(window, "cmdStart"), Qt::LeftButton);
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QCOMPARE(templateRecords().lookup[1].SortOrder, QStringLiteral("[Qty] DESC"));
    }

    void printWindowRefusesASize()
    {
        frmPrintAdoDB model(m_fixture->program().manager(), templateRecords(), printSettings(), seam());
        model.Form_Load();
        PrintWindow window(model);
        window.show();
        checkAccessibleNames(window);
        auto* width = control<QLineEdit>(window, "txtWidth");
        // A width of 600 is refused when the PDF button is pressed. No file name is queued, as the
        // refusal has to come before one is asked for, and the stored width must keep its value.
        width->setText(QStringLiteral("600"));
        QTest::mouseClick(control<QPushButton>(window, "cmdPdf"), Qt::LeftButton);
        QVERIFY(window.isVisible());
        QCOMPARE(seam().shown.size(), 1);
        QCOMPARE(printSettings().FieldWidth, 1150);
    }

    // Saved as PDF offscreen; pdftoppm renders the first page, which must not be blank, and
    // pdftotext finds the title and the page count.
    void reportAsPdf()
    {
        // Both tools are looked up first, so a machine without them fails with a clear message
        // instead of at a later step.
        const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        QVERIFY2(!pdftoppm.isEmpty() && !pdftotext.isEmpty(), "poppler-utils missing: run scripts/install-deps.sh");
        // A fixed clock keeps any date or time on the report the same in every run.
        setClock([] { return QDateTime(QDate(2026, 12, 16), QTime(17, 20, 0)); });
        frmPrintAdoDB model(m_fixture->program().manager(), templateRecords(), printSettings(), seam());
        model.Form_Load();
        PrintWindow window(model);
        window.show();
        control<QLineEdit>(window, "txtTitle")->setText(QStringLiteral("Stock Report"));
        control<QLineEdit>(window, "txtPerson")->setText(QStringLiteral("Ann"));
        const QString pdf = m_fixture->program().path(QStringLiteral("report.pdf"));
        seam().fileNames.enqueue(pdf);
        QTest::mouseClick(control<QPushButton>(window, "cmdPdf"), Qt::LeftButton);
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QVERIFY(QFileInfo::exists(pdf));

        const QString prefix = m_fixture->program().path(QStringLiteral("page"));
        // With -singlefile only the first page is written and no page number is added to the name,
        // so the result is page.png. At 40 dots an inch the image stays small: 8 inches of paper
        // give 320 pixels.
        QCOMPARE(QProcess::execute(pdftoppm, {"-png", "-r", "40", "-singlefile", pdf, prefix}), 0);
        QImage image(prefix + QStringLiteral(".png"));
        QVERIFY(!image.isNull());
        qint64 dark = 0;
        // Each comparison adds 1 for a pixel darker than middle grey. Asking for more than 100
        // rules out a page with only a few specks.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                dark += qGray(image.pixel(x, y)) < 128;
        QVERIFY(dark > 100);

        QProcess text;
        // The final "-" sends the text to standard output, and -layout keeps words of one printed
        // line together, which the page count pattern relies on.
        text.start(pdftotext, {"-layout", pdf, "-"});
        QVERIFY(text.waitForFinished(60000));
        const QString out = QString::fromUtf8(text.readAllStandardOutput());
        QVERIFY2(out.contains(QStringLiteral("Stock Report")), qPrintable(out));
        QVERIFY(out.contains(QStringLiteral("Ann")));
        // The spaces are optional, so both "1/1" and "1 / 1" pass. QUOTE is the name in the A'1
        // row, which shows that table rows were printed and not just the heading.
        QVERIFY2(out.contains(QRegularExpression(QStringLiteral("1 */ *1"))), qPrintable(out));
        QVERIFY(out.contains(QStringLiteral("QUOTE")));
        setClock({});
    }
};

// The class is declared in a .cpp file, so its moc output has to be included here. The macro makes
// a QApplication, which widgets need.
QTEST_MAIN(TestRecordWindows)
#include "TestRecordWindows.moc"
