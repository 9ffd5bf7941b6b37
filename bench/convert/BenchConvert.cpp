// Times the conversion of a delimited lookup file of four fields into a table, and the export of
// that table as a text file, with the peak memory of the process.
//
//   bench_convert generate FILE LINES     writes a lookup file (code, name, quantity, price)
//   bench_convert convert DIR items.txt   converts the file into the table items of DIR/Dbf.mdb
//   bench_convert command DIR items.txt   the same through the whole menu command, which also shows
//                                         the new table in the manager window
//   bench_convert export DIR OUT          saves that table as the text file OUT (delimited): the whole
//                                         Save As, then the writing of the text alone
//
// Each run prints one line: what, lines, milliseconds, peak resident memory in kB.

#include "app/Program.h"
#include "app/StartUp.h"
#include "database/ConvertText.h"
#include "app/ConvertTextCommand.h"
#include "app/Program.h"
#include "app/DatabaseConnection.h"
#include "database/RFManager.h"
#include "app/SaveDatabaseAsCommand.h"
#include "database/SaveDatabaseAs.h"
#include "shell/Dialogs.h"
#include "shell/ErrorLog.h"
#include "app/MainWindowState.h"
#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"
#include "shell/TaskProgress.h"
#include "shell/TextCodec.h"
#include "template/Records.h"
#include "template/SettingsFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cstdio>

namespace {

qint64 peakKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

int generate(const QString& path, qint64 lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    QRandomGenerator random(20240305);
    QByteArray block;
    for (qint64 i = 0; i < lines; ++i) {
        block += "A" + QByteArray::number(i).rightJustified(7, '0') + ",Item number " + QByteArray::number(i) + ","
            + QByteArray::number(random.bounded(100000)) + "," + QByteArray::number(random.bounded(10000)) + "."
            + QByteArray::number(random.bounded(100)).rightJustified(2, '0') + "\r\n";
        if (block.size() > (1 << 20)) {
            file.write(block);
            block.clear();
        }
    }
    file.write(block);
    return 0;
}

// The program folder with its texts and the lookup of the benchmark: code, name, quantity, price.
void prepareProgram(Program& program, const QString& dir, HeadlessDialogs& seam)
{
    RuntimeFiles& files = program.files();
    files.setProgramDir(dir);
    if (!QFile::exists(files.resourceMst))
        QFile::copy(QStringLiteral(FERRO_RESOURCE_MST), files.resourceMst);
    program.setDialogs(&seam);
    TextCodec::setJapanese(false);
    InitialParameter();
    program.records().resetAll(dir);
    AtfProperty& a = program.records().atf;
    a.LookupQuantity = 1;
    a.LookupExists[1] = true;
    LookupProperty& p = program.records().lookup[1];
    p.FieldNo = 4;
    p.KeyField = 1;
    p.FieldDelimiter = 44;
    const struct
    {
        const char* name;
        int length;
        int type;
    } fields[] = {{"Code", 8, 0}, {"Name", 24, 0}, {"Qty", 6, 1}, {"Price", 8, 2}};
    for (int k = 1; k <= 4; ++k) {
        p.FieldName[k] = QString::fromLatin1(fields[k - 1].name);
        p.Length[k] = fields[k - 1].length;
        p.LookupType[k] = fields[k - 1].type;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("generate") && args.size() == 4)
        return generate(args[2], args[3].toLongLong());

    HeadlessDialogs seam;
    // The commands below run on a program of their own, as the desktop's do.
    Program program;
    if ((mode == QLatin1String("convert") || mode == QLatin1String("command")) && args.size() == 4) {
        prepareProgram(program, QFileInfo(args[2]).absoluteFilePath(), seam);
        Records& records = program.records();
        QFile::remove(program.files().dbfMdb);
        const QString file = QFileInfo(args[3]).absoluteFilePath();
        records.CurrentLookup = 1;
        TaskProgress progress;
        QElapsedTimer timer;
        timer.start();
        qint64 stored = 0;
        if (mode == QLatin1String("convert")) {
            InDatabasetoCreateTable(records, program.files(), 1, QStringLiteral("items"));
            records.lookup[1].TableName = QStringLiteral("items");
            const ConvertText::Result result = ConvertText::convertLookupFile(records, 1, file, {}, progress);
            if (result.outcome != ConvertText::Outcome::Done)
                return 1;
            stored = result.recordCount;
        } else {
            seam.fileNames.enqueue(file);
            if (!ConvertTexttoDatabase(1))
                return 1;
            stored = program.manager().recordset().recordCount();
        }
        const qint64 ms = timer.elapsed();
        std::printf("%s lines=%lld ms=%lld peak_kb=%lld\n", qPrintable(mode), stored, ms, peakKilobytes());
        // The manager's record set lets go of its connection before the drivers go at exit.
        program.manager().reset();
        return 0;
    }
    if (mode == QLatin1String("export") && args.size() == 4) {
        prepareProgram(program, QFileInfo(args[2]).absoluteFilePath(), seam);
        AtfProperty& a = program.records().atf;
        a.ConnectionString = defaultConnectionString(program.files().dbfMdb);
        LookupProperty& p = program.records().lookup[1];
        p.TableName = QStringLiteral("items");
        p.SelectList = QStringLiteral("Select *");
        InitialRFManagerComponents(program.manager());
        const QString out = QFileInfo(args[3]).absoluteFilePath();
        QFile::remove(out);
        seam.fileNames.enqueue(out);
        QElapsedTimer timer;
        timer.start();
        SaveDatabaseAs();
        const qint64 ms = timer.elapsed();
        // The text itself, without the manager window reopening its table afterwards.
        QFile::remove(out);
        timer.restart();
        {
            Connection connection;
            connection.open(a.ConnectionString);
            SaveDatabaseAsText(connection, out, QFileInfo(out).fileName());
        }
        const qint64 textMs = timer.elapsed();
        QFile written(out);
        qint64 lines = 0;
        if (written.open(QIODevice::ReadOnly)) {
            while (!written.atEnd()) {
                const QByteArray block = written.read(1 << 20);
                lines += block.count('\n');
            }
        }
        std::printf("export lines=%lld ms=%lld text_only_ms=%lld peak_kb=%lld\n", lines, ms, textMs, peakKilobytes());
        program.manager().reset();
        return 0;
    }
    std::fprintf(stderr,
                 "usage: bench_convert generate FILE LINES | convert DIR FILE | command DIR FILE | export DIR OUT\n");
    return 2;
}
