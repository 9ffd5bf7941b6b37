/*
 * Turns a JSON description of a template into a Template, refusing anything it does not recognise.
 * fromJson checks the document and its code page, then parse walks the root object and hands each
 * form, line and lookup down with a text saying where it stands. The small readers near the top
 * fetch one key each and give back its value or a fallback, or throw Invalid, which fromJson
 * catches and turns into its error text. Texts are encoded through the setting TextCodec shares,
 * so a CodePageScope has to be in force before parse begins.
 */
#include "UlvDescription.h"

#include "shell/TextCodec.h"
#include "template/TemplateLayout.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

using namespace TemplateLayout;

namespace Ulv {

namespace {

// A description error with the place it was found.
struct Invalid
{
    // Complete with its place, since fromJson passes it to the caller unchanged.
    QString message;
};

[[noreturn]] void fail(const QString& where, const QString& what)
{
    throw Invalid{where + QStringLiteral(": ") + what};
}

// The readers take a missing key as its fallback, so a misspelt key would pass unnoticed without
// this check. A new key must therefore be added both to the list given here and to the code that
// reads it.
void onlyKeys(const QJsonObject& object, const QString& where, std::initializer_list<const char*> keys)
{
    QSet<QString> known;
    for (const char* key : keys)
        known.insert(QString::fromLatin1(key));
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!known.contains(it.key()))
            fail(where, QStringLiteral("unknown key \"%1\"").arg(it.key()));
    }
}

// A missing key gives an empty list, because toArray() on an undefined value does. An explicit
// null is not undefined and is refused.
QJsonArray list(const QJsonObject& object, const char* key, const QString& where)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isUndefined() && !value.isArray())
        fail(where, QStringLiteral("\"%1\" must be a list").arg(QLatin1String(key)));
    return value.toArray();
}

// There is no fallback here: an entry of a list must be an object, so null cannot be used to skip
// a place.
QJsonObject object(const QJsonValue& value, const QString& where)
{
    if (!value.isObject())
        fail(where, QStringLiteral("must be an object"));
    return value.toObject();
}

// Both min and max are allowed values. The fallback is returned as it is, and parseLookup relies
// on that to recognise a missing length.
int number(const QJsonObject& object, const char* key, const QString& where, int min, int max, int fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return fallback;
    // toInt() gives 0 for a number that is not whole or does not fit an int, so the comparison
    // catches both: 2.5 becomes 0 and differs, while 3.0 becomes 3 and passes.
    if (!value.isDouble() || value.toDouble() != double(value.toInt()))
        fail(where, QStringLiteral("\"%1\" must be a whole number").arg(QLatin1String(key)));
    const int n = value.toInt();
    if (n < min || n > max)
        fail(where, QStringLiteral("\"%1\" must be %2 to %3").arg(QLatin1String(key)).arg(min).arg(max));
    return n;
}

// Only the JSON values true and false count; 0 and 1 are refused.
bool flag(const QJsonObject& object, const char* key, const QString& where, bool fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return fallback;
    if (!value.isBool())
        fail(where, QStringLiteral("\"%1\" must be true or false").arg(QLatin1String(key)));
    return value.toBool();
}

// A text in the code page, at most width bytes.
QByteArray text(const QJsonObject& object, const char* key, const QString& where, int width)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return QByteArray();
    if (!value.isString())
        fail(where, QStringLiteral("\"%1\" must be a text").arg(QLatin1String(key)));
    // The width is measured after encoding, in bytes and not in characters: in Shift_JIS a kanji
    // takes two bytes, so ten of them fill a width of 20.
    const QByteArray bytes = TextCodec::encode(value.toString());
    if (bytes.size() > width)
        fail(where,
             QStringLiteral("\"%1\" is %2 bytes, at most %3 fit").arg(QLatin1String(key)).arg(bytes.size()).arg(width));
    // JSON can carry such a character as an escape, so it can arrive in an otherwise ordinary
    // text.
    if (bytes.contains('\0'))
        fail(where, QStringLiteral("\"%1\" must not hold a zero character").arg(QLatin1String(key)));
    return bytes;
}

// One character given as a one-character text, or its code; "fixed" / 0 for none.
int character(const QJsonObject& object, const char* key, const QString& where)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return 0;
    if (value.isString()) {
        // Tested before the length, since the word itself would fail the one-byte check below.
        if (value.toString() == QLatin1String("fixed"))
            return 0;
        const QByteArray bytes = TextCodec::encode(value.toString());
        // This refuses the empty text as well as a character that the current code page encodes in
        // two bytes.
        if (bytes.size() != 1)
            fail(where,
                 QStringLiteral("\"%1\" must be one single-byte character, \"fixed\" or a code")
                     .arg(QLatin1String(key)));
        // The cast keeps bytes above 127 positive where char is signed: 0xE9 gives 233, not -23.
        return uchar(bytes[0]);
    }
    return number(object, key, where, 0, 255, 0);
}

// A name's position in the list is its code, from 0 for text to 4 for yesno, so the order must
// stay as it is. A code given as a number may be anything up to 255, and a missing type gives 0,
// the same as text.
int lookupType(const QJsonObject& object, const QString& where)
{
    const QJsonValue value = object.value(QLatin1String("type"));
    if (value.isString()) {
        static const QStringList names = {QStringLiteral("text"), QStringLiteral("integer"), QStringLiteral("decimal"),
                                          QStringLiteral("letters"), QStringLiteral("yesno")};
        const int index = int(names.indexOf(value.toString()));
        if (index < 0)
            fail(where, QStringLiteral("\"type\" must be one of %1 or a code").arg(names.join(QStringLiteral(", "))));
        return index;
    }
    return number(object, "type", where, 0, 255, 0);
}

// Starts from a default Line and mostly passes the current member as the fallback, so a missing
// key leaves the default standing. The flags beside the optional texts follow the presence of the
// key, not its content.
Line parseLine(const QJsonObject& o, const QString& where)
{
    onlyKeys(o, where,
             {"type", "prompt", "field", "action", "fieldCode", "inputSource", "minLen", "maxLen", "initialValue",
              "prefix", "suffix", "barcodeStart", "barcodeLength", "leading", "autoEnter"});
    Line line;
    line.type = number(o, "type", where, 0, 255, 0);
    line.prompt = text(o, "prompt", where, FormBlock::PromptWidth);
    const int field = number(o, "field", where, 0, 8, 0);
    const QString action = o.value(QLatin1String("action")).toString(QStringLiteral("replace"));
    if (action == QLatin1String("replace"))
        line.fieldCode = fieldCode(field, Action::Replace);
    else if (action == QLatin1String("subtract"))
        line.fieldCode = fieldCode(field, Action::Subtract);
    else if (action == QLatin1String("add"))
        line.fieldCode = fieldCode(field, Action::Add);
    else
        fail(where, QStringLiteral("\"action\" must be replace, subtract or add"));
    // Asks for the key itself because the action read above defaults to replace; even an explicit
    // "replace" is refused without a field.
    if (field == 0 && o.contains(QLatin1String("action")))
        fail(where, QStringLiteral("an \"action\" needs a \"field\""));
    // A raw code wins over the one worked out from field and action, which serves only as the
    // fallback. This must come after that choice.
    line.fieldCode = number(o, "fieldCode", where, 0, 255, line.fieldCode);
    line.inputSource = number(o, "inputSource", where, 0, 255, line.inputSource);
    line.minLen = number(o, "minLen", where, 0, 255, line.minLen);
    line.maxLen = number(o, "maxLen", where, 0, 255, line.maxLen);
    // An empty text still switches initialize on, which differs from leaving the key out. Prefix,
    // suffix and leading work the same way.
    if (o.contains(QLatin1String("initialValue"))) {
        line.initialize = 1;
        line.initializeText = text(o, "initialValue", where, FormBlock::ShortTextWidth);
    }
    if (o.contains(QLatin1String("prefix"))) {
        line.prefix = 1;
        line.prefixText = text(o, "prefix", where, FormBlock::ShortTextWidth);
    }
    if (o.contains(QLatin1String("suffix"))) {
        line.suffix = 1;
        line.suffixText = text(o, "suffix", where, FormBlock::ShortTextWidth);
    }
    // Either key alone turns extraction on; the other then keeps the default of Line.
    if (o.contains(QLatin1String("barcodeStart")) || o.contains(QLatin1String("barcodeLength")))
        line.extractBarcode = 1;
    line.barcodeStart = number(o, "barcodeStart", where, 0, 255, line.barcodeStart);
    line.barcodeLength = number(o, "barcodeLength", where, 0, 255, line.barcodeLength);
    if (o.contains(QLatin1String("leading"))) {
        line.leading = 1;
        line.leadingText = text(o, "leading", where, FormBlock::LeadingTextWidth);
    }
    line.autoEnter = flag(o, "autoEnter", where, true) ? 1 : 0;
    return line;
}

// The underscore in number_ keeps the parameter from hiding the function number(), which the body
// calls. The key "number" is allowed here although parse has already read it.
Form parseForm(const QJsonObject& o, int number_, const QString& where)
{
    onlyKeys(o, where, {"number", "font", "esc", "next", "lookupFile", "noMatch", "lastLine", "reserved", "lines"});
    Form form;
    form.font = number(o, "font", where, 0, 255, 0);
    form.esc = number(o, "esc", where, 0, 255, 0);
    // A form without "next" names itself.
    form.next = number(o, "next", where, 0, 255, number_);
    const QJsonValue lookupFile = o.value(QLatin1String("lookupFile"));
    // toString() is empty for a number, so numbers go on to the check below, where 1 to 4 are
    // stored as 0 to 3. Any other text fails there as not being a whole number.
    if (lookupFile.toString() == QLatin1String("rf"))
        form.lookupFileCode = RFReadingLookupFile - 1;
    else
        form.lookupFileCode = number(o, "lookupFile", where, 1, 4, 1) - 1;
    form.noMatch = number(o, "noMatch", where, 0, 255, 0);
    form.reserved = number(o, "reserved", where, 0, 255, 0);

    const QJsonArray lines = list(o, "lines", where);
    // Must come before the loop, which indexes form.lines directly by place.
    if (lines.size() > FormLines)
        fail(where, QStringLiteral("a form has at most %1 lines").arg(FormLines));
    // Holds the 1-based place of the last line whose type is 1 to 5 or 9, or 0 when there is none.
    // Line types 1, 0, 3, 0 give 3.
    int lastInput = 0;
    for (int l = 0; l < lines.size(); ++l) {
        const QString at = where + QStringLiteral(", line %1").arg(l + 1);
        form.lines[l] = parseLine(object(lines[l], at), at);
        const int type = form.lines[l].type;
        if ((type >= 1 && type <= 5) || type == 9)
            lastInput = l + 1;
    }
    // The last input line, as the loader expects it; a form without input lines needs any
    // nonzero value to be present.
    const int fallback = lastInput > 0 ? lastInput : qMax<int>(int(lines.size()), 1);
    // With no input line the fallback is the number of lines, at least 1: three such lines give 3
    // and an empty form gives 1. An explicit value replaces it.
    form.lastLine = number(o, "lastLine", where, 1, 255, fallback);
    return form;
}

Lookup parseLookup(const QJsonObject& o, const QString& where)
{
    onlyKeys(o, where, {"number", "key", "delimiter", "date", "time", "fieldNo", "fields"});
    Lookup lookup;
    const QJsonArray fields = list(o, "fields", where);
    // A missing "fields" list arrives here empty and is refused too.
    if (fields.isEmpty() || fields.size() > LookupFields)
        fail(where, QStringLiteral("a lookup has 1 to %1 fields").arg(LookupFields));
    for (int f = 0; f < fields.size(); ++f) {
        const QString at = where + QStringLiteral(", field %1").arg(f + 1);
        const QJsonObject field = object(fields[f], at);
        onlyKeys(field, at, {"name", "length", "type"});
        lookup.fields[f].name = text(field, "name", at, LookupBlock::FieldNameWidth);
        lookup.fields[f].length = number(field, "length", at, 1, 255, 0);
        // An explicit 0 has already been refused by number(), whose minimum is 1, so 0 here can
        // only mean that the key is missing.
        if (lookup.fields[f].length == 0)
            fail(at, QStringLiteral("\"length\" is needed"));
        lookup.fields[f].type = lookupType(field, at);
    }
    lookup.fieldNo = number(o, "fieldNo", where, 1, 255, int(fields.size()));
    // Counted from 1 in the description and from 0 in the template, so 1 to 256 is stored as 0 to
    // 255.
    lookup.keyCode = number(o, "key", where, 1, 256, 1) - 1;
    lookup.fieldDelimiter = character(o, "delimiter", where);
    lookup.date = number(o, "date", where, 0, 255, 0);
    lookup.time = number(o, "time", where, 0, 255, 0);
    return lookup;
}

// The position (1-based) of an entry of forms or lookups: its "number", else its place.
int entryNumber(const QJsonObject& o, int place, int count, const QString& where)
{
    // The place counts every entry, numbered or not: after a first entry with number 3, a second
    // without a number is 2.
    return number(o, "number", where, 1, count, place);
}

// Writes into out as it goes, so a failure leaves it partly filled; fromJson passes a scratch
// Template for that reason. The forms and lookups in out must start empty, or the checks for
// duplicates would fire wrongly.
void parse(const QJsonObject& root, Template* out)
{
    const QString top = QStringLiteral("description");
    // "codePage" is allowed but not read here, because fromJson has to apply it before the first
    // text is encoded.
    onlyKeys(root, top, {"header", "codePage", "delimiter", "forms", "lookups"});
    const QString header = root.value(QLatin1String("header")).toString(QStringLiteral("UlvS-1.11"));
    out->header = header.toLatin1();
    if (out->header.size() != HeaderSize)
        fail(top, QStringLiteral("\"header\" must have %1 characters").arg(HeaderSize));

    const QJsonValue delimiter = root.value(QLatin1String("delimiter"));
    if (delimiter.isString()) {
        static const QStringList table = {QStringLiteral(","), QStringLiteral(":"), QStringLiteral(";"),
                                          QStringLiteral("/"), QStringLiteral("\\")};
        // The template's delimiter is stored as a position in this table, so a semicolon gives 2,
        // whereas a lookup's delimiter is stored as the character's own code.
        out->delimiter = int(table.indexOf(delimiter.toString()));
        if (out->delimiter < 0)
            fail(top, QStringLiteral("\"delimiter\" must be one of , : ; / \\ or an index"));
    } else {
        out->delimiter = number(root, "delimiter", top, 0, 255, 0);
    }

    const QJsonArray forms = list(root, "forms", top);
    for (int i = 0; i < forms.size(); ++i) {
        // Errors name the entry by its place until its number is known, and by that number
        // afterwards.
        const QString where = QStringLiteral("form entry %1").arg(i + 1);
        const QJsonObject o = object(forms[i], where);
        const int n = entryNumber(o, i + 1, FormCount, where);
        // Catches a clash between a place and a number too: a first entry without a number and a
        // second with number 1 both claim form 1.
        if (out->forms[n - 1])
            fail(where, QStringLiteral("form %1 is described twice").arg(n));
        out->forms[n - 1] = parseForm(o, n, QStringLiteral("form %1").arg(n));
    }
    const QJsonArray lookups = list(root, "lookups", top);
    for (int i = 0; i < lookups.size(); ++i) {
        const QString where = QStringLiteral("lookup entry %1").arg(i + 1);
        const QJsonObject o = object(lookups[i], where);
        const int n = entryNumber(o, i + 1, LookupCount, where);
        if (out->lookups[n - 1])
            fail(where, QStringLiteral("lookup %1 is described twice").arg(n));
        out->lookups[n - 1] = parseLookup(o, QStringLiteral("lookup %1").arg(n));
    }
}

// Texts are encoded in the description's code page for the time of the parse.
class CodePageScope
{
public:
    // The old setting is saved in the initialiser, before the body overwrites it.
    explicit CodePageScope(bool japanese) : m_saved(TextCodec::japanese()) { TextCodec::setJapanese(japanese); }
    // Runs on every way out of the scope, so the setting is put back when parsing fails as well.
    ~CodePageScope() { TextCodec::setJapanese(m_saved); }

private:
    bool m_saved;
};

} // namespace

// On failure *out is left untouched and the reason goes to error, which may be null. On success
// *error is not written, so callers should go by the return value.
bool fromJson(const QByteArray& json, Template* out, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    // Text that does not parse gives a null document and the parser's message with its offset; a
    // valid array at the top is not null and gets the second message.
    if (doc.isNull() || !doc.isObject()) {
        if (error)
            *error = doc.isNull() ? parseError.errorString() + QStringLiteral(" at offset %1").arg(parseError.offset)
                                  : QStringLiteral("the description must be a JSON object");
        return false;
    }
    const QString codePage = doc.object().value(QLatin1String("codePage")).toString(QStringLiteral("Windows-1252"));
    if (codePage != QLatin1String("Windows-1252") && codePage != QLatin1String("Shift_JIS")) {
        if (error)
            *error = QStringLiteral("description: \"codePage\" must be Windows-1252 or Shift_JIS");
        return false;
    }
    // Needs a name and a place outside the try: an unnamed temporary would restore the setting at
    // the end of this statement, before parse runs.
    CodePageScope scope(codePage == QLatin1String("Shift_JIS"));
    Template parsed;
    try {
        parse(doc.object(), &parsed);
    } catch (const Invalid& invalid) {
        if (error)
            *error = invalid.message;
        return false;
    }
    *out = parsed;
    return true;
}

} // namespace Ulv
