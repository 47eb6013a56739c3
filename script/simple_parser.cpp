/*
 * Evaluates arithmetic text by recursive descent over long double values. SetSrc trims the text
 * and resets the state. Execute then fetches the first token with GetToken and walks Level1 down
 * to Level6. Each level expects the current token to be fetched already on entry, and calls
 * GetToken after consuming it. ReadNumber leaves a number's value in FNumber for Primitive. Every
 * error ends in SysError and RaiseErro, which throw TParserError carrying FErrorPos; FNesting
 * counts open brackets on top of FDepth inherited from a parent calculator.
 */
#include "script/simple_parser.h"

#include "script/number_reader.h"
#include "services/number_format.h"

#include <QVarLengthArray>
#include <cmath>

namespace kiv {

namespace {

// Gives 0 to 15 for an ASCII hex digit in either case and -1 for anything else; callers use -1 as
// the stop test. Note that 'B', 'b', 'E' and 'e' count as digits here.
inline int HexDigitValue(QChar ch)
{
    const char16_t c = ch.unicode();
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

inline bool IsBinDigit(QChar ch)
{
    // The point counts as a binary digit so that a run such as 0B10.1 stays one token, which is
    // handed whole to ReadBinDigits.
    return ch == QLatin1Char('0') || ch == QLatin1Char('1') || ch == QLatin1Char('.');
}

// The longest run of a number in the suffix and decimal forms.
constexpr qsizetype MaxNumberLookAhead = 81;

} // namespace

// A child starts at the depth where the parent's running evaluation stands (ChildDepth). Brackets
// already open in the parent therefore count against this calculator's MaxNesting limit.
TSimpleParser::TSimpleParser(TSimpleParser *Parent) : FParent(Parent)
{
    if (Parent)
        FDepth = Parent->ChildDepth();
}

TSimpleParser::~TSimpleParser() = default;

// Trailing blanks are cut and leading blanks are skipped by FFirst rather than removed. Example: "
// 1+2 " stores "  1+2" with FFirst 2. An all-blank text leaves FFirst equal to the size, which
// Execute reports as ceNoExpression.
void TSimpleParser::SetSrc(const QString &Value)
{
    qsizetype end = Value.size();
    while (end > 0 && IsBlank(Value[end - 1]))
        --end;
    FSource = end == Value.size() ? Value : Value.left(end);
    FFirst = 0;
    while (FFirst < FSource.size() && IsBlank(FSource[FFirst]))
        ++FFirst;
    FPos = FFirst;
    SetToken(FFirst, 0, tTNone);
    FResult = 0;
    FValidResult = false;
    FErrorPos = 0;
}

long double TSimpleParser::Execute(const QString &Value)
{
    SetSrc(Value);
    return Execute();
}

// Always restarts from FFirst, so the same source can be evaluated again after one SetSrc.
// GetToken must run before Level1 because every level reads the current token. AfterCalc runs only
// when Level1 returns; any error throws past it.
long double TSimpleParser::Execute()
{
    FResult = 0;
    FValidResult = false;
    FErrorPos = 0;
    FNesting = 0;
    FPos = FFirst;
    SetToken(FPos, 0, tTNone);
    if (FFirst >= FSource.size()) {
        // For an empty source FPos equals the size, so the reported 1-based position lies one past
        // the last character.
        FErrorPos = int(FPos) + 1;
        SysError(ceNoExpression);
        return 0;
    }
    GetToken();
    const long double r = Level1();
    if (FAfterCalc)
        FAfterCalc(this);
    return r;
}

QString TSimpleParser::ResultStr() const { return FValidResult ? FloatToStr(FResult) : QString(); }

void TSimpleParser::ClrResults()
{
    SetSrc(QString());
    if (FAfterCalc)
        FAfterCalc(this);
}

// Descendants may override this; the base only calls ClrResults.
void TSimpleParser::Clear() { ClrResults(); }

// Each case maps a code to its text, and every path ends in RaiseErro. The base texts are never
// blank, so the call always throws. Code after a SysError call only runs if a descendant's
// override returns.
void TSimpleParser::SysError(int Code)
{
    QString text;
    switch (Code) {
    case ceSyntax:
        text = QStringLiteral("Syntaxfehler");
        break;
    case ceBracket:
        text = QStringLiteral("Klammerfehler");
        break;
    case ceNoExpression:
        text = QStringLiteral("Kein Ausdruck vorhanden");
        break;
    case ceDivisionByZero:
        text = QStringLiteral("Division durch 0");
        break;
    case ceComplex:
        text = QStringLiteral("Funktion ist Complex");
        break;
    case ceInvalidFloatOp:
        text = QStringLiteral("Invalid floating point operation");
        break;
    case ceFloatOverflow:
        text = QStringLiteral("Floating point overflow");
        break;
    case ceFloatDivisionByZero:
        text = QStringLiteral("Floating point division by zero");
        break;
    default:
        text = QStringLiteral("Unbekannter Fehler");
        break;
    }
    RaiseErro(text, Code);
}

// The message is built from FErrorPos and the current token, so the failing token must still be
// current when this runs; NumberError sets it first. Example: Syntaxfehler, then a line "Position:
// 3 Token: "x"". FValidResult is cleared before the throw, so a caught error leaves no valid
// result.
void TSimpleParser::RaiseErro(const QString &Text, int Code)
{
    if (Text.trimmed().isEmpty())
        return;
    FValidResult = false;
    const QString message = Text + QStringLiteral("\r\nPosition: ") + QString::number(FErrorPos) +
                            QStringLiteral(" Token: \"") + Token() + QLatin1Char('"');
    throw TParserError(message, Code, FErrorPos);
}

// Each of these characters forms a one-character tTDelim token and also ends a number
// (IsNumberEnd). An override therefore changes both how text is tokenized and where numbers stop.
bool TSimpleParser::IsOper(QChar Ch) const
{
    switch (Ch.unicode()) {
    case u'%':
    case u'&':
    case u'(':
    case u')':
    case u'*':
    case u'+':
    case u'-':
    case u'/':
    case u'^':
    case u'|':
        return true;
    default:
        return false;
    }
}

// Called before a bracket is counted. With FDepth 0, 256 nested brackets pass; the 257th fails
// because FNesting is already 256 at that point.
void TSimpleParser::CheckNesting()
{
    if (FDepth + FNesting >= MaxNesting)
        SysError(ceSyntax);
}

// NaN maps to code 5 and either infinity to code 6, while finite values pass unchanged. Each
// arithmetic step is therefore checked right where it happens.
long double TSimpleParser::Checked(long double Value)
{
    if (std::isnan(Value))
        SysError(ceInvalidFloatOp);
    else if (std::isinf(Value))
        SysError(ceFloatOverflow);
    return Value;
}

// The character at From is taken without a test, and the result is an exclusive end. Example: for
// "ab.c+1" with From 0 it returns 4.
qsizetype TSimpleParser::NameEnd(qsizetype From) const
{
    qsizetype q = From + 1;
    while (q < FSource.size() && IsWordChar(FSource[q]))
        ++q;
    return q;
}

// The base knows no names, so GetToken turns every other character into a one-character tTNone
// token.
bool TSimpleParser::GetWordToken() { return false; }

// Skips blanks and records FErrorPos as the 1-based start of the token about to be read. It then
// sets exactly one token and leaves FPos after it. The tests run in a fixed order: operators
// first, then numbers, then the descendants' word hook. At the end of the text the token is an
// empty tTNone.
void TSimpleParser::GetToken()
{
    const qsizetype n = FSource.size();
    while (FPos < n && IsBlank(FSource[FPos]))
        ++FPos;
    FErrorPos = int(FPos) + 1;
    if (FPos >= n) {
        SetToken(FPos, 0, tTNone);
        return;
    }
    const QChar c = FSource[FPos];
    if (IsOper(c)) {
        SetToken(FPos, 1, tTDelim);
        ++FPos;
        return;
    }
    const TNumberFormat &format = NumberFormat();
    // A '$' starts a number only when a hex digit follows it, so a bare '$' goes on to
    // GetWordToken.
    if (IsDigit(c) || c == QLatin1Char('.') || c == format.DecimalSeparator ||
        (c == QLatin1Char('$') && FPos + 1 < n && HexDigitValue(FSource[FPos + 1]) >= 0)) {
        ReadNumber();
        return;
    }
    if (GetWordToken())
        return;
    // No token starts here: the character stands alone and fails where a value is expected.
    SetToken(FPos, 1, tTNone);
    ++FPos;
}

// A number may be followed only by the end of the text, a blank or an operator. Anything glued to
// it, as in 12X, makes the whole run a syntax error.
bool TSimpleParser::IsNumberEnd(qsizetype At) const
{
    return At >= FSource.size() || IsBlank(FSource[At]) || IsOper(FSource[At]);
}

// Makes the bad run, up to the exclusive End, the current token so the message shows it. It then
// moves past the run and raises.
void TSimpleParser::NumberError(qsizetype End, int Code)
{
    SetToken(FPos, End - FPos, tTNone);
    FPos = End;
    SysError(Code);
}

// Reads the number at FPos. The forms are $hex, 0x hex and 0B binary, plus the look-ahead forms:
// decimal, hex with an H suffix and binary with a B suffix. On success FNumber holds the value,
// the token spans the number and FPos stands after it.
void TSimpleParser::ReadNumber()
{
    const qsizetype start = FPos;
    const qsizetype n = FSource.size();
    const QStringView src(FSource);
    const QChar c = FSource[start];
    long double value = 0;

    // $1F and 0x1F.
    if (c == QLatin1Char('$') ||
        (c == QLatin1Char('0') && start + 1 < n &&
         (FSource[start + 1] == QLatin1Char('x') || FSource[start + 1] == QLatin1Char('X')))) {
        // p is the first digit after the "$" or "0x" prefix.
        const qsizetype p = start + (c == QLatin1Char('$') ? 1 : 2);
        qsizetype q = p;
        while (q < n && HexDigitValue(FSource[q]) >= 0)
            ++q;
        // Fails when there are no digits or a character is glued on. A glued character is included
        // in the error token: "$1G" gives the token "$1G". "0xG" gives just "0x", since no digit
        // was read.
        if (q == p || !IsNumberEnd(q))
            return NumberError(q < n && q > p ? q + 1 : q, ceSyntax);
        // Every failure of ReadHexDigits is reported as code 6.
        if (ReadHexDigits(src.mid(p, q - p), value) != TNumberRead::Ok)
            return NumberError(q, ceFloatOverflow);
        FNumber = value;
        SetToken(start, q - start, tTNumber);
        FPos = q;
        return;
    }

    // 0B101: any other character before the end of the number is a syntax error (0B1H too).
    if (c == QLatin1Char('0') && start + 2 < n &&
        (FSource[start + 1] == QLatin1Char('b') || FSource[start + 1] == QLatin1Char('B')) &&
        IsBinDigit(FSource[start + 2])) {
        // The condition above has already seen one binary character at start + 2, so the run is
        // never empty.
        qsizetype q = start + 2;
        while (q < n && IsBinDigit(FSource[q]))
            ++q;
        // Example: 0B1H stops at H, which is no number end, so the error token is "0B1H".
        if (!IsNumberEnd(q))
            return NumberError(q + 1, ceSyntax);
        const TNumberRead r = ReadBinDigits(src.mid(start + 2, q - start - 2), value);
        if (r != TNumberRead::Ok)
            return NumberError(q, r == TNumberRead::Overflow ? ceFloatOverflow : ceSyntax);
        FNumber = value;
        SetToken(start, q - start, tTNumber);
        FPos = q;
        return;
    }

    // Decimal, 1FH and 101B: look ahead over the characters these forms may hold and classify
    // by the last of them.
    const TNumberFormat &format = NumberFormat();
    // The locale's separators are accepted in the run next to '.'; what they mean is left to
    // ReadDecimalText.
    const QChar dec = format.DecimalSeparator;
    const QChar thou = format.ThousandSeparator;
    qsizetype q = start;
    // Collects hex digits (which include E and B), H, points and both separators. A '+' or '-' is
    // also taken right after E or e, as in 1E-5, so that sign does not become an operator. The run
    // is limited to MaxNumberLookAhead characters.
    while (q < n && q - start < MaxNumberLookAhead) {
        const QChar ch = FSource[q];
        if (HexDigitValue(ch) >= 0 || ch == QLatin1Char('H') || ch == QLatin1Char('h') ||
            ch == QLatin1Char('.') || ch == dec || ch == thou) {
            ++q;
            continue;
        }
        if ((ch == QLatin1Char('+') || ch == QLatin1Char('-')) && q > start &&
            (FSource[q - 1] == QLatin1Char('E') || FSource[q - 1] == QLatin1Char('e'))) {
            ++q;
            continue;
        }
        break;
    }
    // A run cut off by the length limit, with more number characters after it, also fails here.
    // Example: 82 digits in a row.
    if (!IsNumberEnd(q))
        return NumberError(q + 1, ceSyntax);
    // The loop always accepts the first character, so q > start holds. The last character picks
    // the form: a digit means decimal (12.5, 1E5), B means binary (101B), H means hex (1FH).
    // Anything else stays Invalid and becomes a syntax error, as with "12." or "1F".
    const QChar last = FSource[q - 1];
    TNumberRead r = TNumberRead::Invalid;
    if (IsDigit(last))
        r = ReadDecimalText(src.mid(start, q - start), value);
    else if (last == QLatin1Char('B') || last == QLatin1Char('b'))
        r = ReadBinDigits(src.mid(start, q - start - 1), value);
    else if (last == QLatin1Char('H') || last == QLatin1Char('h'))
        r = ReadHexDigits(src.mid(start, q - start - 1), value);
    if (r != TNumberRead::Ok)
        return NumberError(q, r == TNumberRead::Overflow ? ceFloatOverflow : ceSyntax);
    FNumber = value;
    SetToken(start, q - start, tTNumber);
    FPos = q;
}

// The base's only primary is a number. Any other token, including the empty end token, is a syntax
// error at that token.
long double TSimpleParser::Primitive()
{
    if (FTokTyp == tTNumber) {
        const long double r = FNumber;
        GetToken();
        return r;
    }
    SysError(ceSyntax);
    return 0;
}

// FResult and FValidResult are set only after the whole expression is read. A throw below this
// leaves them as Execute cleared them.
long double TSimpleParser::Level1()
{
    FResult = Level2();
    FValidResult = true;
    return FResult;
}

// Works left to right: 10 - 4 - 3 gives (10 - 4) - 3 = 3. Any other delimiter, such as ')', ends
// the loop and is left for the caller.
long double TSimpleParser::Level2()
{
    long double r = Level3();
    while (FTokTyp == tTDelim) {
        const char16_t op = FSource[FTokStart].unicode();
        if (op != u'+' && op != u'-')
            break;
        GetToken();
        const long double b = Level3();
        r = Checked(op == u'+' ? r + b : r - b);
    }
    return r;
}

namespace {

// The nearest 64-bit integer (halves to even); false when there is none.
bool ToInt64(long double v, qint64 &out)
{
    const long double r = std::nearbyint(v);
    // The range test is negated so that NaN, which fails every comparison, also returns false.
    // 2^63 itself is excluded because it does not fit in a qint64.
    if (!(r >= -9223372036854775808.0L && r < 9223372036854775808.0L))
        return false;
    out = static_cast<qint64>(r);
    return true;
}

} // namespace

// Example for %: 200 % 15 gives 200 / 100 * 15 = 30. Example for &: 6.4 & 3 rounds to 6 & 3 = 2.
long double TSimpleParser::Level3()
{
    long double r = Level4();
    while (FTokTyp == tTDelim) {
        const char16_t op = FSource[FTokStart].unicode();
        if (op != u'*' && op != u'/' && op != u'%' && op != u'&' && op != u'|')
            break;
        GetToken();
        const long double b = Level4();
        switch (op) {
        case u'*':
            r = Checked(r * b);
            break;
        case u'/':
            // An exact zero divisor gets its own code 3 before the division could produce an
            // infinity or NaN for Checked.
            if (b == 0)
                SysError(ceDivisionByZero);
            r = Checked(r / b);
            break;
        case u'%':
            r = Checked(r / 100 * b);
            break;
        default: {
            qint64 x = 0;
            qint64 y = 0;
            // An operand outside the 64-bit range raises code 5, e.g. 1E19 | 1.
            if (!ToInt64(r, x) || !ToInt64(b, y))
                SysError(ceInvalidFloatOp);
            r = static_cast<long double>(op == u'&' ? (x & y) : (x | y));
            break;
        }
        }
    }
    return r;
}

// Collects the whole chain first and then folds it from the right, so long chains use a loop
// instead of call depth. Each operand is read by Level5, so a sign stays with its own operand.
// Trace for 2 ^ 3 ^ 2: the operands are [2, 3, 2], r starts at 2, then 3 ^ 2 = 9, then 2 ^ 9 =
// 512.
long double TSimpleParser::Level4()
{
    const long double first = Level5();
    if (!IsDelim(u'^'))
        return first;
    // Right to left, without recursion: a ^ b ^ c = a ^ (b ^ c).
    QVarLengthArray<long double, 8> operands;
    operands.append(first);
    while (IsDelim(u'^')) {
        GetToken();
        operands.append(Level5());
    }
    long double r = operands.back();
    for (qsizetype i = operands.size() - 2; i >= 0; --i) {
        const long double a = operands[i];
        const long double b = r;
        const bool integral = std::trunc(b) == b;
        // A negative base with a fractional exponent, as in -8 ^ 0.5, raises code 4. Zero to a
        // negative power, as in 0 ^ -1, raises code 7 before pow runs.
        if (!integral && a < 0)
            SysError(ceComplex);
        if (a == 0 && b < 0)
            SysError(ceFloatDivisionByZero);
        r = Checked(std::pow(a, b));
    }
    return r;
}

// Takes one sign only, so --2 fails: after the first '-', Level6 finds another '-' and Primitive
// raises a syntax error.
long double TSimpleParser::Level5()
{
    if (FTokTyp == tTDelim) {
        const char16_t op = FSource[FTokStart].unicode();
        if (op == u'+' || op == u'-') {
            GetToken();
            const long double r = Level6();
            return op == u'-' ? -r : r;
        }
    }
    return Level6();
}

// A bracket re-enters at Level2, not Level1, so inner expressions do not touch FResult. A missing
// ')' raises code 1 at the token standing in its place, e.g. the end of "(1+2". FNesting is
// lowered only on success; Execute resets it for the next run.
long double TSimpleParser::Level6()
{
    if (IsDelim(u'(')) {
        CheckNesting();
        ++FNesting;
        GetToken();
        const long double r = Level2();
        if (!IsDelim(u')'))
            SysError(ceBracket);
        --FNesting;
        GetToken();
        return r;
    }
    return Primitive();
}

} // namespace kiv
