/*
 * Keeps a number as a scaled 64-bit integer: Value is the number times 10^Decimals(), Text is its
 * display form, and NullValue marks an empty field. Typed text goes through SetTextEx and
 * FormatText into TextToInt, which parses, scales and rounds; IntToText builds the text back.
 * SetIntValue works the other way and then reformats. Setters for comma, exponent, plus sign and
 * leading zeros reformat the current text after the change. Free helpers match typed text to a
 * list of named numbers.
 */
#include "services/int_image_logic.h"

#include "services/ini_file.h"
#include "services/num_and_strings.h"
#include "services/string_utils.h"

#include <cfenv>
#include <cmath>
#include <limits>

namespace kiv {

long double Pow10(int n) { return std::pow(10.0L, static_cast<long double>(n)); }

// Uses nearest rounding with ties to even (2.5 gives 2, 3.5 gives 4) and restores the caller's
// rounding mode afterwards. It gives nullopt for NaN, infinities and anything outside qint64.
std::optional<qint64> RoundHalfEven(long double X)
{
    if (!std::isfinite(X))
        return std::nullopt;
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const long double r = std::nearbyint(X);
    std::fesetround(saved);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr long double limit = 9223372036854775808.0L;
    if (r >= limit || r < -limit)
        return std::nullopt;
    return static_cast<qint64>(r);
}

qint64 TIntImageLogic::TextToInt(const QString &S)
{
    Error = false;
    // An empty text is a null value, not an error; Value becomes 0.
    NullValue = StringIsEmpty(S);
    if (NullValue)
        return 0;
    bool failed = false;
    const long double x = StrToFloatDefEx(S, 0, failed, false);
    if (failed) {
        Error = true;
        return 0;
    }
    // Scales before rounding, e.g. "1.25" with Decimals() 2 gives 125.
    const auto v = RoundHalfEven(x * Pow10(Decimals()));
    if (!v) {
        Error = true;
        return 0;
    }
    return *v;
}

QString TIntImageLogic::IntToText(bool ForDisplay, qint64 V) const
{
    if (ForDisplay && NullValue)
        return QString();
    const int d = Decimals();
    // |V| without overflow for the lowest value.
    const quint64 mag = V < 0 ? quint64(0) - quint64(V) : quint64(V);
    QString s = QString::number(mag);
    // Example: V -5 with d 2 pads to "005", inserts the point to give "0.05", and the sign then
    // makes "-0.05". With d -2, V 12 gives "1200.0".
    if (d >= 0) {
        if (s.size() < d + 1)
            s = QString(d + 1 - s.size(), u'0') + s;
        if (d > 0)
            s.insert(s.size() - d, u'.');
    } else {
        s += QString(-d, u'0') + QStringLiteral(".0");
    }
    // The padding counts digits and point but not the sign, which is added afterwards; the width
    // never exceeds a positive MaxLength.
    if (LeadZero > 0) {
        int width = LeadZero;
        if (MaxLength > 0 && MaxLength < width)
            width = MaxLength;
        if (s.size() < width)
            s = QString(width - s.size(), u'0') + s;
    }
    if (V < 0)
        s.prepend(u'-');
    else if (ShowPlus && V > 0)
        s.prepend(u'+');
    return s;
}

void TIntImageLogic::FormatText(const QString &S)
{
    Error = false;
    // With AutoComma, the number of digits after the last point sets Comma. Other points and any
    // characters besides digits and '-' are dropped. Example: "1.2.34" reduces to "12.34", giving
    // Comma = 2 - Exponent, bounded to 0..MaxCommaPos.
    if (AutoComma) {
        // From the end towards the start: sign, digits and the last point only.
        QString reduced;
        bool pointSeen = false;
        int afterPoint = 0;
        for (qsizetype i = S.size() - 1; i >= 0; --i) {
            const QChar c = S[i];
            if (c == u'.') {
                if (pointSeen)
                    continue;
                pointSeen = true;
                afterPoint = int(reduced.size());
            } else if (!(c == u'-' || (c >= u'0' && c <= u'9'))) {
                continue;
            }
            reduced.prepend(c);
        }
        if (pointSeen)
            Comma = qBound(0, afterPoint - Exponent, MaxCommaPos);
        else
            Comma = qBound(0, -Exponent, MaxCommaPos);
        Value = TextToInt(reduced);
    } else {
        Value = TextToInt(S);
    }
    // On a parse error the raw input stays visible as Text, and Value is 0.
    if (!Error)
        Text = IntToText(true, Value);
    else
        Text = S;
}

void TIntImageLogic::SetIntValue(qint64 V)
{
    Error = false;
    NullValue = false;
    Value = V;
    // Text is built ignoring NullValue, then run through FormatText so that AutoComma and Comma
    // apply as for typed text.
    Text = IntToText(false, V);
    FormatText(Text);
}

void TIntImageLogic::SetTextEx(QString S)
{
    // A comma is accepted as the decimal separator.
    S.replace(u',', u'.');
    if (StringIsEmpty(S)) {
        NullValue = true;
        Text.clear();
        return;
    }
    // When there are decimals, an added point sends the text down the FormatText path rather than
    // the integer path.
    if (Decimals() > 0 && !S.contains(u'.'))
        S += u'.';
    if (!S.contains(u'.')) {
        bool failed = false;
        // Text without a point is taken as the raw scaled Value, not multiplied by 10^Decimals().
        const qint64 v = StrToInt64DefEx(S, 0, failed, false);
        SetIntValue(v);
    } else {
        FormatText(S);
    }
}

// Gives the raw scaled integer, not the display text.
QString TIntImageLogic::GetTextValue() const { return NullValue ? QString() : QString::number(Value); }

long double TIntImageLogic::GetAsFloat() const { return static_cast<long double>(Value) / Pow10(Decimals()); }

void TIntImageLogic::SetAsFloat(long double X)
{
    const auto v = RoundHalfEven(X * Pow10(Decimals()));
    if (!v) {
        Error = true;
        return;
    }
    SetIntValue(*v);
}

bool TIntImageLogic::SetComma(int N)
{
    // Refused when N - Exponent would exceed MaxCommaPos; the shown text is then reparsed under
    // the new comma.
    if (MaxCommaPos < N - Exponent)
        return false;
    const QString shown = Text;
    Comma = N;
    FormatText(shown);
    return true;
}

bool TIntImageLogic::SetExponent(int N)
{
    if (MaxCommaPos < Comma - N)
        return false;
    const QString shown = Text;
    Exponent = N;
    FormatText(shown);
    return true;
}

void TIntImageLogic::SetMaxCommaPos(int N)
{
    MaxCommaPos = N;
    if (Decimals() > MaxCommaPos)
        Exponent = Comma - MaxCommaPos;
    FormatText(QString());
}

void TIntImageLogic::SetShowPlus(bool on)
{
    ShowPlus = on;
    FormatText(QString());
}

void TIntImageLogic::SetLeadZero(int N)
{
    LeadZero = N;
    FormatText(Text);
}

void TIntImageLogic::SetNc(int N)
{
    const qint64 v = Value;
    // Keeps Value as stored and rebuilds the text under the new comma with the exponent reset to
    // 0.
    Comma = N;
    Exponent = 0;
    SetIntValue(v);
}

void TIntImageLogic::SetNullValue(bool on)
{
    // Only switching null on has an effect: the text is blanked, while Value keeps its number.
    if (!on)
        return;
    NullValue = true;
    Text = IntToText(true, Value);
}

// Filters one keystroke and returns the character to insert, or nullopt to swallow it. Backspace
// always passes. Hex digits, '$', 'H' and 'X' pass only while the caret is before a positive
// MaxLength.
std::optional<QChar> TIntImageLogic::KeyP(QChar Key, int caretPos, bool wholeSelected)
{
    const QChar k = Key.toUpper();
    const bool belowLimit = MaxLength <= 0 || caretPos < MaxLength;
    if (k == QChar(8))
        return k;
    if (k == u'$' || (k >= u'0' && k <= u'9') || (k >= u'A' && k <= u'F') || k == u'H' || k == u'X')
        return belowLimit ? std::optional<QChar>(k) : std::nullopt;
    if (k == u'+') {
        // The lowest value has no positive counterpart in 64 bits: it stays as it is.
        const qint64 v = GetValue();
        if (v != std::numeric_limits<qint64>::min())
            SetIntValue(v < 0 ? -v : v);
        return std::nullopt;
    }
    if (k == u'-') {
        if (!Text.isEmpty() && !wholeSelected) {
            const qint64 v = GetValue();
            // '-' on existing, not wholly selected text makes the value negative (a negative one
            // stays), instead of inserting a sign.
            SetIntValue(v > 0 ? -v : v);
            return std::nullopt;
        }
        return k;
    }
    if (k == u',' || k == u'.') {
        if (!belowLimit)
            return std::nullopt;
        if (AutoComma)
            return QChar(u'.');
        // Without AutoComma, a point is accepted only when decimals exist and the text has none
        // yet.
        if (Decimals() != 0 && !Text.contains(u'.'))
            return QChar(u'.');
        return std::nullopt;
    }
    return std::nullopt;
}

bool TIntImageLogic::InRange() const { return !HasRange() || (Value >= MinValue && Value <= MaxValue); }

void TIntImageLogic::ReadValue(const TKIV_CustomIniFile &Ini, const QString &Section, const QString &Key,
                               qint64 Default)
{
    // A missing or blank entry reads back as null, matching what WriteValue stores for null.
    const QString s = TrimStr(Ini.ReadString(Section, Key, QString()));
    if (s.isEmpty()) {
        SetNullValue(true);
        return;
    }
    bool failed = false;
    const qint64 v = StrToInt64Def(s, Default, failed, false);
    SetIntValue(v);
    // Unparseable text still sets the value StrToInt64Def gives, and then marks the field null.
    if (failed)
        SetNullValue(true);
}

void TIntImageLogic::WriteValue(TKIV_CustomIniFile &Ini, const QString &Section, const QString &Key) const
{
    // The raw scaled Value is stored, so reading it back needs the same decimals.
    if (NullValue)
        Ini.WriteString(Section, Key, QString());
    else
        Ini.WriteInt64(Section, Key, Value);
}

} // namespace kiv

namespace kiv {

qint64 IntListGetValue(TIntImageLogic &L, const QString &text, const QList<TIntChoice> &choices)
{
    // The text is first tried as a number. If that fails, it is compared with each choice name
    // after uppercasing, trimming and cutting both to a positive MaxLength.
    const qint64 v = L.TextToInt(TrimStr(text).toUpper());
    if (!L.Error)
        return v;
    QString t = text;
    if (L.MaxLength > 0)
        t = t.left(L.MaxLength);
    const QString key = TrimStr(t).toUpper();
    for (const auto &c : choices) {
        const QString name =
            L.MaxLength > 0 ? TrimStr(c.Text.toUpper().left(L.MaxLength)) : TrimStr(c.Text).toUpper();
        if (name == key) {
            L.Error = false;
            L.NullValue = false;
            // The choice object is cut to 32 bits and sign-extended.
            return static_cast<qint64>(static_cast<qint32>(c.Object));
        }
    }
    // Without a matching name, the text is filtered by NumFilterHF and parsed again, so Error
    // reflects that last attempt.
    return L.TextToInt(NumFilterHF(t));
}

int FindChoiceOfValue(const QList<TIntChoice> &choices, qint64 value)
{
    // Finds the first choice whose text parses to value; a choice whose text is not a number is
    // compared by its Object instead. Returns -1 when none matches.
    for (int i = 0; i < choices.size(); ++i) {
        bool failed = false;
        const qint64 n = StrToInt64Def(choices[i].Text, 0, failed, false);
        if ((failed ? choices[i].Object : n) == value)
            return i;
    }
    return -1;
}

} // namespace kiv
