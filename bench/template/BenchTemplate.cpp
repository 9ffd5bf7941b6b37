// Times loading a template and reading and writing all settings files, in a temporary program
// folder: bench_template [rounds] [parent folder of the temporary folder]
// Saving flushes every file to disk before it replaces the old one, so its time is mostly the
// file system's; a folder on a memory file system shows the program's own share.

#include "UlvWriter.h"
#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"
#include "template/OpenTemplate.h"
#include "template/Records.h"
#include "template/SettingsFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The median of rounds timings, in microseconds.
double medianMicros(int rounds, const std::function<void()>& work)
{
    // Each round is timed by itself, so a few slow ones hardly move the result.
    std::vector<qint64> times;
    times.reserve(rounds);
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed());
    }
    std::sort(times.begin(), times.end());
    // With an even count this takes the upper of the two middle values: of 4 timings it is index
    // 2, the third smallest. There must be at least one round, which main ensures. Dividing by
    // 1000 turns nanoseconds into microseconds.
    return times[times.size() / 2] / 1000.0;
}

// Builds a template with all five forms, eight lines each, and three lookups of eight fields, so
// that a load has every part to go through.
Ulv::Template fullTemplate()
{
    Ulv::Template t;
    for (int n = 0; n < 5; ++n) {
        Ulv::Form form;
        // The codes run 0, 1, 2, 0, 1 over the five forms.
        form.lookupFileCode = n % 3;
        for (int l = 0; l < 8; ++l) {
            form.lines[l].type = l < 4 ? 1 : 6;
            form.lines[l].fieldCode = l + 1;
            form.lines[l].prompt = "Prompt of the line";
            form.lines[l].prefixText = "PFX";
        }
        // Matches the lines above: the first four have type 1, the other four type 6.
        form.lastLine = 4;
        t.forms[n] = form;
    }
    for (int n = 0; n < 3; ++n) {
        Ulv::Lookup lookup;
        lookup.fieldNo = 8;
        lookup.fieldDelimiter = ',';
        // The last value, f % 5, runs 0 to 4 and then 0 to 2, so the fields differ in type.
        for (int f = 0; f < 8; ++f)
            lookup.fields[f] = {"Field name " + QByteArray::number(f + 1), 10, f % 5};
        t.lookups[n] = lookup;
    }
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is not a number; max raises that to one round.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    QTemporaryDir dir =
        argc > 2 ? QTemporaryDir(QString::fromLocal8Bit(argv[2]) + QStringLiteral("/bench-XXXXXX")) : QTemporaryDir();
    RuntimeFiles files;
    files.setProgramDir(dir.path());
    Records records;
    records.resetAll(dir.path());

    const QString ulv = dir.filePath(QStringLiteral("full.ulv"));
    QFile file(ulv);
    file.open(QIODevice::WriteOnly);
    file.write(Ulv::write(fullTemplate()));
    // Closing writes out the buffered bytes, which must be on file before OpenATF reads it by its
    // path.
    file.close();
    QFile(files.dbfMdb).open(QIODevice::WriteOnly);

    // Loading comes first because it fills the records that the save below writes.
    const double load = medianMicros(rounds, [&] { OpenATF(records, files, ulv, ulv); });
    for (int n = 1; n <= 3; ++n) {
        records.lookup[n].TableName = QStringLiteral("Table%1").arg(n);
        records.lookup[n].SelectList = QStringLiteral("Select *");
    }
    records.rf.FileName = QStringLiteral("readings.txt");
    const double save = medianMicros(rounds, [&] {
        SaveAtfIniProperty(records.atf, files);
        SaveFormIniProperty(records, files);
        SaveDatabaseIniProperty(records, files);
        SaveRFReadingIniProperty(records.rf, files);
        SaveWinsockIniProperty(records.link, files);
    });
    // Has to follow the saves, which wrote the files read here.
    const double read = medianMicros(rounds, [&] {
        ReadAtfIniProperty(records.atf, files);
        ReadFormIniProperty(records, files);
        ReadDatabaseIniProperty(records, files);
        ReadRFReadingIniProperty(records.rf, files);
        ReadWinsockIniProperty(records.link, files);
    });
    std::printf("folder: %s, rounds: %d (median per round)\n", qPrintable(dir.path()), rounds);
    std::printf("load a full template (5 forms, 3 lookups):  %8.1f us\n", load);
    std::printf("read all five settings files:               %8.1f us\n", read);
    std::printf("save all five settings files (fsync each):  %8.1f us\n", save);
    return 0;
}
