/*
 * Converts between integers, floating-point values and text. Parsing trims and upper-cases the
 * text, then tries the words TRUE/FALSE/ON/OFF/NULL and the integer forms through ParseIntText and
 * IntOfWidth. Floats also try binary and decimal forms. The installed expression calculator comes
 * last. Each public parser sets or clears a failed flag and returns a default on failure.
 * Formatting builds digit strings from the unsigned magnitude, so the most negative 64-bit value
 * needs no special case. The only shared state read is the process number format, for its
 * separators.
 */
#include "services/num_and_strings.h"

#include "services/number_format.h"
#include "services/string_utils.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace kiv {

namespace {

QString MagnitudeDigits(quint64 magnitude) { return QString::number(magnitude); }

quint64 Magnitude(qint64 value)
{
    // Negating in unsigned arithmetic keeps the most negative value representable:
    // -9223372036854775808 gives 9223372036854775808, which a signed negation could not hold.
    return value < 0 ? quint64(0) - static_cast<quint64>(value) : static_cast<quint64>(value);
}

QString PadLeft(QString digits, int width)
{
    // Only pads and never truncates: ("12345", 3) stays "12345", and ("7", 3) becomes "007".
    if (digits.size() < width)
        digits.prepend(QString(width - digits.size(), QLatin1Char('0')));
    return digits;
}

// A parsed integer text: magnitude, sign, and whether it was written in hexadecimal.
struct TIntText {
    quint64 Magnitude = 0;
    bool Negative = false;
    bool Hex = false;
};

bool HexValue(char16_t c, int &v)
{
    if (c >= u'0' && c <= u'9')
        v = c - u'0';
    else if (c >= u'A' && c <= u'F')
        v = c - u'A' + 10;
    else if (c >= u'a' && c <= u'f')
        v = c - u'a' + 10;
    else
        return false;
    return true;
}

bool ParseDigits(QStringView digits, int base, quint64 &result)
{
    if (digits.isEmpty())
        return false;
    quint64 r = 0;
    for (QChar c : digits) {
        int d = 0;
        // HexValue accepts all sixteen digits, so this base check is what rejects "A" in a decimal
        // text.
        if (!HexValue(c.unicode(), d) || d >= base)
            return false;
        // The check runs before multiplying. r * base + d overflows exactly when r exceeds (max -
        // d) / base under integer division, so such a text is refused instead of wrapping.
        if (r > (std::numeric_limits<quint64>::max() - quint64(d)) / quint64(base))
            return false; // overflow
        r = r * quint64(base) + quint64(d);
    }
    result = r;
    return true;
}

// t is trimmed and upper-cased.
bool IsHexMarked(QStringView t)
{
    // The sign is skipped, so "-$FF" and "+0X10" count as marked. A lone "H" does not, because it
    // needs at least one character before it.
    if (t.startsWith(u'+') || t.startsWith(u'-'))
        t = t.mid(1);
    return t.startsWith(u'$') || t.startsWith(u"0X") || (t.size() > 1 && t.endsWith(u'H'));
}

// Integer forms of a trimmed, upper-cased text (no words).
bool ParseIntText(QStringView t, TIntText &out)
{
    TIntText r;
    // Only one sign is taken; a second one stays in the digits and makes ParseDigits fail.
    if (t.startsWith(u'+') || t.startsWith(u'-')) {
        r.Negative = t.startsWith(u'-');
        t = t.mid(1);
    }
    QStringView digits;
    if (t.startsWith(u'$')) {
        r.Hex = true;
        digits = t.mid(1);
    } else if (t.startsWith(u"0X")) {
        r.Hex = true;
        digits = t.mid(2);
    } else if (t.endsWith(u'H')) {
        r.Hex = true;
        digits = t.left(t.size() - 1);
    } else {
        digits = t;
    }
    // "$", "0X" and a trailing "H" are tested in this order, so "0X1H" hands "1H" to the hex digit
    // parser, where "H" fails.
    if (!ParseDigits(digits, r.Hex ? 16 : 10, r.Magnitude))
        return false;
    out = r;
    return true;
}

bool ParseWord(QStringView t, qint64 &v)
{
    // Compared against the upper-cased text, so "true", "On" and "null" match as well.
    if (t == u"FALSE" || t == u"NULL" || t == u"OFF") {
        v = 0;
        return true;
    }
    if (t == u"TRUE" || t == u"ON") {
        v = 1;
        return true;
    }
    return false;
}

// Integer of the given width (32 or 64 bits) from a parsed text. Decimal texts must fit the
// signed range; hexadecimal texts may use the full unsigned width and wrap.
bool IntOfWidth(const TIntText &p, int bits, qint64 &v)
{
    // For 32 bits, fullMask is 0xFFFFFFFF and signedMax is 0x7FFFFFFF. The 64-bit case avoids the
    // shift because shifting a 64-bit value by its full width is undefined.
    const quint64 fullMask = bits == 64 ? std::numeric_limits<quint64>::max() : ((quint64(1) << bits) - 1);
    const quint64 signedMax = fullMask >> 1;
    if (p.Hex) {
        if (p.Magnitude > fullMask)
            return false;
        // A negative hex text is negated modulo the width: "-$1" at 32 bits gives 0xFFFFFFFF,
        // which the cast below turns into -1. "$FFFFFFFF" also gives -1.
        quint64 u = p.Negative ? (quint64(0) - p.Magnitude) & fullMask : p.Magnitude;
        if (bits == 64)
            v = static_cast<qint64>(u);
        else
            v = static_cast<qint32>(static_cast<quint32>(u));
        return true;
    }
    if (p.Negative) {
        // The negative range reaches one further: at 32 bits, "-2147483648" has magnitude
        // signedMax + 1 and is accepted, while "2147483648" is not.
        if (p.Magnitude > signedMax + 1)
            return false;
        v = static_cast<qint64>(quint64(0) - p.Magnitude);
    } else {
        if (p.Magnitude > signedMax)
            return false;
        v = static_cast<qint64>(p.Magnitude);
    }
    return true;
}

bool TextToInt(const QString &s, int bits, qint64 &v)
{
    const QString t = TrimStr(s).toUpper();
    // Words are tried first, so "OFF" is never read as digits.
    if (ParseWord(t, v))
        return true;
    TIntText p;
    // The width check runs only if ParseIntText succeeds; v is untouched when either fails.
    return ParseIntText(t, p) && IntOfWidth(p, bits, v);
}

bool CalculatedInt(const QString &s, int bits, qint64 &v)
{
    const auto r = CalculateExpression(TrimStr(s));
    // A missing calculator, a failed evaluation, NaN and infinity all count as failure.
    if (!r || !std::isfinite(*r))
        return false;
    const long double rounded = std::nearbyint(*r); // ties to even
    const long double lo = bits == 64 ? -9223372036854775808.0L : -2147483648.0L;
    const long double hiExcl = bits == 64 ? 9223372036854775808.0L : 2147483648.0L;
    // The bounds are powers of two that long double holds exactly. So 2147483647.4 rounds to
    // 2147483647 and passes, while 2147483647.5 rounds to the even 2147483648 and is refused.
    if (rounded < lo || rounded >= hiExcl)
        return false;
    v = static_cast<qint64>(rounded);
    return true;
}

qint64 IntDef(const QString &s, qint64 def, bool &failed, bool useCalculator, int bits)
{
    qint64 v = 0;
    failed = false;
    // Text forms win over the calculator, so "$10" yields 16 and never reaches it.
    if (TextToInt(s, bits, v))
        return v;
    if (useCalculator && CalculatedInt(s, bits, v))
        return v;
    // def is returned as given; it is not checked against the width.
    failed = true;
    return def;
}

bool IsDigitChar(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// A decimal number: [sign] digits [. digits] [E [sign] digits], "." and the digits on at
// least one side of it.
bool ParseDecimal(const QString &t, long double &v)
{
    qsizetype i = 0;
    const qsizetype n = t.size();
    bool negative = false;
    if (i < n && (t.at(i) == u'+' || t.at(i) == u'-'))
        negative = t.at(i++) == u'-';
    const qsizetype numStart = i;
    qsizetype mantDigits = 0;
    while (i < n && IsDigitChar(t.at(i))) {
        ++i;
        ++mantDigits;
    }
    if (i < n && t.at(i) == u'.') {
        ++i;
        while (i < n && IsDigitChar(t.at(i))) {
            ++i;
            ++mantDigits;
        }
    }
    // The mantissa needs at least one digit: "." and "E5" fail, while ".5" and "5." pass.
    if (mantDigits == 0)
        return false;
    if (i < n && t.at(i) == u'E') {
        ++i;
        if (i < n && (t.at(i) == u'+' || t.at(i) == u'-'))
            ++i;
        qsizetype expDigits = 0;
        while (i < n && IsDigitChar(t.at(i))) {
            ++i;
            ++expDigits;
        }
        // An "E" needs exponent digits, so "1E" and "1E+" fail.
        if (expDigits == 0)
            return false;
    }
    // Any leftover character, such as a second "." or "E", fails the whole text.
    if (i != n)
        return false;
    // The sign was consumed above and is applied afterwards, so from_chars only sees an unsigned
    // number.
    std::string text = t.mid(numStart).toStdString();
    // ".5" becomes "0.5" before conversion.
    if (!text.empty() && text.front() == '.')
        text.insert(text.begin(), '0');
    long double r = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), r);
    // A value out of range for long double also fails, since from_chars reports it as an error.
    if (res.ec != std::errc() || res.ptr != text.data() + text.size())
        return false;
    v = negative ? -r : r;
    return true;
}

// Binary forms: "0B" in front and/or "B" at the end, optional sign, "." ignored.
bool ParseBinaryText(QStringView t, long double &v)
{
    bool negative = false;
    if (t.startsWith(u'+') || t.startsWith(u'-')) {
        negative = t.startsWith(u'-');
        t = t.mid(1);
    }
    if (t.startsWith(u"0B"))
        t = t.mid(2);
    if (t.endsWith(u'B'))
        t = t.left(t.size() - 1);
    QString digits = t.toString();
    // "0B10.1B" reads as the digits "101", which is 5; the point is dropped, not taken as a binary
    // fraction.
    digits.remove(QLatin1Char('.'));
    if (digits.isEmpty())
        return false;
    int errorPos = 0;
    const qint64 r = BinToInt64(digits, errorPos);
    // errorPos catches any non-binary character. A negative result means the highest of the 64
    // bits was set, and that is refused.
    if (errorPos != 0 || r < 0)
        return false;
    v = negative ? -static_cast<long double>(r) : static_cast<long double>(r);
    return true;
}

bool TextToFloat(const QString &s, long double &v)
{
    QString t = TrimStr(s).toUpper();
    // Empty texts and texts over 255 characters are refused before any parsing.
    if (t.isEmpty() || t.size() > 255)
        return false;
    const bool hexMarked = IsHexMarked(t);
    QStringView unsignedPart = QStringView(t);
    if (unsignedPart.startsWith(u'+') || unsignedPart.startsWith(u'-'))
        unsignedPart = unsignedPart.mid(1);
    // A hexadecimal mark wins over a binary look: "$1B" and "0X1B" are hex, while "11B" (3) and
    // "-0B11" (-3) are binary.
    if (!hexMarked && (t.endsWith(u'B') || unsignedPart.startsWith(u"0B")))
        return ParseBinaryText(t, v);

    // Decimal and thousands separator.
    QChar dec = NumberFormat().DecimalSeparator;
    QChar thou = NumberFormat().ThousandSeparator;
    // Scans from the right for the last "." or ",". With format "," and ".", the text "1,234.5"
    // meets "." first, so "." becomes the decimal separator and "," the thousands separator.
    // "1.234,5" keeps the format and gives 1234.5.
    for (qsizetype i = t.size() - 1; i >= 0; --i) {
        const QChar c = t.at(i);
        if (c == u'.' || c == u',') {
            if (c != dec) {
                dec = c;
                thou = c == u'.' ? QLatin1Char(',') : QLatin1Char('.');
            }
            break;
        }
    }
    // Each separator may appear only once, so "1,234,567" is refused.
    if (t.count(dec) > 1 || t.count(thou) > 1)
        return false;
    t.remove(thou);
    t.replace(dec, QLatin1Char('.'));

    qint64 iv = 0;
    // Texts containing "." or "E" skip the integer forms unless marked hex, because hex digits may
    // include "E". "TRUE" and "FALSE" contain "E" and so go on to the words.
    if (hexMarked || (!t.contains(u'.') && !t.contains(u'E'))) {
        TIntText p;
        if (ParseIntText(t, p) && IntOfWidth(p, 64, iv)) {
            v = static_cast<long double>(iv);
            return true;
        }
        // A hex-marked text that failed as an integer is not tried as a word or a decimal.
        if (hexMarked)
            return false;
    }
    if (ParseWord(t, iv)) {
        v = static_cast<long double>(iv);
        return true;
    }
    return ParseDecimal(t, v);
}

} // namespace

QString ZeroStr(int value, int digits) { return ZeroStr(static_cast<qint64>(value), digits); }

QString ZeroStr(qint64 value, int digits)
{
    QString r = PadLeft(MagnitudeDigits(Magnitude(value)), digits);
    if (value < 0)
        r.prepend(QLatin1Char('-'));
    return r;
}

QString IntegerToStr(qint64 value) { return QString::number(value); }

QString IntToText(qint64 value, int decimals, bool showPlus)
{
    QString digits = MagnitudeDigits(Magnitude(value));
    if (decimals > 0) {
        // Padding to decimals + 1 keeps a digit before the point: (-7, 3) pads "7" to "0007", the
        // insert at index 1 gives "0.007", and the sign below makes "-0.007".
        digits = PadLeft(digits, decimals + 1);
        digits.insert(digits.size() - decimals, QLatin1Char('.'));
    } else if (decimals < 0) {
        digits += QString(-decimals, QLatin1Char('0')) + QLatin1String(".0");
    }
    if (value < 0)
        digits.prepend(QLatin1Char('-'));
    else if (showPlus)
        digits.prepend(QLatin1Char('+'));
    return digits;
}

QString FloatToStrStd(long double value)
{
    QString s = FloatToStr(value);
    const QChar dec = NumberFormat().DecimalSeparator;
    // FloatToStr wrote the format's separator, which is mapped back to "." here. FloatToStr adds
    // no grouping, so this one character is all that needs replacing.
    if (dec != u'.')
        s.replace(dec, QLatin1Char('.'));
    return s;
}

int StrToIntDef(const QString &s, int def, bool &failed, bool useCalculator)
{
    // The 32-bit range check in IntDef makes the cast lossless, and def is an int, so a failure
    // returns it unchanged.
    return static_cast<int>(IntDef(s, def, failed, useCalculator, 32));
}

qint64 StrToInt64Def(const QString &s, qint64 def, bool &failed, bool useCalculator)
{
    return IntDef(s, def, failed, useCalculator, 64);
}

// Goes through StrToInt_Def, which calls the four-argument overload with useCalculator false and
// discards the flag.
int StrToIntDef(const QString &s, int def) { return StrToInt_Def(s, def); }

int StrToIntDefEx(const QString &s, int def, bool &failed, bool useCalculator)
{
    bool f = false;
    const int r = StrToIntDef(s, def, f, useCalculator);
    // A true flag from the caller stays true, because a success does not clear it.
    failed = failed || f;
    return r;
}

qint64 StrToInt64DefEx(const QString &s, qint64 def, bool &failed, bool useCalculator)
{
    bool f = false;
    const qint64 r = StrToInt64Def(s, def, f, useCalculator);
    failed = failed || f;
    return r;
}

int StrToInt_Def(const QString &s, int def)
{
    bool failed = false;
    return StrToIntDef(s, def, failed, false);
}

qint64 StrToInt64_Def(const QString &s, qint64 def)
{
    bool failed = false;
    return StrToInt64Def(s, def, failed, false);
}

long double StrToFloatDefEx(const QString &s, long double def, bool &failed, bool useCalculator)
{
    long double v = 0;
    failed = false;
    if (TextToFloat(s, v))
        return v;
    if (useCalculator) {
        // Unlike CalculatedInt, the result is returned as it is, with no rounding or finiteness
        // check.
        const auto r = CalculateExpression(TrimStr(s));
        if (r)
            return *r;
    }
    failed = true;
    return def;
}

long double StrToFloat_Def(const QString &s, long double def)
{
    bool failed = false;
    return StrToFloatDefEx(s, def, failed, false);
}

qint64 BinToInt64(const QString &text, int &errorPos, QChar skipped)
{
    errorPos = 0;
    quint64 r = 0;
    int bit = 0;
    // Reads from the right so that each accepted digit's position gives its bit: "1.01" skips "."
    // and sets bits 0 and 2, giving 5.
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        if (c == skipped)
            continue;
        if (c != u'0' && c != u'1') {
            // The bits gathered to the right of the bad character are still returned: "21" gives 1
            // with errorPos 1.
            errorPos = static_cast<int>(i + 1);
            break;
        }
        if (c == u'1') {
            // Only a "1" beyond bit 63 stops the reading; extra leading zeros are accepted.
            if (bit >= 64) {
                errorPos = static_cast<int>(i + 1);
                break;
            }
            r |= quint64(1) << bit;
        }
        ++bit;
    }
    return static_cast<qint64>(r);
}

bool TextToExtended(const QString &text, long double &value)
{
    const auto r = CalculateExpression(text);
    if (!r)
        return true;
    value = *r;
    return false;
}

} // namespace kiv
