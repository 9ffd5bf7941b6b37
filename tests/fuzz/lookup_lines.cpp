// The conversion's check pass on one line of a lookup file in any layout: takeLineValues splits it
// (fixed widths or a delimiter, date and time before or after the fields) and every value goes
// through CheckFieldDataProperty, CheckDateProperty or CheckTimeProperty.
#include "FuzzSupport.h"

#include "app/Program.h"
#include "database/ConvertText.h"
#include "records/RecordFields.h"
#include "reading/DateTimeStamps.h"
#include "shell/TextCodec.h"
#include "template/Records.h"
#include "template/TemplateDecoder.h"

namespace {

constexpr size_t HeaderBytes = 21;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz::start(argc, argv);
    Fuzz::program().run().records().CurrentLookup = 1;
    return 0;
}

// Bytes 0..20 are the layout, as a template's lookup block would give it:
//   0 FieldNo (1..8), 1 FieldDelimiter (bit 7 clear: that character; set: fixed widths),
//   2 Date code, 3 Time code, 4 flags (bit 0 stamped, bit 1 Shift_JIS),
//   5..12 Length of fields 1..8, 13..20 LookupType of fields 1..8;
// the rest is the line.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < HeaderBytes)
        return 0;
    LookupProperty lookup;
    lookup.FieldNo = 1 + data[0] % 8;
    lookup.KeyField = 1;
    lookup.FieldDelimiter = (data[1] & 0x80) ? 0 : data[1];
    lookup.Date = data[2] % 14;
    lookup.Time = data[3] % 10;
    lookup.DateLength = dateLengthOfCode(lookup.Date);
    lookup.TimeLength = timeLengthOfCode(lookup.Time);
    const bool stamped = (data[4] & 1) != 0;
    Fuzz::setJapanese((data[4] & 2) != 0);
    for (int f = 1; f <= 8; ++f) {
        lookup.Length[f] = data[4 + f] % 64;
        lookup.LookupType[f] = data[12 + f] % 8;
        lookup.FieldName[f] = QStringLiteral("F%1").arg(f);
    }
    const QString line = TextCodec::decode(Fuzz::bytes(data + HeaderBytes, size - HeaderBytes));
    const QString title = ConvertText::title(1);

    TestProgram& program = Fuzz::program();
    const Records& records = program.run().records();
    ConvertText::LineValues values;
    const ConvertText::LineCheck check = ConvertText::takeLineValues(
        records, lookup, title, line, stamped, GetSystemDate(lookup.Date), GetSystemTime(lookup.Time), &values);
    if (check == ConvertText::LineCheck::Ok) {
        // Every value that passed is one that the field check takes on its own, and it lies
        // within the line or the stamps.
        for (int f = 1; f <= lookup.FieldNo; ++f) {
            const QStringView v = values.field[f];
            if (v.isEmpty() || ConvertText::fieldValueFault(lookup.LookupType[f], v) != 0)
                Fuzz::finding("a field value passed that its kind refuses");
            if (!CheckFieldDataProperty(records, program.dialogs(), title, lookup.LookupType[f], lookup.FieldName[f],
                                        v.toString()))
                Fuzz::finding("CheckFieldDataProperty refuses a value that the line check took");
        }
        if (lookup.Date != 0 && !stamped
            && !CheckDateProperty(records, program.dialogs(), title, lookup.Date, values.date.toString()))
            Fuzz::finding("a date passed that CheckDateProperty refuses");
        if (lookup.Time != 0 && !stamped
            && !CheckTimeProperty(records, program.dialogs(), title, lookup.Time, values.time.toString()))
            Fuzz::finding("a time passed that CheckTimeProperty refuses");
    }
    program.dialogs().clear();
    return 0;
}
