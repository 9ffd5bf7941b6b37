// screenshots OUTDIR: the desktop program on the example working state in a temporary program
// folder, a few terminals talking to it over the loopback, and every window photographed into
// OUTDIR/<window>.png for the operator's guide. Each dialog is opened by the command a person would
// use; it is photographed once shown and then cancelled, so nothing it asks changes the state.

#include "app/ClientPropertiesCommand.h"
#include "app/DesktopCommands.h"
#include "app/MainWindowCommands.h"
#include "app/MainWindowState.h"
#include "app/Program.h"
#include "app/ProgramCommands.h"
#include "app/ProgramMain.h"
#include "app/StartUp.h"
#include "app/ui/DialogWindows.h"
#include "app/ui/mdiMain.h"
#include "database/MapLookupFileSchema.h"
#include "database/RFManager.h"
#include "link/Link.h"
#include "shell/ErrorLog.h"
#include "shell/Startup.h"
#include "shell/ui/WidgetDialogs.h"
#include "template/MapLookupFile.h"
#include "template/ui/frmMapLookupFile.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

namespace {

// How long a reply or a window may take to come; not a speed requirement.
constexpr int PatienceMs = 30000;
const QSize MainWindowSize(1000, 660);

void say(const QString& line)
{
    std::fprintf(stderr, "screenshots: %s\n", qPrintable(line));
}

// Runs the event loop until done() holds or the patience runs out.
template <typename Done>
bool waitFor(Done done)
{
    const QDeadlineTimer deadline(PatienceMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// Lets the window catch up with what happened.
void settle(int ms)
{
    const QDeadlineTimer deadline(ms);
    waitFor([&deadline] { return deadline.hasExpired(); });
}

// A window is photographed under a plain title bar with its caption, as a window manager would
// frame it: the virtual display has none. Photographs keep the colours of the window but fit a
// palette and are packed tightest (quality 0 is the strongest compression), so the files stay small.
bool save(QWidget* window, const QString& path)
{
    const QImage content = window->grab().toImage();
    const int bar = QFontMetrics(window->font()).height() + 8;
    QImage framed(content.width(), content.height() + bar, QImage::Format_RGB32);
    framed.fill(QColor(0x3c, 0x4a, 0x5c));
    {
        QPainter painter(&framed);
        painter.setPen(Qt::white);
        QFont bold = window->font();
        bold.setBold(true);
        painter.setFont(bold);
        painter.drawText(QRect(8, 0, content.width() - 16, bar), Qt::AlignVCenter | Qt::AlignLeft,
                         window->windowTitle());
        painter.drawImage(0, bar, content);
    }
    const QImage shot = framed.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
    if (!shot.save(path, "PNG", 0)) {
        say(QStringLiteral("cannot write ") + path);
        return false;
    }
    say(QStringLiteral("wrote ") + QFileInfo(path).fileName());
    return true;
}

// The desktop's dialogs with a camera: the next dialog window shown is photographed and cancelled;
// questions are answered with their cautious answer without being shown, file dialogs from a queue.
class CameraDialogs : public WidgetDialogs
{
public:
    CameraDialogs(QString outDir, QString programDir) : m_outDir(std::move(outDir)), m_programDir(std::move(programDir))
    {}

    // The dialog the next command opens is saved as name.png.
    void expect(const QString& name) { m_expected = name; }
    QString saveName;

    Answer message(Icon, Buttons buttons, const QString& caption, const QString& text) override
    {
        say(QStringLiteral("message \"%1\": %2").arg(caption, text));
        switch (buttons) {
        case Buttons::Ok:
            return Answer::Ok;
        case Buttons::OkCancel:
            return Answer::Cancel;
        case Buttons::YesNo:
            return Answer::No;
        }
        return Answer::Cancel;
    }
    QString openFileName(const QString&, const QString&, const QString&) override { return QString(); }
    QString saveFileName(const QString&, const QString&, const QString&) override
    {
        return std::exchange(saveName, QString());
    }

    bool exec(ModalDialog& dialog) override
    {
        m_shooting = std::exchange(m_expected, QString());
        if (!m_shooting.isEmpty())
            QTimer::singleShot(0, [this] { photograph(); });
        WidgetDialogs::exec(dialog);
        m_shooting.clear();
        return false;
    }

private:
    void photograph()
    {
        if (m_shooting.isEmpty())
            return;
        QWidget* window = QApplication::activeModalWidget();
        if (!window) {
            QTimer::singleShot(10, [this] { photograph(); });
            return;
        }
        const QString name = std::exchange(m_shooting, QString());
        // The temporary folder's name changes with every run; the picture shows the folder the
        // guide's examples use.
        for (QLineEdit* box : window->findChildren<QLineEdit*>()) {
            if (box->text().startsWith(m_programDir))
                box->setText(QStringLiteral("/srv/ferro") + box->text().mid(m_programDir.size()));
        }
        save(window, m_outDir + QLatin1Char('/') + name + QStringLiteral(".png"));
        window->close();
    }

    QString m_outDir;
    QString m_programDir;
    QString m_expected;
    QString m_shooting;
};

// The example's port when it is free, so the pictures show what ./run shows; else the next free
// one the link settings take.
quint16 freePort()
{
    constexpr quint16 ExamplePort = 1024;
    constexpr quint16 LastPort = 32766;
    for (quint16 port = ExamplePort; port < LastPort; ++port) {
        QTcpServer probe;
        if (probe.listen(QHostAddress::Any, port))
            return port;
    }
    return 0;
}

// A terminal from its own loopback address: it stays connected so the terminal toolbar shows it.
class Terminal
{
public:
    // A fixed source port keeps the pictures alike from run to run; any port will do when it is
    // taken.
    bool connect(const QString& address, quint16 sourcePort, quint16 port)
    {
        if (!m_socket.bind(QHostAddress(address), sourcePort, QAbstractSocket::ReuseAddressHint))
            m_socket.bind(QHostAddress(address));
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        return waitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; });
    }
    QByteArray ask(const QByteArray& request)
    {
        m_socket.write(request + '\r');
        QByteArray reply;
        waitFor([&] {
            reply += m_socket.readAll();
            return reply.endsWith('\r');
        });
        say(QStringLiteral("%1 -> %2").arg(QString::fromLatin1(request), QString::fromLatin1(reply.trimmed())));
        return reply;
    }

private:
    QTcpSocket m_socket;
};

// A small linked database for the mapping window to offer.
QString linkedDatabase(const QString& path)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("screenshots"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery(db).exec(QStringLiteral("CREATE TABLE articles (art_no VARCHAR(6), title VARCHAR(20), "
                                          "on_hand INTEGER, price DECIMAL(8,2))"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("screenshots"));
    return QStringLiteral("Provider=SQLite;Data Source=") + path;
}

} // namespace

int main(int argc, char** argv)
{
    // The same look on every machine: Qt's own style and one font.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    const QStringList args = app.arguments();
    if (args.size() != 2 || args[1].startsWith(QLatin1Char('-'))) {
        std::fputs("usage: screenshots OUTDIR\n"
                   "Opens the example working state in a temporary program folder and writes a PNG of each\n"
                   "window into OUTDIR.\n",
                   stderr);
        return args.contains(QStringLiteral("--help")) ? 0 : 2;
    }
    const QString outDir = QFileInfo(args[1]).absoluteFilePath();
    QDir().mkpath(outDir);
    const QString examples = QStringLiteral(FERRO_EXAMPLES_DIR);

    QTemporaryDir tmp;
    const QString dir = QDir(tmp.path()).canonicalPath();
    QFile::copy(QStringLiteral(FERRO_RESOURCE_MST), dir + QStringLiteral("/Resource.mst"));
    const quint16 port = freePort();
    const int prepared =
        runSetup({QStringLiteral("--dir"), dir, QStringLiteral("--template"), examples + QStringLiteral("/stock.ulv"),
                  QStringLiteral("--convert"), QStringLiteral("1=") + examples + QStringLiteral("/items.txt"),
                  QStringLiteral("--stamp"), QStringLiteral("no"), QStringLiteral("--reading-file"),
                  dir + QStringLiteral("/readings.txt"), QStringLiteral("--reading-mode"), QStringLiteral("append"),
                  QStringLiteral("--port"), QString::number(port), QStringLiteral("--slots"), QStringLiteral("10"),
                  QStringLiteral("--link-on")});
    if (prepared != 0) {
        say(QStringLiteral("the example working state could not be prepared"));
        return 1;
    }

    // The desktop program as it starts, reopening that state.
    CameraDialogs camera(outDir, dir);
    registerDialogWindows(camera);
    registerMainWindows(camera);
    auto program = std::make_unique<Program>();
    program->setDialogs(&camera);
    if (const int refused = startUp(dir, program->language()))
        return refused;
    auto window = std::make_unique<mdiMain>(*program);
    camera.setOwner(window.get());
    window->resize(MainWindowSize);
    window->show();
    MDIForm_Load(QString(), program->connectProgress());
    if (!program->link().isOn()) {
        say(QStringLiteral("the link is not listening"));
        return 1;
    }

    // Three terminals: a lookup, an update, and readings once reading is switched on.
    tlbCmdBtn_ButtonClick(Button::Start);
    Terminal terminals[3];
    const char* addresses[] = {"127.0.0.11", "127.0.0.12", "127.0.0.13"};
    for (int i = 0; i < 3; ++i) {
        if (!terminals[i].connect(QString::fromLatin1(addresses[i]), quint16(50001 + i), port)) {
            say(QStringLiteral("a terminal could not connect"));
            return 1;
        }
    }
    terminals[0].ask("Q11A10001");
    terminals[1].ask("U11A10002,,5,");
    terminals[2].ask("I43L-01,A10001,7");
    terminals[2].ask("I43L-01,A10003,12");
    terminals[0].ask("Q11A10003");
    // The status bar and the grid follow at the screen's pace.
    settle(1500);

    QStringList expected;
    const auto shoot = [&](const QString& name, const std::function<void()>& command) {
        expected.append(name);
        camera.expect(name);
        // The dialog is shown, photographed and closed before the command returns.
        command();
        camera.expect(QString());
    };

    // The main window on each tab of the manager, as clicked.
    auto* tabs = window->findChild<QTabWidget*>();
    tabs->setCurrentIndex(1);
    settle(500);
    expected.append(QStringLiteral("main-readings"));
    save(window.get(), outDir + QStringLiteral("/main-readings.png"));
    tabs->setCurrentIndex(0);
    settle(500);
    expected.append(QStringLiteral("main-window"));
    save(window.get(), outDir + QStringLiteral("/main-window.png"));

    shoot(QStringLiteral("preferences"), [] { menuClick(Menu::mnuFilePreferences); });
    shoot(QStringLiteral("password"), [] { passwordPrompt(true); });
    shoot(QStringLiteral("link-settings"), [] { menuClick(Menu::mnuRFLinkProperties); });
    shoot(QStringLiteral("terminal"), [] { ShowClientProperties(1); });
    shoot(QStringLiteral("reading-settings"), [] { tlbCmdBtn_ButtonClick(Button::Setting); });
    shoot(QStringLiteral("data-link"), [] { menuClick(Menu::mnuFileDataLink); });
    shoot(QStringLiteral("add"), [] { tlbCmdBtn_ButtonClick(Button::Add); });
    shoot(QStringLiteral("edit"), [] { tlbCmdBtn_ButtonClick(Button::Edit); });
    shoot(QStringLiteral("delete"), [] { tlbCmdBtn_ButtonClick(Button::Delete); });
    shoot(QStringLiteral("find"), [] { tlbCmdBtn_ButtonClick(Button::Find); });
    shoot(QStringLiteral("sort"), [] { tlbCmdBtn_ButtonClick(Button::Sort); });
    shoot(QStringLiteral("print"), [] { menuClick(Menu::mnuFilePrint); });
    shoot(QStringLiteral("template"), [] { menuClick(Menu::mnuHelpAboutATF); });
    camera.saveName = dir + QStringLiteral("/export.txt");
    shoot(QStringLiteral("text-export"), [] { menuClick(Menu::mnuFileSaveAs); });
    shoot(QStringLiteral("about"), [] { menuClick(Menu::mnuHelpAbout); });

    // The mapping window over a linked database of the operator's own.
    {
        DatabaseMappingSource source(linkedDatabase(dir + QStringLiteral("/linked.db")),
                                     [](const ProcedureFailure& failure) { LogError(failure); });
        MapLookupFile model(program->records(), program->dialogs(), source, program->taskProgress());
        model.Form_Load();
        frmMapLookupFile mapping(model, window.get());
        mapping.show();
        QCoreApplication::processEvents();
        expected.append(QStringLiteral("mapping"));
        save(&mapping, outDir + QStringLiteral("/mapping.png"));
    }

    endProgram();
    releaseSingleInstance();
    window.reset();
    program->setDialogs(nullptr);
    program.reset();

    QStringList missing;
    for (const QString& name : expected) {
        if (!QFileInfo::exists(outDir + QLatin1Char('/') + name + QStringLiteral(".png")))
            missing.append(name);
    }
    if (!missing.isEmpty()) {
        say(QStringLiteral("not photographed: ") + missing.join(QLatin1Char(' ')));
        return 1;
    }
    return 0;
}
