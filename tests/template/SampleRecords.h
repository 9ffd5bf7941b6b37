/*
 * Fills a set of records with fixed sample values and locates the data files that go with them.
 * The values are written straight into the caller's records, and fields not named here keep what
 * they held, so the records should be freshly reset first. A changed value also needs the matching
 * change in the stored settings files.
 */
#pragma once

#include "template/Records.h"

#include <QByteArray>
#include <QString>

// A working state that touches every kind of settings value; the hand-written files under
// data/template/settings hold exactly what saving it must produce.
inline void fillSampleRecords(Records& records)
{
    AtfProperty& a = records.atf;
    a.AtfFileName = QStringLiteral("stock.ulv");
    a.AtfVersion = QStringLiteral("UlvS-1.11");
    a.FormQuantity = 2;
    // The index is the form number: forms 1 and 3 exist, which agrees with the quantity of 2 and
    // with the two forms filled in below. Index 0 stays false. LookupExists follows the same
    // pattern with lookup 1.
    a.FormExists = {false, true, false, true, false, false};
    a.LookupQuantity = 1;
    a.LookupExists = {false, true, false, false};
    a.RFReadingForm = true;
    a.DataLink = false;
    a.Delimiter = 2;
    a.DatabaseType = 1;
    a.ConnectionString =
        QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\App\\Dbf.mdb;Persist Security Info=False");
    a.Startup = 1;
    a.PasswordDataEditing = 1;

    FormProperty& f1 = records.form[1];
    f1.Font = 1;
    f1.Next = 2;
    f1.LookupFile = 1;
    f1.DataLines = 4;
    f1.NoMatch = 1;
    f1.LastLine = 3;
    // These arrays count from 0 but the fields of a form from 1, hence the l - 1 in the loop:
    // field 4 gets type 6, action 1 and the prompt "Price, each", whose comma belongs to the text.
    const int types[] = {1, 6, 2, 6};
    const int actions[] = {1, 1, 2, 1};
    const char* prompts[] = {"Code", "Name", "Qty", "Price, each"};
    for (int l = 1; l <= 4; ++l) {
        f1.LookupField[l] = l;
        f1.LookupAction[l] = actions[l - 1];
        f1.FormType[l] = types[l - 1];
        f1.Prompt[l] = QString::fromLatin1(prompts[l - 1]);
    }
    f1.MinLen[1] = 1;
    f1.MaxLen[1] = 6;
    f1.MaxLen[3] = 6;
    // A switch and its text share one index, here field 3. Prefix, Suffix and Leading in form 3
    // are paired in the same way.
    f1.Initialize[3] = 1;
    f1.InitializeText[3] = QStringLiteral("1");

    FormProperty& f3 = records.form[3];
    f3.Esc = 6;
    f3.LookupFile = 4;
    f3.LastLine = 3;
    f3.Reserved = 7;
    f3.FormType[1] = 1;
    f3.FormType[2] = 1;
    f3.FormType[3] = 2;
    f3.Prompt[1] = QStringLiteral("Location");
    f3.Prompt[2] = QStringLiteral("Code");
    f3.Prompt[3] = QStringLiteral("Counted");
    f3.MaxLen[1] = 10;
    f3.MaxLen[2] = 6;
    f3.MaxLen[3] = 6;
    f3.Prefix[1] = 1;
    f3.PrefixText[1] = QStringLiteral("L-");
    f3.Suffix[2] = 1;
    // The quotation marks are part of the value, so the saved file has to carry them.
    f3.SuffixText[2] = QStringLiteral("\"mm\"");
    f3.ExtractBarcode[2] = 1;
    f3.BarcodeLength[2] = 6;
    f3.Leading[3] = 1;
    f3.LeadingText[3] = QStringLiteral("Q=");
    f3.AutoEnter[3] = 0;

    LookupProperty& l1 = records.lookup[1];
    l1.TableName = QStringLiteral("items");
    l1.TableNo = 1;
    l1.FieldNo = 4;
    l1.KeyField = 1;
    l1.FieldDelimiter = 44;
    // Runs parallel to FieldName by index: Code has length 6, Name 20, Qty 6 and Price 8. Index 0
    // and the places after 4 stay zero, in LookupType too.
    l1.Length = {0, 6, 20, 6, 8, 0, 0, 0, 0};
    l1.LookupType = {0, 0, 0, 1, 2, 0, 0, 0, 0};
    l1.FieldName[1] = QStringLiteral("Code");
    l1.FieldName[2] = QStringLiteral("Name");
    l1.FieldName[3] = QStringLiteral("Qty");
    l1.FieldName[4] = QStringLiteral("Price");
    l1.Date = 3;
    l1.DateLength = 10;
    l1.Time = 2;
    l1.TimeLength = 5;
    l1.SortOrder = QStringLiteral("[Code] ASC");
    l1.SelectList = QStringLiteral("Select *");

    RFReadingProperty& r = records.rf;
    r.Directory = QStringLiteral("D:\\Readings");
    r.FileName = QStringLiteral("counts.txt");
    r.FileMode = 1;
    r.AddLineFeed = 0;
    r.AddReplace = 255;
    r.AddTimeStamp = 1;
    r.TimeStampStyle = 1;
    r.YearStyle = 1;
    r.DateSeparator = '-';
    r.DateStyle = 2;
    r.AddSecond = 0;

    records.link.LocalPort = 5000;
    records.link.ClientQty = 12;
}

// A file of the template test data.
inline QString templateTestData(const QString& name)
{
    // The literal joins the macro and the slash at compile time, so the macro must be a string
    // literal itself and name is taken relative to that folder.
    return QStringLiteral(FERRO_TEMPLATE_TESTDATA "/") + name;
}
