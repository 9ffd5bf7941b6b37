// ulvgen: writes an application template file (.ulv) from its JSON description.

#include "UlvDescription.h"
#include "UlvWriter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ulvgen"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes a 3,696-byte application template (.ulv) from a JSON description."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("description"), QStringLiteral("The JSON description."));
    parser.addPositionalArgument(QStringLiteral("template"), QStringLiteral("The .ulv file to write."));
    // Handles --help and unknown options itself by ending the program, so the code below sees only
    // positional arguments.
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    // Exit code 2 means wrong usage; failures in reading, parsing or writing return 1.
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: ulvgen DESCRIPTION.json TEMPLATE.ulv\n");
        return 2;
    }

    QFile in(args[0]);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "ulvgen: %s: %s\n", qPrintable(args[0]), qPrintable(in.errorString()));
        return 1;
    }
    Ulv::Template ulv;
    QString error;
    // The description is parsed in full before the output is opened, so an invalid one leaves an
    // existing template as it was.
    if (!Ulv::fromJson(in.readAll(), &ulv, &error)) {
        std::fprintf(stderr, "ulvgen: %s: %s\n", qPrintable(args[0]), qPrintable(error));
        return 1;
    }

    QSaveFile out(args[1]);
    const QByteArray bytes = Ulv::write(ulv);
    // The order matters: commit() runs only after a complete write and then puts the new file in
    // place of the target. On a failure before that, the unfinished data is discarded and the old
    // file remains.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        std::fprintf(stderr, "ulvgen: %s: %s\n", qPrintable(args[1]), qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}
