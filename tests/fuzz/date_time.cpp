// CheckDateProperty and CheckTimeProperty on any text with any style code, inside a conversion's
// title and outside it, with the program's own field names and a data link's.
#include "FuzzSupport.h"

#include "app/Program.h"
#include "database/ConvertText.h"
#include "reading/DateTimeStamps.h"
#include "shell/TextCodec.h"
#include "template/Records.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz::start(argc, argv);
    Records& records = Fuzz::program().run().records();
    records.CurrentLookup = 1;
    records.lookup[1].DateField = QStringLiteral("Shipped");
    records.lookup[1].TimeField = QStringLiteral("At");
    return 0;
}

// Byte 0: the style code (low four bits, so 0..15 reaches past both ranges), whether the title is
// the running conversion's (bit 4), whether the database is a data link (bit 5) and Shift_JIS
// (bit 6); the rest is the text under test.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    TestProgram& program = Fuzz::program();
    Records& records = program.run().records();
    const int code = data[0] & 0x0F;
    const QString title = (data[0] & 0x10) ? ConvertText::title(1) : QStringLiteral("Add");
    records.atf.DataLink = (data[0] & 0x20) != 0;
    Fuzz::setJapanese((data[0] & 0x40) != 0);
    const QString text = TextCodec::decode(Fuzz::bytes(data + 1, size - 1));

    const bool date = CheckDateProperty(records, program.dialogs(), title, code, text);
    const bool time = CheckTimeProperty(records, program.dialogs(), title, code, text);
    // A fitting value is exactly as long as its format.
    if (date && code >= 1 && code <= 12 && text.size() != (((code - 1) % 6) < 3 ? 10 : 8))
        Fuzz::finding("a date of the wrong length passed");
    static const int timeLengths[] = {8, 5, 6, 4};
    if (time && code >= 1 && code <= 8 && text.size() != timeLengths[(code - 1) % 4])
        Fuzz::finding("a time of the wrong length passed");
    program.dialogs().clear();
    return 0;
}
