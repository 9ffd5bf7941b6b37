// OpenATF on any file of 0 to 5,000 bytes (run with -max_len=5000): rejected with its message or
// loaded into records that hold together.
#include "FuzzSupport.h"

#include "app/OpenTemplateCommand.h"
#include "app/Program.h"
#include "template/OpenTemplate.h"
#include "template/Records.h"
#include "template/TemplateLayout.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz::start(argc, argv);
    return 0;
}

// The file is the input as it stands. Bytes past the template's size are never read, so the last
// of them picks Shift_JIS without moving any field.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const bool japanese = size > size_t(TemplateLayout::FileSize) && (data[size - 1] & 1);
    Fuzz::setJapanese(japanese);
    const QString name = QStringLiteral("fuzz.ulv");
    Fuzz::writeFile(name, Fuzz::bytes(data, size));
    try {
        const QString loaded = openTemplateFile(Fuzz::program().path(name));
        const AtfProperty& a = Fuzz::program().run().records().atf;
        if (!loaded.isEmpty()) {
            int forms = 0;
            int lookups = 0;
            for (int n = 1; n <= 5; ++n)
                forms += a.FormExists[n] ? 1 : 0;
            for (int n = 1; n <= 3; ++n)
                lookups += a.LookupExists[n] ? 1 : 0;
            if (forms != a.FormQuantity || forms == 0 || lookups != a.LookupQuantity)
                Fuzz::finding("a loaded template whose counts disagree");
            if (a.Delimiter < 0 || a.Delimiter > 4)
                Fuzz::finding("a loaded template with a delimiter outside the table");
            if (lookups == 0 && !a.RFReadingForm)
                Fuzz::finding("a loaded template with neither lookup nor RF reading form");
        }
    } catch (const LoggedError&) {
        // A double-byte text with no character for its pair is logged on a Japanese system; with
        // the Windows code page every byte has a character and nothing may reach the log.
        if (!japanese)
            Fuzz::finding("OpenATF went to the error log");
    }
    resetTemplateRecords(Fuzz::program().run().records(), Fuzz::program().run().files());
    Fuzz::program().dialogs().clear();
    return 0;
}
