/*
 * Turns the raw bytes of one form or lookup block of a template into its record.
 * GetAtfFormProperty and GetAtfLookupProperty read numbers through Block::at and texts through
 * Block::field and the two text decoders, map codes with the small code functions, and check that
 * the block agrees with itself. Both write straight into the record while they read, and mark the
 * block as existing and count it only at the end. A Failure thrown on the way is caught there and
 * handed back through BlockTrouble.
 */
#include "template/TemplateDecoder.h"

#include "shell/Failure.h"
#include "shell/ResourceText.h"
#include "shell/TextCodec.h"
#include "template/Records.h"
#include "template/TemplateLayout.h"

using namespace TemplateLayout;

namespace {

// Byte at a 1-based position of a block; bytes past its end read as zero.
struct Block
{
    QByteArrayView bytes;
    // The uchar cast keeps bytes of 0x80 and above positive; where char is signed, 0xFF would
    // otherwise come out as -1 instead of 255.
    int at(int position) const { return position >= 1 && position <= bytes.size() ? uchar(bytes[position - 1]) : 0; }
    // Start and width are both clamped, as sliced must not reach past the end: in a block of 567
    // bytes, position 560 with width 10 gives the last 8 bytes. The position must be at least 1.
    QByteArrayView field(int position, int width) const
    {
        const qsizetype from = qMin<qsizetype>(position - 1, bytes.size());
        return bytes.sliced(from, qMin<qsizetype>(width, bytes.size() - from));
    }
};

// A text that fills its whole width has no zero byte and is returned entire. The result is a view,
// so the caller's bytes must outlive it.
QByteArrayView untilZero(QByteArrayView bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.first(zero);
}

int reject(BlockTrouble& trouble, int first, int n, int second)
{
    trouble.warning = RT(first) + QString::number(n) + RT(second);
    return BlockRejected;
}

// Fills the error log fields and leaves the warning empty, the reverse of reject.
int fail(BlockTrouble& trouble, const QString& procedure, const Failure& failure)
{
    trouble.module = QStringLiteral("DataProperty");
    trouble.procedure = procedure;
    trouble.number = failure.number();
    trouble.description = failure.description();
    return BlockFailed;
}

} // namespace

QString decodeSingleByteText(QByteArrayView bytes)
{
    QString text;
    for (const char c : untilZero(bytes))
        text += TextCodec::decodeByte(uchar(c));
    return text;
}

QString decodeDoubleByteText(QByteArrayView bytes, bool halfWidthKatakana)
{
    QString text;
    // The first byte of an unfinished pair, or -1 while none is pending.
    int lead = -1;
    for (const char c : untilZero(bytes)) {
        const uchar b = uchar(c);
        // A pending lead byte claims the next byte whatever its value, so this test comes first:
        // after 0x81, a byte 0x41 is a second byte and not the letter A.
        if (lead >= 0) {
            const QString pair = TextCodec::decodeDoubleByte(uchar(lead), b);
            if (pair.isEmpty() || pair.contains(QChar::ReplacementCharacter))
                throw Failure(ErrorNumber::InvalidProcedureCall,
                              QStringLiteral("Invalid procedure call or argument: no character for 0x%1%2")
                                  .arg(lead, 2, 16, QLatin1Char('0'))
                                  .arg(b, 2, 16, QLatin1Char('0')));
            text += pair;
            lead = -1;
        } else if (halfWidthKatakana && b >= 0xA1 && b <= 0xDF) {
            // Tested before the lead byte range, which contains these values too; with the flag
            // off, 0xB1 starts a pair.
            text += TextCodec::decodeByte(b);
        } else if (b >= 0x80) {
            lead = b;
        } else {
            text += TextCodec::decodeByte(b);
        }
    }
    // A lead byte at the end has lost its second byte and is dropped.
    return text;
}

int lookupFieldOfCode(int code)
{
    if (code >= 0 && code <= 8)
        return code;
    if (code <= 24) {
        // The remainder runs from 1 to 7 and then drops to 0 for the eighth field: 9 gives 1, 16
        // gives 0 and so 8, 17 gives 1 again.
        const int field = code % 8;
        return field == 0 ? 8 : field;
    }
    return 0;
}

// The action numbers do not follow the order of the codes: code 5 gives 1, code 12 gives 3 and
// code 20 gives 2. Code 0 and codes above 24 bind no action.
int lookupActionOfCode(int code)
{
    if (code >= 1 && code <= 8)
        return 1;
    if (code >= 9 && code <= 16)
        return 3;
    if (code >= 17 && code <= 24)
        return 2;
    return 0;
}

int dateLengthOfCode(int code)
{
    if ((code >= 1 && code <= 3) || (code >= 7 && code <= 9))
        return 10;
    if ((code >= 4 && code <= 6) || (code >= 10 && code <= 12))
        return 8;
    return 0;
}

// The lengths repeat after four codes, so code 6 gives 5 just as code 2 does.
int timeLengthOfCode(int code)
{
    switch (code) {
    case 1:
    case 5:
        return 8;
    case 2:
    case 6:
        return 5;
    case 3:
    case 7:
        return 6;
    case 4:
    case 8:
        return 4;
    default:
        return 0;
    }
}

int GetAtfFormProperty(Records& records, int n, QByteArrayView bytes, BlockTrouble& trouble)
{
    try {
        const Block block{bytes};
        FormProperty& f = records.form[n];
        // Read first because a zero here marks an unused form; nothing else is decoded or counted
        // then.
        f.LastLine = block.at(FormBlock::LastLine);
        if (f.LastLine == 0)
            return BlockAbsent;

        f.Font = block.at(FormBlock::Font);
        f.Esc = block.at(FormBlock::Esc);
        f.Next = block.at(FormBlock::Next);
        // Stored one lower than used: bytes 0 to 2 become lookup files 1 to 3, and 3 becomes
        // RFReadingLookupFile. The line checks below apply only to the first three.
        f.LookupFile = block.at(FormBlock::LookupFile) + 1;
        const bool usesLookup = f.LookupFile < RFReadingLookupFile;
        if (f.LookupFile == RFReadingLookupFile)
            records.atf.RFReadingForm = true;

        int lastInputLine = 0;
        int lastDataLine = 0;
        for (int l = 1; l <= FormLines; ++l) {
            const int code = block.at(FormBlock::LookupFieldCode + l);
            f.LookupField[l] = lookupFieldOfCode(code);
            f.LookupAction[l] = lookupActionOfCode(code);
            f.FormType[l] = block.at(FormBlock::FormType + l);
            const int type = f.FormType[l];
            if (type != 0 && usesLookup) {
                if (type >= 1 && type <= 5) {
                    // An input line must be bound to a field of the lookup file.
                    if (f.LookupField[l] < 1 || f.LookupField[l] > 8) {
                        return reject(trouble, 130, n, 131);
                    }
                    lastInputLine = lastDataLine = l;
                } else if (type == 9) {
                    // Type 9 is an input line that needs no lookup field, while type 6 below
                    // extends only the data lines.
                    lastInputLine = lastDataLine = l;
                } else if (type == 6) {
                    lastDataLine = l;
                }
            }
            f.Prompt[l] = decodeDoubleByteText(
                block.field(FormBlock::Prompt + FormBlock::PromptWidth * (l - 1), FormBlock::PromptWidth), false);
            f.InputSource[l] = block.at(FormBlock::InputSource + l);
            f.MinLen[l] = block.at(FormBlock::MinLen + l);
            f.MaxLen[l] = block.at(FormBlock::MaxLen + l);
            f.Initialize[l] = block.at(FormBlock::Initialize + l);
            f.InitializeText[l] = decodeSingleByteText(block.field(
                FormBlock::InitializeText + FormBlock::ShortTextWidth * (l - 1), FormBlock::ShortTextWidth));
            f.Prefix[l] = block.at(FormBlock::Prefix + l);
            f.PrefixText[l] = decodeSingleByteText(
                block.field(FormBlock::PrefixText + FormBlock::ShortTextWidth * (l - 1), FormBlock::ShortTextWidth));
            f.Suffix[l] = block.at(FormBlock::Suffix + l);
            f.SuffixText[l] = decodeSingleByteText(
                block.field(FormBlock::SuffixText + FormBlock::ShortTextWidth * (l - 1), FormBlock::ShortTextWidth));
            f.ExtractBarcode[l] = block.at(FormBlock::ExtractBarcode + l);
            f.BarcodeStart[l] = block.at(FormBlock::BarcodeStart + l);
            f.BarcodeLength[l] = block.at(FormBlock::BarcodeLength + l);
            f.Leading[l] = block.at(FormBlock::Leading + l);
            f.LeadingText[l] = decodeSingleByteText(block.field(
                FormBlock::LeadingText + FormBlock::LeadingTextWidth * (l - 1), FormBlock::LeadingTextWidth));
            f.AutoEnter[l] = block.at(FormBlock::AutoEnter + l);
        }
        f.DataLines = lastDataLine;
        if (usesLookup && lastInputLine != 0 && f.LastLine != lastInputLine) {
            return reject(trouble, 130, n, 131);
        }
        f.NoMatch = block.at(FormBlock::NoMatch);
        f.Reserved = block.at(FormBlock::Reserved);

        // Set after the last check and the last text that can throw, so a rejected or failed block
        // is never counted.
        records.atf.FormExists[n] = true;
        ++records.atf.FormQuantity;
        return BlockDecoded;
    } catch (const Failure& failure) {
        return fail(trouble, QStringLiteral("GetAtfFormProperty (%1)").arg(n), failure);
    }
}

int GetAtfLookupProperty(Records& records, int n, QByteArrayView bytes, BlockTrouble& trouble)
{
    try {
        const Block block{bytes};
        LookupProperty& p = records.lookup[n];
        p.FieldNo = block.at(LookupBlock::FieldNo);
        if (p.FieldNo == 0)
            return BlockAbsent;

        p.KeyField = block.at(LookupBlock::KeyField) + 1;
        p.FieldDelimiter = block.at(LookupBlock::FieldDelimiter);
        p.Date = block.at(LookupBlock::Date);
        p.Time = block.at(LookupBlock::Time);
        int withLength = 0;
        for (int f = 1; f <= LookupFields; ++f) {
            p.Length[f] = block.at(LookupBlock::Length + f);
            p.LookupType[f] = block.at(LookupBlock::LookupType + f);
            p.FieldName[f] =
                decodeDoubleByteText(block.field(LookupBlock::FieldName + LookupBlock::FieldNameWidth * (f - 1),
                                                 LookupBlock::FieldNameWidth),
                                     TextCodec::japanese());
            if (p.Length[f] != 0)
                ++withLength;
        }
        // FieldNo must equal the number of fields with a length: lengths 10, 5 and 8 with the rest
        // zero need FieldNo 3. The code limits are checked before the codes are turned into column
        // lengths.
        if (p.FieldNo != withLength || p.Date > MaxDateCode || p.Time > MaxTimeCode) {
            return reject(trouble, 132, n, 133);
        }
        p.DateLength = dateLengthOfCode(p.Date);
        p.TimeLength = timeLengthOfCode(p.Time);

        records.atf.LookupExists[n] = true;
        ++records.atf.LookupQuantity;
        return BlockDecoded;
    } catch (const Failure& failure) {
        return fail(trouble, QStringLiteral("GetAtfLookupProperty(%1)").arg(n), failure);
    }
}
