#include "template/Records.h"

const std::array<QString, 5> DelimiterTable = {
    QStringLiteral(","), QStringLiteral(":"), QStringLiteral(";"), QStringLiteral("/"), QStringLiteral("\\"),
};

void AtfProperty::resetTemplate()
{
    AtfFileName.clear();
    AtfVersion.clear();
    FormQuantity = 0;
    FormExists.fill(false);
    LookupQuantity = 0;
    LookupExists.fill(false);
    RFReadingForm = false;
    DataLink = false;
    Delimiter = 0;
    DatabaseType = 0;
    ConnectionString.clear();
}

void AtfProperty::resetPreferences()
{
    Startup = 0;
    LinkConnected = 0;
    PasswordClient = 0;
    PasswordDataEditing = 0;
    PasswordRFReading = 0;
    Password.clear();
    SpecChar = 1;
}

QString AtfProperty::delimiterText() const
{
    // An index outside 0 to 4, such as 7, falls back to entry 0, the comma, so the table is not
    // read past its end.
    return DelimiterTable[(Delimiter >= 0 && Delimiter <= 4) ? Delimiter : 0];
}

void FormProperty::reset(int n)
{
    *this = FormProperty();
    Next = n;
    for (int l = 1; l <= 8; ++l) {
        InputSource[l] = 2;
        MaxLen[l] = 50;
        BarcodeStart[l] = 1;
        BarcodeLength[l] = 20;
        AutoEnter[l] = 1;
    }
}

void LookupProperty::reset()
{
    *this = LookupProperty();
}

void RFReadingProperty::reset(const QString& programDir)
{
    *this = RFReadingProperty();
    Directory = programDir;
}

Records::Records()
{
    for (int n = 1; n <= 5; ++n)
        form[n].reset(n);
}

void Records::resetAll(const QString& programDir)
{
    atf.resetTemplate();
    atf.resetPreferences();
    for (int n = 1; n <= 5; ++n)
        form[n].reset(n);
    for (int n = 1; n <= 3; ++n)
        lookup[n].reset();
    rf.reset(programDir);
    link = LinkSettings();
    DatabaseOpen = false;
    CurrentLookup = 0;
}
