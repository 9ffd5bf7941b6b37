#include "template/SettingsFiles.h"

#include "shell/Failure.h"
#include "shell/ResourceText.h"
#include "shell/RuntimeFiles.h"
#include "shell/Secrets.h"
#include "shell/TextFile.h"
#include "template/PasswordHash.h"
#include "template/Records.h"
#include "template/TerminalAccess.h"
#include "template/SettingsLines.h"

#include <QFile>
#include <QFileInfo>

#include <functional>
#include <optional>

using namespace SettingsLines;

namespace {

const QString kModule = QStringLiteral("DataProperty");
// Dbf.ini marks an empty text that stands alone on its line.
const QString kEmptyText = QStringLiteral("*****");

constexpr int AtfLines = 19;
constexpr int FormLines = 27;
constexpr int LookupLines = 17;
constexpr int RFReadingLines = 23;
constexpr int WinsockLines = 2;

// Runs one settings operation; a failure inside comes back under its name, for the command to end
// the program with.
template <typename F>
std::optional<ProcedureFailure> attempt(const char* procedure, F&& body)
{
    try {
        body();
        return std::nullopt;
    } catch (const Failure& failure) {
        return ProcedureFailure(kModule, QString::fromLatin1(procedure), failure.number(), failure.description());
    } catch (const std::exception& e) {
        return ProcedureFailure(kModule, QString::fromLatin1(procedure), ErrorNumber::DeviceIOError,
                                QString::fromLocal8Bit(e.what()));
    }
}

// The same for a read that tells what it came to.
template <typename F>
SettingsRead attemptRead(const char* procedure, F&& body)
{
    SettingsRead result;
    if (std::optional<ProcedureFailure> failure = attempt(procedure, [&] { result = body(); }))
        result = SettingsRead{false, QString(), std::move(failure)};
    return result;
}

SettingsRead missingFile(const QString& path)
{
    SettingsRead result;
    result.missing = path;
    return result;
}

SettingsRead readIf(bool read)
{
    SettingsRead result;
    result.read = read;
    return result;
}

// The lines of one settings file, read in order; a value that does not convert names its line.
class LineReader
{
public:
    LineReader(const QString& path, int count) : m_name(QFileInfo(path).fileName())
    {
        QString error;
        if (!TextFile::readLines(path, &m_lines, &error))
            throw Failure(ErrorNumber::FileNotFound, error);
        if (m_lines.size() < count)
            throw Failure(ErrorNumber::InputPastEndOfFile,
                          QStringLiteral("Input past end of file: %1 has %2 of %3 lines")
                              .arg(m_name)
                              .arg(m_lines.size())
                              .arg(count));
    }

    // A line as it stands, for the lines the program writes in its own form.
    QString raw() { return m_lines.at(m_next++); }
    // Whether a line follows: for optional lines after the fixed ones.
    bool more() const { return m_next < m_lines.size(); }
    QString text() { return toText(raw()); }
    QString starText()
    {
        const QString value = raw();
        return value == kEmptyText ? QString() : toText(value);
    }
    int byte()
    {
        return convert([](const QString& v) { return toNumber(v, 0, ByteMax); });
    }
    int int16()
    {
        return convert([](const QString& v) { return toNumber(v, Int16Min, Int16Max); });
    }
    bool boolean()
    {
        return convert([](const QString& v) { return toBoolean(v); });
    }
    int character()
    {
        return convert([](const QString& v) { return toCharacter(v); });
    }
    // A listen address, empty for every interface. A damaged one must not open the link wider.
    QString listenAddress()
    {
        return convert([](const QString& v) {
            const QString address = v.trimmed();
            if (!TerminalAccess::validListenAddress(address))
                throw Failure(ErrorNumber::TypeMismatch, QStringLiteral("Type mismatch: %1 is not an address").arg(v));
            return address;
        });
    }
    // The allowed terminals (an empty line allows all) or the load balancers (an empty line: none):
    // a list line of addresses and networks.
    QStringList addressList()
    {
        return convert([](const QString& v) {
            QStringList entries;
            for (const QString& value : v.split(QLatin1Char(','))) {
                const QString entry = value.trimmed();
                if (entry.isEmpty())
                    continue;
                if (!TerminalAccess::validEntry(entry))
                    throw Failure(ErrorNumber::TypeMismatch,
                                  QStringLiteral("Type mismatch: %1 is not an address or network").arg(entry));
                entries.append(entry);
            }
            return entries;
        });
    }

    // A list line of byte numbers into elements 1..count.
    template <size_t N>
    void bytes(std::array<int, N>& into, int count)
    {
        list(count, [&](int i, const QString& v) { into[i] = toNumber(v, 0, ByteMax); });
    }
    template <size_t N>
    void booleans(std::array<bool, N>& into, int count)
    {
        list(count, [&](int i, const QString& v) { into[i] = toBoolean(v); });
    }
    template <size_t N>
    void texts(std::array<QString, N>& into, int count)
    {
        list(count, [&](int i, const QString& v) { into[i] = v; });
    }

private:
    template <typename C>
    auto convert(C&& conversion) -> decltype(conversion(QString()))
    {
        const int line = m_next + 1;
        try {
            return conversion(raw());
        } catch (const Failure& f) {
            throw located(f, line);
        }
    }

    // Values are stored one by one as they convert, so a failure at the fifth value leaves the
    // first four already in the record.
    void list(int count, const std::function<void(int, const QString&)>& store)
    {
        const int line = m_next + 1;
        const QStringList values = splitList(raw(), count);
        try {
            for (int i = 0; i < count; ++i)
                store(i + 1, values[i]);
        } catch (const Failure& f) {
            throw located(f, line);
        }
    }

    Failure located(const Failure& f, int line) const
    {
        return Failure(f.number(), QStringLiteral("%1: line %2 of %3").arg(f.description()).arg(line).arg(m_name));
    }

    QString m_name;
    QStringList m_lines;
    // Index of the next line, from 0. Only raw() moves it, and each reading method calls raw()
    // once, so one call uses up exactly one line.
    int m_next = 0;
};

// The lines of one settings file as they are written.
class LineWriter
{
public:
    // Writes the value without quoting, for lines that the reader also takes through raw().
    void raw(const QString& value) { m_lines.append(value); }
    void text(const QString& value) { m_lines.append(fromText(value)); }
    // A text that is the empty mark itself is quoted, so that it does not read back empty.
    void starText(const QString& value)
    {
        m_lines.append(value.isEmpty() ? kEmptyText : value == kEmptyText ? quoted(value) : fromText(value));
    }
    void number(int value) { m_lines.append(QString::number(value)); }
    void boolean(bool value) { m_lines.append(fromBoolean(value)); }
    void character(int code) { m_lines.append(fromCharacter(code)); }

    template <size_t N>
    void numbers(const std::array<int, N>& values, int count)
    {
        QStringList list;
        for (int i = 1; i <= count; ++i)
            list.append(QString::number(values[i]));
        m_lines.append(joinList(list));
    }
    template <size_t N>
    void booleans(const std::array<bool, N>& values, int count)
    {
        QStringList list;
        for (int i = 1; i <= count; ++i)
            list.append(fromBoolean(values[i]));
        m_lines.append(joinList(list));
    }
    template <size_t N>
    void texts(const std::array<QString, N>& values, int count)
    {
        QStringList list;
        for (int i = 1; i <= count; ++i)
            list.append(values[i]);
        m_lines.append(joinList(list));
    }

    // The whole file at once: the old file stays until the new one is complete on disk.
    void save(const QString& path) const
    {
        QString error;
        if (!TextFile::writeLines(path, m_lines, &error))
            throw Failure(
                ErrorNumber::PermissionDenied,
                QStringLiteral("%1 cannot be saved, the old one is kept: %2").arg(QFileInfo(path).fileName(), error));
    }

private:
    QStringList m_lines;
};

// Takes a pointer to the first element to count, so that callers can pass element 1 and skip the
// unused element 0.
int countTrue(const bool* first, int count)
{
    int n = 0;
    for (int i = 0; i < count; ++i)
        n += first[i] ? 1 : 0;
    return n;
}

// The summary holds the quantity as well as the flags, and both must tell the same. With forms 1
// and 3 present FormQuantity must be 2; a 3 there makes the whole summary disagree.
bool atfCountsAgree(const AtfProperty& a)
{
    return a.FormQuantity == countTrue(&a.FormExists[1], 5) && a.LookupQuantity == countTrue(&a.LookupExists[1], 3);
}

void removeFile(const QString& path)
{
    if (QFile::exists(path) && !QFile::remove(path))
        throw Failure(ErrorNumber::PermissionDenied,
                      QStringLiteral("Permission denied: %1").arg(QFileInfo(path).fileName()));
}

} // namespace

// ---- Atf.ini ----

SettingsRead ReadAtfIniProperty(AtfProperty& a, const RuntimeFiles& files)
{
    return attemptRead("ReadAtfIniProperty", [&] {
        const QString& path = files.atfIni;
        if (!QFile::exists(path))
            return missingFile(path);
        InitialAtfProperty(a, files);
        LineReader in(path, AtfLines);
        in.raw(); // the version of the program that wrote the file
        a.AtfFileName = in.text();
        a.AtfVersion = in.text();
        a.FormQuantity = in.int16();
        in.booleans(a.FormExists, 5);
        a.LookupQuantity = in.int16();
        in.booleans(a.LookupExists, 3);
        a.RFReadingForm = in.boolean();
        a.DataLink = in.boolean();
        a.Delimiter = in.byte();
        a.DatabaseType = in.int16();
        a.ConnectionString = in.text();
        a.Startup = in.int16();
        a.LinkConnected = in.int16();
        a.PasswordClient = in.int16();
        a.PasswordDataEditing = in.int16();
        a.PasswordRFReading = in.int16();
        a.Password = PasswordHash::fromStoredLine(in.raw());
        a.SpecChar = in.int16();
        return readIf(a.FormQuantity <= 5 && a.LookupQuantity <= 3 && atfCountsAgree(a));
    });
}

std::optional<ProcedureFailure> SaveAtfIniProperty(const AtfProperty& a, const RuntimeFiles& files)
{
    return attempt("SaveAtfIniProperty", [&] {
        const QString& path = files.atfIni;
        if (!atfCountsAgree(a)) {
            // A summary whose counts disagree is not kept at all.
            removeFile(path);
            return;
        }
        LineWriter out;
        out.raw(ProgramVersion());
        out.text(a.AtfFileName);
        out.text(a.AtfVersion);
        out.number(a.FormQuantity);
        out.booleans(a.FormExists, 5);
        out.number(a.LookupQuantity);
        out.booleans(a.LookupExists, 3);
        out.boolean(a.RFReadingForm);
        out.boolean(a.DataLink);
        out.number(a.Delimiter);
        out.number(a.DatabaseType);
        // A database password is kept for the run only, never on the disk.
        out.text(Secrets::withoutPassword(a.ConnectionString));
        out.number(a.Startup);
        out.number(a.LinkConnected);
        out.number(a.PasswordClient);
        out.number(a.PasswordDataEditing);
        out.number(a.PasswordRFReading);
        out.raw(PasswordHash::fromStoredLine(a.Password));
        out.number(a.SpecChar);
        out.save(path);
    });
}

// ---- Form.ini ----

SettingsRead ReadFormIniProperty(Records& records, const RuntimeFiles& files)
{
    return attemptRead("ReadFormIniProperty", [&] {
        const QString& path = files.formIni;
        if (!QFile::exists(path))
            return missingFile(path);
        InitialFormProperty(records);
        LineReader in(path, FormLines * 5);
        for (int n = 1; n <= 5; ++n) {
            FormProperty& f = records.form[n];
            f.Font = in.byte();
            f.Esc = in.byte();
            f.Next = in.byte();
            f.LookupFile = in.byte();
            f.DataLines = in.byte();
            in.bytes(f.LookupField, 8);
            in.bytes(f.LookupAction, 8);
            in.bytes(f.FormType, 8);
            in.texts(f.Prompt, 8);
            in.bytes(f.InputSource, 8);
            in.bytes(f.MinLen, 8);
            in.bytes(f.MaxLen, 8);
            in.bytes(f.Initialize, 8);
            in.texts(f.InitializeText, 8);
            in.bytes(f.Prefix, 8);
            in.texts(f.PrefixText, 8);
            in.bytes(f.Suffix, 8);
            in.texts(f.SuffixText, 8);
            in.bytes(f.ExtractBarcode, 8);
            in.bytes(f.BarcodeStart, 8);
            in.bytes(f.BarcodeLength, 8);
            in.bytes(f.Leading, 8);
            in.texts(f.LeadingText, 8);
            in.bytes(f.AutoEnter, 8);
            f.NoMatch = in.byte();
            f.LastLine = in.byte();
            f.Reserved = in.byte();
        }
        return readIf(true);
    });
}

std::optional<ProcedureFailure> SaveFormIniProperty(const Records& records, const RuntimeFiles& files)
{
    return attempt("SaveFormIniProperty", [&] {
        LineWriter out;
        for (int n = 1; n <= 5; ++n) {
            const FormProperty& f = records.form[n];
            out.number(f.Font);
            out.number(f.Esc);
            out.number(f.Next);
            out.number(f.LookupFile);
            out.number(f.DataLines);
            out.numbers(f.LookupField, 8);
            out.numbers(f.LookupAction, 8);
            out.numbers(f.FormType, 8);
            out.texts(f.Prompt, 8);
            out.numbers(f.InputSource, 8);
            out.numbers(f.MinLen, 8);
            out.numbers(f.MaxLen, 8);
            out.numbers(f.Initialize, 8);
            out.texts(f.InitializeText, 8);
            out.numbers(f.Prefix, 8);
            out.texts(f.PrefixText, 8);
            out.numbers(f.Suffix, 8);
            out.texts(f.SuffixText, 8);
            out.numbers(f.ExtractBarcode, 8);
            out.numbers(f.BarcodeStart, 8);
            out.numbers(f.BarcodeLength, 8);
            out.numbers(f.Leading, 8);
            out.texts(f.LeadingText, 8);
            out.numbers(f.AutoEnter, 8);
            out.number(f.NoMatch);
            out.number(f.LastLine);
            out.number(f.Reserved);
        }
        out.save(files.formIni);
    });
}

// ---- Dbf.ini ----

SettingsRead ReadDatabaseIniProperty(Records& records, const RuntimeFiles& files)
{
    return attemptRead("ReadDatabaseIniProperty", [&] {
        const QString& path = files.dbfIni;
        if (!QFile::exists(path))
            return missingFile(path);
        if (!records.atf.DataLink && !QFile::exists(files.dbfMdb))
            return missingFile(files.dbfMdb);
        InitialDatabasePropery(records);
        LineReader in(path, LookupLines * 3);
        for (int n = 1; n <= 3; ++n) {
            LookupProperty& l = records.lookup[n];
            l.TableName = in.starText();
            l.TableNo = in.byte();
            l.FieldNo = in.byte();
            l.KeyField = in.byte();
            l.FieldDelimiter = in.byte();
            in.bytes(l.Length, 8);
            in.bytes(l.LookupType, 8);
            in.texts(l.FieldName, 8);
            in.texts(l.MappingField, 8);
            l.Date = in.byte();
            l.DateLength = in.byte();
            l.DateField = in.starText();
            l.Time = in.byte();
            l.TimeLength = in.byte();
            l.TimeField = in.starText();
            l.SortOrder = in.starText();
            l.SelectList = in.starText();
        }
        return readIf(true);
    });
}

std::optional<ProcedureFailure> SaveDatabaseIniProperty(const Records& records, const RuntimeFiles& files)
{
    return attempt("SaveDatabaseIniProperty", [&] {
        LineWriter out;
        for (int n = 1; n <= 3; ++n) {
            const LookupProperty& l = records.lookup[n];
            out.starText(l.TableName);
            out.number(l.TableNo);
            out.number(l.FieldNo);
            out.number(l.KeyField);
            out.number(l.FieldDelimiter);
            out.numbers(l.Length, 8);
            out.numbers(l.LookupType, 8);
            out.texts(l.FieldName, 8);
            out.texts(l.MappingField, 8);
            out.number(l.Date);
            out.number(l.DateLength);
            out.starText(l.DateField);
            out.number(l.Time);
            out.number(l.TimeLength);
            out.starText(l.TimeField);
            out.starText(l.SortOrder);
            out.starText(l.SelectList);
        }
        out.save(files.dbfIni);
    });
}

// ---- Rfreading.ini ----

std::optional<ProcedureFailure> ReadRFReadingIniProperty(RFReadingProperty& r, const RuntimeFiles& files)
{
    return attempt("ReadRFReadingIniProperty", [&] {
        const QString& path = files.rfreadingIni;
        if (!QFile::exists(path)) {
            InitialRFReadingProperty(r, files);
            return;
        }
        LineReader in(path, RFReadingLines);
        r.Directory = in.text();
        r.FileName = in.text();
        r.FileMode = in.byte();
        r.AddReturn = in.byte();
        r.AddLineFeed = in.byte();
        r.AddReplace = in.byte();
        r.Replace1 = in.character();
        r.Replace2 = in.character();
        r.AddTimeStamp = in.byte();
        r.TimeStampStyle = in.byte();
        r.AddSeparate = in.byte();
        r.AddYear = in.byte();
        r.YearStyle = in.byte();
        r.AddMonth = in.byte();
        r.AddDay = in.byte();
        r.AddDateSeparator = in.byte();
        r.DateSeparator = in.character();
        r.DateStyle = in.byte();
        r.AddHour = in.byte();
        r.AddMinute = in.byte();
        r.AddSecond = in.byte();
        r.AddTimeSeparator = in.byte();
        r.TimeSeparator = in.character();
    });
}

std::optional<ProcedureFailure> SaveRFReadingIniProperty(const RFReadingProperty& r, const RuntimeFiles& files)
{
    return attempt("SaveRFReadingIniProperty", [&] {
        LineWriter out;
        out.text(r.Directory);
        out.text(r.FileName);
        out.number(r.FileMode);
        out.number(r.AddReturn);
        out.number(r.AddLineFeed);
        out.number(r.AddReplace);
        out.character(r.Replace1);
        out.character(r.Replace2);
        out.number(r.AddTimeStamp);
        out.number(r.TimeStampStyle);
        out.number(r.AddSeparate);
        out.number(r.AddYear);
        out.number(r.YearStyle);
        out.number(r.AddMonth);
        out.number(r.AddDay);
        out.number(r.AddDateSeparator);
        out.character(r.DateSeparator);
        out.number(r.DateStyle);
        out.number(r.AddHour);
        out.number(r.AddMinute);
        out.number(r.AddSecond);
        out.number(r.AddTimeSeparator);
        out.character(r.TimeSeparator);
        out.save(files.rfreadingIni);
    });
}

// ---- Winsock.ini ----

std::optional<ProcedureFailure> ReadWinsockIniProperty(LinkSettings& link, const RuntimeFiles& files)
{
    return attempt("ReadWinsockIniProperty", [&] {
        const QString& path = files.winsockIni;
        if (!QFile::exists(path)) {
            InitialWinsockProperty(link);
            return;
        }
        LineReader in(path, WinsockLines);
        link.LocalPort = in.int16();
        link.ClientQty = in.int16();
        // Access control: optional lines, the listen address, the allowed terminals and the load
        // balancers that put a PROXY header before each terminal's bytes.
        link.ListenAddress.clear();
        link.AllowedTerminals.clear();
        link.Proxies.clear();
        if (in.more())
            link.ListenAddress = in.listenAddress();
        if (in.more())
            link.AllowedTerminals = in.addressList();
        if (in.more())
            link.Proxies = in.addressList();
    });
}

std::optional<ProcedureFailure> SaveWinsockIniProperty(const LinkSettings& link, const RuntimeFiles& files)
{
    return attempt("SaveWinsockIniProperty", [&] {
        LineWriter out;
        out.number(link.LocalPort);
        out.number(link.ClientQty);
        // Only a setup that uses access control gets the extra lines; others keep the two.
        if (!link.ListenAddress.isEmpty() || !link.AllowedTerminals.isEmpty() || !link.Proxies.isEmpty())
            out.raw(link.ListenAddress);
        if (!link.AllowedTerminals.isEmpty() || !link.Proxies.isEmpty())
            out.raw(joinList(link.AllowedTerminals));
        if (!link.Proxies.isEmpty())
            out.raw(joinList(link.Proxies));
        out.save(files.winsockIni);
    });
}

// ---- Resets ----

void InitialAtfProperty(AtfProperty& atf, const RuntimeFiles& files)
{
    atf.resetTemplate();
    // The preferences outlive a closed template while their file is there to restore them.
    if (!QFile::exists(files.atfIni))
        atf.resetPreferences();
}

void InitialFormProperty(Records& records)
{
    for (int n = 1; n <= 5; ++n)
        records.form[n].reset(n);
}

void InitialDatabasePropery(Records& records)
{
    for (int n = 1; n <= 3; ++n)
        records.lookup[n].reset();
}

void InitialRFReadingProperty(RFReadingProperty& rf, const RuntimeFiles& files)
{
    rf.reset(files.programDir);
}

void InitialWinsockProperty(LinkSettings& link)
{
    link.reset();
}
