/*
 * Turns the plain values of a template into the fixed-size bytes of a .ulv file. write() starts
 * from a zero-filled file and lays the header, the delimiter and the encoded blocks over it at
 * fixed offsets. Each present form or lookup goes through formBlock() or lookupBlock(), which fill
 * a BlockBuilder at the positions from TemplateLayout. Values are not checked here: numbers are
 * cut to one byte and texts to their field width.
 */
#include "UlvWriter.h"

#include "template/TemplateLayout.h"

using namespace TemplateLayout;

namespace Ulv {

namespace {

// A block with 1-based positions, as the layout numbers them.
class BlockBuilder
{
public:
    // The size is fixed here; put() and text() only overwrite bytes, so positions must lie within
    // 1..size.
    explicit BlockBuilder(int size) : m_bytes(size, '\0') {}

    // Keeps the low 8 bits only: 256 is stored as 0 and -1 as 255.
    void put(int position, int value) { m_bytes[position - 1] = char(uchar(value)); }
    // A longer text is cut at width so that it cannot run into the next field; a shorter one
    // leaves the rest of its field zero.
    void text(int position, int width, const QByteArray& text)
    {
        const int n = int(qMin<qsizetype>(text.size(), width));
        for (int i = 0; i < n; ++i)
            m_bytes[position - 1 + i] = text[i];
    }
    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

} // namespace

QByteArray formBlock(const Form& form)
{
    BlockBuilder b(FormBlockSize);
    b.put(FormBlock::Font, form.font);
    b.put(FormBlock::Esc, form.esc);
    b.put(FormBlock::Next, form.next);
    b.put(FormBlock::LookupFile, form.lookupFileCode);
    for (int l = 1; l <= FormLines; ++l) {
        const Line& line = form.lines[l - 1];
        b.put(FormBlock::LookupFieldCode + l, line.fieldCode);
        b.put(FormBlock::FormType + l, line.type);
        b.text(FormBlock::Prompt + FormBlock::PromptWidth * (l - 1), FormBlock::PromptWidth, line.prompt);
        b.put(FormBlock::InputSource + l, line.inputSource);
        b.put(FormBlock::MinLen + l, line.minLen);
        b.put(FormBlock::MaxLen + l, line.maxLen);
        b.put(FormBlock::Initialize + l, line.initialize);
        b.text(FormBlock::InitializeText + FormBlock::ShortTextWidth * (l - 1), FormBlock::ShortTextWidth,
               line.initializeText);
        b.put(FormBlock::Prefix + l, line.prefix);
        b.text(FormBlock::PrefixText + FormBlock::ShortTextWidth * (l - 1), FormBlock::ShortTextWidth, line.prefixText);
        b.put(FormBlock::Suffix + l, line.suffix);
        b.text(FormBlock::SuffixText + FormBlock::ShortTextWidth * (l - 1), FormBlock::ShortTextWidth, line.suffixText);
        b.put(FormBlock::ExtractBarcode + l, line.extractBarcode);
        b.put(FormBlock::BarcodeStart + l, line.barcodeStart);
        b.put(FormBlock::BarcodeLength + l, line.barcodeLength);
        b.put(FormBlock::Leading + l, line.leading);
        b.text(FormBlock::LeadingText + FormBlock::LeadingTextWidth * (l - 1), FormBlock::LeadingTextWidth,
               line.leadingText);
        b.put(FormBlock::AutoEnter + l, line.autoEnter);
    }
    b.put(FormBlock::NoMatch, form.noMatch);
    b.put(FormBlock::LastLine, form.lastLine);
    b.put(FormBlock::Reserved, form.reserved);
    return b.bytes();
}

QByteArray lookupBlock(const Lookup& lookup)
{
    BlockBuilder b(LookupBlockSize);
    b.put(LookupBlock::FieldNo, lookup.fieldNo);
    b.put(LookupBlock::KeyField, lookup.keyCode);
    b.put(LookupBlock::FieldDelimiter, lookup.fieldDelimiter);
    b.put(LookupBlock::Date, lookup.date);
    b.put(LookupBlock::Time, lookup.time);
    for (int f = 1; f <= LookupFields; ++f) {
        const Field& field = lookup.fields[f - 1];
        b.put(LookupBlock::Length + f, field.length);
        b.put(LookupBlock::LookupType + f, field.type);
        b.text(LookupBlock::FieldName + LookupBlock::FieldNameWidth * (f - 1), LookupBlock::FieldNameWidth, field.name);
    }
    return b.bytes();
}

QByteArray write(const Template& ulv)
{
    QByteArray bytes(FileSize, '\0');
    // The removed and inserted lengths must match, or everything behind would shift: the 9-byte
    // default header replaces exactly 9 bytes.
    bytes.replace(0, qMin<qsizetype>(ulv.header.size(), HeaderSize), ulv.header.left(HeaderSize));
    bytes[DelimiterOffset] = char(uchar(ulv.delimiter));
    for (int n = 0; n < FormCount; ++n) {
        // An absent form is skipped and its block stays zero, so its last line reads 0, which
        // marks it absent.
        if (ulv.forms[n])
            bytes.replace(FormBlockOffset + FormBlockSize * n, FormBlockSize, formBlock(*ulv.forms[n]));
    }
    for (int n = 0; n < LookupCount; ++n) {
        if (ulv.lookups[n])
            bytes.replace(LookupBlockOffset + LookupBlockSize * n, LookupBlockSize, lookupBlock(*ulv.lookups[n]));
    }
    return bytes;
}

int fieldCode(int field, Action action)
{
    // With field in 1..8 the three ranges do not overlap: field 3 gives 3 for replace, 11 for
    // subtract and 19 for add.
    switch (action) {
    case Action::Replace:
        return field;
    case Action::Subtract:
        return field + 8;
    case Action::Add:
        return field + 16;
    }
    return field;
}

} // namespace Ulv
