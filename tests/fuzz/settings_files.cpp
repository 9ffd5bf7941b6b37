// The five settings-file readers on any file, and, for every file a reader took, the round trip:
// what the matching writer saves reads back to the same records.
#include "FuzzSupport.h"

#include "app/Program.h"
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
    std::function<void(Records&, const RuntimeFiles&)> read;
    std::function<void(const Records&, const RuntimeFiles&)> save;
    // The records the file holds, for the round trip.
    std::function<bool(const Records&)> same;
    std::function<void(const Records&)> keep;
};

Records s_kept;

const SettingsFile kFiles[] = {
    {&RuntimeFiles::atfIni, [](Records& r, const RuntimeFiles& f) { LogErrorIf(ReadAtfIniProperty(r.atf, f).failure); },
     [](const Records& r, const RuntimeFiles& f) { LogErrorIf(SaveAtfIniProperty(r.atf, f)); },
     [](const Records& r) { return r.atf == s_kept.atf; },
     [](const Records& r) {
         s_kept.atf = r.atf;
         // A database password is never saved.
         s_kept.atf.ConnectionString = Secrets::withoutPassword(r.atf.ConnectionString);
     }},
    {&RuntimeFiles::formIni, [](Records& r, const RuntimeFiles& f) { LogErrorIf(ReadFormIniProperty(r, f).failure); },
     [](const Records& r, const RuntimeFiles& f) { LogErrorIf(SaveFormIniProperty(r, f)); },
     [](const Records& r) { return r.form == s_kept.form; }, [](const Records& r) { s_kept.form = r.form; }},
    {&RuntimeFiles::dbfIni,
     [](Records& r, const RuntimeFiles& f) { LogErrorIf(ReadDatabaseIniProperty(r, f).failure); },
     [](const Records& r, const RuntimeFiles& f) { LogErrorIf(SaveDatabaseIniProperty(r, f)); },
     [](const Records& r) { return r.lookup == s_kept.lookup; }, [](const Records& r) { s_kept.lookup = r.lookup; }},
    {&RuntimeFiles::rfreadingIni,
     [](Records& r, const RuntimeFiles& f) { LogErrorIf(ReadRFReadingIniProperty(r.rf, f)); },
     [](const Records& r, const RuntimeFiles& f) { LogErrorIf(SaveRFReadingIniProperty(r.rf, f)); },
     [](const Records& r) { return r.rf == s_kept.rf; }, [](const Records& r) { s_kept.rf = r.rf; }},
    {&RuntimeFiles::winsockIni,
     [](Records& r, const RuntimeFiles& f) { LogErrorIf(ReadWinsockIniProperty(r.link, f)); },
     [](const Records& r, const RuntimeFiles& f) { LogErrorIf(SaveWinsockIniProperty(r.link, f)); },
     [](const Records& r) {
         const LinkSettings& l = r.link;
         return l.LocalPort == s_kept.link.LocalPort && l.ClientQty == s_kept.link.ClientQty
             && l.ListenAddress == s_kept.link.ListenAddress && l.AllowedTerminals == s_kept.link.AllowedTerminals;
     },
     [](const Records& r) { s_kept.link = r.link; }},
};

bool readOk(const SettingsFile& file, Records& records, const RuntimeFiles& files)
{
    try {
        file.read(records, files);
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
    Records& records = Fuzz::program().run().records();
    const RuntimeFiles& files = Fuzz::program().run().files();
    records.resetAll(Fuzz::program().dir());
    // Dbf.ini of a data link needs no database file beside it.
    records.atf.DataLink = true;
    const QString path = files.*file.path;
    Fuzz::writeFile(path, Fuzz::bytes(data + 1, size - 1));

    if (readOk(file, records, files)) {
        // A password kept as text is hashed with a fresh salt at every read; the hash is not
        // the same twice, and the slow hash would only slow the run.
        records.atf.Password.clear();
        file.keep(records);
        file.save(records, files);
        if (!readOk(file, records, files))
            Fuzz::finding("a settings file the program saved does not read back");
        records.atf.Password.clear();
        // Shift_JIS turns undecodable bytes into a replacement character; only the Windows code
        // page is exact both ways.
        if (!japanese && !file.same(records))
            Fuzz::finding("a settings file read back to other records");
    }
    Fuzz::program().dialogs().clear();
    return 0;
}
