/*
 * Turns the command line into one of three ways to run: the desktop, the headless server or the
 * setup. runProgram copies the arguments, takes off a leading command word, answers help and
 * version requests, and only then creates an application object or looks for a display. The
 * headless commands run under a QCoreApplication made here, while the desktop runner is passed in
 * by the caller and gets the arguments as they were given. takeProgramDir is the shared way to
 * find the program folder and removes what it has read from the list.
 */
#include "app/ProgramCommands.h"

#include "shell/RuntimeFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

// The text is printed with fputs exactly as it stands, so its line breaks and column alignment are
// what the user sees. It starts right after the opening parenthesis because a line break there
// would print an empty first line.
const char* const kProgramUsage = R"usage(usage: ferrolink [--dir DIR] [TEMPLATE.ulv]       the desktop program
       ferrolink serve [--dir DIR] [--port N] [--slots N] [--http [ADDRESS:]PORT] [--proxies LIST]
       ferrolink setup [--dir DIR] --template FILE.ulv [--convert L=FILE.txt]... [--stamp yes|no]
                       [--datalink CONNECTION --map L=TABLE[:COLUMN,COLUMN,...]]...
                       [--reading-file PATH] [--reading-mode overwrite|append|new]
                       [--reading-stamp off|before|after] [--reading-replace FROM:TO]
                       [--no-cr] [--no-lf] [--port N] [--slots N] [--link-on]
       ferrolink --version                        prints the program version
       ferrolink --help                           prints this text
       ferrolink serve --help                     what the headless server's options mean
       ferrolink setup --help                     what setup's options mean

The desktop program needs a display; without one, ferrolink serve serves the terminals. setup
prepares the working state that both reopen. Every command works on one program folder, the
executable's folder unless --dir names another: it holds every runtime file (Resource.mst, the
five settings files, Error.lst, Dbf.mdb), and it runs one instance at a time.
)usage";

// The ranges and defaults named in the text are plain words, not built from constants. When a
// limit changes in the code that reads the options, it has to be changed here too.
const char* const kServeUsage =
    R"usage(usage: ferrolink serve [--dir DIR] [--port N] [--slots N] [--http [ADDRESS:]PORT]
                       [--proxies LIST]

Serves terminals without a window, on the stored working state of the program folder. Prints
"listening on PORT" when it is ready and logs to standard error; SIGTERM, SIGINT or SIGHUP stops it.

  --dir DIR   the program folder (default: the executable's folder)
  --port N    listen on port N, 1 to 32766; kept in Winsock.ini for the next start
  --slots N   offer N terminal slots, 1 to 100; kept in Winsock.ini
  --http [ADDRESS:]PORT
              answer HTTP there (127.0.0.1 unless an address is given): /metrics for
              Prometheus, / the status page, /healthz and /readyz; off without it
  --proxies LIST
              the load balancers in front of the server, addresses or networks separated
              by commas ("10.1.0.5,10.1.0.6"): their connections must start with a PROXY
              header (version 1 or 2) naming the terminal, whose address then counts; ""
              for none (the default); kept in Winsock.ini
  --help      print this text

Without options the port and slots come from Winsock.ini; without that file the server listens on
1024 and offers 100 slots.
)usage";

// The named delimiter lets the text hold quotes and parentheses as they are; it ends only at the
// closing parenthesis followed by usage and a quote.
const char* const kSetupUsage =
    R"usage(usage: ferrolink setup [--dir DIR] --template FILE.ulv [--convert L=FILE.txt]... [--stamp yes|no]
                       [--datalink CONNECTION --map L=TABLE[:COLUMN,COLUMN,...]]...
                       [--reading-file PATH] [--reading-mode overwrite|append|new]
                       [--reading-stamp off|before|after] [--reading-replace FROM:TO]
                       [--no-cr] [--no-lf] [--port N] [--slots N] [--link-on]

Prepares a working state without a screen, as a user does in the window: opens the template,
converts its lookup files into tables (or maps the lookups onto a linked database), sets the
received-data file and the link settings, and saves the state that the next start or serve
reopens. Prints "prepared DIR" when done.

  --dir DIR                    the program folder; it must exist and hold Resource.mst
  --template FILE.ulv          the template (required)
  --convert L=FILE.txt         convert lookup file L (1 to 3) from this text file; once per lookup
  --stamp yes|no               the answer to the conversion's question whether to add the date and
                               time columns the lookup asks for (default no)
  --datalink CONNECTION        use a linked database instead of converting: a connection string
                               such as "Provider=SQLite;Data Source=/srv/stock.db" or one for
                               PostgreSQL or ODBC
  --map L=TABLE[:COLUMN,...]   map lookup L onto TABLE of the linked database, its fields onto the
                               columns named in order (default: the columns in the same places)
  --reading-file PATH          the received-data file; required when the template has an RF
                               reading form
  --reading-mode MODE          how the file is opened at each start: overwrite (emptied, after
                               what it held is kept as FILE.1, FILE.2, ...; the default), append
                               or new
  --reading-stamp WHEN         off, or a date and time stamp before or after each reading
  --reading-replace FROM:TO    replace one character of readings by another, each given as
                               itself or its code (",:;", "58:59")
  --no-cr, --no-lf             end reading lines without CR, without LF
  --port N, --slots N          the link settings, as for serve
  --link-on                    the desktop program switches the link on when it reopens the state
  --help                       print this text

Every lookup of the template needs a table: give --convert for each, or --datalink with a --map
for each.
)usage";

// Qt ends the process inside QApplication when its platform finds no display, so the desktop
// looks first. Platforms other than xcb and wayland (offscreen, vnc, eglfs) need none.
bool displayAvailable()
{
    // A variable that is set but empty counts as no display, just like one that is not set.
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    const QByteArray platforms = qgetenv("QT_QPA_PLATFORM");
    // With no platform named, either kind of display will do.
    if (platforms.isEmpty())
        return x11 || wayland;
    // Fallbacks in turn, each with its options after a colon: "wayland;xcb", "vnc:size=800x600".
    for (const QByteArray& entry : platforms.split(';')) {
        // Only the name before the first colon counts: "vnc:size=800x600" gives "vnc", which needs
        // no display. For "wayland;xcb" with only DISPLAY set, the first entry fails, the loop
        // goes on, and xcb answers true.
        const QByteArray name = entry.split(':').constFirst().trimmed();
        if (name == "xcb") {
            if (x11)
                return true;
        } else if (name.startsWith("wayland")) {
            // The prefix test also covers variants such as "wayland-egl".
            if (wayland)
                return true;
        } else if (!name.isEmpty()) {
            // An empty entry, as a doubled or trailing semicolon leaves, is passed over and does
            // not count as a platform that needs no display.
            return true;
        }
    }
    // Reached when no named platform can run, for example "xcb" with only WAYLAND_DISPLAY set: a
    // display of the other kind does not help once the platform is fixed.
    return false;
}

} // namespace

const char* programUsage()
{
    return kProgramUsage;
}

const char* serveUsage()
{
    return kServeUsage;
}

const char* setupUsage()
{
    return kSetupUsage;
}

// Takes the first --dir together with its value, so the caller parses a list without them. A --dir
// with nothing after it stays in args and the executable's folder is returned.
QString takeProgramDir(QStringList& args)
{
    const qsizetype at = args.indexOf(QStringLiteral("--dir"));
    if (at >= 0 && at + 1 < args.size()) {
        const QString dir = args.at(at + 1);
        args.remove(at, 2);
        // A relative folder is resolved against the current directory now, so a later change of
        // directory does not move it.
        return QFileInfo(dir).absoluteFilePath();
    }
    // Qt needs an application object for this, so one must exist before the call; runProgram makes
    // it ahead of runServe and runSetup.
    return QCoreApplication::applicationDirPath();
}

int runProgram(int argc, char** argv, DesktopRunner desktop)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));

    // The command word counts only as the first argument. value(0) gives an empty string when
    // there are no arguments, so a bare start falls through to the desktop.
    const bool headless = args.value(0) == QLatin1String("serve") || args.value(0) == QLatin1String("setup");
    const QString command = headless ? args.takeFirst() : QString();
    // Answered before anything needs a display, a program folder or its lock.
    for (const QString& arg : std::as_const(args)) {
        // The first help or version request wins wherever it stands, even behind other options,
        // and nothing else is checked. After a command word, help prints that command's own text.
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            std::fputs(command == QLatin1String("serve")       ? serveUsage()
                           : command == QLatin1String("setup") ? setupUsage()
                                                               : programUsage(),
                       stdout);
            return 0;
        }
        if (arg == QLatin1String("--version")) {
            std::printf("%s\n", qPrintable(ProgramVersion()));
            return 0;
        }
    }
    if (headless) {
        // Needs no display, and lives on the stack until the command has returned. The arguments
        // were copied above, so it does not matter if Qt takes options of its own out of argv.
        QCoreApplication app(argc, argv);
        return command == QLatin1String("serve") ? runServe(args) : runSetup(args);
    }
    if (!displayAvailable()) {
        std::fputs("ferrolink: no display to open the window on; to serve terminals without one, run "
                   "ferrolink serve [--dir DIR]\n",
                   stderr);
        return NoDisplayExitCode;
    }
    // No application object exists yet on this path, so the executable's folder cannot be asked
    // for here. The folder is passed on empty and a given --dir is still in args.
    return desktop(argc, argv, QString(), args);
}
