/*
 * Maps declared SQLite types and PostgreSQL type numbers to ADO codes, and those codes then decide
 * how values are converted in both directions. On the way to a column, convertForColumn checks and
 * converts a value and can refuse it. On the way back, valueOfType gives a stored value the C++
 * type its code calls for and passes on unchanged what does not fit. Both rely on valueText for
 * turning other values into text, so a number is spelled the same way whichever direction it
 * takes. The functions share no mutable state.
 */
#include "database/Database.h"

#include "database/DatabaseInternal.h"

#include <QLocale>
#include <QRegularExpression>

#include <charconv>
#include <cmath>

// Column types: the ADO type codes, the engines' types as those codes, and values converted to
// and from them.

namespace AdoType {

// The range test relies on the ADO codes from adTinyInt to adUnsignedBigInt being consecutive (16
// to 21) and all whole-number types; adSmallInt and adInteger lie outside that run and are named
// separately.
bool isWholeNumber(int type)
{
    return type == adSmallInt || type == adInteger || (type >= adTinyInt && type <= adUnsignedBigInt);
}

bool isNumeric(int type)
{
    return isWholeNumber(type) || type == adSingle || type == adDouble || type == adCurrency || type == adDecimal
        || type == adNumeric || type == adVarNumeric;
}

WholeRange wholeNumberRange(int type)
{
    switch (type) {
    case adSmallInt:
        return {-32768, 32767};
    case adTinyInt:
        return {-128, 127};
    case adUnsignedTinyInt:
        return {0, 255};
    case adUnsignedSmallInt:
        return {0, 65535};
    case adUnsignedInt:
        return {0, 4294967295LL};
    // What a double tells apart safely below the 64-bit limits.
    case adBigInt:
    case adUnsignedBigInt:
        return {-9200000000000000000LL, 9200000000000000000LL};
    // Types without a case of their own, adInteger among them, get the signed 32-bit range.
    default:
        return {-2147483648LL, 2147483647LL};
    }
}

// Runs the real conversion and drops its result, so this answer cannot drift from what storing the
// value would do. Null is taken by every type.
bool takes(int type, int size, const QVariant& value)
{
    bool ok = false;
    DbInternal::convertForColumn(value, type, size, &ok);
    return ok;
}

}

namespace DbInternal {

// Splits the declaration into a base name and the first number in parentheses, then tries exact
// names before the looser CHAR and INT matches. VARCHAR(50) gives adVarWChar with size 50, while
// plain VARCHAR or TEXT gives adLongVarWChar with size 0. A name that nothing matches stays
// adVarWChar, and a column declared without a type becomes adVariant. size may be null.
int sqliteType(const QString& declared, int* size)
{
    const QString t = declared.trimmed().toUpper();
    int sz = 0;
    static const QRegularExpression sizeRe(QStringLiteral("\\(\\s*(\\d+)"));
    const auto m = sizeRe.match(t);
    if (m.hasMatch())
        sz = m.captured(1).toInt();
    const QString base = t.section(QLatin1Char('('), 0, 0).trimmed();
    int type = AdoType::adVarWChar;
    if (base.isEmpty())
        type = AdoType::adVariant;
    else if (base == QLatin1String("INTEGER") || base == QLatin1String("INT") || base == QLatin1String("INT32")
             || base == QLatin1String("LONG") || base == QLatin1String("MEDIUMINT") || base == QLatin1String("INT4"))
        type = AdoType::adInteger;
    else if (base == QLatin1String("BIGINT") || base == QLatin1String("INT8") || base == QLatin1String("INT64"))
        type = AdoType::adBigInt;
    else if (base == QLatin1String("SMALLINT") || base == QLatin1String("INT2") || base == QLatin1String("SHORT"))
        type = AdoType::adSmallInt;
    else if (base == QLatin1String("TINYINT") || base == QLatin1String("BYTE"))
        type = AdoType::adUnsignedTinyInt;
    else if (base == QLatin1String("REAL") || base == QLatin1String("DOUBLE")
             || base == QLatin1String("DOUBLE PRECISION") || base == QLatin1String("FLOAT")
             || base == QLatin1String("FLOAT8"))
        type = AdoType::adDouble;
    else if (base == QLatin1String("SINGLE") || base == QLatin1String("FLOAT4"))
        type = AdoType::adSingle;
    else if (base == QLatin1String("NUMERIC") || base == QLatin1String("DECIMAL"))
        type = AdoType::adNumeric;
    else if (base == QLatin1String("CURRENCY") || base == QLatin1String("MONEY"))
        type = AdoType::adCurrency;
    else if (base == QLatin1String("BOOLEAN") || base == QLatin1String("BOOL") || base == QLatin1String("BIT")
             || base == QLatin1String("YESNO"))
        type = AdoType::adBoolean;
    else if (base == QLatin1String("DATE") || base == QLatin1String("DATETIME") || base == QLatin1String("TIMESTAMP"))
        type = AdoType::adDate;
    else if (base == QLatin1String("BLOB") || base == QLatin1String("BINARY") || base == QLatin1String("VARBINARY"))
        type = AdoType::adLongVarBinary;
    else if (base == QLatin1String("CHAR") || base == QLatin1String("NCHAR") || base == QLatin1String("CHARACTER"))
        type = AdoType::adWChar;
    else if (base.contains(QLatin1String("CHAR")) || base == QLatin1String("TEXT") || base == QLatin1String("CLOB")
             || base == QLatin1String("STRING"))
        type = (sz > 0) ? AdoType::adVarWChar : AdoType::adLongVarWChar;
    else if (base.contains(QLatin1String("INT")))
        type = AdoType::adInteger;
    // Only text types keep the number: in NUMERIC(10,2) the 10 is a precision, and callers would
    // otherwise take it for a maximum length.
    if (!(type == AdoType::adVarWChar || type == AdoType::adWChar || type == AdoType::adLongVarWChar))
        sz = 0;
    if (size)
        *size = sz;
    return type;
}

// The cases are PostgreSQL's built-in type OIDs, which are the same in every database. Types
// created by users or extensions have other numbers and fall to the default, so their values are
// handled as text.
int postgresType(quint32 oid)
{
    switch (oid) {
    case 16:
        return AdoType::adBoolean;
    case 17:
        return AdoType::adLongVarBinary;
    case 18:
        return AdoType::adWChar; // "char"
    case 19:
        return AdoType::adVarWChar; // name
    case 20:
        return AdoType::adBigInt;
    case 21:
        return AdoType::adSmallInt;
    case 23:
        return AdoType::adInteger;
    case 25:
        return AdoType::adLongVarWChar; // text
    case 26:
        return AdoType::adUnsignedInt; // oid
    case 700:
        return AdoType::adSingle;
    case 701:
        return AdoType::adDouble;
    case 790:
        return AdoType::adCurrency;
    case 1042:
        return AdoType::adWChar; // bpchar
    case 1043:
        return AdoType::adVarWChar; // varchar
    case 1082:
        return AdoType::adDBDate;
    case 1083:
        return AdoType::adDBTime;
    case 1114:
    case 1184:
        return AdoType::adDBTimeStamp;
    case 1700:
        return AdoType::adNumeric;
    case 2950:
        return AdoType::adGUID;
    default:
        return AdoType::adVarWChar;
    }
}

// Scans once from the left and accepts only if the scan ends at the end of the text, so blanks, a
// second point or trailing letters make it fail. "5." and ".5" pass, "." does not. "1e5" passes
// only when exponent is true, and "1e" fails either way.
bool isPlainNumber(QStringView t, bool exponent)
{
    // Optional sign, digits with at most one point (at least one digit), optional exponent.
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (i < n && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    int digits = 0;
    bool point = false;
    for (; i < n; ++i) {
        if (t[i] >= u'0' && t[i] <= u'9')
            ++digits;
        else if (t[i] == u'.' && !point)
            point = true;
        else
            break;
    }
    if (digits == 0)
        return false;
    if (i < n && exponent && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        if (i < n && (t[i] == u'+' || t[i] == u'-'))
            ++i;
        int expDigits = 0;
        for (; i < n && t[i] >= u'0' && t[i] <= u'9'; ++i)
            ++expDigits;
        if (expDigits == 0)
            return false;
    }
    return i == n;
}

namespace {

// A number written as the system writes numbers: optional sign, digits, one optional point.
bool parseNumber(const QString& text, double* out)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    // The shape is checked before Qt's parser sees the text, since that parser also reads words
    // such as inf and nan. A number too large for a double, such as 1e999, has a valid shape and
    // is refused by the check after the parse.
    if (!isPlainNumber(t, true))
        return false;
    bool ok = false;
    const double d = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(d))
        return false;
    *out = d;
    return true;
}

}

// Branches on the column's type first and on the value's own type second. Null succeeds with an
// invalid QVariant, so callers must read ok to tell it from a refusal, which also returns an
// invalid one. Size matters only to the text branch at the end, which also serves the date types.
QVariant convertForColumn(const QVariant& value, int type, int size, bool* ok)
{
    *ok = true;
    if (value.isNull() || !value.isValid())
        return QVariant();
    using namespace AdoType;
    if (isWholeNumber(type) || type == adBoolean) {
        double d = 0;
        if (value.typeId() == QMetaType::Bool) {
            d = value.toBool() ? 1 : 0;
        } else if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
            d = value.toDouble();
        } else if (value.canConvert<qlonglong>() && value.typeId() != QMetaType::QString) {
            d = double(value.toLongLong());
        } else {
            const QString s = value.toString().trimmed();
            if (type == adBoolean) {
                // The yes/no kind's letters too, so that what a yes/no field admits can be stored.
                const QString u = s.toUpper();
                if (u == QLatin1String("TRUE") || u == QLatin1String("YES") || u == QLatin1String("T")
                    || u == QLatin1String("Y"))
                    return QVariant(true);
                if (u == QLatin1String("FALSE") || u == QLatin1String("NO") || u == QLatin1String("F")
                    || u == QLatin1String("N"))
                    return QVariant(false);
            }
            if (!parseNumber(s, &d)) {
                *ok = false;
                return {};
            }
        }
        // Booleans leave before the rounding and the range check: 0.4 counts as true here, where
        // rounding first would have made it 0.
        if (type == adBoolean)
            return QVariant(d != 0);
        const double r = std::nearbyint(d); // halves to the even neighbour
        const WholeRange range = wholeNumberRange(type);
        // The limits are tested on the rounded value: for adUnsignedTinyInt, 255.4 becomes 255 and
        // is stored, but 255.5 becomes 256 and is refused.
        if (r < double(range.low) || r > double(range.high)) {
            *ok = false;
            return {};
        }
        return QVariant(qlonglong(r));
    }
    if (isNumeric(type)) {
        double d = 0;
        // Text goes through parseNumber so that the same strict spelling holds as for whole
        // numbers; "1,5" is refused.
        if (value.typeId() == QMetaType::QString) {
            if (!parseNumber(value.toString(), &d)) {
                *ok = false;
                return {};
            }
        } else {
            bool conv = false;
            d = value.toDouble(&conv);
            if (!conv) {
                *ok = false;
                return {};
            }
        }
        return QVariant(d);
    }
    // Binary values return before the length check, so size does not limit them.
    if (type == adLongVarBinary || type == adVarBinary || type == adBinary)
        return value.toByteArray();
    // Text: the value as the layer writes it; longer than the column's size is refused.
    const QString s = value.typeId() == QMetaType::QString ? value.toString() : valueText(value);
    // A size of 0 means no limit. The length is counted in UTF-16 units, so a character outside
    // the basic plane counts as two.
    if (size > 0 && s.size() > size) {
        *ok = false;
        return {};
    }
    return QVariant(s);
}

// Has no way to report failure: a value that does not convert comes back as it was. This matters
// for SQLite, where an INTEGER column can hold the text "abc".
QVariant valueOfType(const QVariant& value, int type)
{
    if (value.isNull() || !value.isValid())
        return QVariant();
    using namespace AdoType;
    switch (type) {
    case adSmallInt:
    case adInteger:
    case adTinyInt:
    case adUnsignedTinyInt:
    case adUnsignedSmallInt: {
        bool ok = false;
        const qlonglong v = value.toLongLong(&ok);
        // A number beyond int is returned in its original type instead of being cut down to 32
        // bits.
        if (ok && v >= INT_MIN && v <= INT_MAX)
            return QVariant(int(v));
        return value;
    }
    // These types are returned as 64-bit values even when small, because adUnsignedInt already
    // reaches 4294967295, which an int cannot hold.
    case adUnsignedInt:
    case adBigInt:
    case adUnsignedBigInt: {
        bool ok = false;
        const qlonglong v = value.toLongLong(&ok);
        return ok ? QVariant(v) : value;
    }
    case adSingle:
    case adDouble:
    case adCurrency:
    case adDecimal:
    case adNumeric:
    case adVarNumeric: {
        bool ok = false;
        const double v = value.toDouble(&ok);
        return ok ? QVariant(v) : value;
    }
    case adBoolean:
        // Covers text booleans such as PostgreSQL's "t". Text other than these three spellings, in
        // either letter case, reads as false.
        if (value.typeId() == QMetaType::QString) {
            const QString s = value.toString().toLower();
            return QVariant(s == QLatin1String("t") || s == QLatin1String("true") || s == QLatin1String("1"));
        }
        return QVariant(value.toBool());
    case adLongVarBinary:
    case adVarBinary:
    case adBinary:
        return value;
    case adDate:
    case adDBDate:
    case adDBTime:
    case adDBTimeStamp:
        return value;
    default:
        if (value.typeId() == QMetaType::QString)
            return value;
        return QVariant(valueText(value));
    }
}

}

namespace {

// A number from 1e-4 up to 1e15 whose shortest exact decimal form has at most 15 significant digits:
// that form in fixed notation, which is what 15 significant digits print (no closer decimal of 15
// digits exists), found without the big-number arithmetic the rounding to 15 digits takes. Empty
// for any other number.
QString shortFixedText(double d)
{
    // Written as a negated test so that NaN, which fails both comparisons, also returns empty.
    // Outside these bounds a 15-digit general format switches to an exponent, so fixed notation
    // would differ from it.
    if (!(std::fabs(d) >= 1e-4 && std::fabs(d) < 1e15))
        return {};
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed);
    if (error != std::errc())
        return {};
    int digits = 0;
    bool leading = true;
    for (const char* c = buffer; c != end; ++c) {
        if (*c < '0' || *c > '9')
            continue;
        // Zeros before the first significant digit do not count, so 0.00123 has three digits.
        leading = leading && *c == '0';
        if (!leading)
            ++digits;
    }
    // The sum 0.1 + 0.2 has the shortest form 0.30000000000000004, 17 digits, so it returns empty
    // and the caller's rounding to 15 digits prints 0.3.
    return digits <= 15 ? QString::fromLatin1(buffer, end - buffer) : QString();
}

} // namespace

// Differs from valueText in two results: minus zero prints as "-0" instead of "0", and an exponent
// keeps its small e, as in 1e+20.
QString fifteenDigitText(double d)
{
    // Whole numbers under 1e15 print all their digits, but minus zero keeps its sign.
    if (d == std::floor(d) && std::fabs(d) < 1e15 && !(d == 0 && std::signbit(d)))
        return QString::number(qlonglong(d));
    if (QString fixed = shortFixedText(d); !fixed.isEmpty())
        return fixed;
    return QString::number(d, 'g', 15);
}

// Null gives an empty string, so the text alone cannot tell null from empty text. Strings pass
// unchanged, and types without a case here use QVariant's own text form.
QString valueText(const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return {};
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // The bound keeps the cast to a 64-bit integer in range and leaves larger whole numbers to
        // the exponent form: 1e15 prints as 1E+15.
        if (d == std::floor(d) && std::fabs(d) < 1e15)
            return QString::number(qlonglong(d));
        if (const QString fixed = shortFixedText(d); !fixed.isEmpty())
            return fixed;
        QString s = QString::number(d, 'g', 15);
        if (s.contains(QLatin1Char('e'))) {
            s.replace(QLatin1Char('e'), QLatin1Char('E'));
        }
        return s;
    }
    case QMetaType::QString:
        return value.toString();
    default:
        return value.toString();
    }
}
