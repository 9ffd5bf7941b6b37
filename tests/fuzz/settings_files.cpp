// The five settings-file readers on any file, and, for every file a reader took, the round trip:
// what the matching writer saves reads back to the same records.
#include "FuzzSupport.h"

#include "shell/ErrorLog.h"
#include "shell/RuntimeFiles.h"
#include "shell/Secrets.h"
#include "template/Records.h"
#include "template/SettingsFiles.h"

#include <functional>

namespace {

struct SettingsFile
{
    const QString RuntimeFiles::*path;
    std::function<void()> read;
    std::function<void()> save;
    // The records the file holds, for the round trip.
    std::function<bool()> same;
    std::function<void()> keep;
};

Records s_kept;

const SettingsFile kFiles[] = {
    {&RuntimeFiles::atfIni, [] { LogErrorIf(ReadAtfIniProperty().failure); }, [] { LogErrorIf(SaveAtfIniProperty()); },
     [] { return atf() == s_kept.atf; },
     [] {
         s_kept.atf = atf();
         // A database password is never saved.
         s_kept.atf.ConnectionString = Secrets::withoutPassword(atf().ConnectionString);
     }},
    {&RuntimeFiles::formIni, [] { LogErrorIf(ReadFormIniProperty().failure); },
     [] { LogErrorIf(SaveFormIniProperty()); }, [] { return records().form == s_kept.form; },
     [] { s_kept.form = records().form; }},
    {&RuntimeFiles::dbfIni, [] { LogErrorIf(ReadDatabaseIniProperty().failure); },
     [] { LogErrorIf(SaveDatabaseIniProperty()); }, [] { return records().lookup == s_kept.lookup; },
     [] { s_kept.lookup = records().lookup; }},
    {&RuntimeFiles::rfreadingIni, [] { LogErrorIf(ReadRFReadingIniProperty()); },
     [] { LogErrorIf(SaveRFReadingIniProperty()); }, [] { return records().rf == s_kept.rf; },
     [] { s_kept.rf = records().rf; }},
    {&RuntimeFiles::winsockIni, [] { LogErrorIf(ReadWinsockIniProperty()); },
     [] { LogErrorIf(SaveWinsockIniProperty()); },
     [] {
         const LinkSettings& l = records().link;
         return l.LocalPort == s_kept.link.LocalPort && l.ClientQty == s_kept.link.ClientQty
             && l.ListenAddress == s_kept.link.ListenAddress && l.AllowedTerminals == s_kept.link.AllowedTerminals;
     },
     [] { s_kept.link = records().link; }},
};

bool readOk(const SettingsFile& file)
{
    try {
        file.read();
        return true;
    } catch (const LoggedError&) {
        // A damaged file ends the program through the error log; that is its answer.
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz::start(argc, argv);
    return 0;
}

// Byte 0: the file (0..4, modulo 5) and Shift_JIS (bit 7); the rest is the file's content.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const SettingsFile& file = kFiles[(data[0] & 0x7F) % 5];
    const bool japanese = (data[0] & 0x80) != 0;
    Fuzz::setJapanese(japanese);
    records().resetAll(Fuzz::program().dir());
    // Dbf.ini of a data link needs no database file beside it.
    atf().DataLink = true;
    const QString path = runtimeFiles().*file.path;
    Fuzz::writeFile(path, Fuzz::bytes(data + 1, size - 1));

    if (readOk(file)) {
        // A password kept as text is hashed with a fresh salt at every read; the hash is not
        // the same twice, and the slow hash would only slow the run.
        atf().Password.clear();
        file.keep();
        file.save();
        if (!readOk(file))
            Fuzz::finding("a settings file the program saved does not read back");
        atf().Password.clear();
        // Shift_JIS turns undecodable bytes into a replacement character; only the Windows code
        // page is exact both ways.
        if (!japanese && !file.same())
            Fuzz::finding("a settings file read back to other records");
    }
    Fuzz::program().dialogs().clear();
    return 0;
}
