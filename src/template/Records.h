#pragma once

#include <QString>
#include <QStringList>

#include <array>

// The shared records of a loaded template and the settings around it. Every per-form, per-line,
// per-lookup and per-field array is indexed from 1, as the system numbers them; element 0 is unused.

// The five texts that separate values: entry Delimiter of AtfProperty separates values in replies
// and received-data lines, entry 0 separates list values in the settings files.
extern const std::array<QString, 5> DelimiterTable;

// The template summary and the general settings.
struct AtfProperty
{
    QString AtfFileName;
    QString AtfVersion;
    int FormQuantity = 0;
    std::array<bool, 6> FormExists{};
    int LookupQuantity = 0;
    std::array<bool, 4> LookupExists{};
    bool RFReadingForm = false;
    bool DataLink = false;
    int Delimiter = 0;
    int DatabaseType = 0; // 0 none, 1 converted into Dbf.mdb, 2 linked through the Data Link
    QString ConnectionString;

    // Preferences, kept while Atf.ini exists.
    int Startup = 0;
    int LinkConnected = 0;
    int PasswordClient = 0;
    int PasswordDataEditing = 0;
    int PasswordRFReading = 0;
    QString Password; // the stored hash form, never the password itself
    int SpecChar = 1;

    // The first eleven fields, AtfFileName to ConnectionString.
    void resetTemplate();
    // The preferences, to their values without Atf.ini.
    void resetPreferences();

    // The delimiter text for replies and received-data lines.
    QString delimiterText() const;

    bool operator==(const AtfProperty&) const = default;
};

// One form of eight lines.
struct FormProperty
{
    int Font = 0;
    int Esc = 0;
    int Next = 0;
    int LookupFile = 0; // 1..3 lookup file, 4 RF reading
    int DataLines = 0;
    int NoMatch = 0;
    int LastLine = 0; // 0 = form absent
    int Reserved = 0;

    std::array<int, 9> LookupField{};
    std::array<int, 9> LookupAction{};
    std::array<int, 9> FormType{};
    std::array<QString, 9> Prompt;
    std::array<int, 9> InputSource{};
    std::array<int, 9> MinLen{};
    std::array<int, 9> MaxLen{};
    std::array<int, 9> Initialize{};
    std::array<QString, 9> InitializeText;
    std::array<int, 9> Prefix{};
    std::array<QString, 9> PrefixText;
    std::array<int, 9> Suffix{};
    std::array<QString, 9> SuffixText;
    std::array<int, 9> ExtractBarcode{};
    std::array<int, 9> BarcodeStart{};
    std::array<int, 9> BarcodeLength{};
    std::array<int, 9> Leading{};
    std::array<QString, 9> LeadingText;
    std::array<int, 9> AutoEnter{};

    // The reset values of form number n (Next of form n is n).
    void reset(int n);

    bool operator==(const FormProperty&) const = default;
};

// One lookup file and its table.
struct LookupProperty
{
    int FieldNo = 0; // 0 = lookup absent
    int KeyField = 0;
    int FieldDelimiter = 0; // 0 = fixed-length fields
    std::array<int, 9> Length{};
    std::array<int, 9> LookupType{}; // 0 text, 1 integer, 2 decimal, 3 letters, 4 yes/no
    std::array<QString, 9> FieldName;
    std::array<QString, 9> MappingField;
    int Date = 0;
    int DateLength = 0;
    QString DateField;
    int Time = 0;
    int TimeLength = 0;
    QString TimeField;
    int TableNo = 0;
    QString TableName;
    QString SortOrder;
    QString SelectList;

    void reset();
    // A lookup has a table when both its table name and its select list are set.
    bool hasTable() const { return !TableName.isEmpty() && !SelectList.isEmpty(); }

    bool operator==(const LookupProperty&) const = default;
};

// The settings of the received-data file.
struct RFReadingProperty
{
    QString Directory; // the program folder by default
    QString FileName;
    int FileMode = 0; // 0 overwrite, 1 append, 2 new file only
    int AddReturn = 1;
    int AddLineFeed = 1;
    int AddReplace = 0;
    int Replace1 = 44;
    int Replace2 = 59;
    int AddTimeStamp = 0;
    int TimeStampStyle = 0; // 0 before the data, 1 after
    int AddSeparate = 1;
    int AddYear = 1;
    int YearStyle = 0;
    int AddMonth = 1;
    int AddDay = 1;
    int AddDateSeparator = 1;
    int DateSeparator = 47;
    int DateStyle = 0;
    int AddHour = 1;
    int AddMinute = 1;
    int AddSecond = 1;
    int AddTimeSeparator = 1;
    int TimeSeparator = 58;
    int RecordCount = 0; // readings since the file name last changed; never saved

    void reset(const QString& programDir);

    bool operator==(const RFReadingProperty&) const = default;
};

// The terminal link settings stored in Winsock.ini.
struct LinkSettings
{
    int LocalPort = 1024;
    int ClientQty = 0;
    // Access control, off while both are empty: the address to listen on (empty: every
    // interface) and the terminal addresses or networks allowed a slot (empty: every terminal).
    QString ListenAddress;
    QStringList AllowedTerminals;
    // Load balancers (addresses or networks) whose connections start with a PROXY header naming
    // the terminal; empty: none, every connection is a terminal's own.
    QStringList Proxies;
    bool LinkSettingsSet = false;

    void reset()
    {
        LocalPort = 1024;
        ClientQty = 0;
        ListenAddress.clear();
        AllowedTerminals.clear();
        Proxies.clear();
    }
};

// All program-wide records, one instance for the run (the program being run owns it).
struct Records
{
    AtfProperty atf;
    std::array<FormProperty, 6> form;
    std::array<LookupProperty, 4> lookup;
    RFReadingProperty rf;
    LinkSettings link;

    // The database state of the run.
    bool DatabaseOpen = false;
    int CurrentLookup = 0;

    Records();
    // Everything to the state of a fresh start (tests use it between cases).
    void resetAll(const QString& programDir);
};
